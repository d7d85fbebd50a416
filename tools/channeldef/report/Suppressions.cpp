// Suppression comments (Suppressions.h). One scan of a file's markup keeps a stack of open
// elements, each holding the comments just before it, so that they end where it ends; their
// offsets become places in one sorted pass. Diagnostics wait by file and code, sorted by place;
// a suppression takes a range of them, skipping those taken through compressed next links, so
// each is visited once however suppressions nest. A file without diagnostics is then released.
#include "Suppressions.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "DiagnosticCodes.h"
#include "MarkupText.h"
#include "TextPosition.h"

namespace channeldef::tool {

namespace {

constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCommentEnd = "-->";

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The codes of a comment's text "channeldef-ignore: a, b"; nullopt when it is no suppression.
std::optional<std::vector<std::string>> SuppressedCodes(std::string_view comment) {
    comment = Trimmed(comment);
    const std::string_view word = kSuppressionWord;
    if (comment.substr(0, word.size()) != word) return std::nullopt;
    comment = Trimmed(comment.substr(word.size()));
    if (comment.empty() || comment.front() != ':') return std::nullopt;
    comment.remove_prefix(1);
    std::vector<std::string> codes;
    while (!comment.empty()) {
        const std::size_t comma = comment.find(',');
        const std::string_view code = Trimmed(comment.substr(0, comma));
        if (!code.empty()) codes.emplace_back(code);
        comment = comma == std::string_view::npos ? std::string_view() : comment.substr(comma + 1);
    }
    return codes;
}

Diagnostic Unused(const Suppression& suppression, std::string message) {
    return {Stage::kFiles,
            suppression.where,
            Severity::Warning,
            code::kUnusedSuppression,
            std::move(message),
            {},
            {},
            {}};
}

}  // namespace

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// A suppression comment while the text is read: byte offsets of the comment and of its element.
struct FoundComment {
    std::size_t at;
    std::vector<std::string> codes;
    TextSpan element{kNone, kNone};  // begin kNone: no element follows in its parent
};

// The suppression comments of `text` and their elements, in one pass over its markup: an open
// element on a stack knows the comments before it, which end where it ends.
class CommentScan {
public:
    CommentScan(std::string_view text, SuppressionWork& work) : m_text(text), m_work(work) {}

    std::vector<FoundComment> Run() {
        for (std::size_t at = m_text.find('<'); at != kNone; at = m_text.find('<', at)) {
            ++m_work.markupRead;
            const std::size_t skipped = PastOtherMarkup(m_text, at);
            if (skipped == kNone) {  // unfinished markup holds the rest of the text
                Comment(at, m_text.size());
                break;
            }
            if (skipped != 0) {
                Comment(at, skipped);
                at = skipped;
                continue;
            }
            const TagRead tag = ReadTagAt(m_text, at);
            if (tag.closing) {
                m_waiting = m_found.size();  // no element follows those within the parent
                if (tag.end == kNone) break;
                Close(tag.end);
            } else {
                Open(at, tag);
                if (tag.end == kNone) break;
            }
            at = tag.end;
        }
        while (!m_open.empty()) Close(m_text.size());  // unclosed: up to the text's end
        return std::move(m_found);
    }

private:
    // Markup from `at` to `end`, a suppression when it is a comment that names codes.
    void Comment(std::size_t at, std::size_t end) {
        if (m_text.compare(at, kCommentStart.size(), kCommentStart) != 0) return;
        const std::size_t content = at + kCommentStart.size();
        const std::size_t close = std::min(m_text.find(kCommentEnd, content), end);
        if (auto codes = SuppressedCodes(m_text.substr(content, close - content))) {
            m_found.push_back({at, std::move(*codes)});
        }
    }

    // An element's start tag: the element of the comments waiting for one.
    void Open(std::size_t at, const TagRead& tag) {
        for (std::size_t i = m_waiting; i < m_found.size(); ++i) m_found[i].element.begin = at;
        const bool ended = tag.empty || tag.end == kNone;
        m_open.push_back({m_waiting, m_found.size()});
        m_waiting = m_found.size();
        if (ended) Close(tag.end == kNone ? m_text.size() : tag.end);
    }

    // The end of the innermost open element at `end`; an end tag of no open one ends nothing.
    void Close(std::size_t end) {
        if (m_open.empty()) return;
        const auto [first, last] = m_open.back();
        m_open.pop_back();
        for (std::size_t i = first; i < last; ++i) m_found[i].element.end = end;
    }

