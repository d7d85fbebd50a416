#include "TextPosition.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace channeldef {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

TextPosition TextPositions::At(std::size_t offset) {
    offset = std::min(offset, m_text.size());
    // From line end to line end: memchr passes the bytes between them many at a time.
    while (m_counted < offset) {
        const void* newline = std::memchr(m_text.data() + m_counted, '\n', offset - m_counted);
        if (newline == nullptr) break;
        ++m_line;
        m_lineStart =
            static_cast<std::size_t>(static_cast<const char*>(newline) - m_text.data()) + 1;
        m_counted = m_lineStart;
    }
    if (offset < m_lineStart) {
        // Back over line ends: rare, as offsets mostly come in document order.
        m_line -= static_cast<int>(
            std::count(m_text.begin() + static_cast<std::ptrdiff_t>(offset),
                       m_text.begin() + static_cast<std::ptrdiff_t>(m_counted), '\n'));
        const std::size_t newline = offset == 0 ? npos : m_text.rfind('\n', offset - 1);
        m_lineStart = newline == npos ? 0 : newline + 1;
    }
    m_counted = offset;
    return {m_line, static_cast<int>(offset - m_lineStart) + 1};
}

}  // namespace channeldef
