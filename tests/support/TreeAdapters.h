// The definitions of the document store as property trees, built on demand as the reader would
// have built them: for comparisons with Boost's reader and writer and for walks over the
// definitions.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "ChanneldefinitionParser.h"
#include "DefinitionStore.h"

namespace channeldef::test {

// A standalone tree of `node` and its subtree.
boost::property_tree::ptree CopyToPtree(NodeRef node, const KeyTable& keys);

// The holder of a merged section: one child, the section element, holding every merged child.
boost::property_tree::ptree ChannelsHolder(const ChannelDefinitionParser& parser);
boost::property_tree::ptree DataPointTypesHolder(const ChannelDefinitionParser& parser);
boost::property_tree::ptree ValueTypesHolder(const ChannelDefinitionParser& parser);

// What the parser's lookup finds for `urn`, with the lookup's messages: a tree whose one child,
// under the definition's element key, holds a copy of the definition; the whole holder for an
// empty URN; an empty tree when nothing is found.
boost::property_tree::ptree ChannelTypeAsPtree(ChannelDefinitionParser& parser,
                                               const std::string& urn);
boost::property_tree::ptree DataPointTypeAsPtree(ChannelDefinitionParser& parser,
                                                 const std::string& urn);
boost::property_tree::ptree ValueTypeAsPtree(ChannelDefinitionParser& parser,
                                             const std::string& urn);

}  // namespace channeldef::test
