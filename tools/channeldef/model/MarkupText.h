// The raw text of a definition file as an editor or a report reads it, possibly unfinished:
// where an element ends, and where the next one starts, for the tool's features that work on the
// text itself (suppression comments, the language server), not a parser: the library's reader
// decides what a file holds.
#pragma once

#include <cstddef>
#include <string_view>

#include "DefinitionReader.h"

namespace channeldef::tool {

// Byte offsets into a text, `end` past the last byte.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// XML's white space: space, tab, line feed, carriage return.
inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Tags are read as the library's reader reads them (ReadTagAt, IsElementNameCharacter), and the
// other markup is skipped as its nesting scan skips it (PastOtherMarkup).

// The element that starts at byte `start` ("<"), up to the end of its end tag (or of the text
// when it has none, or of its start tag when it is empty). End tags close by nesting, whatever
// their names.
TextSpan ElementAt(std::string_view text, std::size_t start);

// The "<" of the first element that starts at or after `at`, or npos when an end tag or the
// text's end comes first.
std::size_t NextElementStart(std::string_view text, std::size_t at);

}  // namespace channeldef::tool
