// Reads one definition file the way Boost's read_xml does with the flags no_comments and
// trim_whitespace, with the very parser read_xml wraps, but into the compact store's arrays
// instead of a property tree. A file whose elements nest too deep for a host thread with a small
// stack is rejected first.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <locale>
#include <string>
#include <string_view>

#include "DefinitionStore.h"

namespace channeldef {

// Deepest element nesting accepted; the root element is at level 1. Definition files need five
// levels. Reading, copying, writing and destroying a tree recurse once per level, so this bound
// keeps them well inside a 256 KiB thread stack, unoptimised and sanitizer builds included.
constexpr int kMaxElementDepth = 32;

// Reads `file` as read_xml(file, tree, no_comments | trim_whitespace, locale) does, with the same
// exceptions for a file that cannot be opened, read or parsed, and keeps of the tree what the
// store merges: the first `channels`, `dataPoints` and `values` elements of the first
// `definitions` element. Texts are the element's data as the tree would hold it; element and
// attribute names are interned in `keys`. A file nested deeper than kMaxElementDepth raises
// xml_parser_error naming the file, the line and the limit.
FileSections ReadDefinitionFile(const std::string& file, KeyTable& keys,
                                const std::locale& locale);

// The same for `bytes`, the contents of `file`, which the parser changes in place.
FileSections ParseDefinitionBytes(std::string& bytes, const std::string& file, KeyTable& keys);

// Parses `text`, the bytes of `file`, into `document` as read_xml does with the stream of that
// file, after the same nesting check as ReadDefinitionFile. For readers that need the bytes too.
void ParseDefinitionText(const std::string& text, const std::string& file,
                         boost::property_tree::ptree& document, int flags);

// Offset of the first start tag in `text` nested deeper than `maxDepth`, or npos. Exact for
// every text the reader accepts, read with the reader's own syntax: markup inside comments, CDATA
// sections, processing instructions, document type declarations and quoted attribute values
// does not count, nor do empty-element tags, and the text ends at its first NUL byte. Where the
// text is not well-formed, the reader reports it.
std::size_t FindTooDeepElement(std::string_view text, int maxDepth);

}  // namespace channeldef
