// Diagnostics (Diagnostics.h): findings gather in a deque, and a channel's reasons wait in a map
// until the library fails it. Causes first is a stable sort of 32-bit indices by small keys
// (stage, place, and after a misspelling the error it causes), then the records move into place
// cycle by cycle, with no second list. Text and JSON are made only as each diagnostic is
// written; an excerpt cuts long lines around the column and lines its caret up by display cells.
#include "Diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "ControlCharacters.h"
#include "DiagnosticCodes.h"
#include "Utf8.h"
#include "channeldefinition/IChannelDef.h"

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

std::size_t Findings::Add(Stage stage, Severity severity, Location where, std::string_view code,
                          std::string message, std::string channel) {
    m_diagnostics.push_back({stage,
                             std::move(where),
                             severity,
                             InternedCode(code),
                             std::move(message),
                             std::move(channel),
                             {},
                             {}});
    return m_diagnostics.size() - 1;
}

std::size_t Findings::Add(Diagnostic diagnostic) {
    diagnostic.code = InternedCode(diagnostic.code);
    m_diagnostics.push_back(std::move(diagnostic));
    return m_diagnostics.size() - 1;
}

void Findings::Append(Findings&& other) {
    const std::size_t offset = m_diagnostics.size();
    for (Diagnostic& diagnostic : other.m_diagnostics)
        m_diagnostics.push_back(std::move(diagnostic));
    for (auto& [definition, errors] : other.m_definitionErrors) {
        std::vector<std::size_t>& ours = m_definitionErrors[definition];
        for (const std::size_t error : errors) ours.push_back(offset + error);
    }
    for (DeferredGuess& guess : other.m_deferredGuesses) {
        guess.diagnostic += offset;
        m_deferredGuesses.push_back(std::move(guess));
    }
    m_ioError = m_ioError || other.m_ioError;
    other = Findings();
}

void Findings::FailDefinition(const Definition& definition, Location where, std::string_view code,
                              std::string message) {
    m_definitionErrors[&definition].push_back(Add(StageOf(definition.kind), Severity::Error,
                                                  std::move(where), std::move(code),
                                                  std::move(message)));
}

const std::vector<std::size_t>& Findings::ErrorsOf(const Definition* definition) const {
    static const std::vector<std::size_t> kNone;
    const auto errors = m_definitionErrors.find(definition);
    return errors == m_definitionErrors.end() ? kNone : errors->second;
}

Diagnostic& Findings::FailChannel(const Definition& channel, Location where, std::string_view code,
                                  std::string message) {
    m_channelReasons[&channel].push_back({Stage::kChannels,
                                          std::move(where),
                                          Severity::Error,
                                          InternedCode(code),
                                          std::move(message),
                                          std::string(channel.Urn()),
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
    m_channelReasons.erase(reasons);
    return added;
}

namespace {

using Place = std::tuple<const std::string&, int, int>;

Place PlaceOf(const Location& where) { return {where.file, where.line, where.column}; }

// Where a diagnostic sorts: at its place, or after the did-you-mean that causes it. An error
// that a misspelling causes (a key missing because it is misspelled) names the misspelled
// element's place in a note; it follows that element's diagnostic, whatever its own place.
// 16 bytes, and the order below 4 bytes a diagnostic: sorting millions of them costs little
// beside their records.
struct SortKey {
    const Location* at;
    Stage stage;
    bool effect;
};

std::vector<SortKey> SortKeys(const DiagnosticList& diagnostics) {
    std::set<std::tuple<Stage, std::string, int, int>> fixes;
    for (const Diagnostic& d : diagnostics) {
        if (!d.Suggestion().empty()) {
            fixes.emplace(d.stage, d.where.file, d.where.line, d.where.column);
        }
    }
    std::vector<SortKey> keys;
    keys.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics) {
        SortKey key{&d.where, d.stage, false};
        for (const Note& note : d.Notes()) {
            const bool cause =
                note.channel.empty() &&
                fixes.count({d.stage, note.where.file, note.where.line, note.where.column}) != 0;
            if (cause && PlaceOf(*key.at) < PlaceOf(note.where)) key = {&note.where, d.stage, true};
        }
        keys.push_back(key);
    }
    return keys;
}

}  // namespace

void SortCausesFirst(DiagnosticList& diagnostics) {
    std::vector<std::uint32_t> order(diagnostics.size());
    {
        const std::vector<SortKey> keys = SortKeys(diagnostics);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&keys](std::uint32_t x, std::uint32_t y) {
            const SortKey& a = keys[x];
            const SortKey& b = keys[y];
            return std::make_tuple(a.stage, PlaceOf(*a.at), a.effect) <
                   std::make_tuple(b.stage, PlaceOf(*b.at), b.effect);
        });
    }
    // In place, cycle by cycle, so that no second vector of them is made: place i takes the
    // diagnostic at order[i].
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Diagnostic held = std::move(diagnostics[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            diagnostics[at] = std::move(diagnostics[from]);
            order[at] = static_cast<std::uint32_t>(at);
            at = from;
        }
        diagnostics[at] = std::move(held);
        order[at] = static_cast<std::uint32_t>(at);
    }
}

