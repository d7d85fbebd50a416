// channeldef graph: Graphviz accepts what it prints, and the edges are the base channels and
// type uses of the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

// RunTool gets this as its second argument, and the `-p` paths in these tests (`definitions`,
// `broken`) are relative to it.
const std::string kExamples = CHANNELDEF_EXAMPLES;

TEST(Graph, DotAcceptsTheGraphOfEveryExampleSet) {
    // `command -v` exits nonzero when the shell finds no such program, so a machine without
    // Graphviz skips the test instead of failing it.
    if (std::system("command -v dot >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "dot (graphviz) is not installed";
    }
    TempDir dir;
    for (const char* set : {"definitions", "broken"}) {
        // Two sets times two option lists make four graphs, with and without the type nodes.
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--types"}}) {
            std::vector<std::string> arguments = {"-p", set, "graph"};
            // The option goes behind the subcommand: `-p broken graph --types`.
            arguments.insert(arguments.end(), options.begin(), options.end());
            const ToolResult result = RunTool(arguments, kExamples);
            // The broken set must also exit with 0: errors in the definitions are drawn, they do
            // not fail the command. A failed run ends the test here, since its output would tell
            // nothing about dot.
            ASSERT_EQ(result.exitCode, 0) << set;
            const std::string graph = dir.Write("graph.dot", result.out);
            // The quotes keep a temporary path with spaces in one argument. The picture is thrown
            // away, as the exit status of dot is all that is checked.
            const std::string command = "dot -Tsvg '" + graph + "' -o /dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << set << "\n" << result.out;
        }
    }
}

TEST(Graph, DrawsTheBaseChannelsOfTheExamples) {
    const ToolResult plain = RunTool({"-p", "definitions", "graph"}, kExamples);
    // The whole text is compared, so the order of the lines and their indent count too. An edge
    // follows the node of the channel that names the base, and temperature, which has no base,
    // gets a node alone. Without `--types` no data point or value type is drawn.
    EXPECT_EQ(plain.out,
              "digraph definitions {\n"
              "  rankdir=BT;\n"
              "  node [fontname=\"Helvetica\", fontsize=10];\n"
              "  edge [fontname=\"Helvetica\", fontsize=9];\n"
              "  \"channel urn:example:channel.actuator\" [label=\"urn:example:channel.actuator\", "
              "shape=box];\n"
              "  \"channel urn:example:channel.pump\" [label=\"urn:example:channel.pump\", "
              "shape=box];\n"
              "  \"channel urn:example:channel.pump\" -> \"channel urn:example:channel.actuator\" "
              "[label=\"base\"];\n"
              "  \"channel urn:example:channel.valve\" [label=\"urn:example:channel.valve\", "
              "shape=box];\n"
              "  \"channel urn:example:channel.valve\" -> \"channel urn:example:channel.actuator\" "
              "[label=\"base\"];\n"
              "  \"channel urn:example:channel.temperature\" "
              "[label=\"urn:example:channel.temperature\", shape=box];\n"
              "}\n");
}

// One run of `graph --types`. With `files` empty it runs on the examples; otherwise the files are
// written to a fresh directory first and `paths` is relative to that.
struct GraphCase {
    // Becomes the last part of the test's name, so it must be unique and hold no spaces or
    // punctuation.
    std::string name;
    std::string paths;                                       // below the examples, or of `files`
    std::vector<std::pair<std::string, std::string>> files;  // path below a fresh directory, text
    std::vector<std::string> lines;                          // lines the graph --types holds
};

// Must stay above kGraphCases, whose initializer concatenates it: within one source file such
// constants are initialized in the order they are defined.
const std::string kKeys =
    "<channelName>N</channelName><defaultReadIndex>0</defaultReadIndex>"
    "<defaultWriteIndex>0</defaultWriteIndex>";

