// Places in a text by line and column, as people see them in an editor: both counted from 1,
// the column in bytes.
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
    std::string_view m_text;
    std::size_t m_counted = 0;    // the position last asked for
    std::size_t m_lineStart = 0;  // start of its line
    int m_line = 1;
};

}  // namespace channeldef
