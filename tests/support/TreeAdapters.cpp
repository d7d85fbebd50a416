/*
 * Copies definitions from the parser's store into Boost property trees. CopyInto does the
 * recursive copying; the holder functions wrap a whole merged section, and the lookup functions
 * wrap what TreeOf makes of a single search result. The returned trees own their strings and do
 * not depend on the store afterwards.
 */
#include "support/TreeAdapters.h"

#include "DefinitionWriter.h"

namespace channeldef::test {

namespace {

using boost::property_tree::ptree;

// Appends an empty child named by `key` to `tree` and returns it.
ptree& AddChild(ptree& tree, KeyId key, const KeyTable& keys) {
    // Appends with push_back, which keeps siblings of the same name apart and takes the key
    // literally, where a path-based put would split it at dots.
    return tree.push_back(ptree::value_type(std::string(keys.Text(key)), ptree()))->second;
}

void CopyInto(NodeRef node, const KeyTable& keys, ptree& tree) {
    tree.data() = std::string(node.Text());
    for (NodeRef child : node) CopyInto(child, keys, AddChild(tree, child.Key(), keys));
}

ptree HolderOf(const MergedSection& section, const KeyTable& keys) {
    ptree holder;
    // The outer tree has no text of its own; its one child is the section element, present even if
    // nothing was merged into it.
    ptree& list = AddChild(holder, section.SectionKey(), keys);
    for (NodeRef child : section) CopyInto(child, keys, AddChild(list, child.Key(), keys));
    return holder;
}

ptree HolderOf(const ChannelDefinitionParser& parser, SectionKind kind) {
    return HolderOf(parser.Store().Section(kind), parser.Store().Keys());
}

ptree TreeOf(const DefinitionInPlace& found, const KeyTable& keys) {
    // A section result is the answer to an empty URN and yields the whole holder. A single
    // definition is placed under the element key of its section.
    switch (found.shape) {
        case DefinitionInPlace::Shape::kSection:
            return HolderOf(*found.section, keys);
        case DefinitionInPlace::Shape::kDefinition: {
            ptree tree;
            CopyInto(found.definition, keys, AddChild(tree, found.section->ElementKey(), keys));
            return tree;
        }
        case DefinitionInPlace::Shape::kNothing:
            break;
    }
    return ptree();
}

}  // namespace

ptree CopyToPtree(NodeRef node, const KeyTable& keys) {
    ptree tree;
    CopyInto(node, keys, tree);
    return tree;
}

ptree ChannelsHolder(const ChannelDefinitionParser& parser) {
    return HolderOf(parser, SectionKind::kChannels);
}

ptree DataPointTypesHolder(const ChannelDefinitionParser& parser) {
    return HolderOf(parser, SectionKind::kDataPointTypes);
}

ptree ValueTypesHolder(const ChannelDefinitionParser& parser) {
    return HolderOf(parser, SectionKind::kValueTypes);
}

ptree ChannelTypeAsPtree(ChannelDefinitionParser& parser, const std::string& urn) {
    return TreeOf(parser.FindChannelDefinition(urn), parser.Store().Keys());
}

ptree DataPointTypeAsPtree(ChannelDefinitionParser& parser, const std::string& urn) {
    return TreeOf(parser.FindDataPointTypeDefinition(urn), parser.Store().Keys());
}

ptree ValueTypeAsPtree(ChannelDefinitionParser& parser, const std::string& urn) {
    return TreeOf(parser.FindValueTypeDefinition(urn), parser.Store().Keys());
}

}  // namespace channeldef::test
