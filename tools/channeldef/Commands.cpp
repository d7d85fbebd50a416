/*
 * Answers each command from a loaded library host and turns the outcome into an exit code. Three
 * commands pass the question to the library's service and judge failure by its answer: an empty
 * channel record, a negative index or a definitions document without content. The listing and the
 * check instead read the host's definition files into a DefinitionSet, and the check puts its
 * questions to the library through a callback. Answers go to stdout and complaints to stderr, so
 * output can be piped while the reason for a failure stays visible.
 */
#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "Check.h"
#include "KroChannelDef.h"

namespace channeldef::tool {

namespace {

using Json = nlohmann::ordered_json;

// Every field of the records, in their declaration order.
Json ToJson(const DataPoint& d) {
    // The ordered JSON type keeps insertion order, so the order of these pairs is the order of the
    // output.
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

Json ToJson(const Channel& channel) {
    // Made an array explicitly, so that a channel without data points gives [] and not null.
    Json dataPoints = Json::array();
    for (const DataPoint& dataPoint : channel.dataPoints) dataPoints.push_back(ToJson(dataPoint));
    return {{"urn", channel.urn},
            {"channelName", channel.channelName},
            {"baseTypeUrn", channel.baseTypeUrn},
            {"defaultReadIndex", channel.defaultReadIndex},
            {"defaultWriteIndex", channel.defaultWriteIndex},
            {"dataPoints", std::move(dataPoints)}};
}

void Complain(const std::string& message) {
    std::fprintf(stderr, "channeldef: %s\n", message.c_str());
}

// "1 file", "3 files".
std::string Counted(std::size_t count, const std::string& noun) {
    // Only a count of 1 is singular, so zero reads "0 errors".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What the text queries answer when nothing has the URN.
const std::string kNoDefinition = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n";

}  // namespace

int RunChannel(LibraryHost& host, const std::string& urn, bool json) {
    const Channel* channel = host.Service().GetChannelDefStructure(urn.c_str());
    // Failure shows as an empty record, not as a null pointer, so the record is tested before
    // either form is printed.
    if (IsEmptyChannel(*channel)) {
        Complain("the library cannot extract channel " + urn);
        return kFailure;
    }
    if (json) {
        std::cout << ToJson(*channel).dump(2) << '\n';
    } else {
        host.ServiceObject().PrintChannel(channel);
    }
    return kSuccess;
}

int RunIndex(LibraryHost& host, const std::string& channelUrn, const std::string& name) {
    IChannelDef& service = host.Service();
    const int index = service.GetDataPointIndex(channelUrn.c_str(), name.c_str());
    if (index >= 0) {
        std::printf("%d\n", index);
        return kSuccess;
    }
    const std::string code = " (" + std::to_string(index) + ")";
    if (index == -3) {
        // -3 stands for both a missing name and an unreadable channel; the record tells which.
        // The library has reported its errors already.
        const bool showErrors = host.ShowsErrors();
        // This second extraction only tells the two causes apart, so its messages would repeat
        // what was already reported. The earlier setting is put back afterwards, whatever it was,
        // rather than simply switched on.
        host.ShowErrors(false);
        const bool extracted = !IsEmptyChannel(*service.GetChannelDefStructure(channelUrn.c_str()));
        host.ShowErrors(showErrors);
        Complain(extracted
                     ? "channel " + channelUrn + " has no data point named '" + name + "'" + code
                     : "the library cannot extract channel " + channelUrn + code);
    } else if (index == -2) {
        Complain("the library has no record of channel " + channelUrn + code);
    } else {
        Complain("the library answers " + std::to_string(index) + " for data point '" + name +
                 "' of channel " + channelUrn);
    }
    return kFailure;
}

int RunXml(LibraryHost& host, Kind kind, const std::optional<std::string>& urn) {
    IChannelDef& service = host.Service();
    // Without a URN the library gets a null pointer, which asks for the whole section.
    const char* pszURN = urn ? urn->c_str() : nullptr;
    std::string text;
    switch (kind) {
        case Kind::Channel:
            service.GetChannelDef(pszURN, text);
            break;
        case Kind::DataPointType:
            service.GetDatapointDef(pszURN, text);
            break;
        case Kind::ValueType:
            service.GetValueTypeDef(pszURN, text);
            break;
    }
    std::fputs(text.c_str(), stdout);
    // The text is printed already, so a failed query still leaves the empty document on stdout.
    // Without a URN, or with an empty one, an empty section is a proper answer and the command
    // succeeds.
    if (urn && !urn->empty() && text == kNoDefinition) {
        Complain("the library returns no " + NamesOf(kind).noun + " definition for " + *urn);
        return kFailure;
    }
    return kSuccess;
}

int RunList(LibraryHost& host, const std::optional<Kind>& kind) {
    struct Row {
        std::string kind, urn, location, note;
    };
    const DefinitionSet definitions(host.DefinitionFiles());
    std::vector<Row> rows;
    for (const Kind listed : kKinds) {
        if (kind && *kind != listed) continue;
        // Null when every definition of the kind has a URN; the tests below then leave only
        // shadowing to note.
        const Definition* stop = definitions.FirstWithoutUrn(listed);
        for (const Definition& definition : definitions.Of(listed)) {
            Row row{NamesOf(listed).word, definition.urn ? *definition.urn : "(no urn)",
                    ToString(definition.Where()), ""};
            // The first note that fits wins. With the first definition without a URN at position
            // 2, an unshadowed one at position 1 gets no note, and one at position 3 is
            // unreachable unless it is shadowed already.
            if (const Definition* winner = definitions.ShadowedBy(definition)) {
                row.note = "shadowed by " + ToString(winner->Where());
            } else if (&definition == stop) {
                // Told by its address, which works because the set hands out references to its own
                // elements and not copies.
                row.note = "ends every search that reaches it";
            } else if (stop != nullptr && definition.position > stop->position) {
                row.note = "unreachable: " + NamesOf(listed).noun + " without <urn> at " +
                           ToString(stop->Where());
            }
            rows.push_back(std::move(row));
        }
    }
    std::size_t kindWidth = 0, urnWidth = 0, locationWidth = 0;
    for (const Row& row : rows) {
        kindWidth = std::max(kindWidth, row.kind.size());
        urnWidth = std::max(urnWidth, row.urn.size());
        locationWidth = std::max(locationWidth, row.location.size());
    }
    for (const Row& row : rows) {
        // Without a note the location stays unpadded, so that the line does not end in padding.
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

int RunCheck(LibraryHost& host, bool json) {
    host.TakeEntries();  // loading messages: the reading of the files reports those problems
    const DefinitionSet definitions(host.DefinitionFiles());
    const AskLibrary askLibrary = [&host](const std::string& urn) {
        const Channel* channel = host.Service().GetChannelDefStructure(urn.c_str());
        ChannelVerdict verdict{!IsEmptyChannel(*channel), {}};
        // The log is taken after each channel, so the messages found here belong to this URN
        // alone. Entries of other levels than error are dropped.
        for (const LogEntry& entry : host.TakeEntries()) {
            if (entry.level == VelLogError) verdict.errors.push_back(entry.message);
        }
        return verdict;
    };
    const CheckReport report = Check(definitions, askLibrary);

    const std::size_t errors = report.Count(Severity::Error);
    if (json) {
        std::cout << ToJson(report, definitions).dump(2) << '\n';
    } else {
        for (const Diagnostic& diagnostic : report.diagnostics) {
            std::cout << FormatDiagnostic(diagnostic) << '\n';
        }
        std::cout << Counted(report.files, "file") << ", " << Counted(report.channels, "channel")
                  << ": " << Counted(errors, "error") << ", "
                  << Counted(report.Count(Severity::Warning), "warning") << '\n';
    }
    // An unreadable file outranks the findings: with one such file and three errors the code is 2,
    // not 1. Warnings alone leave it at 0.
    if (report.HasIoError()) return kUsageError;
    return errors == 0 ? kSuccess : kFailure;
}

}  // namespace channeldef::tool
