#include "Suppressions.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "DiagnosticCodes.h"

namespace channeldef::tool {

namespace {

constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCommentEnd = "-->";

std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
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

// The offset after the markup at `at` that is no element: a comment, a processing instruction,
// CDATA or a declaration; `at` when an element's tag starts there.
std::size_t AfterOtherMarkup(std::string_view text, std::size_t at) {
    const auto after = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    if (text.compare(at, kCommentStart.size(), kCommentStart) == 0) return after(kCommentEnd);
    if (text.compare(at, 9, "<![CDATA[") == 0) return after("]]>");
    if (text.compare(at, 2, "<?") == 0) return after("?>");
    if (text.compare(at, 2, "<!") == 0) return after(">");
    return at;
}

// The offset after the tag at `at` (its '<'), quoted attribute values passed over.
std::size_t AfterTag(std::string_view text, std::size_t at) {
    char quote = 0;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return text.size();
}

// Whether the tag from `start` to `end` closes itself: <empty/>.
bool ClosesItself(std::string_view text, std::size_t start, std::size_t end) {
    return end - start >= 3 && text[end - 1] == '>' && text[end - 2] == '/';
}

// The offset after the element whose start tag is at `start`: after its end tag, or the end of
// the text when it is not closed. End tags close by nesting, whatever their names.
std::size_t AfterElement(std::string_view text, std::size_t start) {
    std::size_t at = AfterTag(text, start);
    if (ClosesItself(text, start, at)) return at;
    for (int depth = 1; at < text.size();) {
        at = text.find('<', at);
        if (at == std::string_view::npos) break;
        const std::size_t other = AfterOtherMarkup(text, at);
        if (other != at) {
            at = other;
            continue;
        }
        const bool endTag = text.compare(at, 2, "</") == 0;
        const std::size_t tagEnd = AfterTag(text, at);
        if (endTag && --depth == 0) return tagEnd;
        if (!endTag && !ClosesItself(text, at, tagEnd)) ++depth;
        at = tagEnd;
    }
    return text.size();
}

// The start tag of the element after `at`, or npos when an end tag or the text's end comes
// first.
std::size_t NextElement(std::string_view text, std::size_t at) {
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::size_t other = AfterOtherMarkup(text, at);
        if (other == at) return text.compare(at, 2, "</") == 0 ? std::string_view::npos : at;
        at = other;
    }
    return std::string_view::npos;
}

bool Within(const Location& where, const Suppression& suppression) {
    if (suppression.from.line == 0 || where.file != suppression.from.file) return false;
    if (where.column == 0) {
        return where.line >= suppression.from.line && where.line <= suppression.to.line;
    }
    const auto at = std::tie(where.line, where.column);
    return at >= std::tie(suppression.from.line, suppression.from.column) &&
           at < std::tie(suppression.to.line, suppression.to.column);
}

Diagnostic Unused(const Suppression& suppression, std::string message) {
    return {Stage::kFiles,
            suppression.where,
            Severity::Warning,
            "unused-suppression",
            std::move(message),
            {},
            {},
            {},
            {},
            {}};
}

}  // namespace

std::vector<Suppression> FindSuppressions(const std::string& path, SourceText& source) {
    std::vector<Suppression> found;
    const std::string* text = source.Text(path);
    if (text == nullptr || text->find(kSuppressionWord) == std::string::npos) return found;
    const std::string_view all = *text;
    const auto located = [&](std::size_t offset) {
        const auto [line, column] = source.PositionOf(path, offset);
        return Location{path, line, column};
    };
    for (std::size_t at = 0; (at = all.find(kCommentStart, at)) != std::string_view::npos;) {
        const std::size_t content = at + kCommentStart.size();
        const std::size_t end = std::min(all.find(kCommentEnd, content), all.size());
        const auto codes = SuppressedCodes(all.substr(content, end - content));
        const std::size_t after = std::min(end + kCommentEnd.size(), all.size());
        if (codes) {
            Suppression suppression{located(at), *codes, {}, {}};
            const std::size_t element = NextElement(all, after);
            if (element != std::string_view::npos) {
                suppression.from = located(element);
                suppression.to = located(AfterElement(all, element));
            }
            found.push_back(std::move(suppression));
        }
        at = after;
    }
    return found;
}

void ApplySuppressions(std::vector<Diagnostic>& diagnostics, const std::vector<std::string>& files,
                       SourceText& source) {
    std::set<std::string> withDiagnostics;
    for (const Diagnostic& diagnostic : diagnostics) withDiagnostics.insert(diagnostic.where.file);
    std::vector<Diagnostic> unused;
    for (const std::string& file : files) {
        for (const Suppression& suppression : FindSuppressions(file, source)) {
            for (const std::string& code : suppression.codes) {
                if (FindDiagnosticCode(code) == nullptr) {
                    unused.push_back(Unused(suppression, std::string(kSuppressionWord) + ": " +
                                                             UnknownCodeMessage(code)));
                    continue;
                }
                const auto silenced = [&](const Diagnostic& diagnostic) {
                    return diagnostic.code == code && Within(diagnostic.where, suppression);
                };
                const auto kept = std::remove_if(diagnostics.begin(), diagnostics.end(), silenced);
                if (kept != diagnostics.end()) {
                    diagnostics.erase(kept, diagnostics.end());
                    continue;
                }
                unused.push_back(Unused(
                    suppression,
                    std::string(kSuppressionWord) + ": no " + code + " diagnostic " +
                        (suppression.from.line == 0 ? "here: no element follows the comment"
                                                    : "within the element after the comment")));
            }
        }
        if (withDiagnostics.count(file) == 0) source.Release(file);
    }
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(unused.begin()),
                       std::make_move_iterator(unused.end()));
}

}  // namespace channeldef::tool
