// What Boost's read_xml makes of the bytes of a definition file: the oracle of the tests that
// hold the reader, the store and the writer to the property tree.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <limits>
#include <string>

#include "DefinitionReader.h"

namespace channeldef::test {

// A nesting limit that no text reaches.
constexpr int kNoNestingLimit = std::numeric_limits<int>::max();

// Reads `bytes`, the contents of `file`, from memory as read_xml(file, tree, no_comments |
// trim_whitespace) reads the file, after the reader's nesting check with `maxDepth` levels
// (FindTooDeepElement). Errors are xml_parser_error with the texts the reader gives, naming
// `file` and the line.
boost::property_tree::ptree ReadXmlTree(const std::string& bytes, const std::string& file,
                                        int maxDepth = kMaxElementDepth);

}  // namespace channeldef::test
