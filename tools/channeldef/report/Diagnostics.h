// The diagnostics of channeldef check: what each says and where, the stage that orders it among
// the others (causes first), and their output as text and as JSON.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DefinitionSet.h"
#include "JsonOutput.h"
#include "SourceText.h"
#include "TextPosition.h"

namespace channeldef::tool {

enum class Severity { Error, Warning };

// "error" or "warning".
const char* SeverityName(Severity severity);

// What a diagnostic is about, in the order of causes: a channel fails by its types, a type by
// its value type, all of them by their files.
enum class Stage { kFiles, kValueTypes, kDataPointTypes, kChannels };

// The stage of the diagnostics about a definition of `kind`.
Stage StageOf(Kind kind);

struct Note {
    Location where;
    std::string message;
    std::string channel;  // URN of a channel that fails because of the diagnostic; or empty
};

// Notes and a did-you-mean: what few diagnostics have, kept out of their records.
struct DiagnosticDetails {
    std::vector<Note> notes;
    // A "did you mean": the text as written at or after the diagnostic's place, and what it
    // probably should be. Both empty when there is no guess. Editors offer the replacement as
    // a fix.
    std::string misspelled;
    std::string suggestion;
};

// A diagnostic's details, copied with it; none until some are added.
class DetailsBox {
public:
    DetailsBox() = default;
    DetailsBox(const DetailsBox& other) : m_details(Copy(other)) {}
    DetailsBox(DetailsBox&&) noexcept = default;
    DetailsBox& operator=(const DetailsBox& other) {
        if (this != &other) m_details = Copy(other);
        return *this;
    }
    DetailsBox& operator=(DetailsBox&&) noexcept = default;
    ~DetailsBox() = default;

    const DiagnosticDetails& Get() const {
        static const DiagnosticDetails kNone;
        return m_details ? *m_details : kNone;
    }
    DiagnosticDetails& Edit() {
        if (!m_details) m_details = std::make_unique<DiagnosticDetails>();
        return *m_details;
    }

private:
    static std::unique_ptr<DiagnosticDetails> Copy(const DetailsBox& other) {
        return other.m_details ? std::make_unique<DiagnosticDetails>(*other.m_details) : nullptr;
    }
    std::unique_ptr<DiagnosticDetails> m_details;
};

// One finding of a check, kept until it is printed: a check of a large broken set holds millions,
// so the record stays small and what it shows is formatted only when it is written.
struct Diagnostic {
    Stage stage;
    Location where;
    Severity severity;
    // Stable name of the kind of problem, such as "duplicate-urn": one of DiagnosticCodes(), or
    // another text interned for the process (InternedCode), so that it outlives every record.
    std::string_view code;
    std::string message;
    std::string channel;  // URN of the channel it concerns; empty when none
    // Where what it is about ends, in the file of `where`: the column after its last character;
    // line 0 when not known.
    TextPosition end;
    DetailsBox details;

    const std::vector<Note>& Notes() const { return details.Get().notes; }
    const std::string& Misspelled() const { return details.Get().misspelled; }
    const std::string& Suggestion() const { return details.Get().suggestion; }
    std::vector<Note>& EditNotes() { return details.Edit().notes; }
};

// The record of each diagnostic stays where it was added: a check's list grows by blocks, never
// by copying all it holds, so that its peak is its size.
using DiagnosticList = std::deque<Diagnostic>;

// Where `diagnostic` ends, as a place in its file.
inline Location EndOf(const Diagnostic& diagnostic) {
    return {diagnostic.where.file, diagnostic.end.line, diagnostic.end.column};
}

// `code` as a diagnostic keeps it: the table's own text for a known code, else a copy interned
// for the life of the process.
std::string_view InternedCode(std::string_view code);

// The diagnostics of a check while it runs, with what the channels may fail by: the errors of
// each definition, and the reasons why a channel would fail, which count only once the library
// fails it.
class Findings {
public:
    // Adds a diagnostic; its index stays valid until TakeSorted.
    std::size_t Add(Stage stage, Severity severity, Location where, std::string_view code,
                    std::string message, std::string channel = {});
    std::size_t Add(Diagnostic diagnostic);
    Diagnostic& At(std::size_t index) { return m_diagnostics[index]; }
    std::size_t Size() const { return m_diagnostics.size(); }
    // Adds the diagnostics of `other` in its order, with the errors of its definitions and its
    // deferred guesses. It has no reasons of channels (FailChannel).
    void Append(Findings&& other);

