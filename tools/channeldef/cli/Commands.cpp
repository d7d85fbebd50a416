// The commands (Commands.h) ask the library through IChannelDef as a host does, and only when
// the answer is empty build a DefinitionSet to say why: not defined (with a guess), cut off by a
// definition without <urn>, or failing. check runs in order: load and check, control the report,
// complete the diagnostics' ends, write it in its format; an I/O error wins the exit status.
#include "Commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "Check.h"
#include "DiagnosticCodes.h"
#include "JsonOutput.h"
#include "Sarif.h"
#include "Suggestions.h"

namespace channeldef::tool {

// The keys keep the order written here, because the header declares the result as an ordered JSON
// type. A field added to DataPoint reaches the JSON output only once it gets a pair in this list.
Json ToJson(const DataPoint& d) {
    return {{"index", d.index},
            {"dataPointTypeUrn", d.dataPointTypeUrn},
            {"dataPointName", d.dataPointName},
            {"read", d.read},
            {"write", d.write},
            {"event", d.event},
            {"eventAlways", d.eventAlways},
            {"typeUrn", d.typeUrn},
            {"subtype", d.subtype},
            {"typeDescription", d.typeDescription},
            {"valueTypeUrn", d.valueTypeUrn},
            {"typeReserved1", d.typeReserved1},
            {"typeReserved2", d.typeReserved2},
            {"typeReserved3", d.typeReserved3},
            {"valueUrn", d.valueUrn},
            {"valueType", d.valueType},
            {"valueDescription", d.valueDescription},
            {"valueReserved1", d.valueReserved1},
            {"valueReserved2", d.valueReserved2},
            {"valueReserved3", d.valueReserved3}};
}

// The array is created explicitly, so a channel without data points gives "dataPoints": [] and not
// null. The points keep the order of the record.
Json ToJson(const Channel& channel) {
    Json dataPoints = Json::array();
    for (const DataPoint& dataPoint : channel.dataPoints) dataPoints.push_back(ToJson(dataPoint));
    return {{"urn", channel.urn},
            {"channelName", channel.channelName},
            {"baseTypeUrn", channel.baseTypeUrn},
            {"defaultReadIndex", channel.defaultReadIndex},
            {"defaultWriteIndex", channel.defaultWriteIndex},
            {"dataPoints", std::move(dataPoints)}};
}

namespace {

// The failure of a command: on standard error, or as the JSON document's "error" member.
int Fail(const OutputOptions& output, Json document, const std::string& message) {
    // The caller passes a document that already holds its context, such as {"urn": ...}, and
    // "error" is added to it, so a script still sees what was asked. With JSON the message goes
    // into the document alone; either way the status is kFailure.
    if (output.json) {
        document["error"] = message;
        PrintJson(document);
    } else {
        std::fprintf(stderr, "channeldef: %s\n", message.c_str());
    }
    return kFailure;
}

// What the text queries answer when nothing has the URN.
const std::string kNoDefinition = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n";

// Why the library has no answer for `urn`: not defined (with the nearest defined URN), or
// defined and failing.
std::string WhyNot(LibraryHost& host, Kind kind, const std::string& urn) {
    // Called only after the library gave an empty answer. The cases are told apart by what Find
    // reports: neither `found` nor `beyond` means that this kind does not define the URN, `beyond`
    // alone means that a definition exists but the search ended before it, and `found` means that
    // the lookup works and the extraction does not.
    const DefinitionSet definitions(host.Loaded());
    const std::string noun(NamesOf(kind).noun);
    const std::string subject = noun + " " + Shown(urn);
    const Search search = definitions.Find(kind, urn);
    if (search.found == nullptr && search.beyond == nullptr) {
        // Another kind is tried before a similar spelling: a URN asked for under the wrong kind is
        // spelled right, and a guess at a near URN would mislead.
        if (const KindSchema* other = definitions.OtherKindDefining(kind, urn)) {
            return subject + " is not defined; " + Shown(urn) + " is defined as " +
                   std::string(other->noun) + ", not as " + noun;
        }
        const std::string nearest = definitions.NearestUrn(kind, urn);
        return subject + " is not defined" +
               (nearest.empty() ? std::string() : "; did you mean " + Shown(nearest) + "?");
    }
    // Here `beyond` is set, so the search did end early; the message relies on `stoppedBy` being
    // set in that case.
    if (search.found == nullptr) {
        return "the library cannot find " + subject + ": the " + noun + " without " +
               KeyTag(key::kUrn) + " at " + ToString(search.stoppedBy->Where()) +
               " ends the search";
    }
    return "the library cannot extract " + subject + "; channeldef check says why";
}

}  // namespace

// The match is exact and case-sensitive: "channel" and "channels" name a kind, "Channel" and the
// empty word do not.
std::optional<Kind> KindNamed(const std::string& word) {
    for (const Kind kind : kKinds) {
        const std::string singular(NamesOf(kind).word);
        if (word == singular || word == singular + "s") return kind;
    }
    return std::nullopt;
}

int RunChannel(LibraryHost& host, const std::string& urn, const OutputOptions& output) {
    // A miss shows as an empty record, not as a null pointer, so emptiness is what is tested.
    const Channel* channel = host.Service().GetChannelDefStructure(urn.c_str());
    if (IsEmptyChannel(*channel)) {
        return Fail(output, {{"urn", urn}}, WhyNot(host, Kind::kChannels, urn));
    }
    if (output.json) {
        PrintJson(ToJson(*channel));
    } else {
        host.Loaded().PrintChannel(*channel);
    }
    return kSuccess;
}

int RunIndex(LibraryHost& host, const std::string& channelUrn, const std::string& name,
             const OutputOptions& output) {
    IChannelDef& service = host.Service();
    const int index = service.GetDataPointIndex(channelUrn.c_str(), name.c_str());
    // Built before the outcome is known, so that success and failure share the same members; a
    // failure only adds "error" beside, for example, "index": -3.
    Json document = {{"channel", channelUrn}, {"name", name}, {"index", index}};
    if (index >= 0) {
        if (output.json) {
            PrintJson(document);
        } else {
            std::printf("%d\n", index);
        }
        return kSuccess;
    }
    // With --verbose the library's own number follows the message, as in " (-3)". The last return
    // of this function leaves it out, because its text names the number already.
    const std::string code = output.verbose ? " (" + std::to_string(index) + ")" : "";
    if (index == -3) {
        // -3 stands for both a missing name and an unreadable channel; the record tells which.
        // The library has reported its errors already.
        const bool showErrors = host.ShowsErrors();
        host.ShowErrors(false);
        const Channel& record = *service.GetChannelDefStructure(channelUrn.c_str());
        const bool extracted = !IsEmptyChannel(record);
        // The former setting is put back rather than `true`, since the host may have been created
        // with its errors off, as the query commands do for --json. It is restored before WhyNot
        // can run.
        host.ShowErrors(showErrors);
        // The names are views into the record's own text, so they hold only while the record does;
        // the suggestion is computed at once and kept as a string.
        std::vector<std::string_view> names;
        for (const DataPoint& dataPoint : record.dataPoints) {
            names.push_back(dataPoint.dataPointName);
        }
        const std::string nearest = extracted ? Suggestion(name, names) : std::string();
        // An empty record means that the channel itself is the trouble, so WhyNot explains the
        // channel; otherwise the name is wrong, and the closest existing name is offered if there
        // is one.
        return Fail(
            output, std::move(document),
            extracted
                ? "channel " + Shown(channelUrn) + " has no data point named '" + Escaped(name) +
                      "'" + (nearest.empty() ? "" : "; did you mean '" + Escaped(nearest) + "'?") +
                      code
                : WhyNot(host, Kind::kChannels, channelUrn) + code);
    }
    if (index == -2) {
        return Fail(output, std::move(document),
                    "the library has no record of channel " + Shown(channelUrn) + code);
    }
    return Fail(output, std::move(document),
                "the library answers " + std::to_string(index) + " for data point '" + name +
                    "' of channel " + Shown(channelUrn));
}

std::string DefinitionText(IChannelDef& service, Kind kind, const char* pszURN) {
    std::string text;
    // There is no default case: a Kind added to the enumeration would return the empty text until
    // it gets a case here.
    switch (kind) {
        case Kind::kChannels:
            service.GetChannelDef(pszURN, text);
            break;
        case Kind::kDataPointTypes:
            service.GetDatapointDef(pszURN, text);
            break;
        case Kind::kValueTypes:
            service.GetValueTypeDef(pszURN, text);
            break;
    }
    return text;
}

int RunXml(LibraryHost& host, Kind kind, const std::optional<std::string>& urn,
           const OutputOptions& output) {
    // No URN becomes a null pointer, which asks for the whole section. An empty URN is still a URN
    // and goes on as an empty string.
    const std::string text = DefinitionText(host.Service(), kind, urn ? urn->c_str() : nullptr);
    Json document = {
        {"kind", NamesOf(kind).word}, {"urn", urn ? Json(*urn) : Json()}, {"xml", text}};
    // A miss is recognised by comparing the whole text with kNoDefinition, so that constant must
    // match the library's empty document to the byte, or a miss would count as success. Without a
    // URN the same text is a valid answer: a section with nothing in it.
    const bool missing = urn && text == kNoDefinition;
    if (missing) {
        // Standard output still gets the library's empty document, so a program reading it
        // receives XML while the reason goes to standard error. With --json the text is in "xml"
        // already.
        if (!output.json) std::fputs(text.c_str(), stdout);
        return Fail(output, std::move(document), WhyNot(host, kind, *urn));
    }
    if (output.json) {
        PrintJson(document);
    } else {
        std::fputs(text.c_str(), stdout);
    }
    return kSuccess;
}

namespace {

// Why no lookup returns `definition`, for the listing; empty when lookups return it.
std::string ListingNote(const DefinitionSet& definitions, const Definition& definition) {
    // The first reason that applies wins, so a shadowed definition behind the stop is only called
    // shadowed. With three channels at positions 0, 1 and 2, none shadowed and only the one at 1
    // without a URN, 0 gets no note, 1 "ends every search that reaches it" and 2 "unreachable".
    // The stop is recognised by its address, so `definition` must be the element of the set
    // itself, not a copy.
    const Definition* stop = definitions.FirstWithoutUrn(definition.kind);
    if (const Definition* winner = DefinitionSet::ShadowedBy(definition)) {
        return "shadowed by " + ToString(winner->Where());
    }
    if (&definition == stop) return "ends every search that reaches it";
    if (stop != nullptr && definition.position > stop->position) {
        return "unreachable: " + std::string(NamesOf(definition.kind).noun) + " without " +
               KeyTag(key::kUrn) + " at " + ToString(stop->Where());
    }
    return {};
}

}  // namespace

int RunList(LibraryHost& host, const std::optional<Kind>& kind, const OutputOptions& output) {
    // The strings are ready for the text table, where a missing URN reads "(no urn)"; JSON takes
    // the raw URN through `definition`. That pointer leads into `definitions`, which must
    // therefore outlive the rows.
    struct Row {
        std::string kind, urn, location, note;
        Location where;
        const Definition* definition;
    };
    const DefinitionSet definitions(host.Loaded());
    std::vector<Row> rows;
    for (const Kind listed : kKinds) {
        if (kind && *kind != listed) continue;
        for (const Definition& definition : definitions.Of(listed)) {
            const Location where = definition.Where();
            rows.push_back({std::string(NamesOf(listed).word),
                            definition.HasUrn() ? Shown(definition.Urn()) : "(no urn)",
                            ToString(where), ListingNote(definitions, definition), where,
                            &definition});
        }
    }
    if (output.json) {
        // Whatever is unknown becomes null, so scripts need not know the table's wording: a
        // missing URN, an empty note, and a line or column of 0.
        Json list = Json::array();
        for (const Row& row : rows) {
            list.push_back(
                {{"kind", row.kind},
                 {"urn", row.definition->HasUrn() ? Json(row.definition->Urn()) : Json()},
                 {"file", row.where.file},
                 {"line", row.where.line == 0 ? Json() : Json(row.where.line)},
                 {"column", row.where.column == 0 ? Json() : Json(row.where.column)},
                 {"note", row.note.empty() ? Json() : Json(row.note)}});
        }
        PrintJson(Json{{"definitions", std::move(list)}});
        return kSuccess;
    }
    // The widths are measured over all rows before the first is printed. If the longest kind is
    // "datapoint", "channel" is padded from 7 to 9 characters.
    std::size_t kindWidth = 0, urnWidth = 0, locationWidth = 0;
    for (const Row& row : rows) {
        kindWidth = std::max(kindWidth, row.kind.size());
        urnWidth = std::max(urnWidth, row.urn.size());
        locationWidth = std::max(locationWidth, row.location.size());
    }
    for (const Row& row : rows) {
        // A row without a note ends at its location, unpadded, so that it has no trailing spaces.
        if (row.note.empty()) {
            std::printf("%-*s  %-*s  %s\n", static_cast<int>(kindWidth), row.kind.c_str(),
                        static_cast<int>(urnWidth), row.urn.c_str(), row.location.c_str());
        } else {
            std::printf("%-*s  %-*s  %-*s  %s\n", static_cast<int>(kindWidth), row.kind.c_str(),
                        static_cast<int>(urnWidth), row.urn.c_str(),
                        static_cast<int>(locationWidth), row.location.c_str(), row.note.c_str());
        }
    }
    return kSuccess;
}

namespace {

// The absolute path of the current directory; "/" when it cannot be told.
std::string WorkingDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means only that the buffer is too small, so it is doubled, 4096 to 8192 and so
        // on. Any other error would come back on each try, hence the fallback.
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// `text` broken into lines of at most `width` characters, at spaces.
std::string Wrapped(std::string_view text, std::size_t width) {
    // With a width of 10, "aaaa bbbb cccc" gives "aaaa bbbb" and "cccc": the second word makes 4 +
    // 1 + 4 = 9, the third would make 9 + 1 + 4 = 14. A word longer than the width is not cut; it
    // gets a line of its own that exceeds the limit.
    std::string wrapped;
    std::size_t lineLength = 0;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            wrapped += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            wrapped += ' ';
            ++lineLength;
        }
        wrapped += word;
        lineLength += word.size();
        // The last word needs its own case: npos + 1 wraps round to 0, so substr would return the
        // same text again and the loop would not end.
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    }
    return wrapped;
}

