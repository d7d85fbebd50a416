// The rendering of a check report for an editor: by document, into protocol diagnostics, within
// the limit per document.
// The report (LspDiagnostics.h) is copied from the set and controlled as check does with no
// options, so that the buffers' suppression comments apply; diagnostics go by the normal path of
// their file, asked once per name, and only the first 1000 of a document get ends and ranges.
#include "LspDiagnostics.h"

#include <filesystem>
#include <utility>

#include "ReportControl.h"

namespace channeldef::tool {

namespace {

constexpr const char* kSource = "channeldef";

bool IsFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The diagnostics of one file that are published, and a count of the rest.
struct DocumentReport {
    CheckReport shown;  // the first kPublishedPerDocument of the file's, in the report's order
    std::size_t notShown = 0;
    bool errorNotShown = false;
};

// `diagnostics` by the normal path of their file; those of no file go to `logLines`.
std::map<std::string, DocumentReport> ByDocument(DiagnosticList diagnostics, SourceText& source,
                                                 std::vector<std::string>& logLines) {
    std::map<std::string, DocumentReport> documents;  // by normal path
    // By file as the diagnostics name it: its normal path, empty when it is not a file. Asked
    // once each, and so that two names of one file make one document.
    std::map<std::string, std::string> normalPaths;
    std::size_t logged = 0;
    for (Diagnostic& diagnostic : diagnostics) {
        const std::string& file = diagnostic.where.file;
        auto known = normalPaths.find(file);
        if (known == normalPaths.end()) {
            const bool isFile = !file.empty() && IsFile(file);
            known = normalPaths.emplace(file, isFile ? NormalPath(file) : std::string()).first;
        }
        if (known->second.empty()) {
            if (logged++ < kPublishedPerDocument) {
                logLines.push_back(FormatDiagnostic(diagnostic, false, source));
            }
            continue;
        }
        DocumentReport& document = documents[known->second];
        if (document.shown.diagnostics.size() < kPublishedPerDocument) {
            document.shown.diagnostics.push_back(std::move(diagnostic));
        } else {
            ++document.notShown;
            document.errorNotShown |= diagnostic.severity == Severity::Error;
        }
    }
    if (logged > kPublishedPerDocument) {
        logLines.push_back(std::to_string(logged - kPublishedPerDocument) +
                           " more diagnostics are not shown; channeldef check reports them all");
    }
    return documents;
}

// The fields of a diagnostic are read here and in ByDocument only. Notes in files become
// related information; the others are added to the message.
LspDiagnostic Rendered(LspLanguage& language, const LspDocuments& documents,
                       const Diagnostic& diagnostic) {
    LspDiagnostic rendered;
    rendered.message = diagnostic.message;
    for (const Note& note : diagnostic.Notes()) {
        if (note.where.file.empty() || !IsFile(note.where.file)) {
            rendered.message += "\n" + note.message;
            continue;
        }
        rendered.relatedInformation.push_back(
            {{documents.UriOf(note.where.file), language.RangeOf(note.where, {})}, note.message});
    }
    rendered.range = language.RangeOf(diagnostic.where, EndOf(diagnostic));
    rendered.severity =
        diagnostic.severity == Severity::Error ? LspSeverity::kError : LspSeverity::kWarning;
    rendered.code = std::string(diagnostic.code);
    rendered.source = kSource;
    return rendered;
}

// On the file's first line, where an editor shows it with the file's first problems.
LspDiagnostic NotShown(LspLanguage& language, const std::string& file,
                       const DocumentReport& document) {
    LspDiagnostic rendered;
    rendered.range = language.RangeOf(Location{file, 1, 0}, {});
    rendered.severity = document.errorNotShown ? LspSeverity::kError : LspSeverity::kWarning;
    rendered.source = kSource;
    rendered.message = std::to_string(document.notShown) +
                       " more diagnostics of this file are not shown: an editor is sent the "
                       "first " +
                       std::to_string(kPublishedPerDocument) +
                       " of each file, and `channeldef check` reports them all";
    return rendered;
}

}  // namespace

LspDiagnosticsReport DiagnosticsOf(CheckedSet& set, const LspDocuments& documents,
                                   SourceText& source, PositionEncoding encoding) {
    LspLanguage language(set, documents, source, encoding);
    // The report as check gives it: the files' suppression comments apply, read from the
    // buffers, and each published diagnostic knows where its subject ends.
    CheckReport report = set.Report();
    Control(report, ReportControl{}, source);
    LspDiagnosticsReport rendered;
    for (auto& [file, document] :
         ByDocument(std::move(report.diagnostics), source, rendered.logLines)) {
        CompleteEnds(document.shown, source);
        const std::string uri = documents.UriOf(file);
        std::vector<LspDiagnostic>& list = rendered.byUri[uri];
        list.clear();
        for (const Diagnostic& diagnostic : document.shown.diagnostics) {
            LspDiagnostic published = Rendered(language, documents, diagnostic);
            rendered.publishedByUri[uri].push_back({published.range, *published.code,
                                                    diagnostic.Misspelled(),
                                                    diagnostic.Suggestion()});
            list.push_back(std::move(published));
        }
        if (document.notShown != 0) list.push_back(NotShown(language, file, document));
    }
    return rendered;
}

}  // namespace channeldef::tool
