// Node-by-node comparison (DiffTree.h). Identical subtrees are passed first by extent, name and
// text. Otherwise attributes and child elements are paired apart, by name, <index> text (child
// elements only) and occurrence, so that a moved data point stays itself; changes come in NEW's
// order, each removal before what stands after it, and a sibling list that changed its order
// gives one change, at the first paired sibling out of OLD's order.
#include "DiffTree.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace channeldef::tool {

namespace {

constexpr std::size_t kUnpaired = SIZE_MAX;

// One child element or attribute of an element, as the comparison pairs it.
struct Sibling {
    NodeRef node;
    std::string_view name;
    std::optional<std::string_view> index;
    std::size_t ordinal = 0;     // among the siblings of its name, from 1
    std::size_t occurrence = 0;  // among the siblings of its name and index, from 0
    std::size_t partner = kUnpaired;
};

// The children of one element on one side, with how often each name occurs.
struct Siblings {
    std::vector<Sibling> items;
    std::map<std::string_view, std::size_t> nameCounts;
};

// The writer's view of an element's children: the attributes of its first `<xmlattr>` child, and
// every other child as an element.
template <typename Wanted>
Siblings Describe(NodeRef parent, const KeyTable& keys, bool withIndex, Wanted wanted) {
    Siblings siblings;
    std::map<std::pair<std::string_view, std::optional<std::string_view>>, std::size_t> seen;
    for (const NodeRef node : parent) {
        if (!wanted(node)) continue;
        Sibling sibling{node, keys.Text(node.Key()), std::nullopt};
        if (withIndex) {
            if (const NodeRef index = node.FirstChild(key::kIndex)) sibling.index = index.Text();
        }
        sibling.ordinal = ++siblings.nameCounts[sibling.name];
        sibling.occurrence = seen[{sibling.name, sibling.index}]++;
        siblings.items.push_back(sibling);
    }
    return siblings;
}

Siblings ChildElements(NodeRef element, const KeyTable& keys) {
    return Describe(element, keys, true,
                    [](NodeRef child) { return child.Key() != key::kXmlAttr; });
}

Siblings Attributes(NodeRef element, const KeyTable& keys) {
    const NodeRef holder = element.FirstChild(key::kXmlAttr);
    if (!holder) return {};
    return Describe(holder, keys, false, [](NodeRef) { return true; });
}

// Pairs the k-th sibling of a name and index in OLD with the k-th one in NEW.
void Pair(Siblings& before, Siblings& after) {
    using Identity = std::tuple<std::string_view, std::optional<std::string_view>, std::size_t>;
    std::map<Identity, std::size_t> afterByIdentity;
    for (std::size_t i = 0; i < after.items.size(); ++i) {
        const Sibling& sibling = after.items[i];
        afterByIdentity.emplace(Identity{sibling.name, sibling.index, sibling.occurrence}, i);
    }
    for (std::size_t i = 0; i < before.items.size(); ++i) {
        Sibling& sibling = before.items[i];
        const auto match =
            afterByIdentity.find(Identity{sibling.name, sibling.index, sibling.occurrence});
        if (match == afterByIdentity.end()) continue;
        sibling.partner = match->second;
        after.items[match->second].partner = i;
    }
}

class Comparer {
public:
    Comparer(const KeyTable& beforeKeys, const KeyTable& afterKeys,
             std::vector<NodeChange>& changes)
        : m_beforeKeys(beforeKeys), m_afterKeys(afterKeys), m_changes(changes) {}

    void Element(NodeRef before, NodeRef after, std::vector<NodeStep>& path) {
        if (Identical(before, after)) return;
        if (before.Text() != after.Text()) {
            Add({NodeChange::What::kText,
                 path,
                 std::nullopt,
                 false,
                 std::string(before.Text()),
                 std::string(after.Text()),
                 {},
                 {}});
        }
        Siblings beforeAttributes = Attributes(before, m_beforeKeys);
        Siblings afterAttributes = Attributes(after, m_afterKeys);
        Compare(beforeAttributes, afterAttributes, path, true);
        Siblings beforeElements = ChildElements(before, m_beforeKeys);
        Siblings afterElements = ChildElements(after, m_afterKeys);
        Compare(beforeElements, afterElements, path, false);
    }

private:
    // Keys of the schema have the same id in every store; other names compare by their text.
    bool SameName(NodeRef before, NodeRef after) const {
        if (before.Key() < key::kSchemaKeyCount || after.Key() < key::kSchemaKeyCount) {
            return before.Key() == after.Key();
        }
        return m_beforeKeys.Text(before.Key()) == m_afterKeys.Text(after.Key());
    }

    // The same subtree, node for node: what most definitions of two releases are.
    bool Identical(NodeRef before, NodeRef after) const {
        if (before.Stored()->extent != after.Stored()->extent || !SameName(before, after) ||
            before.Text() != after.Text()) {
            return false;
        }
        // Equal extents: the children end together when each pair is identical.
        for (auto b = before.begin(), a = after.begin(); b != before.end(); ++b, ++a) {
            if (!Identical(*b, *a)) return false;
        }
        return true;
    }

