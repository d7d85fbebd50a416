// Counting places in texts (TextPosition.h): line tables over a whole text, a forward counter for
// offsets in document order, and an index of lines that outlives the text, all giving the same
// places for the same text.
#include "TextPosition.h"

#include <algorithm>
#include <cstdint>

#include "ByteSearch.h"

namespace channeldef {

namespace {

// A line ends at LF, and at a CR that no LF follows; the CR of a CRLF is a character of its line.
bool IsLineEnd(std::string_view text, std::size_t at) {
    return text[at] == '\n' ||
           (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

// The length of the character at `at`: its well-formed UTF-8 sequence, or 1 for a byte that
// starts none.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    return std::max<std::size_t>(1, Utf8SequenceLength(text.substr(at)));
}

// Calls start(offset) with the offset of the first byte of each line after the first, and
// wide(line) for each byte beyond ASCII with the line (from 0) that holds it, in text order:
// the bytes that matter are found many at a time.
template <class Start, class Wide>
void ForEachLineStart(std::string_view text, Start&& start, Wide&& wide) {
    const char* const begin = text.data();
    std::size_t line = 0;
    bytesearch::ForEach<bytesearch::LineEndsOrWide>(
        begin, begin + text.size(), [&](const char* at) {
            const auto offset = static_cast<std::size_t>(at - begin);
            if (static_cast<unsigned char>(*at) >= 0x80) {
                wide(line);
            } else if (IsLineEnd(text, offset)) {
                ++line;
                start(offset + 1);
            }
        });
}

}  // namespace

std::size_t AsciiRun(std::string_view text) {
    const char* const begin = text.data();
    return static_cast<std::size_t>(
        bytesearch::Find<bytesearch::WideBytes>(begin, begin + text.size()) - begin);
}

std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

std::size_t OffsetOfColumn(std::string_view line, int column) {
    std::size_t offset = 0;
    for (int at = 1; at < column && offset < line.size(); ++at) {
        offset += CharacterLength(line, offset);
    }
    return std::min(offset, line.size());
}

int ColumnOf(std::string_view line, std::size_t offset) {
    int column = 1;
    for (std::size_t at = 0; at < offset && at < line.size(); ++column) {
        at += CharacterLength(line, at);
    }
    return column;
}

LineTable::LineTable(std::string_view text) : m_text(text) {
    m_starts.push_back(0);
    ForEachLineStart(
        text, [this](std::size_t start) { m_starts.push_back(start); }, [](std::size_t) {});
}

std::size_t LineTable::LineStart(std::size_t line) const {
    return line < m_starts.size() ? m_starts[line] : m_text.size();
}

std::string_view LineTable::Line(std::size_t line) const {
    if (line >= m_starts.size()) return {};
    std::size_t end = LineStart(line + 1);
    if (end > m_starts[line] && m_text[end - 1] == '\n') --end;
    if (end > m_starts[line] && m_text[end - 1] == '\r') --end;
    return m_text.substr(m_starts[line], end - m_starts[line]);
}

std::size_t LineTable::OffsetOf(TextPosition place) const {
    if (place.line <= 0) return 0;
    const auto line = static_cast<std::size_t>(place.line - 1);
    if (line >= m_starts.size()) return m_text.size();
    return m_starts[line] + OffsetOfColumn(Line(line), place.column);
}

TextPosition LineTable::PositionOf(std::size_t offset) const {
    offset = std::min(offset, m_text.size());
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    const auto line = static_cast<std::size_t>(after - m_starts.begin());
    const std::size_t start = m_starts[line - 1];
    // Counted over the line with its end, so that a place in a CRLF is after the CR.
    const std::string_view text = m_text.substr(start, LineStart(line) - start);
    return {static_cast<int>(line), ColumnOf(text, offset - start)};
}

LineIndex::LineIndex(std::string_view text) : m_size(static_cast<std::uint32_t>(text.size())) {
    m_starts.push_back(0);
    ForEachLineStart(
        text, [this](std::size_t start) { m_starts.push_back(static_cast<std::uint32_t>(start)); },
        [this](std::size_t line) {
            if (m_wideLines.empty() || m_wideLines.back().line != line) {
                m_wideLines.push_back({static_cast<std::uint32_t>(line), {}});
            }
        });
    m_starts.shrink_to_fit();  // kept for the life of the load
    for (WideLine& wide : m_wideLines) {
        const std::size_t start = m_starts[wide.line];
        const std::size_t next =
            wide.line + 1 < m_starts.size() ? m_starts[wide.line + 1] : text.size();
        wide.text.assign(text.substr(start, next - start));
    }
}

TextPosition LineIndex::PositionOf(std::size_t offset) const {
    if (m_starts.empty()) return {};
    offset = std::min<std::size_t>(offset, m_size);
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    const auto line = static_cast<std::size_t>(after - m_starts.begin()) - 1;
    const std::size_t inLine = offset - m_starts[line];
    const auto wide = std::lower_bound(
        m_wideLines.begin(), m_wideLines.end(), line,
        [](const WideLine& held, std::size_t wanted) { return held.line < wanted; });
    const int column = wide != m_wideLines.end() && wide->line == line
                           ? ColumnOf(wide->text, inLine)
                           : static_cast<int>(inLine) + 1;
    return {static_cast<int>(line) + 1, column};
}

TextPosition TextPositions::At(std::size_t offset) {
    if (offset > m_text.size()) offset = m_text.size();
    if (offset < m_counted) Back(offset);
    Forward(offset);
    return {m_line, m_column};
}

// Counts on to `offset`, or to the start of the character that holds it. Runs of plain ASCII up
// to the next line-end byte or wider character are a column per byte, which most of a file is,
// and are found many bytes at a time.
void TextPositions::Forward(std::size_t offset) {
    const char* const text = m_text.data();
    while (m_counted < offset) {
        const char* const stop =
            bytesearch::Find<bytesearch::LineEndsOrWide>(text + m_counted, text + offset);
        const auto plain = static_cast<std::size_t>(stop - (text + m_counted));
        m_column += static_cast<int>(plain);
        m_counted += plain;
        if (m_counted == offset) return;
        if (static_cast<unsigned char>(text[m_counted]) >= 0x80) {
            const std::size_t length = CharacterLength(m_text, m_counted);
            if (m_counted + length > offset) return;
            m_counted += length;
            ++m_column;
        } else if (IsLineEnd(m_text,
                             m_counted)) {  // else the CR of a CRLF: a character of its line
            ++m_line;
            m_column = 1;
            m_lineStart = ++m_counted;
        } else {
            ++m_counted;
            ++m_column;
        }
    }
}

// Goes back to the start of the line that holds `offset`: rare, as offsets mostly come in
// document order.
void TextPositions::Back(std::size_t offset) {
    std::size_t lineStart = offset;
    while (lineStart > 0 && !IsLineEnd(m_text, lineStart - 1)) --lineStart;
    for (std::size_t at = lineStart; at < m_lineStart; ++at) {
        if (IsLineEnd(m_text, at)) --m_line;
    }
    m_lineStart = lineStart;
    m_counted = lineStart;
    m_column = 1;
}

}  // namespace channeldef
