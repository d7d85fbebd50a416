// channeldef's command line: which paths reach the library from -p and from the words after a
// command, help of a command, and the JSON form of schema.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Dispatch.h"
#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

const std::string kExamples = CHANNELDEF_EXAMPLES;

// The configuration parameter that the library got, as its progress log says.
std::string ParameterOf(const ToolResult& result) {
    const std::string mark = "[progress] Init: Enter. pszConfigurationParameter = ";
    const std::size_t at = result.err.find(mark);
    if (at == std::string::npos) return "(not loaded)";
    const std::size_t begin = at + mark.size();
    return result.err.substr(begin, result.err.find('\n', begin) - begin);
}

TEST(Paths, ReachTheLibraryJoinedAsAHostPassesThem) {
    TempDir dir;
    const std::string file =
        "<definitions><channels><channel><urn>urn:c</urn><channelName>C</channelName>"
        "<baseTypeUrn/><defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
        "</defaultWriteIndex></channel></channels></definitions>\n";
    dir.Write("a/x.xml", file);
    dir.Write("b/y.xml", file);
    dir.MakeDir("c");
    dir.MakeDir("values");
    dir.MakeDir("with space");
    struct PathCase {
        std::vector<std::string> arguments;
        std::string parameter;
    };
    const std::vector<PathCase> cases = {
        {{"list"}, "."},
        {{"-p", "a", "-p", "b", "list"}, "a;b"},
        {{"-p", "a;b", "-p", "c", "list"}, "a;b;c"},
        {{"list", "values"}, "."},  // a kind
        {{"list", "a", "b"}, "a;b"},
        {{"list", "channels", "a", "b"}, "a;b"},
        {{"-p", "a", "list", "./values", "b"}, "a;./values;b"},
        {{"check", "b", "-p", "a"}, "a;b"},  // after the -p paths wherever they stand
        {{"check", "a/x.xml", "with space"}, "a/x.xml;with space"},
        {{"-p", "c", "graph", "--types", "a", "b"}, "c;a;b"},
        {{"-p", "a", "-p", "b", "channel", "urn:c"}, "a;b"},  // the URN is no path
        {{"index", "urn:c", "a", "-p", "b"}, "b"},
    };
    for (const PathCase& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "-v");
        const ToolResult result = RunTool(arguments, dir.Str());
        EXPECT_EQ(ParameterOf(result), c.parameter) << shown << "\n" << result.err;
        EXPECT_NE(result.exitCode, 2) << shown << "\n" << result.err;
    }
    // Paths after the command are checked as the same paths in -p are.
    EXPECT_EQ(RunTool({"check", "a/x.xml", "b"}, dir.Str()).out,
              RunTool({"-p", "a/x.xml;b", "check"}, dir.Str()).out);
}

TEST(Paths, APathHoldingTheSeparatorIsRefused) {
    TempDir dir;
    dir.MakeDir("a;b");
    const ToolResult result = RunTool({"check", "a;b"}, dir.Str());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.rfind("channeldef: path 'a;b' cannot be passed: the library splits its "
                               "paths at ';'\n",
                               0),
              0u)
        << result.err;
    // In a -p list the same text is two paths, as a host would pass it.
    EXPECT_EQ(RunTool({"-p", "a;b", "check"}, dir.Str()).exitCode, 2);
    EXPECT_NE(RunTool({"-p", "a;b", "check"}, dir.Str()).out.find("\"a\""), std::string::npos);
}

TEST(Help, OfACommandIsItsOwnHelp) {
    for (const std::string& command : tool::ListedCommands()) {
        const ToolResult help = RunTool({"help", command}, kExamples);
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.err, "") << command;
        EXPECT_EQ(help.out, RunTool({command, "--help"}, kExamples).out) << command;
        EXPECT_NE(help.out.find("Usage: channeldef " + command), std::string::npos)
            << command << "\n"
            << help.out;
    }
}

// Options show as people write them, with what their values are: no marker of the parser's.
TEST(Help, NamesOptionsAsTheyAreWritten) {
    const std::string help = RunTool({"help", "check"}, kExamples).out;
    for (const char* shown : {"--werror [=CODE[,CODE]]", "--ignore CODE[,CODE]", "--baseline FILE",
                              "--write-baseline FILE", "--max-errors N", "(0: all)"}) {
        EXPECT_NE(help.find(shown), std::string::npos) << shown << "\n" << help;
    }
    EXPECT_EQ(help.find("{}"), std::string::npos) << help;
}

TEST(SchemaCommand, JsonHoldsTheSchemaText) {
    const ToolResult text = RunTool({"schema"}, kExamples);
    const ToolResult json = RunTool({"schema", "--json"}, kExamples);
    EXPECT_EQ(json.exitCode, 0);
    const Json document = Json::parse(json.out);
    EXPECT_EQ(document.size(), 1u);
    EXPECT_EQ(document["schema"], text.out);
    EXPECT_NE(text.out.find("<xs:schema"), std::string::npos);
}

}  // namespace
}  // namespace channeldef::test
