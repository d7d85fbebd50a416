// The raw text of a definition file as an editor or a report reads it, possibly unfinished:
// where markup other than a tag ends, what the tag at a "<" is, and where an element ends. One
// reading of tags for the tool's features that work on the text itself (suppression comments,
// the language server), not a parser: the library's reader decides what a file holds.
#pragma once

#include <cstddef>
#include <string_view>

namespace channeldef::tool {

// Byte offsets into a text, `end` past the last byte.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// XML's white space: space, tab, line feed, carriage return.
inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A name character of a tag: anything but markup, quotes and white space.
bool IsTagNameCharacter(char c);

// Where the markup at "<" `at` that is not an element tag ends (a comment, CDATA, a processing
// instruction, a declaration), npos when it is unfinished, 0 when a tag starts there: where the
// library's reader takes it to end, a document type declaration with its internal subset.
std::size_t PastSkipped(std::string_view text, std::size_t at);

// One tag at "<" `at`: its name, whether it ends an element or is empty, and where it ends
// (past ">", or npos when unfinished).
struct TagRead {
    std::string_view name;
    bool closing = false;
    bool empty = false;
    std::size_t end = std::string_view::npos;
};
TagRead TagAt(std::string_view text, std::size_t at);

// The element that starts at byte `start` ("<"), up to the end of its end tag (or of the text
// when it has none, or of its start tag when it is empty). End tags close by nesting, whatever
// their names.
TextSpan ElementAt(std::string_view text, std::size_t start);

// The "<" of the first element that starts at or after `at`, or npos when an end tag or the
// text's end comes first.
std::size_t NextElementStart(std::string_view text, std::size_t at);

}  // namespace channeldef::tool
