// Reads one definition file into a property tree the way Boost's read_xml does, but first rejects
// a file whose elements nest too deep for a host thread with a small stack.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <locale>
#include <string>
#include <string_view>

namespace channeldef {

// Deepest element nesting accepted; the root element is at level 1. Definition files need five
// levels. Reading, copying, writing and destroying a tree recurse once per level, so this bound
// keeps them well inside a 256 KiB thread stack, unoptimised and sanitizer builds included.
constexpr int kMaxElementDepth = 32;

// Reads `file` into `document` as read_xml(file, document, flags, locale) does, with the same
// exceptions for a file that cannot be opened, read or parsed. A file nested deeper than
// kMaxElementDepth raises xml_parser_error naming the file, the line and the limit.
void ReadDefinitionFile(const std::string& file, boost::property_tree::ptree& document, int flags,
                        const std::locale& locale);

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
