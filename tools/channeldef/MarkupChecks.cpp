#include "MarkupChecks.h"

#include <cctype>

namespace channeldef::tool {

namespace {

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

void MarkupChecks::StartTag(std::size_t at, std::string_view name, bool empty) {
    if (!empty) m_open.push_back({name, m_positions.At(at)});
}

void MarkupChecks::EndTag(std::size_t at, std::string_view name) {
    if (m_open.empty()) return;  // the reader rejects an end tag without start tag
    const OpenElement open = m_open.back();
    m_open.pop_back();
    if (open.name == name) return;
    m_problems.push_back(
        {m_positions.At(at),
         "end tag </" + std::string(name) + "> closes <" + std::string(open.name) + "> of line " +
             std::to_string(open.where.line) + ":" + std::to_string(open.where.column) +
             "; XML 1.0 requires an end tag to repeat its start tag's name (Element Type "
             "Match)"});
}

// Every "&" in text or an attribute value must start a reference such as "&amp;" or "&#38;".
void MarkupChecks::CheckAmpersands(std::size_t begin, std::size_t end) {
    for (std::size_t at = m_text.find('&', begin); at < end; at = m_text.find('&', at + 1)) {
        std::size_t next = at + 1;
        if (next < end && m_text[next] == '#') ++next;
        const std::size_t nameStart = next;
        while (next < end && IsNameChar(m_text[next])) ++next;
        if (next > nameStart && next < end && m_text[next] == ';') continue;
        m_problems.push_back({m_positions.At(at),
                              "bare '&'; XML 1.0 requires '&' to start a reference, such as "
                              "'&amp;' for the character itself"});
    }
}

}  // namespace channeldef::tool