// Used for a single code and for each entry of the list, so both JSON outputs describe a code with
// the same members.
Json ToJson(const DiagnosticCode& code) {
    return {{"code", std::string(code.code)},
            {"severity", SeverityName(code.severity)},
            {"title", std::string(code.title)},
            {"help", std::string(code.help)}};
}

int ListCodes(const OutputOptions& output) {
    const std::vector<DiagnosticCode>& codes = DiagnosticCodes();
    if (output.json) {
        Json list = Json::array();
        for (const DiagnosticCode& code : codes) list.push_back(ToJson(code));
        PrintJson(Json{{"codes", std::move(list)}});
        return kSuccess;
    }
    std::size_t width = 0;
    for (const DiagnosticCode& code : codes) width = std::max(width, code.code.size());
    for (const DiagnosticCode& code : codes) {
        // The title is printed by its length and needs no terminating null; the code is copied
        // into a string because `%-*s` does need one.
        std::printf("%-*s  %-7s  %.*s\n", static_cast<int>(width), std::string(code.code).c_str(),
                    SeverityName(code.severity), static_cast<int>(code.title.size()),
                    code.title.data());
    }
    return kSuccess;
}

}  // namespace

int RunExplain(const std::string& code, const OutputOptions& output) {
    if (code.empty()) return ListCodes(output);
    const DiagnosticCode* entry = FindDiagnosticCode(code);
    if (entry == nullptr) {
        // A code that does not exist is a wrong command line, not a failed query, so the status is
        // kUsageOrIoError rather than kFailure.
        std::fprintf(stderr, "channeldef: %s\n", UnknownCodeMessage(code).c_str());
        return kUsageOrIoError;
    }
    if (output.json) {
        PrintJson(ToJson(*entry));
    } else {
        std::printf("%s (%s): %s\n\n%s\n", code.c_str(), SeverityName(entry->severity),
                    std::string(entry->title).c_str(), Wrapped(entry->help, 79).c_str());
    }
    return kSuccess;
}

