/*
 * Collects the findings of a check, puts them in reading order and renders them as text or JSON.
 * Diagnostics are referred to by index, which stays good while the list grows; TakeSorted reorders
 * and empties the list, which ends the use of those indices. Channel errors wait apart until
 * AddReasonsOf moves them into the list, so that call must come before TakeSorted for them to be
 * reported. The formatting functions work on the finished results and change nothing.
 */
#include "Diagnostics.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace channeldef::tool {

Stage StageOf(Kind kind) {
    switch (kind) {
        case Kind::kValueTypes:
            return Stage::kValueTypes;
        case Kind::kDataPointTypes:
            return Stage::kDataPointTypes;
        case Kind::kChannels:
            break;
    }
    return Stage::kChannels;
}

std::size_t Findings::Add(Stage stage, Severity severity, Location where, std::string code,
                          std::string message, std::string channel) {
    m_diagnostics.push_back({stage,
                             std::move(where),
                             severity,
                             std::move(code),
                             std::move(message),
                             std::move(channel),
                             {},
                             {},
                             {},
                             {}});
    return m_diagnostics.size() - 1;
}

// Errors are filed under the definition's address, so it must not move between this call and
// ErrorsOf.
void Findings::FailDefinition(const Definition& definition, Location where, std::string code,
                              std::string message) {
    m_definitionErrors[&definition].push_back(Add(StageOf(definition.kind), Severity::Error,
                                                  std::move(where), std::move(code),
                                                  std::move(message)));
}

const std::vector<std::size_t>& Findings::ErrorsOf(const Definition* definition) const {
    // The function returns a reference, so a definition without errors needs an empty list that
    // outlives the call. A null pointer gets it too, since nothing is filed under null.
    static const std::vector<std::size_t> kNone;
    const auto errors = m_definitionErrors.find(definition);
    return errors == m_definitionErrors.end() ? kNone : errors->second;
}

// The reason is held by channel and is not yet in m_diagnostics. The caller can complete the
// returned entry, but only until AddReasonsOf moves it out.
Diagnostic& Findings::FailChannel(const Definition& channel, Location where, std::string code,
                                  std::string message) {
    m_channelReasons[&channel].push_back({Stage::kChannels,
                                          std::move(where),
                                          Severity::Error,
                                          std::move(code),
                                          std::move(message),
                                          std::string(channel.Urn()),
                                          {},
                                          {},
                                          {},
                                          {}});
    return m_channelReasons[&channel].back();
}

std::vector<std::size_t> Findings::AddReasonsOf(const Definition& channel) {
    std::vector<std::size_t> added;
    const auto reasons = m_channelReasons.find(&channel);
    if (reasons == m_channelReasons.end()) return added;
    for (Diagnostic& reason : reasons->second) {
        m_diagnostics.push_back(std::move(reason));
        added.push_back(m_diagnostics.size() - 1);
    }
    // With the moved-out reasons erased, a second call for the same channel adds nothing and
    // returns an empty vector.
    m_channelReasons.erase(reasons);
    return added;
}

namespace {

using Place = std::tuple<const std::string&, int, int>;

// The tuple refers to the file name without copying it, so the location must outlive it. Places
// compare by file, line, then column, with an unknown 0 first.
Place PlaceOf(const Location& where) { return {where.file, where.line, where.column}; }

// Where a diagnostic sorts: at its place, or after the did-you-mean that causes it. An error
// that a misspelling causes (a key missing because it is misspelled) names the misspelled
// element's place in a note; it follows that element's diagnostic, whatever its own place.
struct SortKey {
    Stage stage;
    // Points into the diagnostics being sorted, at an entry's own place or at that of one of its
    // notes, so they must stay put while keys are in use.
    const Location* at;
    bool effect;
};

std::vector<SortKey> SortKeys(const std::vector<Diagnostic>& diagnostics) {
    std::set<std::tuple<Stage, std::string, int, int>> fixes;
    for (const Diagnostic& d : diagnostics) {
        if (!d.suggestion.empty()) {
            fixes.emplace(d.stage, d.where.file, d.where.line, d.where.column);
        }
    }
    std::vector<SortKey> keys;
    keys.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics) {
        SortKey key{d.stage, &d.where, false};
        for (const Note& note : d.notes) {
            const bool cause =
                note.channel.empty() &&
                fixes.count({d.stage, note.where.file, note.where.line, note.where.column}) != 0;
            // Moves an error later, not earlier, and with several causes to the last of them. An
            // error at 10:3 whose note names a suggestion at 14:5 in the same file sorts at 14:5
            // as an effect; one at 20:1 already follows it and stays.
            if (cause && PlaceOf(*key.at) < PlaceOf(note.where)) key = {d.stage, &note.where, true};
        }
        keys.push_back(key);
    }
    return keys;
}

}  // namespace

