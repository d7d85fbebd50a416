// channeldef diff: two releases of a small definition set, and what a host sees change.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

// Builds two releases of a definition set from XML fragments, writes them as old/a.xml and
// new/a.xml and compares what the diff command reports with the expected text. Data points go into
// a channel, and channels and types into a file, so a case spells out only what differs from kBase
// and kPump. Default arguments keep the rest equal on both sides, where an accidental difference
// could show up as an extra line. The later tests cover a path with nothing behind it and the JSON
// form.
std::string Point(int index, const std::string& name, const std::string& type = "urn:t") {
    return "<dataPoint><index>" + std::to_string(index) + "</index><dataPointTypeUrn>" + type +
           "</dataPointTypeUrn><dataPointName>" + name + "</dataPointName></dataPoint>";
}

// An empty base still writes the baseTypeUrn element, only without text. Channel name and write
// index are fixed, so two releases of a channel can differ only in base, read index and data
// points.
std::string Channel(const std::string& urn, const std::string& points, const std::string& base = "",
                    int readIndex = 0) {
    return "<channel><urn>" + urn + "</urn><channelName>N</channelName><baseTypeUrn>" + base +
           "</baseTypeUrn><defaultReadIndex>" + std::to_string(readIndex) +
           "</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>" + points + "</channel>";
}

// Both value types are defined whatever valueOfT is, so pointing urn:t at urn:v.int32 changes one
// reference and no value counts as added or removed. Extra values go after these two.
std::string Types(const std::string& valueOfT = "urn:v.uint16",
                  const std::string& moreValues = "") {
    return "<dataPoints><dataPoint><urn>urn:t</urn><subtype>s</subtype><description>d"
           "</description><valueTypeUrn>" +
           valueOfT +
           "</valueTypeUrn></dataPoint></dataPoints>"
           "<values><value><urn>urn:v.uint16</urn><description>u16</description></value>"
           "<value><urn>urn:v.int32</urn><description>i32</description></value>" +
           moreValues + "</values>";
}

std::string File(const std::string& channels, const std::string& types = Types()) {
    return "<definitions><channels>" + channels + "</channels>" + types + "</definitions>\n";
}

// The expected lines also decide the expected exit code: an empty out stands for two releases
// without a difference.
struct DiffCase {
    const char* name;
    std::string before;
    std::string after;
    std::vector<std::string> out;
};

// The pump inherits 'state' at index 0 from urn:base and adds 'speed' at index 1, so a change to
// the base has to show up under both channels.
const std::string kBase = Channel("urn:base", Point(0, "state"));
const std::string kPump = Channel("urn:pump", Point(1, "speed"), "urn:base");

