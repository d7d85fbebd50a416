#include "MarkupChecks.h"

#include <cctype>

namespace channeldef::tool {

namespace {

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

void MarkupChecks::Start(std::string_view text, std::vector<MarkupProblem>& problems) {
    m_text = text;
    m_positions = TextPositions(text);
    m_open.clear();
    m_nextAmpersand = 0;
    m_problems = &problems;
}

void MarkupChecks::StartTag(std::size_t at, std::string_view name, bool empty) {
    if (!empty) m_open.push_back({name, at});
}

void MarkupChecks::EndTag(std::size_t at, std::string_view name) {
    if (m_open.empty()) return;  // the reader rejects an end tag without start tag
    const OpenElement open = m_open.back();
    m_open.pop_back();
    if (open.name == name) return;
    const TextPosition start = m_positions.At(open.at);
    m_problems->push_back(
        {m_positions.At(at),
         "end tag </" + std::string(name) + "> closes <" + std::string(open.name) + "> of line " +
             std::to_string(start.line) + ":" + std::to_string(start.column) +
             "; XML 1.0 requires an end tag to repeat its start tag's name (Element Type "
             "Match)"});
}

// Every "&" in text or an attribute value must start a reference such as "&amp;" or "&#38;".
// Runs come in document order, and the search for the next "&" goes on from the last one found,
// so that a file is searched once however many runs it has.
void MarkupChecks::CheckAmpersands(std::size_t begin, std::size_t end) {
    if (m_nextAmpersand < begin) m_nextAmpersand = m_text.find('&', begin);
    for (; m_nextAmpersand < end; m_nextAmpersand = m_text.find('&', m_nextAmpersand + 1)) {
        std::size_t next = m_nextAmpersand + 1;
        if (next < end && m_text[next] == '#') ++next;
        const std::size_t nameStart = next;
        while (next < end && IsNameChar(m_text[next])) ++next;
        if (next > nameStart && next < end && m_text[next] == ';') continue;
        m_problems->push_back({m_positions.At(m_nextAmpersand),
                               "bare '&'; XML 1.0 requires '&' to start a reference, such as "
                               "'&amp;' for the character itself"});
    }
}

}  // namespace channeldef::tool
