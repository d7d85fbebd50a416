// channeldef diff: what a host sees change between two releases of a definition set. Each side
// is loaded by the library on its own and asked for every definition; records are compared as
// the library resolves them, so a change that comes through a base channel or a type shows at
// every channel that it reaches.
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Commands.h"
#include "DefinitionSet.h"
#include "LibraryHost.h"

namespace channeldef::tool {

namespace {

using Json = nlohmann::ordered_json;

// What the library answers for one release.
struct Release {
    // By kind: URN -> the record as JSON (channels; null when it fails) or the XML text.
    std::map<Kind, std::map<std::string, Json>> definitions;
};

Release Load(const std::string& paths) {
    LibraryHost host(paths, false, false);
    // A mistyped path would show every definition as added or removed.
    for (const FoundPath* unusable : host.UnusablePaths()) {
        std::fprintf(stderr,
                     "channeldef: warning: the library cannot use the definition path \"%s\"\n",
                     unusable->path.c_str());
    }
    const DefinitionSet set(host.Inspection());
    IChannelDef& service = host.Service();
    Release release;
    for (const Kind kind : kKinds) {
        std::map<std::string, Json>& answers = release.definitions[kind];
        for (const Definition& definition : set.Of(kind)) {
            if (!DefinitionSet::Reached(definition)) continue;  // no lookup reaches it
            const std::string urn(definition.Urn());
            // A channel is compared on its resolved record, the types on their text.
            if (kind == Kind::kChannels) {
                const Channel* channel = service.GetChannelDefStructure(urn.c_str());
                answers[urn] = IsEmptyChannel(*channel) ? Json() : ToJson(*channel);
            } else {
                answers[urn] = DefinitionText(service, kind, urn.c_str());
            }
        }
    }
    return release;
}

std::string Text(const Json& value) {
    return value.is_string() ? "\"" + value.get<std::string>() + "\"" : value.dump();
}

// A data point's key within its record: its name, or its position when it has none.
std::map<std::string, const Json*> ByName(const Json& dataPoints) {
    std::map<std::string, const Json*> named;
    for (std::size_t i = 0; i < dataPoints.size(); ++i) {
        const Json& dataPoint = dataPoints[i];
        const std::string name = dataPoint["dataPointName"].get<std::string>();
        const bool filler =
            name.empty() && dataPoint["dataPointTypeUrn"].get<std::string>().empty();
        if (filler) continue;  // a position that no data point names
        const std::string key = name.empty() ? "#" + std::to_string(i) : name;
        named.emplace(key, &dataPoint);  // the first one: what the index query answers
    }
    return named;
}

Json Field(const std::string& dataPoint, const std::string& field, const Json& before,
           const Json& after) {
    Json change = {{"dataPoint", dataPoint.empty() ? Json() : Json(dataPoint)}, {"field", field}};
    change["old"] = before;
    change["new"] = after;
    return change;
}

// The fields of a channel record that differ, data points matched by name.
Json ChannelFields(const Json& before, const Json& after) {
    Json fields = Json::array();
    for (const auto& [key, value] : before.items()) {
        if (key != "dataPoints" && value != after[key]) {
            fields.push_back(Field("", key, value, after[key]));
        }
    }
    const auto oldPoints = ByName(before["dataPoints"]);
    const auto newPoints = ByName(after["dataPoints"]);
    for (const auto& [name, point] : oldPoints) {
        const auto match = newPoints.find(name);
        if (match == newPoints.end()) {
            fields.push_back(Field(name, "removed", (*point)["index"], nullptr));
            continue;
        }
        for (const auto& [key, value] : point->items()) {
            const Json& now = (*match->second)[key];
            if (value != now) fields.push_back(Field(name, key, value, now));
        }
    }
    for (const auto& [name, point] : newPoints) {
        if (oldPoints.count(name) == 0) {
            fields.push_back(Field(name, "added", nullptr, (*point)["index"]));
        }
    }
    return fields;
}

Json Changes(const Release& before, const Release& after) {
    Json changes = Json::array();
    for (const Kind kind : kKinds) {
        const auto& oldAnswers = before.definitions.at(kind);
        const auto& newAnswers = after.definitions.at(kind);
        std::set<std::string> urns;
        for (const auto& [urn, answer] : oldAnswers) urns.insert(urn);
        for (const auto& [urn, answer] : newAnswers) urns.insert(urn);
        for (const std::string& urn : urns) {
            const auto was = oldAnswers.find(urn);
            const auto is = newAnswers.find(urn);
            Json change = {{"kind", NamesOf(kind).word}, {"urn", urn}};
            if (was == oldAnswers.end()) {
                change["change"] = "added";
            } else if (is == newAnswers.end()) {
                change["change"] = "removed";
            } else if (was->second == is->second) {
                continue;
            } else if (kind != Kind::kChannels) {
                change["change"] = "changed";
            } else if (is->second.is_null()) {
                change["change"] = "fails";
            } else if (was->second.is_null()) {
                change["change"] = "extracts";
            } else {
                change["change"] = "changed";
                change["fields"] = ChannelFields(was->second, is->second);
            }
            changes.push_back(std::move(change));
        }
    }
    return changes;
}

void Print(const Json& changes) {
    for (const Json& change : changes) {
        const std::string what = change["change"];
        std::string line = change["kind"].get<std::string>() + " " + Shown(change["urn"]) + ": ";
        if (what == "fails") {
            line += "the library can no longer extract it";
        } else if (what == "extracts") {
            line += "the library can extract it now";
        } else if (what == "changed" && !change.contains("fields")) {
            line += "changed (its XML text)";
        } else {
            line += what;
        }
        std::cout << line << '\n';
        if (!change.contains("fields")) continue;
        for (const Json& field : change["fields"]) {
            const std::string name = field["field"];
            std::string text = "  ";
            if (!field["dataPoint"].is_null()) {
                text += "data point '" + field["dataPoint"].get<std::string>() + "' ";
            }
            if (name == "added") {
                text += "added at index " + field["new"].dump();
            } else if (name == "removed") {
                text += "removed from index " + field["old"].dump();
            } else if (name == "index") {
                text += "moved from index " + field["old"].dump() + " to " + field["new"].dump();
            } else {
                text += name + ": " + Text(field["old"]) + " -> " + Text(field["new"]);
            }
            std::cout << text << '\n';
        }
    }
}

}  // namespace

int RunDiff(const std::string& oldPaths, const std::string& newPaths, const OutputOptions& output) {
    const Release before = Load(oldPaths);
    const Release after = Load(newPaths);
    const Json changes = Changes(before, after);
    if (output.json) {
        std::cout << Json{{"old", oldPaths}, {"new", newPaths}, {"changes", changes}}.dump(2)
                  << '\n';
    } else {
        Print(changes);
    }
    return changes.empty() ? kSuccess : kFailure;
}

}  // namespace channeldef::tool