int RunCheck(const std::string& paths, const OutputOptions& output, ReportFormat format,
             const ReportControl& control) {
    // The codes are verified before anything is loaded, so a mistyped one ends the command without
    // the cost of a check and without a report.
    if (const std::string unknown = UnknownCodeIn(control); !unknown.empty()) {
        std::fprintf(stderr, "channeldef: %s\n", unknown.c_str());
        return kUsageOrIoError;
    }
    CheckOptions options;
    options.libraryMessages = output.verbose;
    CheckedSet checked(paths, options);
    CheckReport report = checked.TakeReport();
    // A reference into `checked`, which must stay alive until the JSON report is written.
    const DefinitionSet& definitions = checked.Definitions();

    // The same object serves Control, CompleteEnds and the text output, so all three work from one
    // source.
    SourceText source;
    // An error here returns before anything is written, so standard output never holds a report
    // that was only partly controlled.
    if (const auto error = Control(report, control, source)) {
        std::fprintf(stderr, "channeldef: %s\n", error->c_str());
        return kUsageOrIoError;
    }
    // Needed before the switch, because the writers print the diagnostics as they then stand in
    // the report.
    CompleteEnds(report, source);

    switch (format) {
        case ReportFormat::kJson:
            PrintJson(report, definitions);
            break;
        case ReportFormat::kSarif:
            PrintSarif(report, WorkingDirectory());
            break;
        case ReportFormat::kText:
            // Only the first ShownCount diagnostics are printed, while Summary receives the whole
            // report.
            for (std::size_t i = 0; i < ShownCount(report); ++i) {
                std::cout << FormatDiagnostic(report.diagnostics[i], output.colour, source) << '\n';
            }
            std::cout << Summary(report) << '\n';
            break;
    }
    // Tested after the output, so what could be checked is still reported when a file could not be
    // read.
    if (report.ioError) return kUsageOrIoError;
    return Fails(report, control) ? kFailure : kSuccess;
}