DiagnosticList Findings::TakeSorted() {
    SortCausesFirst(m_diagnostics);
    DiagnosticList sorted = std::move(m_diagnostics);
    m_diagnostics.clear();
    m_definitionErrors.clear();
    return sorted;
}

std::size_t CheckReport::Count(Severity severity) const {
    return static_cast<std::size_t>(
        std::count_if(diagnostics.begin(), diagnostics.end(),
                      [severity](const Diagnostic& d) { return d.severity == severity; }));
}

const char* SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

namespace {

// "1 file", "3 files".
std::string Counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A character of an XML name, or of a URN: enough to find where the word at a column ends.
bool IsNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

// The column after the XML name or token starting at `column` of `line`: a tag's "<name" or
// "</name", a reference "&name;", or a name or URN; `column` itself when none starts there.
int TokenEnd(std::string_view line, int column) {
    const std::size_t start = OffsetOfColumn(line, column);
    std::size_t at = start;
    if (at < line.size() && (line[at] == '<' || line[at] == '&')) {
        const bool reference = line[at] == '&';
        ++at;
        if (!reference && at < line.size() && (line[at] == '/' || line[at] == '?')) ++at;
        const std::size_t name = at;
        while (at < line.size() && IsNameCharacter(line[at])) ++at;
        if (at == name) return column;
        if (reference && at < line.size() && line[at] == ';') ++at;
    } else {
        while (at < line.size() && IsNameCharacter(line[at])) ++at;
    }
    return column + ColumnOf(line.substr(start), at - start) - 1;
}

// How the excerpt shows a line: an invisible or control character as the messages show it
// (Escaped: "<U+200B>"), so that the line shows what the message names and no control reaches
// the terminal; a tab, which the messages escape to keep to one line, as spaces up to the next
// multiple of 8, as it indents; a byte that is not UTF-8 as "\xhh", and a backslash as "\\", so
// that no text looks like such an escape. A caret line of spaces lines up under each character
// on a terminal.
struct ShownLine {
    std::string text;
    std::vector<std::size_t> cells;  // the display cells before each character, and at the end
};

ShownLine Displayed(std::string_view line) {
    constexpr std::size_t kTabStop = 8;
    ShownLine shown;
    std::size_t cells = 0;
    for (std::size_t at = 0; at < line.size();) {
        shown.cells.push_back(cells);
        const auto byte = static_cast<unsigned char>(line[at]);
        const std::size_t length = Utf8SequenceLength(line.substr(at));
        if (byte == '\t') {
            const std::size_t spaces = kTabStop - cells % kTabStop;
            shown.text.append(spaces, ' ');
            cells += spaces;
        } else if (length == 0) {
            AppendHexEscape(shown.text, line[at]);
            cells += 4;
        } else if (byte == '\\') {
            AppendEscapedBackslash(shown.text);
            cells += 2;
        } else if (byte >= 0x20 && byte < 0x7f) {  // no printable ASCII character is escaped
            shown.text.push_back(line[at]);
            cells += 1;
        } else {
            const std::string_view character = line.substr(at, length);
            const std::string escaped = Escaped(character);
            shown.text += escaped;
            cells += escaped == character ? 1 : escaped.size();
        }
        at += std::max<std::size_t>(length, 1);
    }
    shown.cells.push_back(cells);
    return shown;
}

// A long line is shown in part: up to this many characters, from this many before the column,
// with "..." where it is cut.
constexpr int kCharactersShown = 160;
constexpr int kCharactersBefore = 60;

struct LineWindow {
    std::string_view text;
    int firstColumn;  // of the line, at the start of `text`
    bool cutBefore, cutAfter;
};

// The columns of a line that the excerpt for `column` shows, but for the one after them, which
// tells whether the line goes on.
LineSpan ShownSpan(int line, int column) {
    const int first = std::max(1, column - kCharactersBefore);
    return {line, first, first + kCharactersShown};
}

LineWindow WindowAround(const LinePart& part, int column) {
    const int first = std::max(1, column - kCharactersBefore);
    const std::size_t begin = OffsetOfColumn(part.text, first - part.firstColumn + 1);
    const std::string_view rest = part.text.substr(begin);
    const std::size_t length = OffsetOfColumn(rest, kCharactersShown + 1);
    return {rest.substr(0, length), first, part.firstColumn > 1 || begin > 0,
            length < rest.size() || part.goesOn};
}

// "   19 |       <channelname>" and, with a known column, "      |       ^~~~~~~~~~~~".
std::string Excerpt(const Diagnostic& diagnostic, const LinePart& line, bool colour) {
    const std::string number = std::to_string(diagnostic.where.line);
    const std::string gutter(std::max<std::size_t>(number.size(), 4), ' ');
    const LineWindow window = WindowAround(line, std::max(diagnostic.where.column, 1));
    const ShownLine shown = Displayed(window.text);
    const std::string cut = "...";
    const std::string shownText =
        (window.cutBefore ? cut : "") + shown.text + (window.cutAfter ? cut : "");
    // No space after the bar of an empty line: no trailing blanks in the report.
    std::string text = "\n" + gutter.substr(number.size()) + number + " |" +
                       (shownText.empty() ? "" : " " + shownText);
    if (diagnostic.where.column == 0) return text;
    const std::size_t before = window.cutBefore ? cut.size() : 0;
    const auto cellAt = [&shown, &window, before](int column) {
        const auto index = static_cast<std::size_t>(std::max(column - window.firstColumn, 0));
        const std::size_t last = shown.cells.size() - 1;  // the end of the shown part
        return before + (index <= last ? shown.cells[index] : shown.cells[last] + (index - last));
    };
    const std::size_t start = cellAt(diagnostic.where.column);
    const bool sameLine = diagnostic.end.line == diagnostic.where.line;
    const std::size_t end = sameLine && diagnostic.end.column > diagnostic.where.column
                                ? cellAt(diagnostic.end.column)
                                : start + 1;
    std::string marks = "^" + std::string(std::max<std::size_t>(end, start + 1) - start - 1, '~');
    if (colour) marks = "\033[1;32m" + marks + "\033[0m";
    return text + "\n" + gutter + " | " + std::string(start, ' ') + marks;
}

Json Located(const Location& where) {
    const auto known = [](int number) { return number == 0 ? Json() : Json(number); };
    return Json{{"file", where.file.empty() ? Json() : Json(where.file)},
                {"line", known(where.line)},
                {"column", known(where.column)}};
}

Json ToJson(const Diagnostic& diagnostic) {
    const auto known = [](int number) { return number == 0 ? Json() : Json(number); };
    Json entry = Located(diagnostic.where);
    entry["endLine"] = known(diagnostic.end.line);
    entry["endColumn"] = known(diagnostic.end.column);
    entry["severity"] = SeverityName(diagnostic.severity);
    entry["code"] = diagnostic.code;
    entry["message"] = diagnostic.message;
    if (!diagnostic.channel.empty()) entry["channel"] = diagnostic.channel;
    Json notes = Json::array();
    Json related = Json::array();
    for (const Note& note : diagnostic.Notes()) {
        Json item = Located(note.where);
        item["message"] = note.message;
        if (!note.channel.empty()) item["channel"] = note.channel;
        if (!note.where.file.empty()) related.push_back(item);
        notes.push_back(std::move(item));
    }
    entry["notes"] = std::move(notes);
    entry["relatedLocations"] = std::move(related);
    return entry;
}

}  // namespace

