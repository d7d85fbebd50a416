// The way definition files were read before the scanner, kept as the oracle that the scanner is
// held to: Boost's bundled parser builds its node tree of the whole text, as read_xml does, and
// the kept sections are copied from the tree into a block.
#pragma once

#include <string>

#include "DefinitionStore.h"

namespace channeldef::test {

// Reads `bytes`, the contents of `file`, with the bundled parser and the same flags as read_xml
// with no_comments | trim_whitespace, and keeps what ScanDefinition keeps. No nesting check.
FileSections ReadWithRapidxml(std::string& bytes, const std::string& file, KeyTable& keys);

// How reading `bytes` ends, written out in full: the exception's type, message, file and line,
// or whether there is an element, the section nodes, and every node's key, text offset and extent
// with the block's text bytes. Equal outcomes are equal readings. Exhausted memory passes on.
std::string ScannerOutcome(std::string bytes);
std::string RapidxmlOutcome(std::string bytes);

}  // namespace channeldef::test
