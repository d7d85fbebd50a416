// Places in a text by line and column, as people see them in an editor: both counted from 1, the
// column in characters (UTF-8 code points; a byte that belongs to no well-formed sequence is one
// character), a line ending at LF, CRLF or a lone CR.
#pragma once

#include <cstddef>
#include <string_view>

namespace channeldef {

// A place in a text, counted from 1; 0 when not known.
struct TextPosition {
    int line = 0;
    int column = 0;
};

// Positions of offsets into a text, counted from the last offset asked for: cheap for offsets
// in document order.
class TextPositions {
public:
    explicit TextPositions(std::string_view text) : m_text(text) {}
    TextPosition At(std::size_t offset);

private:
    void Forward(std::size_t offset);
    void Back(std::size_t offset);

    std::string_view m_text;
    std::size_t m_counted = 0;    // where counting stands: the start of a character
    std::size_t m_lineStart = 0;  // start of its line
    int m_line = 1;
    int m_column = 1;  // of m_counted
};

}  // namespace channeldef
