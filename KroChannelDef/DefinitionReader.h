// Reads one definition file into a property tree the way Boost's read_xml does, but first rejects
// a file whose elements nest too deep for a host thread with a small stack.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string>
#include <string_view>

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

// Reads `file` into `document` as read_xml(file, document, flags) does, from the bytes that
// ReadDefinitionBytes gives, with the same exceptions for a file that cannot be opened, read or
// parsed (the character conversion of a narrow stream leaves bytes as they are in every locale).
// A file nested deeper than kMaxElementDepth raises xml_parser_error naming the file, the line
// and the limit.
void ReadDefinitionFile(const std::string& file, boost::property_tree::ptree& document, int flags);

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
