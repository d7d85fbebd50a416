// What the text queries write of one definition, compared node by node between two releases: the
// element's text, its attributes and its child elements, recursively. Two definitions whose XML
// texts are the same have no change; two whose texts differ have at least one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "DefinitionStore.h"

namespace channeldef::tool {

// An element, or an attribute, among its siblings.
struct NodeStep {
    std::string name;
    std::size_t ordinal = 1;  // among the siblings of its name, in NEW (in OLD when removed)
    bool numbered = false;    // its name repeats among its siblings in OLD or NEW
    // The text of its first <index> child, when it has one: elements with an index are paired by
    // it, so that a data point that moves in the list is the same data point.
    std::optional<std::string> index;
};

struct NodeChange {
    enum class What {
        kText,       // the element's text, or the attribute's value
        kAdded,      // the element or attribute is new
        kRemoved,    // the element or attribute is gone
        kReordered,  // the element's children, or its attributes, stand in another order
    };
    What what = What::kText;
    std::vector<NodeStep> path;         // to the element: the definition element first
    std::optional<NodeStep> attribute;  // kText, kAdded, kRemoved: the element's attribute
    bool amongAttributes = false;       // kReordered: attributes moved, not child elements
    std::string before;                 // kText and kRemoved: the old text or value
    std::string after;                  // kText and kAdded: the new text or value
    // kReordered: the first sibling, in NEW's order, that now stands before `passed`.
    NodeStep moved;
    NodeStep passed;
};

// The changes from `before` (of the store with `beforeKeys`) to `after`, two definitions of the
// same kind, in document order.
std::vector<NodeChange> CompareDefinitions(NodeRef before, const KeyTable& beforeKeys,
                                           NodeRef after, const KeyTable& afterKeys);

// True when the two subtrees are the same node for node: names, texts and order. Cheaper than
// CompareDefinitions, which it agrees with: true exactly when that finds no change.
bool SameDefinition(NodeRef before, const KeyTable& beforeKeys, NodeRef after,
                    const KeyTable& afterKeys);

}  // namespace channeldef::tool