    static NodeStep Step(const Sibling& sibling, const Siblings& before, const Siblings& after) {
        const auto count = [&sibling](const Siblings& side) {
            const auto found = side.nameCounts.find(sibling.name);
            return found == side.nameCounts.end() ? std::size_t{0} : found->second;
        };
        NodeStep step{std::string(sibling.name), sibling.ordinal,
                      std::max(count(before), count(after)) > 1, std::nullopt};
        if (sibling.index) step.index = std::string(*sibling.index);
        return step;
    }

    void Compare(Siblings& before, Siblings& after, std::vector<NodeStep>& path, bool attributes) {
        Pair(before, after);
        Reordering(before, after, path, attributes);
        // In NEW's order, each removed sibling before whatever of NEW stands after it: before
        // the siblings added in its place, and before the next paired one.
        std::vector<std::size_t> nextPairedInOld(after.items.size() + 1, before.items.size());
        for (std::size_t i = after.items.size(); i-- > 0;) {
            const std::size_t partner = after.items[i].partner;
            nextPairedInOld[i] = partner != kUnpaired ? partner : nextPairedInOld[i + 1];
        }
        std::size_t cursor = 0;
        const auto removedUpTo = [&](std::size_t end) {
            for (; cursor < end; ++cursor) {
                const Sibling& gone = before.items[cursor];
                if (gone.partner == kUnpaired) {
                    Add(Single(NodeChange::What::kRemoved, Step(gone, before, after), path,
                               attributes, gone.node.Text()));
                }
            }
        };
        for (std::size_t i = 0; i < after.items.size(); ++i) {
            const Sibling& sibling = after.items[i];
            const NodeStep step = Step(sibling, before, after);
            removedUpTo(nextPairedInOld[i]);
            if (sibling.partner == kUnpaired) {
                Add(Single(NodeChange::What::kAdded, step, path, attributes, sibling.node.Text()));
                continue;
            }
            const NodeRef old = before.items[sibling.partner].node;
            if (!attributes) {
                path.push_back(step);
                Element(old, sibling.node, path);
                path.pop_back();
            } else if (old.Text() != sibling.node.Text()) {
                Add({NodeChange::What::kText,
                     path,
                     step,
                     false,
                     std::string(old.Text()),
                     std::string(sibling.node.Text()),
                     {},
                     {}});
            }
        }
        removedUpTo(before.items.size());
    }

    // The element or attribute `step` added or removed, with its text or value.
    static NodeChange Single(NodeChange::What what, const NodeStep& step,
                             const std::vector<NodeStep>& path, bool attribute,
                             std::string_view text) {
        NodeChange change{what, path, std::nullopt, false, {}, {}, {}, {}};
        if (attribute) {
            change.attribute = step;
        } else {
            change.path.push_back(step);
        }
        (what == NodeChange::What::kAdded ? change.after : change.before) = std::string(text);
        return change;
    }

    // The paired siblings out of OLD's order: the first one in NEW's order that no longer
    // stands where OLD's order puts it, and the one it now stands before.
    void Reordering(const Siblings& before, const Siblings& after,
                    const std::vector<NodeStep>& path, bool attributes) {
        std::vector<std::size_t> pairedInNewOrder;  // positions in NEW
        for (std::size_t i = 0; i < after.items.size(); ++i) {
            if (after.items[i].partner != kUnpaired) pairedInNewOrder.push_back(i);
        }
        const auto byOldPosition = [&after](std::size_t a, std::size_t b) {
            return after.items[a].partner < after.items[b].partner;
        };
        std::vector<std::size_t> inOldOrder = pairedInNewOrder;
        std::sort(inOldOrder.begin(), inOldOrder.end(), byOldPosition);
        const auto departs =
            std::mismatch(pairedInNewOrder.begin(), pairedInNewOrder.end(), inOldOrder.begin());
        if (departs.first == pairedInNewOrder.end()) return;
        NodeChange change{NodeChange::What::kReordered,
                          path,
                          std::nullopt,
                          attributes,
                          {},
                          {},
                          Step(after.items[*departs.first], before, after),
                          Step(after.items[*departs.second], before, after)};
        Add(std::move(change));
    }

    void Add(NodeChange&& change) { m_changes.push_back(std::move(change)); }

    const KeyTable& m_beforeKeys;
    const KeyTable& m_afterKeys;
    std::vector<NodeChange>& m_changes;
};

}  // namespace

std::vector<NodeChange> CompareDefinitions(NodeRef before, const KeyTable& beforeKeys,
                                           NodeRef after, const KeyTable& afterKeys) {
    std::vector<NodeChange> changes;
    std::vector<NodeStep> path{{std::string(afterKeys.Text(after.Key())), 1, false, std::nullopt}};
    Comparer(beforeKeys, afterKeys, changes).Element(before, after, path);
    return changes;
}

bool SameDefinition(NodeRef before, const KeyTable& beforeKeys, NodeRef after,
                    const KeyTable& afterKeys) {
    if (before.Text() != after.Text() ||
        beforeKeys.Text(before.Key()) != afterKeys.Text(after.Key())) {
        return false;
    }
    auto was = before.begin();
    auto is = after.begin();
    for (; was != before.end() && is != after.end(); ++was, ++is) {
        if (!SameDefinition(*was, beforeKeys, *is, afterKeys)) return false;
    }
    return was == before.end() && is == after.end();
}

}  // namespace channeldef::tool
