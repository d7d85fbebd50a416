// channeldef graph: Graphviz accepts what it prints, and the edges are the base channels and
// type uses of the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

// Runs the graph command on the example sets in two ways: Graphviz itself judges whether the
// output is valid, and text comparisons check which nodes and edges it holds. The intact set is
// compared as a whole, the broken one by selected lines.
const std::string kExamples = CHANNELDEF_EXAMPLES;

TEST(Graph, DotAcceptsTheGraphOfEveryExampleSet) {
    // The shell's lookup gives a nonzero status when dot is not on the path; the test is then
    // skipped, not failed.
    if (std::system("command -v dot >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "dot (graphviz) is not installed";
    }
    TempDir dir;
    for (const char* set : {"definitions", "broken"}) {
        // Each set is drawn without and with its types, which makes four graphs.
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--types"}}) {
            std::vector<std::string> arguments = {"-p", set, "graph"};
            arguments.insert(arguments.end(), options.begin(), options.end());
            const ToolResult result = RunTool(arguments, kExamples);
            // The broken set must exit with 0 too: faults in the definitions are drawn, not
            // treated as a failure of the command.
            ASSERT_EQ(result.exitCode, 0) << set;
            const std::string graph = dir.Write("graph.dot", result.out);
            // The picture is thrown away, since only dot's exit status matters. The quotes keep a
            // path with spaces in one piece.
            const std::string command = "dot -Tsvg '" + graph + "' -o /dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << set << "\n" << result.out;
        }
    }
}

// An edge runs from a channel to its base, and rankdir=BT places the base above. The temperature
// channel has no base, so it stands as a node without edges. Comparing the whole text also fixes
// the order of the lines.
TEST(Graph, DrawsBaseChannelsTypesAndWhatIsMissing) {
    const ToolResult plain = RunTool({"-p", "definitions", "graph"}, kExamples);
    EXPECT_EQ(plain.out,
              "digraph definitions {\n"
              "  rankdir=BT;\n"
              "  node [fontname=\"Helvetica\", fontsize=10];\n"
              "  edge [fontname=\"Helvetica\", fontsize=9];\n"
              "  \"urn:example:channel.actuator\" [shape=box];\n"
              "  \"urn:example:channel.pump\" [shape=box];\n"
              "  \"urn:example:channel.pump\" -> \"urn:example:channel.actuator\" "
              "[label=\"base\"];\n"
              "  \"urn:example:channel.valve\" [shape=box];\n"
              "  \"urn:example:channel.valve\" -> \"urn:example:channel.actuator\" "
              "[label=\"base\"];\n"
              "  \"urn:example:channel.temperature\" [shape=box];\n"
              "}\n");

    const std::string broken = RunTool({"-p", "broken", "graph", "--types"}, kExamples).out;
    // Each entry ends in its line feed, so a line with further attributes does not match. Other
    // lines and their order are left open.
    for (const char* line : {
             // A failing channel, a type that is not defined, a cycle of bases.
             "  \"urn:broken:channel.mixer\" [shape=box, color=red, fontcolor=red];\n",
             "  \"urn:broken:dpt.sped\" [shape=ellipse, style=dashed, color=red, "
             "fontcolor=red, tooltip=\"not found\"];\n",
             "  \"urn:broken:channel.mixer\" -> \"urn:broken:dpt.sped\" [style=dotted, "
             "arrowhead=open, label=\"speed\"];\n",
             "  \"urn:broken:channel.left\" -> \"urn:broken:channel.right\" [label=\"base\"];\n",
             "  \"urn:broken:channel.right\" -> \"urn:broken:channel.left\" [label=\"base\"];\n",
         }) {
        EXPECT_NE(broken.find(line), std::string::npos) << line;
    }
    // The empty URN is a node like any other, quoted.
    EXPECT_NE(broken.find("  \"\" [shape=box];\n"), std::string::npos);
}

}  // namespace
}  // namespace channeldef::test