// The JSON test below takes the second case by its index, so new cases belong at the end. In the
// expected lines, solid red is a definition that fails, and dashed red with the tooltip is a URN
// that is referenced but not defined. The kind in front of the URN keeps ids apart: `urn:gone` is
// missing both as a base and as a data point type, which gives the two nodes `channel urn:gone`
// and `datapoint urn:gone`.
const std::vector<GraphCase> kGraphCases = {
    // A failing channel, a type that is not defined, a cycle of bases, the empty URN.
    {"BrokenExamples",
     "broken",
     {},
     {"  \"channel urn:broken:channel.mixer\" [label=\"urn:broken:channel.mixer\", shape=box, "
      "color=red, fontcolor=red];",
      "  \"datapoint urn:broken:dpt.sped\" [label=\"urn:broken:dpt.sped\", shape=ellipse, "
      "style=dashed, color=red, fontcolor=red, tooltip=\"not found\"];",
      "  \"channel urn:broken:channel.mixer\" -> \"datapoint urn:broken:dpt.sped\" "
      "[style=dotted, arrowhead=open, label=\"speed\"];",
      "  \"channel urn:broken:channel.left\" -> \"channel urn:broken:channel.right\" "
      "[label=\"base\"];",
      "  \"channel urn:broken:channel.right\" -> \"channel urn:broken:channel.left\" "
      "[label=\"base\"];",
      "  \"channel \" [label=\"\", shape=box];"}},
    // One URN for a channel, its base that is missing, a data point type and a value type: a
    // node of each kind.
    {"OneUrnForEveryKind",
     "defs",
     {{"defs/a.xml",
       "<definitions><channels><channel><urn>urn:same</urn>" + kKeys +
           "<baseTypeUrn>urn:gone</baseTypeUrn><dataPoint><index>0</index>"
           "<dataPointTypeUrn>urn:same</dataPointTypeUrn><dataPointName>p</dataPointName>"
           "</dataPoint><dataPoint><index>1</index><dataPointTypeUrn>urn:gone</dataPointTypeUrn>"
           "</dataPoint></channel></channels><dataPoints><dataPoint><urn>urn:same</urn>"
           "<subtype>s</subtype><description>d</description><valueTypeUrn>urn:same"
           "</valueTypeUrn></dataPoint></dataPoints><values><value><urn>urn:same</urn>"
           "<description>v</description></value></values></definitions>\n"}},
     {"  \"channel urn:same\" [label=\"urn:same\", shape=box, color=red, fontcolor=red];",
      "  \"channel urn:gone\" [label=\"urn:gone\", shape=box, style=dashed, color=red, "
      "fontcolor=red, tooltip=\"not found\"];",
      "  \"datapoint urn:same\" [label=\"urn:same\", shape=ellipse];",
      "  \"value urn:same\" [label=\"urn:same\", shape=note];",
      "  \"datapoint urn:same\" -> \"value urn:same\" [style=dotted, arrowhead=open];",
      "  \"channel urn:same\" -> \"datapoint urn:same\" [style=dotted, arrowhead=open, "
      "label=\"p\"];",
      "  \"datapoint urn:gone\" [label=\"urn:gone\", shape=ellipse, style=dashed, color=red, "
      "fontcolor=red, tooltip=\"not found\"];"}},
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name; without it a
// failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const GraphCase& c) { return out << c.name; }

class GraphLines : public testing::TestWithParam<GraphCase> {};

TEST_P(GraphLines, DrawsEveryNodeAndEdge) {
    const GraphCase& c = GetParam();
    TempDir dir;
    for (const auto& [path, text] : c.files) dir.Write(path, text);
    // Failing and missing definitions are part of both cases, yet the exit code expected below is
    // 0.
    const ToolResult result =
        RunTool({"-p", c.paths, "graph", "--types"}, c.files.empty() ? kExamples : dir.Str());
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = result.OutLines();
    for (const std::string& line : c.lines) {
        // Exactly one whole line must match, attributes included. A node that is both defined and
        // referenced, as `datapoint urn:same` is, would count 2 if the reference drew it again.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, GraphLines, testing::ValuesIn(kGraphCases),
                         [](const testing::TestParamInfo<GraphCase>& info) {
                             // Gives names such as
                             // `Sets/GraphLines.DrawsEveryNodeAndEdge/BrokenExamples` in place of
                             // running numbers.
                             return info.param.name;
                         });

// The same graph as JSON: a node for each node of the DOT text, failing and missing ones marked,
// and each edge by the ids of its ends.
TEST(Graph, JsonHoldsTheNodesAndEdges) {
    // The case OneUrnForEveryKind, which has files of its own, so the run below is always in the
    // fresh directory.
    const GraphCase& c = kGraphCases[1];
    TempDir dir;
    for (const auto& [path, text] : c.files) dir.Write(path, text);
    const ToolResult result = RunTool({"-p", c.paths, "graph", "--types", "--json"}, dir.Str());
    EXPECT_EQ(result.exitCode, 0);
    // Arrays compare in order, so the order of nodes and edges is fixed, while the order of keys
    // in an object is not. A missing node has `found` false and `failing` false, although the DOT
    // text draws it red as well. The data point without a name keeps its `name` key with an empty
    // text, where base and value type edges have no such key.
    const Json expected = Json::parse(R"({
      "nodes": [
        {"id": "channel urn:same", "kind": "channel", "label": "urn:same", "failing": true,
         "found": true},
        {"id": "channel urn:gone", "kind": "channel", "label": "urn:gone", "failing": false,
         "found": false},
        {"id": "datapoint urn:same", "kind": "datapoint", "label": "urn:same", "failing": false,
         "found": true},
        {"id": "value urn:same", "kind": "value", "label": "urn:same", "failing": false,
         "found": true},
        {"id": "datapoint urn:gone", "kind": "datapoint", "label": "urn:gone", "failing": false,
         "found": false}],
      "edges": [
        {"from": "channel urn:same", "to": "channel urn:gone", "kind": "base"},
        {"from": "datapoint urn:same", "to": "value urn:same", "kind": "valueType"},
        {"from": "channel urn:same", "to": "datapoint urn:same", "kind": "dataPoint", "name": "p"},
        {"from": "channel urn:same", "to": "datapoint urn:gone", "kind": "dataPoint", "name": ""}]
    })");
    // Both sides are parsed, so the tool's spacing does not matter; output that is not JSON throws
    // and fails the test.
    EXPECT_EQ(Json::parse(result.out), expected) << result.out;
}

}  // namespace
}  // namespace channeldef::test
