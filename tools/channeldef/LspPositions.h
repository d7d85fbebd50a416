// Places in a text as the language server protocol counts them: lines from 0, characters from 0
// in the units of the negotiated encoding, from the places the core gives (lines and columns from
// 1, columns in characters). Every conversion reads the line's own text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace channeldef::tool {

// The units in which a client counts characters on a line.
enum class PositionEncoding { kUtf8, kUtf16, kUtf32 };

// "utf-8", "utf-16" or "utf-32", as the protocol names them.
std::string_view EncodingName(PositionEncoding encoding);

struct LspPosition {
    int line = 0;
    int character = 0;
    bool operator==(const LspPosition& other) const {
        return line == other.line && character == other.character;
    }
};

struct LspRange {
    LspPosition start;
    LspPosition end;
    bool operator==(const LspRange& other) const {
        return start == other.start && end == other.end;
    }
};

// The lines of a text: each ends at a line feed, a carriage return and line feed, or a carriage
// return alone, as the core counts them.
class LineTable {
public:
    explicit LineTable(std::string_view text);

    std::size_t LineCount() const { return m_starts.size(); }
    // The text of line `line` (from 0) without its end; empty past the last line.
    std::string_view Line(std::size_t line) const;
    // The offset of a line's first byte; the text's size past the last line.
    std::size_t LineStart(std::size_t line) const;

    // The position of byte `offset`; an offset inside a character counts as that character.
    LspPosition PositionOf(std::size_t offset, PositionEncoding encoding) const;
    // The byte offset of `position`, clamped to its line (and to the text).
    std::size_t OffsetOf(LspPosition position, PositionEncoding encoding) const;
    // The byte offset of a place as the core gives it: line and column from 1, the column in
    // characters; column 0 (not known) is the line's start.
    std::size_t OffsetOfCore(int line, int column) const;
    LspPosition FromCore(int line, int column, PositionEncoding encoding) const {
        return PositionOf(OffsetOfCore(line, column), encoding);
    }

private:
    std::string_view m_text;
    std::vector<std::size_t> m_starts;  // offset of each line's first byte
};

// The range of the first `word` on the line of `from` at or after it, where a quick fix
// replaces a misspelling that a diagnostic at `from` names; false when the word is not there.
bool FindOnLine(const LineTable& lines, LspPosition from, std::string_view word,
                PositionEncoding encoding, LspRange& found);

}  // namespace channeldef::tool
