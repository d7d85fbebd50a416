/*
 * Finds where the elements of an XML text start and ties those places to the nodes of a parsed
 * tree. TagScanner walks the text once, recording start tags and, on the way, end tags that do not
 * match and bare ampersands. LineIndex::Build then lets AssignPositions walk the tree in pre-order
 * and hand out the recorded positions one by one. The pairing rests on order alone, so if the
 * counts differ, all positions are dropped rather than some being wrong. Lookups go by node
 * address.
 */
#include "LineIndex.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace channeldef::tool {

using boost::property_tree::ptree;

namespace {

// Bytes from 0x80 up count as name characters, so names with multi-byte UTF-8 letters are read
// whole. The cast is needed because isalnum is undefined for negative char values.
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

class TagScanner {
public:
    explicit TagScanner(std::string_view text) : m_text(text) {}

    std::vector<TextPosition> Scan() {
        std::vector<TextPosition> starts;
        for (;;) {
            const std::size_t textStart = m_position;
            const bool more = SkipTo('<');
            // The text before the next "<" is checked even when no further tag follows, so a bare
            // "&" after the last tag is found too. Comments, CDATA sections and processing
            // instructions are skipped below without this check, as "&" is ordinary there.
            CheckAmpersands(textStart, m_position);
            if (!more) break;
            if (Follows("<!--")) {
                SkipPast("-->");
            } else if (Follows("<![CDATA[")) {
                SkipPast("]]>");
            } else if (Follows("<?")) {
                SkipPast("?>");
            } else if (Follows("<!")) {
                SkipDeclaration();
            } else if (Follows("</")) {
                EndTag();
            } else {
                // The position is taken before StartTag moves on, so it is that of the "<" itself.
                starts.push_back(Here());
                StartTag();
            }
        }
        return starts;
    }

    // Moves the problems out, so it is to be called once, after Scan has filled them.
    std::vector<MarkupProblem> TakeProblems() { return std::move(m_problems); }

private:
    struct OpenElement {
        std::string name;
        TextPosition where;
    };

