// Reads the bytes of a definition file straight into the store's arrays, without a node tree in
// between. What it accepts, rejects and keeps is what the XML parser bundled with Boost, which
// read_xml wraps, makes of the same bytes under the flags no_comments | trim_whitespace.
#pragma once

#include <string>

#include "DefinitionStore.h"

namespace channeldef {

// What a scan keeps besides what the store merges, for tools that show people their files.
struct ScanOptions {
    // Every element of the document in the block, in document order from node 0 on, the
    // sections the store merges among them. Texts of the kept elements are the same.
    bool wholeDocument = false;
    // The place of each node in FileSections::positions: where an element's start tag, an
    // attribute's name, or an `<xmlattr>` node's first attribute begins.
    bool positions = false;
};

// Reads `bytes`, the contents of `file`, as read_xml(file, tree, no_comments | trim_whitespace)
// does, and keeps of the document what the store merges: the first `channels`, `dataPoints` and
// `values` children of the first `definitions` root element, each element's text being the
// concatenation of its character data and CDATA sections as read_xml builds it, its attributes
// the children of an `<xmlattr>` child. `hasElement` tells whether the document has any element.
// Element and attribute names are interned in `keys`.
//
// The text ends at its first NUL byte (the string's terminator at the latest). A text read_xml
// rejects raises the xml_parser_error read_xml raises: the parser's message, `file`, and the line
// read_xml counts. Then `bytes` is left changed as the parser changes its buffer; an accepted text
// is left as it was. More than 2^32 - 1 nodes or text bytes to keep raise std::length_error.
FileSections ScanDefinition(std::string& bytes, const std::string& file, KeyTable& keys,
                            const ScanOptions& options = {});

}  // namespace channeldef
