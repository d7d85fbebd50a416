#include "TextPosition.h"

#include <algorithm>
#include <string>

namespace channeldef {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

TextPosition TextPositions::At(std::size_t offset) {
    offset = std::min(offset, m_text.size());
    for (; m_counted < offset; ++m_counted) {
        if (m_text[m_counted] == '\n') {
            ++m_line;
            m_lineStart = m_counted + 1;
        }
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
