// Places in a text by line and column, as people see them in an editor: both counted from 1, the
// column in characters (UTF-8 code points; a byte that belongs to no well-formed sequence is one
// character), a line ending at LF, CRLF or a lone CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace channeldef {

// A place in a text, counted from 1; 0 when not known.
struct TextPosition {
    int line = 0;
    int column = 0;
};

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty; RFC 3629: no
// overlong forms, no surrogates, nothing beyond U+10FFFF), or 0 when its first byte starts none.
std::size_t Utf8SequenceLength(std::string_view text);

// The length of the run of ASCII bytes at the start of `text`, found with the widest byte search
// the build has (ByteSearch.h).
std::size_t AsciiRun(std::string_view text);

// The byte offset in `line` of character `column` (from 1); the line's size past its end.
std::size_t OffsetOfColumn(std::string_view line, int column);
// The column of the character at byte `offset` of `line`; an offset inside a character counts
// as the character after it.
int ColumnOf(std::string_view line, std::size_t offset);

// The lines of a text, found once, for places asked for in any order. Lines are indexed from 0
// here; TextPosition counts them from 1.
class LineTable {
public:
    explicit LineTable(std::string_view text);

    std::size_t LineCount() const { return m_starts.size(); }
    // The text of line `line` (from 0) without its end; empty past the last line.
    std::string_view Line(std::size_t line) const;
    // The offset of a line's first byte; the text's size past the last line.
    std::size_t LineStart(std::size_t line) const;

    // The byte offset of `place`, its column clamped to its line; column 0 (not known) is the
    // line's start, line 0 the text's.
    std::size_t OffsetOf(TextPosition place) const;
    // The place of byte `offset`.
    TextPosition PositionOf(std::size_t offset) const;

private:
    std::string_view m_text;
    std::vector<std::size_t> m_starts;  // offset of each line's first byte
};

// The lines of a text kept without the text, for places asked for after it is gone: where each
// line starts, and the text of the few lines that hold more than ASCII. Gives the places that a
// LineTable of the same text gives. Texts of up to 4 GiB.
class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::string_view text);

    // The place of byte `offset`; line 0 when the index holds no text.
    TextPosition PositionOf(std::size_t offset) const;

private:
    struct WideLine {
        std::uint32_t line;  // from 0
        std::string text;    // with its end
    };

    std::vector<std::uint32_t> m_starts;  // of each line; empty for no text
    std::uint32_t m_size = 0;
    std::vector<WideLine> m_wideLines;  // by line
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
