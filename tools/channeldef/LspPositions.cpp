/*
 * Converts between byte offsets, the protocol's positions and the core's line and column numbers,
 * with the byte offset as the common form between them. LineTable records where each line starts
 * in one pass, and the conversions then walk a single line character by character through
 * FirstCharacter. The table keeps a view of the text, which must outlive it unchanged.
 */
#include "LspPositions.h"

#include <algorithm>

#include "Utf8.h"

namespace channeldef::tool {

namespace {

// One character at the start of `text` (not empty): its bytes and its units in `encoding`. A
// byte that starts no well-formed sequence is one character, as the core counts it.
struct Character {
    std::size_t bytes;
    std::size_t units;
};

Character FirstCharacter(std::string_view text, PositionEncoding encoding) {
    const std::size_t length = Utf8SequenceLength(text);
    // A malformed byte still counts as one byte, so the loops that step by this result move
    // forward on any input.
    if (length == 0) return {1, 1};
    switch (encoding) {
        case PositionEncoding::kUtf8:
            return {length, length};
        case PositionEncoding::kUtf16:
            // A four-byte character thus counts 4 units in UTF-8, 2 in UTF-16 and 1 in UTF-32.
            return {length, length == 4 ? 2u : 1u};  // beyond U+FFFF: a surrogate pair
        case PositionEncoding::kUtf32:
            break;
    }
    return {length, 1};
}

}  // namespace

std::string_view EncodingName(PositionEncoding encoding) {
    switch (encoding) {
        case PositionEncoding::kUtf8:
            return "utf-8";
        case PositionEncoding::kUtf16:
            return "utf-16";
        case PositionEncoding::kUtf32:
            break;
    }
    return "utf-32";
}

LineTable::LineTable(std::string_view text) : m_text(text) {
    m_starts.push_back(0);
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Stepping over the carriage return makes the pair one line end: "a\r\nb" gives the starts
        // 0 and 3. A text that ends in a line end gets a last, empty line.
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        if (text[at] == '\n' || text[at] == '\r') m_starts.push_back(at + 1);
    }
}

std::size_t LineTable::LineStart(std::size_t line) const {
    return line < m_starts.size() ? m_starts[line] : m_text.size();
}

std::string_view LineTable::Line(std::size_t line) const {
    if (line >= m_starts.size()) return {};
    std::size_t end = LineStart(line + 1);
    // The line feed goes first, which exposes the carriage return of a pair. Comparing with the
    // line's start keeps an empty line from reaching back into the one before.
    if (end > m_starts[line] && m_text[end - 1] == '\n') --end;
    if (end > m_starts[line] && m_text[end - 1] == '\r') --end;
    return m_text.substr(m_starts[line], end - m_starts[line]);
}

LspPosition LineTable::PositionOf(std::size_t offset, PositionEncoding encoding) const {
    offset = std::min(offset, m_text.size());
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    const auto line = static_cast<std::size_t>(after - m_starts.begin()) - 1;
    std::string_view text = Line(line);
    std::size_t units = 0;
    // The line's text has no line end, so an offset within the line end gives the line's length. A
    // character is counted once the offset passes its first byte: offset 1 within a two-byte
    // character gives 1 unit in UTF-16.
    for (std::size_t at = m_starts[line]; at < offset && !text.empty();) {
        const Character character = FirstCharacter(text, encoding);
        units += character.units;
        at += character.bytes;
        text.remove_prefix(character.bytes);
    }
    return {static_cast<int>(line), static_cast<int>(units)};
}

std::size_t LineTable::OffsetOf(LspPosition position, PositionEncoding encoding) const {
    if (position.line < 0) return 0;
    const auto line = static_cast<std::size_t>(position.line);
    if (line >= m_starts.size()) return m_text.size();
    const std::string_view text = Line(line);
    std::size_t at = 0;
    for (std::size_t units = 0; at < text.size();) {
        const Character character = FirstCharacter(text.substr(at), encoding);
        // A character that would pass the requested position is not taken, so a position in the
        // middle of a surrogate pair falls back to the start of its character. A negative position
        // counts as 0.
        if (units + character.units > static_cast<std::size_t>(std::max(position.character, 0))) {
            break;
        }
        units += character.units;
        at += character.bytes;
    }
    return m_starts[line] + at;
}

std::size_t LineTable::OffsetOfCore(int line, int column) const {
    if (line <= 0) return 0;
    const auto index = static_cast<std::size_t>(line - 1);
    if (index >= m_starts.size()) return m_text.size();
    const std::string_view text = Line(index);
    std::size_t at = 0;
    // Counting starts at 1 because columns do: column 3 steps over two characters, columns 0 and 1
    // over none. A column past the end stops at the end of the line's text.
    for (int counted = 1; counted < column && at < text.size(); ++counted) {
        at += FirstCharacter(text.substr(at), PositionEncoding::kUtf32).bytes;
    }
    return m_starts[index] + at;
}

bool FindOnLine(const LineTable& lines, LspPosition from, std::string_view word,
                PositionEncoding encoding, LspRange& found) {
    // Ruling out negative lines first keeps the cast to an unsigned type from wrapping around.
    if (word.empty() || from.line < 0 || static_cast<std::size_t>(from.line) >= lines.LineCount()) {
        return false;
    }
    const auto line = static_cast<std::size_t>(from.line);
    const std::size_t start = lines.LineStart(line);
    const std::size_t at = lines.OffsetOf(from, encoding) - start;
    // Both the text and `at` are relative to the line, so a match cannot run into the next one.
    // The comparison is exact and ignores word boundaries: "ab" is found inside "xab". On failure
    // `found` keeps its old value.
    const std::size_t begin = lines.Line(line).find(word, at);
    if (begin == std::string_view::npos) return false;
    found = {lines.PositionOf(start + begin, encoding),
             lines.PositionOf(start + begin + word.size(), encoding)};
    return true;
}

}  // namespace channeldef::tool
