// Reads the bytes of a definition file straight into the store's arrays, without a node tree in
// between. What it accepts, rejects and keeps is what the XML parser bundled with Boost, which
// read_xml wraps, makes of the same bytes under the flags no_comments | trim_whitespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DefinitionStore.h"
#include "ReadBuffer.h"
#include "ReadFailure.h"
#include "TextPosition.h"

namespace channeldef {

class MarkupVisitor;

// What a scan keeps besides what the store merges, for tools that show people their files.
struct ScanOptions {
    // Every element of the document in the block, in document order from node 0 on, the
    // sections the store merges among them. Texts of the kept elements are the same.
    bool wholeDocument = false;
    // The place of each node (FileSections::offsets and lines): where an element's start tag, an
    // attribute's name, or an `<xmlattr>` node's first attribute begins.
    bool positions = false;
};

// The buffers a scan writes into before it copies what the file keeps into the block at its exact
// size. A caller that reads many files keeps one and passes it to every scan, so that the buffers
// are allocated again only for a larger file; they hold nothing of use between scans, and one
// scratch serves one scan at a time.
struct ScanScratch {
    // Text of an element read after a later node began, of `size` bytes in `lateTexts`.
    struct LatePiece {
        NodeId node;
        std::uint32_t size;
    };
    std::vector<StoredNode> nodes;  // the kept nodes, in document order
    std::unique_ptr<char[]> texts;  // their texts, as large as the largest text scanned
    std::size_t textCapacity = 0;
    std::vector<char> lateTexts;
    std::vector<LatePiece> latePieces;   // in reading order
    std::vector<NodeId> open;            // the kept elements open
    std::vector<std::uint32_t> offsets;  // by node, when places are asked for
};

// Reads `bytes`, the contents of a file, into `sections` as read_xml(file, tree, no_comments |
// trim_whitespace) does, and keeps of the document what the store merges: the first `channels`,
// `dataPoints` and `values` children of the first `definitions` root element, each element's text
// being the concatenation of its character data and CDATA sections as read_xml builds it, its
// attributes the children of an `<xmlattr>` child. `hasElement` tells whether the document has any
// element. Element and attribute names are interned in `keys`.
//
// The text ends at its first NUL byte (the string's terminator at the latest). A text read_xml
// rejects fails as kNotWellFormed with the parser's message and the line read_xml counts. Then
// `bytes` is left changed as the parser changes its buffer; an accepted text is left as it was.
// More than 2^32 - 1 nodes or text bytes to keep raise std::length_error.
//
// The scan runs in `scratch`, in one pass over the text. With `maxDepth` above 0, the result is
// the reader's nesting check before the parser: when FindTooDeepElement(bytes, maxDepth) finds a
// start tag, the failure is kNestedTooDeep at its line, whatever error the text has. `markup`,
// when given, is told what ScanElements(bytes, maxDepth, markup) tells it (no limit for 0), in
// the same order and with the same offsets, before any failure; the pass leaves the rest of a
// text it stops in to the nesting scan.
ReadFailure ScanDefinition(MutableText bytes, KeyTable& keys, ScanScratch& scratch,
                           const ScanOptions& options, int maxDepth, MarkupVisitor* markup,
                           FileSections& sections);

}  // namespace channeldef