TEST(Diff, ShowsWhatAHostSeesChange) {
    // Lines are compared in order, indentation included. In the case of moved data points, 'speed'
    // goes from 1 to 2, 'boost' is new at 3 and the read index goes from 0 to 2: three lines under
    // the channel's own, and none for the inherited 'state', which stays the same.
    const std::vector<DiffCase> cases = {
        {"nothing", File(kBase + kPump), File(kBase + kPump), {}},
        {"definitions added and removed",
         File(kBase + kPump),
         File(kBase + Channel("urn:fan", Point(0, "level")),
              Types("urn:v.uint16",
                    "<value><urn>urn:v.extra</urn><description>e</description></value>")),
         {"channel urn:fan: added", "channel urn:pump: removed", "value urn:v.extra: added"}},
        // A type's value type changed reaches every channel that uses it, inherited or not.
        {"change through a type and a base channel",
         File(kBase + kPump),
         File(kBase + kPump, Types("urn:v.int32")),
         {"channel urn:base: changed",
          "  data point 'state' valueTypeUrn: \"urn:v.uint16\" -> \"urn:v.int32\"",
          "  data point 'state' valueUrn: \"urn:v.uint16\" -> \"urn:v.int32\"",
          "  data point 'state' valueType: \"uint16\" -> \"int32\"",
          "  data point 'state' valueDescription: \"u16\" -> \"i32\"", "channel urn:pump: changed",
          "  data point 'speed' valueTypeUrn: \"urn:v.uint16\" -> \"urn:v.int32\"",
          "  data point 'speed' valueUrn: \"urn:v.uint16\" -> \"urn:v.int32\"",
          "  data point 'speed' valueType: \"uint16\" -> \"int32\"",
          "  data point 'speed' valueDescription: \"u16\" -> \"i32\"",
          "  data point 'state' valueTypeUrn: \"urn:v.uint16\" -> \"urn:v.int32\"",
          "  data point 'state' valueUrn: \"urn:v.uint16\" -> \"urn:v.int32\"",
          "  data point 'state' valueType: \"uint16\" -> \"int32\"",
          "  data point 'state' valueDescription: \"u16\" -> \"i32\"",
          "datapoint urn:t: changed (its XML text)"}},
        {"data points moved, added and removed; a default index",
         File(kBase + kPump),
         File(kBase + Channel("urn:pump", Point(2, "speed") + Point(3, "boost"), "urn:base", 2)),
         {"channel urn:pump: changed", "  defaultReadIndex: 0 -> 2",
          "  data point 'speed' moved from index 1 to 2", "  data point 'boost' added at index 3"}},
        {"inherited data point gone with the base",
         File(kBase + kPump),
         File(Channel("urn:base", "") + kPump),
         {"channel urn:base: changed", "  data point 'state' removed from index 0",
          "channel urn:pump: changed", "  data point 'state' removed from index 0"}},
        {"a channel that fails",
         File(kBase + kPump),
         File(kBase + Channel("urn:pump", Point(1, "speed", "urn:t.missing"), "urn:base")),
         {"channel urn:pump: the library can no longer extract it"}},
    };
    for (const DiffCase& c : cases) {
        TempDir dir;
        dir.Write("old/a.xml", c.before);
        dir.Write("new/a.xml", c.after);
        // The paths are relative because RunTool changes into the temporary directory before it
        // starts the tool.
        const ToolResult result = RunTool({"diff", "old", "new"}, dir.Str());
        EXPECT_EQ(result.OutLines(), c.out) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        // Differences give 1 and equal releases 0. RunTool returns -1 for a tool ended by a
        // signal, so a crash fails either kind of case.
        EXPECT_EQ(result.exitCode, c.out.empty() ? 0 : 1) << c.name;
    }
}

// Nothing is written under "nwe", so that side counts as empty and all four definitions of the old
// release are reported as removed. The warning on standard error is what tells this from a real
// removal, as the exit code is 1 in both.
TEST(Diff, WarnsOfPathsItCannotUse) {
    TempDir dir;
    dir.Write("old/a.xml", File(kBase));
    const ToolResult result = RunTool({"diff", "old", "nwe"}, dir.Str());
    EXPECT_EQ(result.OutLines(), (std::vector<std::string>{
                                     "channel urn:base: removed", "datapoint urn:t: removed",
                                     "value urn:v.int32: removed", "value urn:v.uint16: removed"}));
    EXPECT_EQ(result.err,
              "channeldef: warning: the library cannot use the definition path \"nwe\"\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(Diff, JsonNamesEachFieldWithOldAndNewValue) {
    TempDir dir;
    dir.Write("old/a.xml", File(kBase + kPump));
    // Only 'speed' moves, from 1 to 2, so the document holds one change with one field.
    dir.Write("new/a.xml", File(kBase + Channel("urn:pump", Point(2, "speed"), "urn:base")));
    const ToolResult result = RunTool({"diff", "old", "new", "--json"}, dir.Str());
    EXPECT_EQ(result.exitCode, 1);
    // Comparing parsed documents leaves key order and spacing free, but the order of array items
    // still counts, and the indexes must be numbers, not strings.
    EXPECT_EQ(Json::parse(result.out), Json::parse(R"({"old": "old", "new": "new", "changes": [
                  {"kind": "channel", "urn": "urn:pump", "change": "changed", "fields": [
                      {"dataPoint": "speed", "field": "index", "old": 1, "new": 2}]}]})"));
}

}  // namespace
}  // namespace channeldef::test