std::size_t ShownCount(const CheckReport& report) {
    return report.diagnostics.size() - std::min(report.notShown, report.diagnostics.size());
}

void CompleteEnds(CheckReport& report, SourceText& source) {
    // The shown diagnostics with a line of a file, by file: each file is read once, for the ends
    // of its diagnostics and for the parts of its lines that their excerpts show.
    struct Shown {
        int line, column;
        std::size_t index;
        bool endNeeded;
        bool operator<(const Shown& other) const {
            return std::tie(line, column, index) < std::tie(other.line, other.column, other.index);
        }
    };
    std::map<std::string_view, std::vector<Shown>> byFile;
    for (std::size_t i = 0; i < ShownCount(report); ++i) {
        Diagnostic& diagnostic = report.diagnostics[i];
        const Location& where = diagnostic.where;
        if (where.line == 0 || where.file.empty()) continue;
        const bool endNeeded = diagnostic.end.line == 0;
        if (endNeeded) diagnostic.end = {where.line, where.column};
        byFile[where.file].push_back({where.line, where.column, i, endNeeded && where.column != 0});
    }
    std::vector<LineSpan> spans;
    for (auto& entry : byFile) {
        const std::string_view file = entry.first;
        std::vector<Shown>& shown = entry.second;  // a plain name, which a lambda may capture
        std::sort(shown.begin(), shown.end());
        spans.clear();
        for (const Shown& s : shown) spans.push_back(ShownSpan(s.line, std::max(s.column, 1)));
        std::size_t next = 0;
        source.KeepLineParts(std::string(file), spans, [&](int line, std::string_view text) {
            for (; next < shown.size() && shown[next].line <= line; ++next) {
                const Shown& s = shown[next];
                if (s.line == line && s.endNeeded) {
                    report.diagnostics[s.index].end.column = TokenEnd(text, s.column);
                }
            }
        });
    }
}

