// Reads one definition file the way Boost's read_xml does with the flags no_comments and
// trim_whitespace, with the very parser read_xml wraps, but into the compact store's arrays
// instead of a property tree. A file whose elements nest too deep for a host thread with a small
// stack is rejected first.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DefinitionStore.h"

namespace channeldef {

// Deepest element nesting accepted; the root element is at level 1. Definition files need five
// levels. Reading, copying, writing and destroying a tree recurse once per level, so this bound
// keeps them well inside a 256 KiB thread stack, unoptimised and sanitizer builds included.
constexpr int kMaxElementDepth = 32;

// The bytes of `file`, read the one way the library reads files. Opening never blocks and the
// descriptor is not inherited by child processes. Only a regular file is read (a link to one
// included), and at most as many bytes as its size when it was opened: a file that keeps growing
// cannot keep the reader busy. Raises xml_parser_error naming the file when it cannot be opened
// or read, is larger than a string can hold, or is something else than a stored regular file: a
// FIFO, a device, a directory, or a file that reports size 0 yet yields bytes, as the kernel's
// /proc files do.
std::string ReadDefinitionBytes(const std::string& file);

// Reads `file` as read_xml(file, tree, no_comments | trim_whitespace) does, from the bytes that
// ReadDefinitionBytes gives, with the same exceptions for a file that cannot be opened, read or
// parsed (the character conversion of a narrow stream leaves bytes as they are in every locale),
// and keeps of the tree what the store merges: the first `channels`, `dataPoints` and `values`
// elements of the first `definitions` element. Texts are the element's data as the tree would hold
// it; element and attribute names are interned in `keys`. A file nested deeper than
// kMaxElementDepth raises xml_parser_error naming the file, the line and the limit.
FileSections ReadDefinitionFile(const std::string& file, KeyTable& keys);

// The same for `bytes`, the contents of `file`, which the parser changes in place.
FileSections ParseDefinitionBytes(std::string& bytes, const std::string& file, KeyTable& keys);

// The line of each element of a document read from a text, from the start tags that the
// nesting scan passes: for tools that show people where in their files something stands.
class ElementLines {
public:
    // The line (from 1) of `element` of the document, or 0 when it is not known.
    int LineOf(const boost::property_tree::ptree& element) const;
    void Clear() { m_lines.clear(); }

private:
    friend void ParseDefinitionText(const std::string&, const std::string&,
                                    boost::property_tree::ptree&, int, ElementLines*);
    std::unordered_map<const boost::property_tree::ptree*, int> m_lines;
};

// Parses `text`, the bytes of `file`, into `document` as read_xml does with the stream of that
// file, after the same nesting check as ReadDefinitionFile. For readers that need the bytes too;
// `lines`, when given, receives the line of every element.
void ParseDefinitionText(const std::string& text, const std::string& file,
                         boost::property_tree::ptree& document, int flags,
                         ElementLines* lines = nullptr);

// The first child with the key in document order, or null: the path step of every lookup.
const boost::property_tree::ptree* FirstChild(const boost::property_tree::ptree& node,
                                              std::string_view key);
// Text of the first child with the key, or null.
const std::string* FirstChildText(const boost::property_tree::ptree& node, std::string_view key);

// Offset of the first start tag in `text` nested deeper than `maxDepth`, or npos. Exact for
// every text the reader accepts, read with the reader's own syntax: markup inside comments, CDATA
// sections, processing instructions, document type declarations and quoted attribute values
// does not count, nor do empty-element tags, and the text ends at its first NUL byte. Where the
// text is not well-formed, the reader reports it.
std::size_t FindTooDeepElement(std::string_view text, int maxDepth);

// The same scan, which also appends to `startTags` the offset of every start tag it passes
// (empty-element tags included), in document order: in a text the reader accepts, these are the
// elements of its tree in pre-order.
std::size_t ScanElements(std::string_view text, int maxDepth, std::vector<std::size_t>* startTags);

}  // namespace channeldef