std::vector<Diagnostic> Findings::TakeSorted() {
    const std::vector<SortKey> keys = SortKeys(m_diagnostics);
    // Indices are sorted instead of the diagnostics because keys[i] belongs to m_diagnostics[i]
    // and points into the vector.
    std::vector<std::size_t> order(m_diagnostics.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t x, std::size_t y) {
        const SortKey& a = keys[x];
        const SortKey& b = keys[y];
        // false sorts before true, so at a shared place the suggestion precedes the errors it
        // explains. The stable sort leaves ties in the order they were added.
        return std::make_tuple(a.stage, PlaceOf(*a.at), a.effect) <
               std::make_tuple(b.stage, PlaceOf(*b.at), b.effect);
    });
    std::vector<Diagnostic> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) sorted.push_back(std::move(m_diagnostics[i]));
    m_diagnostics.clear();
    // These lists hold indices into the vector just emptied, so they must go with it.
    m_definitionErrors.clear();
    return sorted;
}

std::size_t CheckReport::Count(Severity severity) const {
    return static_cast<std::size_t>(
        std::count_if(diagnostics.begin(), diagnostics.end(),
                      [severity](const Diagnostic& d) { return d.severity == severity; }));
}

namespace {

const char* SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

// "1 file", "3 files".
std::string Counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

Json Located(const Location& where) {
    // Unknown parts become null, so a reader of the JSON finds the three keys in any case and does
    // not mistake 0 for a real line.
    const auto known = [](int number) { return number == 0 ? Json() : Json(number); };
    return Json{{"file", where.file.empty() ? Json() : Json(where.file)},
                {"line", known(where.line)},
                {"column", known(where.column)}};
}

Json ToJson(const Diagnostic& diagnostic) {
    Json entry = Located(diagnostic.where);
    entry["severity"] = SeverityName(diagnostic.severity);
    entry["code"] = diagnostic.code;
    entry["message"] = diagnostic.message;
    // channel is left out when empty, whereas notes is written even as an empty array.
    if (!diagnostic.channel.empty()) entry["channel"] = diagnostic.channel;
    Json notes = Json::array();
    for (const Note& note : diagnostic.notes) {
        Json item = Located(note.where);
        item["message"] = note.message;
        if (!note.channel.empty()) item["channel"] = note.channel;
        notes.push_back(std::move(item));
    }
    entry["notes"] = std::move(notes);
    return entry;
}

}  // namespace

std::string FormatDiagnostic(const Diagnostic& diagnostic, bool colour) {
    // The codes are ANSI escape sequences: 1 is bold, and 31, 35 and 36 add red, magenta and cyan.
    // Each painted piece ends with a reset, so the message itself stays plain.
    const auto painted = [colour](const char* code, const std::string& text) {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    };
    const auto place = [](const Location& where) {
        return where.file.empty() ? std::string("channeldef") : ToString(where);
    };
    const bool error = diagnostic.severity == Severity::Error;
    std::string text =
        painted("1", place(diagnostic.where) + ":") + " " +
        painted(error ? "1;31" : "1;35", std::string(SeverityName(diagnostic.severity)) + ":") +
        " " + diagnostic.message;
    for (const Note& note : diagnostic.notes) {
        text += "\n" + painted("1", place(note.where) + ":") + " " + painted("1;36", "note:") +
                " " + note.message;
    }
    return text;
}

std::string Summary(const CheckReport& report) {
    // Gives, for example: 2 files, 1 channel: 0 errors, 3 warnings.
    return Counted(report.files, "file") + ", " + Counted(report.channels, "channel") + ": " +
           Counted(report.Count(Severity::Error), "error") + ", " +
           Counted(report.Count(Severity::Warning), "warning");
}

Json ToJson(const CheckReport& report, const DefinitionSet& definitions) {
    Json files = Json::array();
    // The report has only the number of files, so their paths come from the definition set, in
    // load order; a path loaded twice is listed twice.
    for (const SourceFile& file : definitions.Files()) files.push_back(file.Path());
    Json diagnostics = Json::array();
    for (const Diagnostic& diagnostic : report.diagnostics) {
        diagnostics.push_back(ToJson(diagnostic));
    }
    return {{"files", std::move(files)},
            {"channels", report.channels},
            {"failingChannels", report.failingChannels},
            {"errors", report.Count(Severity::Error)},
            {"warnings", report.Count(Severity::Warning)},
            {"diagnostics", std::move(diagnostics)}};
}

}  // namespace channeldef::tool