std::string FormatDiagnostic(const Diagnostic& diagnostic, bool colour, SourceText& source) {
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
        " " + diagnostic.message + " [" + std::string(diagnostic.code) + "]";
    if (diagnostic.where.line != 0 && !diagnostic.where.file.empty()) {
        const LineSpan span =
            ShownSpan(diagnostic.where.line, std::max(diagnostic.where.column, 1));
        if (const auto line =
                source.PartOf(diagnostic.where.file, span.line, span.first, span.end)) {
            text += Excerpt(diagnostic, *line, colour);
        }
    }
    for (const Note& note : diagnostic.Notes()) {
        text += "\n" + painted("1", place(note.where) + ":") + " " + painted("1;36", "note:") +
                " " + note.message;
    }
    return text;
}

std::string Summary(const CheckReport& report) {
    const std::size_t notShown = report.diagnostics.size() - ShownCount(report);
    return Counted(report.files, "file") + ", " + Counted(report.channels, "channel") + ": " +
           Counted(report.Count(Severity::Error), "error") + ", " +
           Counted(report.Count(Severity::Warning), "warning") +
           (notShown == 0 ? std::string()
                          : " (" + std::to_string(notShown) + " more not shown: --max-errors)");
}

void PrintJson(const CheckReport& report, const DefinitionSet& definitions) {
    Json files = Json::array();
    for (const SourceFile& file : definitions.Files()) files.push_back(file.Path());
    const Json document = {{"version", CHANNELDEF_VERSION_STRING},
                           {"formatVersion", kJsonFormatVersion},
                           {"files", std::move(files)},
                           {"channels", report.channels},
                           {"failingChannels", report.failingChannels},
                           {"errors", report.Count(Severity::Error)},
                           {"warnings", report.Count(Severity::Warning)},
                           {"notShown", report.notShown},
                           {"diagnostics", kStreamedItems}};
    PrintJsonStreamingItems(document, ShownCount(report),
                            [&report](std::size_t i) { return ToJson(report.diagnostics[i]); });
}

}  // namespace channeldef::tool
