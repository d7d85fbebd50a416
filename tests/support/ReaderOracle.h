// The way definition files were read before the scanner, kept as the oracle that the scanner is
// held to: Boost's bundled parser builds its node tree of the whole text, as read_xml does, and
// the kept sections are copied from the tree into a block.
#pragma once

#include <string>

#include "DefinitionScanner.h"
#include "DefinitionStore.h"

namespace channeldef::test {

// Reads `bytes`, the contents of `file`, with the bundled parser and the same flags as read_xml
// with no_comments | trim_whitespace, and keeps what ScanDefinition keeps, with `wholeDocument`
// as ScanOptions::wholeDocument. No nesting check.
FileSections ReadWithRapidxml(std::string& bytes, const std::string& file, KeyTable& keys,
                              bool wholeDocument = false);

// How reading `bytes` ends, written out in full: the failure's kind and text as the library logs
// it, or whether there is an element, the section nodes, and every node's key, text offset and
// extent with the block's text bytes. Equal outcomes are equal readings. Exhausted memory passes
// on. The scanner's reading is ParseDefinitionBytes's, in `scratch` when given; the bundled
// parser's is the nesting scan over the whole text, then the parser's node tree, as files were
// read before the single pass. Of the options, the parser's side takes `wholeDocument`.
std::string ScannerOutcome(std::string bytes);
std::string ScannerOutcome(std::string bytes, ScanScratch& scratch,
                           const ScanOptions& options = {});
std::string RapidxmlOutcome(std::string bytes, bool wholeDocument = false);

}  // namespace channeldef::test