int RunSchema(const char* schema, bool json) {
    if (json) {
        PrintOwnTextJson(Json{{"schema", schema}});
    } else {
        // fputs adds no newline, so the output is the schema text exactly and can be redirected to
        // a file.
        std::fputs(schema, stdout);
    }
    return kSuccess;
}

int RunCodeCompletion() {
    for (const DiagnosticCode& code : DiagnosticCodes()) std::cout << code.code << '\n';
    return kSuccess;
}

int RunCompletion(LibraryHost& host, const std::string& subject, const std::string& argument) {
    // Any subject other than "names" is handled as "urns" below, so the caller has to limit the
    // subjects; the command's parser does that and answers "codes" before coming here.
    if (subject == "names") {
        for (const DataPoint& dataPoint :
             host.Service().GetChannelDefStructure(argument.c_str())->dataPoints) {
            std::cout << dataPoint.dataPointName << '\n';
        }
        return kSuccess;
    }
    const std::optional<Kind> kind = KindNamed(argument);
    // An unknown kind gives only a status and no message, since the caller is a shell that is
    // completing a line.
    if (!kind) return kFailure;
    const DefinitionSet definitions(host.Loaded());  // named: Of() refers into it
    for (const Definition& definition : definitions.Of(*kind)) {
        if (DefinitionSet::Reached(definition)) {
            std::cout << definition.Urn() << '\n';
        }
    }
    return kSuccess;
}

}  // namespace channeldef::tool
