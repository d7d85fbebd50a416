// How diff writes a report, in the process: the line of each kind of change in the text form,
// the members of each in the JSON form, and the data points that see a type's change, named on
// the first line of the field they read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DiffReport.h"
#include "support/StdoutCapture.h"

namespace channeldef::tool {
namespace {

using What = NodeChange::What;

// A step made with numbered set shows its ordinal, as <dataPoint> #2 in the text form and
// dataPoint[2] in the JSON path. With the defaults a step shows its bare name.
NodeStep Step(const std::string& name, std::size_t ordinal = 1, bool numbered = false) {
    return {name, ordinal, numbered, std::nullopt};
}

// Sets the four members that the plain node changes need and leaves the rest as NodeChange starts
// them. OfAttribute and Reordered fill in more on top of its result.
NodeChange Node(What what, std::vector<NodeStep> path, const std::string& before,
                const std::string& after) {
    NodeChange change;
    change.what = what;
    change.path = std::move(path);
    change.before = before;
    change.after = after;
    return change;
}

// Takes the change by value and returns the altered copy, so that it can wrap a call of Node. The
// path then names the element that carries the attribute, and before and after hold the
// attribute's value: path dataPoint, before "1" and name x print as: attribute x of <dataPoint>
// removed: "1".
NodeChange OfAttribute(NodeChange change, const std::string& name) {
    change.attribute = Step(name);
    return change;
}

// The moved step now stands before the passed one. The path names the parent whose elements or
// attributes changed places, and amongAttributes tells which of the two. Before and after stay
// empty, as neither form of the report shows them for a reordering.
NodeChange Reordered(std::vector<NodeStep> path, bool amongAttributes, const std::string& moved,
                     const std::string& passed) {
    NodeChange change = Node(What::kReordered, std::move(path), "", "");
    change.amongAttributes = amongAttributes;
    change.moved = Step(moved);
    change.passed = Step(passed);
    return change;
}

// No index and an empty name mark a field of the channel itself, so its line starts with the
// field's name and not with a data point. The values keep their types: strings print in quotes,
// the integers 0 and 2 without.
RecordChange Field(KeyId field, FieldValue before, FieldValue after) {
    return {RecordChange::What::kField, std::nullopt,    "", field,
            std::move(before),          std::move(after)};
}

// For a data point that came or went as a whole. The key only fills its place: neither expected
// report names a field for such a change, and both values stay empty.
RecordChange Point(RecordChange::What what, std::int32_t index, const std::string& name) {
    return {what, index, name, key::kUrn, {}, {}};
}

DataPoint Seer(std::int32_t index, const std::string& name) {
    DataPoint point;
    point.index = index;
    point.dataPointName = name;
    return point;
}

// A report with a change of every kind.
DiffReport Report() {
    using D = DefinitionChange::What;
    using K = SectionKind;
    const std::vector<NodeStep> channel = {Step("channel")};
    // The one numbered step of the report, used both on the way to an element below it and as the
    // parent of a reordering.
    const NodeStep secondPoint = Step("dataPoint", 2, true);
    DiffReport report;
    report.changes.push_back({K::kChannels, "urn:a", D::kAdded, {}, {}});
    report.changes.push_back(
        {K::kChannels,
         "urn:c",
         D::kChanged,
         {Field(key::kChannelName, std::string("N"), std::string("M \"q\" \\")),
          Field(key::kDefaultReadIndex, 0, 2), Point(RecordChange::What::kRemoved, 1, ""),
          Point(RecordChange::What::kAdded, 3, "boost")},
         {Node(What::kText, channel, "", "t"),
          OfAttribute(Node(What::kAdded, channel, "", ""), "vendor"),
          Node(What::kRemoved, {Step("channel"), secondPoint, Step("note")}, "", ""),
          Node(What::kAdded, {Step("channel"), Step("comment")}, "", "c"),
          Node(What::kText, {Step("channel"), Step("description")}, "a", "b"),
          Reordered(channel, false, "channelName", "urn"),
          Reordered({Step("channel"), secondPoint}, true, "b", "a")}});
    // There are XML changes but no record changes here. The JSON form still writes an empty record
    // list for a channel that fails, while the changes of types have no record member at all.
    report.changes.push_back(
        {K::kChannels,
         "urn:f",
         D::kFails,
         {},
         {Node(What::kText, {Step("channel"), Step("dataPoint"), Step("dataPointTypeUrn")}, "urn:t",
               "urn:x")}});
    // With both lists empty, the text form has the heading line alone and the JSON form has two
    // empty lists.
    report.changes.push_back({K::kChannels, "urn:g", D::kExtracts, {}, {}});
    // Two lines of elements that the subtype is read from: the first names who sees it.
    report.changes.push_back(
        {K::kDataPointTypes,
         "urn:t",
         D::kChanged,
         {},
         {Node(What::kText, {Step("dataPoint"), Step("subtypeUrn")}, "a", "b"),
          Node(What::kText, {Step("dataPoint"), Step("subtype")}, "a", "b"),
          Node(What::kText, {Step("dataPoint"), Step("description")}, "a", "b"),
          OfAttribute(Node(What::kRemoved, {Step("dataPoint")}, "1", ""), "x")}});
    // An empty URN prints as a pair of quotes, where the other URNs print bare.
    report.changes.push_back({K::kValueTypes, "", D::kRemoved, {}, {}});
    report.changes.push_back({K::kValueTypes,
                              "urn:v",
                              D::kChanged,
                              {},
                              {Node(What::kText, {Step("value"), Step("description")}, "x", "y")}});
    SightingLog& log = report.sightings;
    // Sightings are filed by kind, URN and field, so the subtype's line under urn:t finds these
    // and the description's line finds none. Three of them in two channels give a count of 3 in
    // the JSON form; the text form spells out the two of urn:a and folds the third into "and 1
    // more".
    log.Add(K::kDataPointTypes, "urn:t", key::kSubtype, "urn:a", Seer(1, "p1"));
    // Without a name the text form shows the index alone: 2 beside 1 'p1'.
    log.Add(K::kDataPointTypes, "urn:t", key::kSubtype, "urn:a", Seer(2, ""));
    log.Add(K::kDataPointTypes, "urn:t", key::kSubtype, "urn:b", Seer(3, "q"));
    // A single sighting, so the text says "data point" in the singular and has no "more" part.
    log.Add(K::kValueTypes, "urn:v", key::kDescription, "urn:a", Seer(1, "p1"));
    return report;
}

// Only what ends in a line feed counts as a line: "a\nb\n" gives a and b, but "a\nb" gives a
// alone. The report's last line must therefore be terminated too, or the comparison fails. An
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // The condition sets end before the body and the step read it; from then moves just past the
    // line feed.
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
         from = end + 1) {
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

TEST(DiffReport, WritesALineForEachChange) {
    // Must exist before PrintReport runs, since the report goes to standard output and is not
    // returned.
    test::StdoutCapture capture;
    PrintReport(Report());
    // Comparing the whole list fixes the order as well as the wording: changes come as Report adds
    // them, and within a channel the record's lines come before those of the XML. A channel has a
    // heading with indented lines below it, while a type repeats its heading on each line.
    EXPECT_EQ(
        Lines(capture.Text()),
        (std::vector<std::string>{
            "channel urn:a: added",
            "channel urn:c: changed",
            R"(  channelName: "N" -> "M \"q\" \\")",
            "  defaultReadIndex: 0 -> 2",
            "  data point 1 removed",
            "  data point 3 'boost' added",
            R"(  text of <channel>: "" -> "t")",
            // An attribute's value is shown when empty, an element's text is not.
            R"(  attribute vendor of <channel> added: "")",
            "  element <dataPoint> #2 <note> removed",
            R"(  element <comment> added: "c")",
            R"(  description: "a" -> "b")",
            "  elements reordered in <channel>: <channelName> now before <urn>",
            "  attributes reordered in <dataPoint> #2: b now before a",
            "channel urn:f: the library can no longer extract it",
            R"(  element <dataPoint> <dataPointTypeUrn>: "urn:t" -> "urn:x")",
            "channel urn:g: the library can extract it now",
            R"(datapoint urn:t: subtypeUrn: "a" -> "b" (seen by channel urn:a data points )"
            R"(1 'p1', 2, and 1 more))",
            R"(datapoint urn:t: subtype: "a" -> "b")",
            R"(datapoint urn:t: description: "a" -> "b")",
            R"(datapoint urn:t: attribute x of <dataPoint> removed: "1")",
            R"(value "": removed)",
            R"(value urn:v: description: "x" -> "y" (seen by channel urn:a data point 1 'p1'))",
        }));
}

TEST(DiffReport, JsonHoldsEachChangeWithItsMembers) {
    // Writing the document out and parsing it again compares what a reader of the output would
    // get. The order of members in an object does not count in this comparison, the order in an
    // array does.
    const nlohmann::json document =
        nlohmann::json::parse(ReportJson(Report(), "old", "new").dump());
    // A node that was added has only a new value, a removed one only an old value. An element's
    // empty text is kept here, as for the removed note, though the text form leaves it out.
    EXPECT_EQ(document, nlohmann::json::parse(R"json({"old": "old", "new": "new", "changes": [
        {"kind": "channel", "urn": "urn:a", "change": "added"},
        {"kind": "channel", "urn": "urn:c", "change": "changed",
         "record": [
             {"change": "changed", "field": "channelName", "old": "N", "new": "M \"q\" \\"},
             {"change": "changed", "field": "defaultReadIndex", "old": 0, "new": 2},
             {"dataPoint": {"index": 1, "name": ""}, "change": "removed"},
             {"dataPoint": {"index": 3, "name": "boost"}, "change": "added"}],
         "definition": [
             {"path": "channel", "change": "changed", "old": "", "new": "t"},
             {"path": "channel", "attribute": "vendor", "change": "added", "new": ""},
             {"path": "channel/dataPoint[2]/note", "change": "removed", "old": ""},
             {"path": "channel/comment", "change": "added", "new": "c"},
             {"path": "channel/description", "change": "changed", "old": "a", "new": "b"},
             {"path": "channel", "change": "elements reordered", "moved": "channelName",
              "before": "urn"},
             {"path": "channel/dataPoint[2]", "change": "attributes reordered", "moved": "b",
              "before": "a"}]},
        {"kind": "channel", "urn": "urn:f", "change": "fails", "record": [],
         "definition": [{"path": "channel/dataPoint/dataPointTypeUrn", "change": "changed",
                         "old": "urn:t", "new": "urn:x"}]},
        {"kind": "channel", "urn": "urn:g", "change": "extracts", "record": [],
         "definition": []},
        {"kind": "datapoint", "urn": "urn:t", "change": "changed",
         "definition": [
             {"path": "dataPoint/subtypeUrn", "change": "changed", "old": "a", "new": "b",
              "seenBy": {"count": 3, "channels": [{"urn": "urn:a", "indices": [1, 2]},
                                                  {"urn": "urn:b", "indices": [3]}]}},
             {"path": "dataPoint/subtype", "change": "changed", "old": "a", "new": "b"},
             {"path": "dataPoint/description", "change": "changed", "old": "a", "new": "b"},
             {"path": "dataPoint", "attribute": "x", "change": "removed", "old": "1"}]},
        {"kind": "value", "urn": "", "change": "removed"},
        {"kind": "value", "urn": "urn:v", "change": "changed",
         "definition": [
             {"path": "value/description", "change": "changed", "old": "x", "new": "y",
              "seenBy": {"count": 1, "channels": [{"urn": "urn:a", "indices": [1]}]}}]}]})json"));
}

}  // namespace
}  // namespace channeldef::tool