    // The column counts bytes from the line's start, not characters: with m_lineStart 10 and
    // m_position 14 it is 5.
    TextPosition Here() const { return {m_line, static_cast<int>(m_position - m_lineStart) + 1}; }
    bool AtEnd() const { return m_position >= m_text.size(); }
    bool Follows(std::string_view what) const {
        return m_text.substr(m_position, what.size()) == what;
    }
    // All movement through the text goes through here, since this is where m_line and m_lineStart
    // are kept up to date. The count is capped at the end of the text.
    void Advance(std::size_t count) {
        const std::size_t end = std::min(m_text.size(), m_position + count);
        for (; m_position < end; ++m_position) {
            if (m_text[m_position] == '\n') {
                ++m_line;
                m_lineStart = m_position + 1;
            }
        }
    }
    // Moves to the next `c`; false when there is none.
    bool SkipTo(char c) {
        const std::size_t found = m_text.find(c, m_position);
        Advance(found == std::string_view::npos ? m_text.size() : found - m_position);
        return !AtEnd();
    }
    void SkipPast(std::string_view end) {
        const std::size_t found = m_text.find(end, m_position);
        // When the terminator is missing, the rest of the text is skipped, which ends the scan.
        Advance(found == std::string_view::npos ? m_text.size() : found - m_position + end.size());
    }
    std::string ReadName() {
        const std::size_t start = m_position;
        while (!AtEnd() && IsNameChar(m_text[m_position])) Advance(1);
        return std::string(m_text.substr(start, m_position - start));
    }
    // A start tag ends at the first ">" outside a quoted attribute value.
    void StartTag() {
        const TextPosition where = Here();
        Advance(1);
        std::string name = ReadName();
        char quote = 0;
        std::size_t valueStart = 0;
        for (; !AtEnd(); Advance(1)) {
            const char c = m_text[m_position];
            if (quote != 0) {
                // Only the quote character that opened the value closes it, so in "it's" the
                // apostrophe is part of the value, and a ">" in quotes does not end the tag.
                if (c == quote) {
                    CheckAmpersands(valueStart, m_position);
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
                valueStart = m_position + 1;
            } else if (c == '>') {
                // A "/" right before ">" marks an empty element such as <a/>. It has no end tag,
                // so it must not go on m_open, where it would be compared with the end tag of its
                // parent.
                const bool empty = m_text[m_position - 1] == '/';
                Advance(1);
                if (!empty) m_open.push_back({std::move(name), where});
                return;
            }
        }
    }
    void EndTag() {
        const TextPosition where = Here();
        Advance(2);
        const std::string name = ReadName();
        SkipPast(">");
        if (m_open.empty()) return;  // the reader rejects an end tag without start tag
        const OpenElement open = std::move(m_open.back());
        // The element is popped even when the names differ, so that one wrong end tag gives one
        // problem and the enclosing elements are still compared with their own end tags.
        m_open.pop_back();
        if (open.name == name) return;
        m_problems.push_back(
            {where, "end tag </" + name + "> closes <" + open.name + "> of line " +
                        std::to_string(open.where.line) + ":" + std::to_string(open.where.column) +
                        "; XML 1.0 requires an end tag to repeat its start tag's name (Element "
                        "Type Match)"});
    }
    // <!DOCTYPE ...> may hold an internal subset in brackets, with ">" inside.
    void SkipDeclaration() {
        // The depth keeps the scan inside the subset: in <!DOCTYPE a [<!ELEMENT a ANY>]> the first
        // ">" is met at depth 1 and passed over, the last one at depth 0 ends the declaration.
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
    // Every "&" in text or an attribute value must start a reference such as "&amp;" or "&#38;".
    void CheckAmpersands(std::size_t begin, std::size_t end) {
        // The callers' end is at most the text's size, so npos from find also ends the loop.
        for (std::size_t at = m_text.find('&', begin); at < end; at = m_text.find('&', at + 1)) {
            std::size_t next = at + 1;
            if (next < end && m_text[next] == '#') ++next;
            const std::size_t nameStart = next;
            while (next < end && IsNameChar(m_text[next])) ++next;
            // A reference needs at least one name character and a ";" before the end of the range.
            // "&amp;" and "&#38;" pass; "a & b" fails because no name follows, and "&amp b"
            // because the name stops at a blank.
            if (next > nameStart && next < end && m_text[next] == ';') continue;
            const int line = LineOfOffset(m_text, at);
            const std::size_t lineStart = m_text.rfind('\n', at);
            // With the last newline at offset 4 and "&" at offset 7 the column is 3; on the first
            // line, where there is no newline before it, the column is the offset plus 1.
            const int column =
                static_cast<int>(lineStart == std::string_view::npos ? at + 1 : at - lineStart);
            m_problems.push_back(
                {{line, column},
                 "bare '&'; XML 1.0 requires '&' to start a reference, such as '&amp;' for the "
                 "character itself"});
        }
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    std::size_t m_lineStart = 0;
    int m_line = 1;
    std::vector<OpenElement> m_open;
    std::vector<MarkupProblem> m_problems;
};

const std::string kAttributesKey = "<xmlattr>";

// Assigns positions to the elements below `node` in pre-order; false when they run out.
bool AssignPositions(const ptree& node, const std::vector<TextPosition>& positions,
                     std::size_t& next, std::unordered_map<const ptree*, TextPosition>& result) {
    for (const auto& [key, child] : node) {
        // The attributes are a child node in the tree but have no start tag of their own, so
        // taking a position for them would shift all later ones.
        if (key == kAttributesKey) continue;
        if (next == positions.size()) return false;
        // An element takes its position before its children do, as its start tag stands before
        // theirs. The key is the child's address inside the tree.
        result.emplace(&child, positions[next++]);
        if (!AssignPositions(child, positions, next, result)) return false;
    }
    return true;
}

}  // namespace

std::vector<TextPosition> StartTagPositions(std::string_view text) {
    return TagScanner(text).Scan();
}

int LineOfOffset(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<int>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The index holds addresses of nodes, not copies, so it serves only this very tree, while it lives
// and its nodes are not replaced. A new call discards the earlier positions and problems.
void LineIndex::Build(const ptree& document, std::string_view text) {
    m_positions.clear();
    TagScanner scanner(text);
    const std::vector<TextPosition> positions = scanner.Scan();
    m_problems = scanner.TakeProblems();
    std::size_t next = 0;
    // Both directions are checked: false means more elements than start tags, and next short of
    // the size means start tags left over. The problems found stay available in either case.
    if (!AssignPositions(document, positions, next, m_positions) || next != positions.size()) {
        m_positions.clear();
    }
}

TextPosition LineIndex::PositionOf(const ptree& node) const {
    const auto found = m_positions.find(&node);
    return found == m_positions.end() ? TextPosition{} : found->second;
}

}  // namespace channeldef::tool