    std::string_view m_text;
    SuppressionWork& m_work;
    std::vector<FoundComment> m_found;
    std::size_t m_waiting = 0;  // the first of the comments whose element has not started
    std::vector<std::pair<std::size_t, std::size_t>> m_open;  // the comments of each
};

// The places of `offsets`, counted in document order whatever order they come in.
std::vector<TextPosition> PositionsOf(std::string_view text, std::vector<std::size_t> offsets) {
    std::vector<std::size_t> order(offsets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&offsets](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    TextPositions positions(text);
    std::vector<TextPosition> places(offsets.size());
    for (const std::size_t i : order) places[i] = positions.At(offsets[i]);
    return places;
}

}  // namespace

std::vector<Suppression> FindSuppressions(const std::string& path, SourceText& source,
                                          SuppressionWork& work) {
    std::vector<Suppression> found;
    const std::string* text = source.Text(path);
    if (text == nullptr) return found;
    std::vector<FoundComment> comments = CommentScan(*text, work).Run();
    std::vector<std::size_t> offsets;
    for (const FoundComment& comment : comments) {
        offsets.push_back(comment.at);
        if (comment.element.begin == kNone) continue;
        offsets.push_back(comment.element.begin);
        offsets.push_back(comment.element.end);
    }
    const std::vector<TextPosition> places = PositionsOf(*text, std::move(offsets));
    std::size_t next = 0;
    const auto located = [&]() {
        const TextPosition& place = places[next++];
        return Location{path, place.line, place.column};
    };
    for (FoundComment& comment : comments) {
        Suppression suppression{located(), std::move(comment.codes), {}, {}};
        if (comment.element.begin != kNone) {
            suppression.from = located();
            suppression.to = located();
        }
        found.push_back(std::move(suppression));
    }
    return found;
}

namespace {

// The diagnostics of one file and code, by place, for the suppressions to take ranges of: those
// without a column apart, as a suppression silences them by their line alone. Each is taken
// once: a taken one is skipped over, and the skips are shortened as they are followed.
class DiagnosticsByPlace {
public:
    void Add(const Diagnostic& diagnostic, std::size_t index) {
        const Location& where = diagnostic.where;
        (where.column == 0 ? m_byLine : m_byPlace).push_back({where.line, where.column, index});
    }
    void Sort() {
        for (Places* places : {&m_byLine, &m_byPlace}) {
            std::sort(places->begin(), places->end());
            places->next.resize(places->size() + 1);
            for (std::size_t i = 0; i < places->next.size(); ++i) places->next[i] = i;
        }
    }

    // Marks in `silenced` those within the element of `suppression` not taken before; whether any
    // was.
    bool Take(const Suppression& suppression, std::vector<bool>& silenced, SuppressionWork& work) {
        const Place from{suppression.from.line, suppression.from.column, 0};
        const Place to{suppression.to.line, suppression.to.column, 0};
        // By line: from the first of the element's first line to past its last line.
        const bool byLine = m_byLine.Take({from.line, 0, 0}, {to.line + 1, 0, 0}, silenced, work);
        return m_byPlace.Take(from, to, silenced, work) || byLine;
    }

private:
    struct Place {
        int line, column;
        std::size_t index;
        bool operator<(const Place& other) const {
            return std::tie(line, column, index) < std::tie(other.line, other.column, other.index);
        }
    };
    struct Places : std::vector<Place> {
        std::vector<std::size_t> next;  // itself when not taken; else one further on

        std::size_t Untaken(std::size_t i) {
            while (next[i] != i) {
                next[i] = next[next[i]];
                i = next[i];
            }
            return i;
        }
        // Takes those from `from` up to `to`, excluded.
        bool Take(const Place& from, const Place& to, std::vector<bool>& silenced,
                  SuppressionWork& work) {
            const auto first = std::lower_bound(begin(), end(), from);
            const auto last = std::lower_bound(first, end(), to);
            const auto end = static_cast<std::size_t>(last - begin());
            bool any = false;
            for (std::size_t i = Untaken(static_cast<std::size_t>(first - begin())); i < end;
                 i = Untaken(i)) {
                ++work.diagnosticsVisited;
                silenced[(*this)[i].index] = true;
                next[i] = i + 1;
                any = true;
            }
            return any;
        }
    };
    Places m_byLine, m_byPlace;
};

}  // namespace

SuppressionWork ApplySuppressions(DiagnosticList& diagnostics,
                                  const std::vector<std::string>& files, SourceText& source) {
    SuppressionWork work;
    std::map<std::pair<std::string_view, std::string_view>, DiagnosticsByPlace> byFileAndCode;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        const Diagnostic& diagnostic = diagnostics[i];
        byFileAndCode[{diagnostic.where.file, diagnostic.code}].Add(diagnostic, i);
    }
    for (auto& [key, places] : byFileAndCode) places.Sort();
    std::vector<bool> silenced(diagnostics.size(), false);
    DiagnosticList unused;
    for (const std::string& file : files) {
        for (const Suppression& suppression : FindSuppressions(file, source, work)) {
            for (const std::string& code : suppression.codes) {
                if (FindDiagnosticCode(code) == nullptr) {
                    unused.push_back(Unused(suppression, std::string(kSuppressionWord) + ": " +
                                                             UnknownCodeMessage(code)));
                    continue;
                }
                const auto places = byFileAndCode.find({file, code});
                const bool within = suppression.from.line != 0 && places != byFileAndCode.end();
                if (within && places->second.Take(suppression, silenced, work)) continue;
                unused.push_back(Unused(
                    suppression,
                    std::string(kSuppressionWord) + ": no " + code + " diagnostic " +
                        (suppression.from.line == 0 ? "here: no element follows the comment"
                                                    : "within the element after the comment")));
            }
        }
        const auto first = byFileAndCode.lower_bound({file, std::string_view()});
        if (first == byFileAndCode.end() || first->first.first != file) source.Release(file);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        if (silenced[i]) continue;
        if (kept != i) diagnostics[kept] = std::move(diagnostics[i]);
        ++kept;
    }
    diagnostics.resize(kept);
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(unused.begin()),
                       std::make_move_iterator(unused.end()));
    return work;
}

}  // namespace channeldef::tool
