#include "LineIndex.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace channeldef::tool {

using boost::property_tree::ptree;

namespace {

class TagScanner {
public:
    explicit TagScanner(std::string_view text) : m_text(text) {}

    std::vector<int> Scan() {
        std::vector<int> lines;
        while (SkipTo('<')) {
            if (Follows("<!--")) {
                SkipPast("-->");
            } else if (Follows("<![CDATA[")) {
                SkipPast("]]>");
            } else if (Follows("<?")) {
                SkipPast("?>");
            } else if (Follows("<!")) {
                SkipDeclaration();
            } else if (Follows("</")) {
                SkipPast(">");
            } else {
                lines.push_back(m_line);
                SkipStartTag();
            }
        }
        return lines;
    }

private:
    bool AtEnd() const { return m_position >= m_text.size(); }
    bool Follows(std::string_view what) const {
        return m_text.substr(m_position, what.size()) == what;
    }
    void Advance(std::size_t count) {
        const std::size_t end = std::min(m_text.size(), m_position + count);
        m_line +=
            static_cast<int>(std::count(m_text.begin() + static_cast<std::ptrdiff_t>(m_position),
                                        m_text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        m_position = end;
    }
    // Moves to the next `c`; false when there is none.
    bool SkipTo(char c) {
        const std::size_t found = m_text.find(c, m_position);
        Advance(found == std::string_view::npos ? m_text.size() : found - m_position);
        return !AtEnd();
    }
    void SkipPast(std::string_view end) {
        const std::size_t found = m_text.find(end, m_position);
        Advance(found == std::string_view::npos ? m_text.size() : found - m_position + end.size());
    }
    // A start tag ends at the first ">" outside a quoted attribute value.
    void SkipStartTag() {
        char quote = 0;
        for (; !AtEnd(); Advance(1)) {
            const char c = m_text[m_position];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                Advance(1);
                return;
            }
        }
    }
    // <!DOCTYPE ...> may hold an internal subset in brackets, with ">" inside.
    void SkipDeclaration() {
        int depth = 0;
        for (; !AtEnd(); Advance(1)) {
            const char c = m_text[m_position];
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                Advance(1);
                return;
            }
        }
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    int m_line = 1;
};

const std::string kAttributesKey = "<xmlattr>";

// Assigns lines to the elements below `node` in pre-order; false when the lines run out.
bool AssignLines(const ptree& node, const std::vector<int>& lines, std::size_t& next,
                 std::unordered_map<const ptree*, int>& result) {
    for (const auto& [key, child] : node) {
        if (key == kAttributesKey) continue;
        if (next == lines.size()) return false;
        result.emplace(&child, lines[next++]);
        if (!AssignLines(child, lines, next, result)) return false;
    }
    return true;
}

}  // namespace

std::vector<int> StartTagLines(std::string_view text) { return TagScanner(text).Scan(); }

void LineIndex::Build(const ptree& document, std::string_view text) {
    m_lines.clear();
    const std::vector<int> lines = StartTagLines(text);
    std::size_t next = 0;
    if (!AssignLines(document, lines, next, m_lines) || next != lines.size()) m_lines.clear();
}

int LineIndex::LineOf(const ptree& node) const {
    const auto found = m_lines.find(&node);
    return found == m_lines.end() ? 0 : found->second;
}

}  // namespace channeldef::tool