    // A "did you mean" for the URN of `kind` that diagnostic `index` names, to be guessed later
    // in the order of the diagnostics (DefinitionChecks::GuessDeferred).
    struct DeferredGuess {
        std::size_t diagnostic;
        Kind kind;
        std::string urn;
    };
    void DeferGuess(std::size_t index, Kind kind, std::string_view urn) {
        m_deferredGuesses.push_back({index, kind, std::string(urn)});
    }
    std::vector<DeferredGuess> TakeDeferredGuesses() { return std::move(m_deferredGuesses); }

    // A file or path that cannot be read: an I/O error, whatever else is found.
    void MarkIoError() { m_ioError = true; }
    bool IoError() const { return m_ioError; }

    // An error of `definition` that channels may fail through.
    void FailDefinition(const Definition& definition, Location where, std::string_view code,
                        std::string message);
    const std::vector<std::size_t>& ErrorsOf(const Definition* definition) const;

    // A reason why `channel` fails; the library's word decides whether it does. The reason stays
    // valid until the next reason of the channel.
    Diagnostic& FailChannel(const Definition& channel, Location where, std::string_view code,
                            std::string message);
    // Adds the reasons found for `channel` as diagnostics and returns their indices.
    std::vector<std::size_t> AddReasonsOf(const Definition& channel);

    // Every diagnostic, causes first: by stage, then by file, line and column.
    DiagnosticList TakeSorted();

private:
    DiagnosticList m_diagnostics;
    bool m_ioError = false;
    std::unordered_map<const Definition*, std::vector<std::size_t>> m_definitionErrors;
    std::unordered_map<const Definition*, std::vector<Diagnostic>> m_channelReasons;
    std::vector<DeferredGuess> m_deferredGuesses;
};

// Sorts `diagnostics` as TakeSorted does, in place.
void SortCausesFirst(DiagnosticList& diagnostics);

struct CheckReport {
    DiagnosticList diagnostics;  // causes first: files, value types, types, channels
    std::size_t files = 0;
    std::size_t channels = 0;                  // channel URNs asked of the library
    std::vector<std::string> failingChannels;  // those that the library cannot extract
    bool ioError = false;                      // a configured path or a file that cannot be read
    std::size_t notShown = 0;  // the last diagnostics, counted but not shown (--max-errors)
    std::vector<std::string> suppressingFiles;  // the files that may hold suppression comments

    std::size_t Count(Severity severity) const;
};

// The diagnostics that a report shows: all but the last `notShown`.
std::size_t ShownCount(const CheckReport& report);

// Gives each shown diagnostic that has a line but no end one: the end of the XML name or token
// at its column (such as "<channelName", "&amp;" or a URN), else its start. Reads each file of a
// shown diagnostic once, and keeps in `source` only the parts of its lines that their excerpts
// show.
void CompleteEnds(CheckReport& report, SourceText& source);

// "FILE:LINE:COLUMN: error: message [code]", the line of the file with a caret under the column
// (when the line can be read), and a line for each note.
std::string FormatDiagnostic(const Diagnostic& diagnostic, bool colour, SourceText& source);

// "3 files, 4 channels: 0 errors, 1 warning", and how many diagnostics were not shown.
std::string Summary(const CheckReport& report);

// The version of the JSON document's layout: raised when a member changes or goes.
constexpr int kJsonFormatVersion = 2;

// The JSON document of `report`, its diagnostics written one at a time.
void PrintJson(const CheckReport& report, const DefinitionSet& definitions);

}  // namespace channeldef::tool
