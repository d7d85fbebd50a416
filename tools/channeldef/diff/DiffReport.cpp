// The diff's output (DiffReport.h): a channel's change is a line with its record changes and
// then its node changes indented below; each node change of a type is a line of its own. A type
// field's sightings go on the first line about the element the field is read from, so they are
// told once. Text lines quote and escape texts to stay one line and are written as valid UTF-8;
// the JSON numbers steps like XPath (dataPoint[3]).
#include "DiffReport.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "ControlCharacters.h"

namespace channeldef::tool {

namespace {

std::string_view KeyName(KeyId key) { return kSchemaKeyTexts[key]; }

// The record field whose sightings a line of a type's change carries: one read from the child
// element that the line is about.
std::optional<KeyId> SeenFieldAt(SectionKind kind, const NodeChange& change) {
    if (change.path.size() != 2 || change.attribute ||
        change.what == NodeChange::What::kReordered) {
        return std::nullopt;
    }
    return RecordFieldReadFrom(kind, change.path[1].name);
}

// For each line of a type's change, the data points that see it: each seen field on the first
// line at the element it is read from.
std::vector<const Sightings*> SightingsByLine(const DefinitionChange& change,
                                              const SightingLog& log) {
    std::vector<const Sightings*> byLine(change.definition.size(), nullptr);
    if (change.kind == SectionKind::kChannels) return byLine;
    std::set<KeyId> claimed;
    for (std::size_t line = 0; line < byLine.size(); ++line) {
        const std::optional<KeyId> field = SeenFieldAt(change.kind, change.definition[line]);
        if (field && claimed.insert(*field).second) {
            byLine[line] = log.Find(change.kind, change.urn, *field);
        }
    }
    return byLine;
}

// ---------------------------------------------------------------------------------------------
// Text

// A text in double quotes, its quotes, backslashes and control characters escaped: one line.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return EscapeControlCharacters(std::move(quoted));
}

// A URN or a name as it stands in a line: the empty one as "".
std::string Plain(std::string_view text) {
    return text.empty() ? std::string("\"\"")
                        : EscapeControlCharacters(std::string(text), Backslashes::kEscaped);
}

std::string ValueText(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return Quoted(*text);
    return std::to_string(std::get<std::int32_t>(value));
}

// " #2" for a step whose name repeats among its siblings.
std::string Numbering(const NodeStep& step) {
    return step.numbered ? " #" + std::to_string(step.ordinal) : std::string();
}

// "speed", "description #2".
std::string NameText(const NodeStep& step) { return Plain(step.name) + Numbering(step); }

// "<dataPoint> #2".
std::string StepText(const NodeStep& step) {
    return "<" + Plain(step.name) + ">" + Numbering(step);
}

// "<channel>" for the definition element itself, else the way down from it: "<dataPoint> #3
// <note>".
std::string ElementText(const std::vector<NodeStep>& path) {
    if (path.size() == 1) return StepText(path.front());
    std::string text;
    for (std::size_t i = 1; i < path.size(); ++i) text += (i > 1 ? " " : "") + StepText(path[i]);
    return text;
}

// What a change other than a reordering is about: "attribute vendor of <channel>", "element
// <comment>", "text of <channel>", or for the text of the definition's child "description".
std::string Subject(const NodeChange& change, const std::string& element) {
    if (change.attribute) return "attribute " + NameText(*change.attribute) + " of " + element;
    if (change.what != NodeChange::What::kText || change.path.size() > 2) {
        return "element " + element;
    }
    return change.path.size() == 1 ? "text of " + element : NameText(change.path[1]);
}

std::string NodeChangeText(const NodeChange& change) {
    using What = NodeChange::What;
    const std::string element = ElementText(change.path);
    if (change.what == What::kReordered) {
        if (change.amongAttributes) {
            return "attributes reordered in " + element + ": " + NameText(change.moved) +
                   " now before " + NameText(change.passed);
        }
        return "elements reordered in " + element + ": " + StepText(change.moved) + " now before " +
               StepText(change.passed);
    }
    const std::string subject = Subject(change, element);
    if (change.what == What::kText) {
        return subject + ": " + Quoted(change.before) + " -> " + Quoted(change.after);
    }
    const bool added = change.what == What::kAdded;
    const std::string& text = added ? change.after : change.before;
    // An element without text is shown by its name alone; an attribute always has a value.
    const bool showText = change.attribute || !text.empty();
    return subject + (added ? " added" : " removed") + (showText ? ": " + Quoted(text) : "");
}

// "1 'speed'", or "1" for a data point without a name.
std::string IndexAndName(std::int32_t index, const std::string& name) {
    return std::to_string(index) + (name.empty() ? "" : " '" + Plain(name) + "'");
}

std::string DataPointText(std::int32_t index, const std::string& name) {
    return "data point " + IndexAndName(index, name);
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string RecordChangeText(const RecordChange& change) {
    using What = RecordChange::What;
    const std::string dataPoint =
        change.dataPoint ? DataPointText(*change.dataPoint, change.name) : std::string();
    if (change.what == What::kAdded) return dataPoint + " added";
    if (change.what == What::kRemoved) return dataPoint + " removed";
    return (dataPoint.empty() ? "" : dataPoint + " ") + std::string(KeyName(change.field)) + ": " +
           ValueText(change.before) + " -> " + ValueText(change.after);
}

// " (seen by channel urn:c data points 1 'speed', 4 'speed2', and 3 more)": the first data
// points that see the change, by channel, and how many more do.
std::string SightingsText(const Sightings& sightings) {
    std::vector<std::string> byChannel;
    std::size_t named = 0;
    for (const Sightings::InChannel& inChannel : sightings.channels) {
        std::vector<std::string> points;
        for (const std::int32_t index : inChannel.indices) {
            if (named == sightings.names.size()) break;
            points.push_back(IndexAndName(index, sightings.names[named++]));
        }
        if (points.empty()) break;
        byChannel.push_back("channel " + Plain(inChannel.channel) +
                            (points.size() > 1 ? " data points " : " data point ") +
                            Joined(points));
    }
    std::string text = " (seen by " + Joined(byChannel);
    if (sightings.count > named) {
        text += ", and " + std::to_string(sightings.count - named) + " more";
    }
    return text + ")";
}

// The release as the command line names it.
std::string SideName(Side side) { return side == Side::kOld ? "OLD" : "NEW"; }

void PrintLine(const std::string& line) { std::cout << ValidUtf8(line) << '\n'; }

void PrintChange(const DefinitionChange& change, const SightingLog& log) {
    using What = DefinitionChange::What;
    const std::string subject =
        std::string(SchemaOf(change.kind).word) + " " + Plain(change.urn) + ": ";
    switch (change.what) {
        case What::kAdded:
            return PrintLine(subject + "added");
        case What::kRemoved:
            return PrintLine(subject + "removed");
        case What::kFails:
            PrintLine(subject + "the library can no longer extract it");
            break;
        case What::kExtracts:
            PrintLine(subject + "the library can extract it now");
            break;
        case What::kChanged:
            if (change.kind == SectionKind::kChannels) PrintLine(subject + "changed");
            break;
    }
    // A channel's changes stand below it; each of a type's changes is a line of its own.
    if (change.kind != SectionKind::kChannels) {
        const std::vector<const Sightings*> seen = SightingsByLine(change, log);
        for (std::size_t line = 0; line < change.definition.size(); ++line) {
            PrintLine(subject + NodeChangeText(change.definition[line]) +
                      (seen[line] != nullptr ? SightingsText(*seen[line]) : ""));
        }
        return;
    }
    for (const RecordChange& field : change.record) PrintLine("  " + RecordChangeText(field));
    for (const NodeChange& node : change.definition) PrintLine("  " + NodeChangeText(node));
}

// ---------------------------------------------------------------------------------------------
// JSON

// "dataPoint[3]": a step, numbered like XPath when its name repeats.
std::string StepJson(const NodeStep& step) {
    return step.name + (step.numbered ? "[" + std::to_string(step.ordinal) + "]" : "");
}

// "channel/dataPoint[3]/note".
std::string PathJson(const std::vector<NodeStep>& path) {
    std::string text;
    for (const NodeStep& step : path) text += (text.empty() ? "" : "/") + StepJson(step);
    return text;
}

Json NodeChangeJson(const NodeChange& change, const Sightings* seen) {
    using What = NodeChange::What;
    Json entry = {{"path", PathJson(change.path)}};
    if (change.what == What::kReordered) {
        entry["change"] = change.amongAttributes ? "attributes reordered" : "elements reordered";
        entry["moved"] = StepJson(change.moved);
        entry["before"] = StepJson(change.passed);
        return entry;
    }
    if (change.attribute) entry["attribute"] = StepJson(*change.attribute);
    entry["change"] = change.what == What::kText    ? "changed"
                      : change.what == What::kAdded ? "added"
                                                    : "removed";
    if (change.what != What::kAdded) entry["old"] = change.before;
    if (change.what != What::kRemoved) entry["new"] = change.after;
    if (seen != nullptr) {
        Json channels = Json::array();
        for (const Sightings::InChannel& inChannel : seen->channels) {
            channels.push_back({{"urn", inChannel.channel}, {"indices", inChannel.indices}});
        }
        entry["seenBy"] = {{"count", seen->count}, {"channels", std::move(channels)}};
    }
    return entry;
}

Json FieldValueJson(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::get<std::int32_t>(value);
}

Json RecordChangeJson(const RecordChange& change) {
    using What = RecordChange::What;
    Json entry = Json::object();
    if (change.dataPoint) {
        entry["dataPoint"] = {{"index", *change.dataPoint}, {"name", change.name}};
    }
    entry["change"] = change.what == What::kField   ? "changed"
                      : change.what == What::kAdded ? "added"
                                                    : "removed";
    if (change.what == What::kField) {
        entry["field"] = KeyName(change.field);
        entry["old"] = FieldValueJson(change.before);
        entry["new"] = FieldValueJson(change.after);
    }
    return entry;
}

const char* WhatJson(DefinitionChange::What what) {
    switch (what) {
        case DefinitionChange::What::kAdded:
            return "added";
        case DefinitionChange::What::kRemoved:
            return "removed";
        case DefinitionChange::What::kChanged:
            return "changed";
        case DefinitionChange::What::kFails:
            return "fails";
        case DefinitionChange::What::kExtracts:
            return "extracts";
    }
    return "changed";
}

Json ChangeJson(const DefinitionChange& change, const SightingLog& log) {
    using What = DefinitionChange::What;
    Json entry = {{"kind", SchemaOf(change.kind).word},
                  {"urn", change.urn},
                  {"change", WhatJson(change.what)}};
    if (change.what == What::kAdded || change.what == What::kRemoved) return entry;
    if (change.kind == SectionKind::kChannels) {
        Json record = Json::array();
        for (const RecordChange& field : change.record) record.push_back(RecordChangeJson(field));
        entry["record"] = std::move(record);
    }
    const std::vector<const Sightings*> seen = SightingsByLine(change, log);
    Json definition = Json::array();
    for (std::size_t line = 0; line < change.definition.size(); ++line) {
        definition.push_back(NodeChangeJson(change.definition[line], seen[line]));
    }
    entry["definition"] = std::move(definition);
    return entry;
}

}  // namespace

void PrintReport(const DiffReport& report) {
    for (const DefinitionChange& change : report.changes) PrintChange(change, report.sightings);
}

Json ReportJson(const DiffReport& report, const std::string& oldPaths,
                const std::string& newPaths) {
    Json changes = Json::array();
    for (const DefinitionChange& change : report.changes) {
        changes.push_back(ChangeJson(change, report.sightings));
    }
    return {{"old", oldPaths}, {"new", newPaths}, {"changes", std::move(changes)}};
}

void PrintUnreadable(const std::vector<Unreadable>& parts) {
    for (const Unreadable& part : parts) {
        const std::string line = "channeldef: cannot read " + SideName(part.side) + ": " +
                                 part.what + " " + Quoted(part.path) + ": " + Plain(part.reason);
        std::fprintf(stderr, "%s\n", ValidUtf8(line).c_str());
    }
}

Json UnreadableJson(const std::vector<Unreadable>& parts, const std::string& oldPaths,
                    const std::string& newPaths) {
    std::set<Side> sides;
    Json unreadable = Json::array();
    for (const Unreadable& part : parts) {
        sides.insert(part.side);
        unreadable.push_back({{"release", part.side == Side::kOld ? "old" : "new"},
                              {part.what, part.path},
                              {"reason", part.reason}});
    }
    const std::string which = sides.size() == 2 ? "OLD and NEW" : SideName(*sides.begin());
    return {{"old", oldPaths},
            {"new", newPaths},
            {"error", "cannot read " + which},
            {"unreadable", std::move(unreadable)}};
}

}  // namespace channeldef::tool
