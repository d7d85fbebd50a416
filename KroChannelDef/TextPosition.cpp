#include "TextPosition.h"

#include <cstdint>
#include <cstring>

namespace channeldef {

namespace {

// Whether none of the eight bytes at `at` is a line-end character or outside ASCII: then each is
// a column of its own. Word-at-a-time, as most of a file is such bytes.
bool EightPlainBytes(const char* at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const auto hasByte = [](std::uint64_t w, unsigned char byte) {
        const std::uint64_t x = w ^ (kOnes * byte);
        return ((x - kOnes) & ~x & kHighs) != 0;
    };
    return (word & kHighs) == 0 && !hasByte(word, '\n') && !hasByte(word, '\r');
}

// A line ends at LF, and at a CR that no LF follows; the CR of a CRLF is a character of its line.
bool IsLineEnd(std::string_view text, std::size_t at) {
    return text[at] == '\n' ||
           (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

// The length of the character at `at`: its well-formed UTF-8 sequence (RFC 3629: no overlong
// forms, no surrogates, nothing beyond U+10FFFF), or 1 for a byte that starts none.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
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
    }
    if (length == 1 || at + length > text.size()) return 1;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high) return 1;
    for (std::size_t next = at + 2; next < at + length; ++next) {
        if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

}  // namespace

TextPosition TextPositions::At(std::size_t offset) {
    if (offset > m_text.size()) offset = m_text.size();
    if (offset < m_counted) Back(offset);
    Forward(offset);
    return {m_line, m_column};
}

// Counts on to `offset`, or to the start of the character that holds it.
void TextPositions::Forward(std::size_t offset) {
    while (m_counted < offset) {
        if (offset - m_counted >= 8 && EightPlainBytes(m_text.data() + m_counted)) {
            m_counted += 8;
            m_column += 8;
            continue;
        }
        if (static_cast<unsigned char>(m_text[m_counted]) < 0x80) {
            if (IsLineEnd(m_text, m_counted)) {
                ++m_line;
                m_column = 1;
                m_lineStart = ++m_counted;
            } else {
                ++m_counted;
                ++m_column;
            }
            continue;
        }
        const std::size_t length = CharacterLength(m_text, m_counted);
        if (m_counted + length > offset) break;
        m_counted += length;
        ++m_column;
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
