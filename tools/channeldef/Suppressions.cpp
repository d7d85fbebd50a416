/*
 * Scans the raw text of definition files for suppression comments, pairs them with the range of
 * the element that follows, and filters diagnostics by code and position. FindSuppressions turns
 * byte offsets into lines and columns; ApplySuppressions calls it file by file and edits the
 * caller's list in place. Both read through one SourceText, whose text must stay loaded during a
 * scan, so a file is released only after its suppressions are dealt with.
 */
#include "Suppressions.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "DiagnosticCodes.h"
#include "MarkupText.h"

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
    // Trimming again allows spaces before the colon. A longer word such as "channeldef-ignored: a"
    // leaves 'd' in front and is no suppression.
    comment = Trimmed(comment.substr(word.size()));
    if (comment.empty() || comment.front() != ':') return std::nullopt;
    comment.remove_prefix(1);
    std::vector<std::string> codes;
    while (!comment.empty()) {
        const std::size_t comma = comment.find(',');
        const std::string_view code = Trimmed(comment.substr(0, comma));
        // Empty entries are dropped, so "a, ,b," gives a and b.
        if (!code.empty()) codes.emplace_back(code);
        comment = comma == std::string_view::npos ? std::string_view() : comment.substr(comma + 1);
    }
    return codes;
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
    if (text == nullptr) return found;
    const std::string_view all = *text;
    const auto located = [&](std::size_t offset) {
        const auto [line, column] = source.PositionOf(path, offset);
        return Location{path, line, column};
    };
    for (std::size_t at = 0; (at = all.find(kCommentStart, at)) != std::string_view::npos;) {
        const std::size_t content = at + kCommentStart.size();
        // An unclosed comment runs to the end of the text: the minimum turns npos into the text's
        // size, and `after` is capped likewise.
        const std::size_t end = std::min(all.find(kCommentEnd, content), all.size());
        const auto codes = SuppressedCodes(all.substr(content, end - content));
        const std::size_t after = std::min(end + kCommentEnd.size(), all.size());
        if (codes) {
            Suppression suppression{located(at), *codes, {}, {}};
            const std::size_t element = NextElementStart(all, after);
            if (element != std::string_view::npos) {
                suppression.from = located(element);
                suppression.to = located(ElementAt(all, element).end);
            }
            found.push_back(std::move(suppression));
        }
        // The scan goes on after the comment, not after its element, so suppressions nested in
        // that element are found too.
        at = after;
    }
    return found;
}

void ApplySuppressions(std::vector<Diagnostic>& diagnostics, const std::vector<std::string>& files,
                       SourceText& source) {
    // Collected before anything is erased, so a file whose diagnostics are all silenced still
    // counts as having some and keeps its text.
    std::set<std::string> withDiagnostics;
    for (const Diagnostic& diagnostic : diagnostics) withDiagnostics.insert(diagnostic.where.file);
    // Kept apart until the end, so that no suppression comment can silence these warnings.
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
                // Silenced diagnostics are erased at once and the rest keep their order. A later
                // comment for the same code sees only what is left: if an outer element's comment
                // took them all, one nested inside it is reported as unused.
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
