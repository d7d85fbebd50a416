// Source texts (SourceText.h): a file is read at the first request and kept by path, its
// LineTable built only when a line or a place is asked for. KeepLineParts instead walks the
// lines forward by memchr, without a table, joins overlapping spans of a line into one part and
// steps columns by ASCII runs; with kReleasedAfterParts the text then goes, and PartOf answers
// from the parts kept, reading the file again only for a line they do not hold.
#include "SourceText.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "DefinitionReader.h"

namespace channeldef::tool {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The lines of a text one after another, for line numbers that only grow, without a table of
// all of them: each line end (LF, CRLF or a lone CR, as LineTable counts them) is found by
// memchr, and a text without CR is searched for one once.
class LineWalker {
public:
    explicit LineWalker(std::string_view text) : m_text(text), m_nextCr(Find('\r', 0)) {}

    // Line `number` (from 1; not below the one asked for before) without its end; nullopt past
    // the text's last line.
    std::optional<std::string_view> Line(int number) {
        if (number < 1) return std::nullopt;
        while (m_line < number && m_start != npos) {
            const std::size_t end = EndOf(m_start);
            m_start = end == m_text.size() ? npos : end + LineEndLength(end);
            ++m_line;
        }
        if (m_start == npos) return std::nullopt;
        return m_text.substr(m_start, EndOf(m_start) - m_start);
    }

private:
    std::size_t Find(char byte, std::size_t from) const {
        const void* found = std::memchr(m_text.data() + from, byte, m_text.size() - from);
        return found == nullptr
                   ? m_text.size()
                   : static_cast<std::size_t>(static_cast<const char*>(found) - m_text.data());
    }
    // Where the line from `start` ends: its LF, or the CR of a CRLF or of a lone CR; the text's
    // size for the last line.
    std::size_t EndOf(std::size_t start) {
        if (start == m_endOf.first) return m_endOf.second;
        if (m_nextCr < start) m_nextCr = Find('\r', start);
        const std::size_t end = std::min(m_nextCr, Find('\n', start));
        m_endOf = {start, end};
        return end;
    }
    std::size_t LineEndLength(std::size_t end) const {
        return m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n' ? 2 : 1;
    }

    std::string_view m_text;
    std::size_t m_nextCr;  // the first CR at or after the last search's start, or the size
    std::size_t m_start = 0;
    int m_line = 1;
    std::pair<std::size_t, std::size_t> m_endOf{npos, npos};  // the last line's start and end
};

// Moves `offset` in `line`, at the character of column `column`, on to the character of column
// `target`, or to the line's end: ASCII runs by words, other characters one by one.
void Advance(std::string_view line, std::size_t& offset, int& column, int target) {
    while (column < target && offset < line.size()) {
        const std::size_t ascii = std::min<std::size_t>(AsciiRun(line.substr(offset)),
                                                        static_cast<std::size_t>(target - column));
        if (ascii > 0) {
            offset += ascii;
            column += static_cast<int>(ascii);
            continue;
        }
        offset += std::max<std::size_t>(1, Utf8SequenceLength(line.substr(offset)));
        ++column;
    }
}

}  // namespace

std::optional<std::string> ReadSourceFile(const std::string& path) {
    std::string text;
    if (ReadDefinitionBytes(path, text)) return std::nullopt;
    return text;
}

SourceText::SourceText(std::map<std::string, std::string> buffers)
    : m_reader([buffers = std::move(buffers)](const std::string& path) {
          const auto buffer = buffers.find(path);
          return buffer != buffers.end() ? std::optional<std::string>(buffer->second)
                                         : ReadSourceFile(path);
      }),
      m_texts(Texts::kReleasedAfterParts) {}

SourceText::SourceText(Reader reader, Texts texts) : m_reader(std::move(reader)), m_texts(texts) {}

SourceText::File& SourceText::Loaded(const std::string& path) {
    File& file = m_files[path];
    if (!file.read) {
        file.text = m_reader(path);
        file.read = true;
    }
    return file;
}

const LineTable& SourceText::Lines(File& file) {
    if (!file.lines) file.lines.emplace(*file.text);
    return *file.lines;
}

const std::string* SourceText::Text(const std::string& path) {
    File& file = Loaded(path);
    return file.text ? &*file.text : nullptr;
}

std::optional<std::string_view> SourceText::Line(const std::string& path, int line) {
    File& file = Loaded(path);
    if (!file.text) return std::nullopt;
    const LineTable& lines = Lines(file);
    if (line < 1 || static_cast<std::size_t>(line) > lines.LineCount()) return std::nullopt;
    return lines.Line(static_cast<std::size_t>(line - 1));
}

bool SourceText::KeepLineParts(const std::string& path, const std::vector<LineSpan>& spans,
                               const LineVisitor& each) {
    File& file = Loaded(path);
    file.parts.clear();
    if (!file.text) return false;
    LineWalker lines(*file.text);
    for (std::size_t i = 0; i < spans.size();) {
        const int number = spans[i].line;
        std::size_t next = i;
        while (next < spans.size() && spans[next].line == number) ++next;
        if (const std::optional<std::string_view> line = lines.Line(number)) {
            if (each) each(number, *line);
            // Overlapping spans make one part; the line is walked once from its start.
            std::size_t offset = 0;
            int column = 1;
            for (std::size_t s = i; s < next;) {
                const int first = spans[s].first;
                int end = spans[s].end;
                for (++s; s < next && spans[s].first <= end; ++s) end = std::max(end, spans[s].end);
                Advance(*line, offset, column, first);
                const std::size_t begin = offset;
                const int firstColumn = column;
                Advance(*line, offset, column, end);
                file.parts.push_back({number, firstColumn, column, offset < line->size(),
                                      std::string(line->substr(begin, offset - begin))});
            }
        }
        i = next;
    }
    if (m_texts == Texts::kReleasedAfterParts) {
        file.text.reset();
        file.lines.reset();
        file.read = false;
    }
    return true;
}

std::optional<LinePart> SourceText::PartOf(const std::string& path, int line, int first, int end) {
    const auto found = m_files.find(path);
    if (found != m_files.end()) {
        // The last part that starts at or before the first column: the only one that may hold it.
        const std::vector<KeptPart>& parts = found->second.parts;
        const auto after =
            std::upper_bound(parts.begin(), parts.end(), std::make_pair(line, first),
                             [](const std::pair<int, int>& place, const KeptPart& part) {
                                 return place < std::make_pair(part.line, part.firstColumn);
                             });
        if (after != parts.begin()) {
            const KeptPart& part = *std::prev(after);
            if (part.line == line && (end <= part.endColumn || !part.goesOn)) {
                return LinePart{part.text, part.firstColumn, part.goesOn};
            }
        }
    }
    const std::optional<std::string_view> whole = Line(path, line);
    if (!whole) return std::nullopt;
    return LinePart{*whole, 1, false};
}

std::pair<int, int> SourceText::PositionOf(const std::string& path, std::size_t offset) {
    const TextPosition place = Lines(Loaded(path)).PositionOf(offset);
    return {place.line, place.column};
}

const LineTable* SourceText::Lines(const std::string& path) {
    File& file = Loaded(path);
    return file.text ? &Lines(file) : nullptr;
}

void SourceText::Release(const std::string& path) { m_files.erase(path); }

}  // namespace channeldef::tool
