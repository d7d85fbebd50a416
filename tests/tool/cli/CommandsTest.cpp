// The query commands of channeldef against the library's own answers, listing, log routing and
// usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "LoadedLibrary.h"
#include "ToolRunner.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

// kExamples is the directory that the tool is run in, while kDefinitions is the full path for the
// library loaded in this process. Their order matters: namespace-scope strings of one file are
// built from top to bottom, and kDefinitions reads kExamples.
const std::string kExamples = CHANNELDEF_EXAMPLES;
const std::string kDefinitions = kExamples + "/definitions";

// Puts the path option before the caller's words, so {"channel", urn} runs as -p definitions
// channel urn. The path is relative to kExamples, which is why the log expected further down names
// it as plain "definitions". The vector is taken by value, so the caller's own list stays
// unchanged for a second run.
ToolResult RunOnExamples(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-p", "definitions"});
    return RunTool(arguments, kExamples);
}

// Holds the library loaded on the same definitions that RunOnExamples gives to the tool, so that a
// test can take its expected values from the library. GoogleTest builds a new fixture for each
// test, so each loads the definitions anew.
class ExampleChannels : public testing::Test {
protected:
    LoadedLibrary m_library{kDefinitions};
};

TEST_F(ExampleChannels, ChannelPrintsTheLibrarysPrintout) {
    const std::vector<std::string> urns = m_library.ChannelUrns();
    // Stops the test if the list is not the expected four: with an empty list the loop below would
    // check nothing and still pass.
    ASSERT_EQ(urns.size(), 4u);
    for (const std::string& urn : urns) {
        // A new capture for each URN, so that the expected text is one channel's printout and not
        // also those printed before it. The text is taken before the tool runs.
        StdoutCapture capture;
        m_library.Object().PrintChannel(m_library.Service().GetChannelDefStructure(urn.c_str()));
        const std::string expected = capture.Text();

        const ToolResult result = RunOnExamples({"channel", urn});
        EXPECT_EQ(result.out, expected) << urn;
        EXPECT_EQ(result.err, "") << urn;
        EXPECT_EQ(result.exitCode, 0) << urn;
    }
}

TEST_F(ExampleChannels, ChannelShowsInheritedDataPoints) {
    const std::vector<std::string> lines =
        RunOnExamples({"channel", "urn:example:channel.valve"}).OutLines();
    // The printout is 6 lines of channel head and then 13 lines for each of three data points, 45
    // in all. The name is the third line of its block, so the second data point's is at 6 + 13 + 2
    // = 21 and the third's at 6 + 26 + 2 = 34. The assertion ends the test before a shorter
    // printout could be indexed past its end.
    ASSERT_EQ(lines.size(), 6u + 3 * 13);
    EXPECT_EQ(lines[0], "Content of the copy of read channel:");
    EXPECT_EQ(lines[3], "         BaseTypeURN:       urn:example:channel.actuator");
    EXPECT_EQ(lines[6 + 13 * 1 + 2], "             DataPointName:    fault");
    EXPECT_EQ(lines[6 + 13 * 2 + 2], "             DataPointName:    position");
}

TEST_F(ExampleChannels, ChannelJsonHoldsEveryField) {
    for (const std::string& urn : m_library.ChannelUrns()) {
        const ToolResult result = RunOnExamples({"channel", "--json", urn});
        ASSERT_EQ(result.exitCode, 0) << urn;
        const Json json = Json::parse(result.out);
        const Channel& channel = *m_library.Service().GetChannelDefStructure(urn.c_str());

        // Five plain fields and the dataPoints array. Counting the keys makes a field that is
        // added to the document fail here until it is compared below as well.
        EXPECT_EQ(json.size(), 6u);
        EXPECT_EQ(json["urn"], channel.urn);
        EXPECT_EQ(json["channelName"], channel.channelName);
        EXPECT_EQ(json["baseTypeUrn"], channel.baseTypeUrn);
        EXPECT_EQ(json["defaultReadIndex"], channel.defaultReadIndex);
        EXPECT_EQ(json["defaultWriteIndex"], channel.defaultWriteIndex);
        // An assertion rather than an expectation, because the loop indexes the JSON array by the
        // library's count, and the const operator[] of nlohmann::json does not check its range.
        ASSERT_EQ(json["dataPoints"].size(), channel.dataPoints.size());
        for (std::size_t i = 0; i < channel.dataPoints.size(); ++i) {
            const Json& p = json["dataPoints"][i];
            const DataPoint& d = channel.dataPoints[i];
            // The index and the 19 texts listed below. A key added to the document has to be added
            // to that list and to this count together.
            EXPECT_EQ(p.size(), 20u);
            EXPECT_EQ(p["index"], d.index);
            const std::vector<std::pair<const char*, const std::string*>> texts = {
                {"dataPointTypeUrn", &d.dataPointTypeUrn},
                {"dataPointName", &d.dataPointName},
                {"read", &d.read},
                {"write", &d.write},
                {"event", &d.event},
                {"eventAlways", &d.eventAlways},
                {"typeUrn", &d.typeUrn},
                {"subtype", &d.subtype},
                {"typeDescription", &d.typeDescription},
                {"valueTypeUrn", &d.valueTypeUrn},
                {"typeReserved1", &d.typeReserved1},
                {"typeReserved2", &d.typeReserved2},
                {"typeReserved3", &d.typeReserved3},
                {"valueUrn", &d.valueUrn},
                {"valueType", &d.valueType},
                {"valueDescription", &d.valueDescription},
                {"valueReserved1", &d.valueReserved1},
                {"valueReserved2", &d.valueReserved2},
                {"valueReserved3", &d.valueReserved3}};
            for (const auto& [key, text] : texts) EXPECT_EQ(p[key], *text) << urn << " " << key;
        }
    }
}

TEST(Channel, UnknownChannelIsNotDefined) {
    const std::string libraryError =
        "[error] ReadChannel: ExtractChannel with channel definition URN "
        "(urn:example:channel.pmup) "
        "failed with error = -105\n";
    const ToolResult result = RunOnExamples({"channel", "urn:example:channel.pmup"});
    EXPECT_EQ(result.out, "");
    // Compared whole, so the order counts as well: the library's own error line comes first and
    // the tool's message after it. The transposed letters of pmup are near enough to pump for a
    // suggestion.
    EXPECT_EQ(result.err,
              libraryError +
                  "channeldef: channel urn:example:channel.pmup is not defined; did you "
                  "mean urn:example:channel.pump?\n");
    EXPECT_EQ(result.exitCode, 1);

    // An empty URN is shown as a pair of quotes, since otherwise the message would have a gap
    // where the name belongs. The line break in the searched text right after "defined" shows that
    // no suggestion follows.
    const ToolResult empty = RunOnExamples({"channel", ""});
    EXPECT_NE(empty.err.find("channeldef: channel \"\" is not defined\n"), std::string::npos)
        << empty.err;

    // A URN of another kind is named as what it is.
    const ToolResult otherKind = RunOnExamples({"channel", "urn:example:dpt.speed", "--json"});
    EXPECT_EQ(Json::parse(otherKind.out)["error"],
              "channel urn:example:dpt.speed is not defined; urn:example:dpt.speed is defined as "
              "data point type, not as channel");

    // --json: the library's log stays off standard error, and the error is in the document.
    const ToolResult json = RunOnExamples({"channel", "urn:example:channel.pmup", "--json"});
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(Json::parse(json.out)["error"],
              "channel urn:example:channel.pmup is not defined; did you mean "
              "urn:example:channel.pump?");
    EXPECT_EQ(json.exitCode, 1);
}

// The channel has a URN but none of its other elements, so it is defined and yet cannot be
// extracted. The answer must therefore differ from "is not defined" and send the user to check,
// although the exit status is 1 in both cases.
TEST(Channel, FailingChannelPointsToCheck) {
    TempDir dir;
    dir.Write("defs/a.xml",
              "<definitions><channels><channel><urn>urn:c</urn></channel>"
              "</channels></definitions>\n");
    const ToolResult result = RunTool({"-p", "defs", "channel", "urn:c", "--json"}, dir.Str());
    EXPECT_EQ(Json::parse(result.out)["error"],
              "the library cannot extract channel urn:c; channeldef check says why");
    EXPECT_EQ(result.exitCode, 1);
}

struct IndexCase {
    std::string channel;
    std::string name;
    std::string out;
    // The whole of standard error, compared exactly, so a case for an unknown channel must also
    // list the line that the library logs before the tool's own.
    std::string err;
    int exitCode;
};

// Names match by case, so "Speed" finds nothing, though it is near enough for "speed" to be
// suggested, while "nope" is near to none and gets no suggestion. Each case runs twice: as text,
// against the table, and with --json, against the library in this process.
TEST_F(ExampleChannels, IndexAnswersAsTheLibrary) {
    const std::vector<IndexCase> cases = {
        {"urn:example:channel.pump", "speed", "2\n", "", 0},
        {"urn:example:channel.pump", "fault", "1\n", "", 0},  // inherited
        {"urn:example:channel.pump", "Speed", "",
         "channeldef: channel urn:example:channel.pump has no data point named 'Speed'; did you "
         "mean 'speed'?\n",
         1},
        {"urn:example:channel.pump", "sped", "",
         "channeldef: channel urn:example:channel.pump has no data point named 'sped'; did you "
         "mean 'speed'?\n",
         1},
        {"urn:example:channel.pump", "nope", "",
         "channeldef: channel urn:example:channel.pump has no data point named 'nope'\n", 1},
        {"urn:example:channel.none", "speed", "",
         "[error] ReadChannel: ExtractChannel with channel definition URN "
         "(urn:example:channel.none) failed with error = -105\n"
         "channeldef: channel urn:example:channel.none is not defined\n",
         1},
    };
    for (const IndexCase& c : cases) {
        const ToolResult result = RunOnExamples({"index", c.channel, c.name});
        EXPECT_EQ(result.out, c.out) << c.channel << " " << c.name;
        EXPECT_EQ(result.err, c.err) << c.channel << " " << c.name;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.channel << " " << c.name;
        const Json json = Json::parse(RunOnExamples({"index", c.channel, c.name, "--json"}).out);
        // Compared for the failing cases too: the document carries whatever index the library
        // returns for an unknown name or channel, next to the error text that the following line
        // looks for.
        EXPECT_EQ(json["index"],
                  m_library.Service().GetDataPointIndex(c.channel.c_str(), c.name.c_str()));
        EXPECT_EQ(json.contains("error"), c.exitCode != 0) << c.channel << " " << c.name;
    }
}

TEST_F(ExampleChannels, XmlPrintsTheLibrarysText) {
    struct Query {
        std::vector<std::string> arguments;
        // A pointer to the library call that must yield the same text as the tool's words, so that
        // one loop covers the three kinds. A null urn asks for all definitions of the kind, which
        // the tool does when no URN follows the kind.
        void (IChannelDef::*operation)(const char*, std::string&);
        const char* urn;
    };
    const std::vector<Query> queries = {
        {{"channel", "urn:example:channel.pump"},
         &IChannelDef::GetChannelDef,
         "urn:example:channel.pump"},
        {{"datapoint", "urn:example:dpt.speed"},
         &IChannelDef::GetDatapointDef,
         "urn:example:dpt.speed"},
        {{"value", "urn:example:valuetype.bool"},
         &IChannelDef::GetValueTypeDef,
         "urn:example:valuetype.bool"},
        {{"channel"}, &IChannelDef::GetChannelDef, nullptr},
        {{"datapoint"}, &IChannelDef::GetDatapointDef, nullptr},
        {{"value"}, &IChannelDef::GetValueTypeDef, nullptr},
    };
    for (const Query& query : queries) {
        std::string expected;
        (m_library.Service().*query.operation)(query.urn, expected);
        std::vector<std::string> arguments = {"xml"};
        arguments.insert(arguments.end(), query.arguments.begin(), query.arguments.end());
        const ToolResult result = RunOnExamples(arguments);
        EXPECT_EQ(result.out, expected) << query.arguments[0];
        EXPECT_EQ(result.exitCode, 0) << query.arguments[0];
        // The plural names the same kind, and --json carries the same text.
        arguments[1] += "s";
        // arguments[0] is "xml" and arguments[1] the kind, so the changed word turns "channel"
        // into "channels" and "value" into "values". The list is changed in place, so the --json
        // run after this one uses the plural as well.
        EXPECT_EQ(RunOnExamples(arguments).out, expected) << arguments[1];
        arguments.push_back("--json");
        EXPECT_EQ(Json::parse(RunOnExamples(arguments).out)["xml"], expected) << arguments[1];
    }
}

// Standard output still gets a well-formed document with an empty root element, so a reader that
// parses it does not break. That nothing was found shows in the exit status and on standard error.
TEST(Xml, MissingDefinitionPrintsTheEmptyAnswerAndFails) {
    const ToolResult result = RunOnExamples({"xml", "datapoint", "urn:example:dpt.sped"});
    EXPECT_EQ(result.out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n");
    EXPECT_EQ(result.err,
              "channeldef: data point type urn:example:dpt.sped is not defined; did you mean "
              "urn:example:dpt.speed?\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(List, ShowsMergeOrderFilesAndShadowedDefinitions) {
    TempDir dir;
    const std::string keys =
        "<channelName>N</channelName><baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
        "<defaultWriteIndex>0</defaultWriteIndex>";
    // The first of two paths. Its urn:c.b comes before the one in second/b.xml in the merged
    // order, so it is the one that a search finds.
    dir.Write("first/a.xml", "<definitions>\n<channels>\n<channel><urn>urn:c.b</urn>" + keys +
                                 "</channel>\n</channels>\n<values>\n<value><urn>urn:v</urn>"
                                 "</value>\n</values>\n</definitions>\n");
    dir.Write("second/b.xml", "<definitions>\n<channels>\n<channel><urn>urn:c.a</urn>" + keys +
                                  "</channel>\n<channel>" + keys +
                                  "</channel>\n<channel><urn>urn:c.long.name</urn>" + keys +
                                  "</channel>\n<channel><urn>urn:c.b</urn>" + keys +
                                  "</channel>\n</channels>\n</definitions>\n");
    const ToolResult all = RunTool({"-p", "first;second", "list"}, dir.Str());
    // Entries are grouped by kind, so the value of the first file comes after the channels of the
    // second. Columns are as wide as their longest entry plus two spaces: urn:c.long.name has 15
    // characters, so the places start 17 after the start of the URNs.
    EXPECT_EQ(all.out,
              "channel  urn:c.b          first/a.xml:3:1\n"
              "channel  urn:c.a          second/b.xml:3:1\n"
              "channel  (no urn)         second/b.xml:4:1  ends every search that reaches it\n"
              "channel  urn:c.long.name  second/b.xml:5:1  unreachable: channel without <urn> at "
              "second/b.xml:4:1\n"
              "channel  urn:c.b          second/b.xml:6:1  shadowed by first/a.xml:3:1\n"
              "value    urn:v            first/a.xml:6:1\n");
    EXPECT_EQ(all.exitCode, 0);

    for (const char* kind : {"values", "value"}) {
        const ToolResult values = RunTool({"-p", "first;second", "list", kind}, dir.Str());
        // The widths come from the listed lines alone: without any channel in the output, "value"
        // is followed by two spaces here and by four in the full list.
        EXPECT_EQ(values.out, "value  urn:v  first/a.xml:6:1\n");
    }
    EXPECT_EQ(RunTool({"-p", "first;second", "list", "datapoints"}, dir.Str()).out, "");

    const Json json = Json::parse(RunTool({"-p", "first;second", "list", "--json"}, dir.Str()).out);
    ASSERT_EQ(json["definitions"].size(), 6u);
    // The third entry is the channel without a URN. In JSON its urn is null and not the text "(no
    // urn)", so that a program cannot take the placeholder for a URN.
    EXPECT_EQ(json["definitions"][2], Json({{"kind", "channel"},
                                            {"urn", nullptr},
                                            {"file", "second/b.xml"},
                                            {"line", 4},
                                            {"column", 1},
                                            {"note", "ends every search that reaches it"}}));
}

// Definition files may hold bytes that are not UTF-8, which the library passes on as they are;
// every --json document is still one valid UTF-8 document, with such a byte written as \xHH.
TEST(Json, EveryDocumentIsValidUtf8WhateverBytesTheFilesHold) {
    TempDir dir;
    // The literal is split between \xe9 and "bit" because a hex escape in C++ takes as many hex
    // digits as follow it: in one piece, the b would become part of the escape. The bytes before <
    // and / need no split, as neither character is a hex digit.
    dir.Write("defs/a.xml",
              "<definitions><channels><channel><urn>urn:caf\xe9</urn><channelName>D\xe9"
              "bit</channelName><baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
              "<defaultWriteIndex>0</defaultWriteIndex><dataPoint><index>0</index>"
              "<dataPointName>d\xe9</dataPointName></dataPoint><note\xe9/></channel>"
              "</channels></definitions>\n");
    struct JsonCase {
        std::vector<std::string> arguments;
        // Matched against the raw output, not the parsed text. Four backslashes in the source are
        // two in the output, which is how JSON writes one, so a parser reads the name as
        // urn:caf\xe9 with a real backslash.
        std::string escaped;  // a text of the document with the byte escaped
    };
    const std::vector<JsonCase> cases = {
        {{"check"}, "element <note\\\\xe9> in channel urn:caf\\\\xe9 is not read"},
        {{"list"}, "\"urn\": \"urn:caf\\\\xe9\""},
        {{"channel", "urn:caf\xe9"}, "\"channelName\": \"D\\\\xe9bit\""},
        {{"xml", "channel", "urn:caf\xe9"}, "<dataPointName>d\\\\xe9</dataPointName>"},
        {{"index", "urn:caf\xe9", "d\xe9"}, "\"name\": \"d\\\\xe9\""},
    };
    for (const JsonCase& c : cases) {
        std::vector<std::string> arguments = {"-p", "defs"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("--json");
        const ToolResult result = RunTool(arguments, dir.Str());
        // Bytes that are not UTF-8 are an error of check's.
        EXPECT_EQ(result.exitCode, c.arguments[0] == "check" ? 1 : 0) << c.arguments[0] << "\n"
                                                                      << result.err;
        // Json::accept reports failure without throwing, and it refuses strings that are not
        // well-formed UTF-8, so a raw 0xe9 byte left in the output fails here.
        EXPECT_TRUE(Json::accept(result.out)) << c.arguments[0] << "\n" << result.out;
        EXPECT_NE(result.out.find(c.escaped), std::string::npos) << c.arguments[0] << "\n"
                                                                 << result.out;
    }
}

TEST(Log, ErrorsOnlyUnlessVerbose) {
    const ToolResult quiet = RunOnExamples({"index", "urn:example:channel.pump", "speed"});
    EXPECT_EQ(quiet.err, "");
    const ToolResult verbose = RunOnExamples({"-v", "index", "urn:example:channel.pump", "speed"});
    EXPECT_EQ(verbose.out, "2\n");
    // A position of 0 means that the log starts with these lines, so nothing may be written to
    // standard error before them. The path appears exactly as it was given to -p.
    EXPECT_EQ(verbose.err.find("[progress] Init: Enter. pszConfigurationParameter = definitions\n"
                               "[progress] DetermineConfigFiles: Will read channel configurations "
                               "from path \"definitions\"\n"),
              0u)
        << verbose.err;
    EXPECT_NE(verbose.err.find("[progress] GetChannelDefStructure: Enter. pszURN = "
                               "urn:example:channel.pump\n"),
              std::string::npos);
    // Options of the tool may follow the command as well.
    EXPECT_EQ(RunTool({"index", "urn:example:channel.pump", "speed", "-p", "definitions", "-v"},
                      kExamples)
                  .err,
              verbose.err);
}

// Every line of a usage error is the tool's own, CLI11's texts included, and ends with where
// help is; with --json the error is one document on standard output instead.
TEST(Usage, WrongCommandLinesExitWithTwo) {
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string help;  // the command whose help the last line names; empty: the tool's
    };
    // RunOnExamples puts -p definitions before each of these, so the empty case is a command line
    // with a path but no command. A wrong word after a known command leads to that command's help,
    // while an unknown command leads to the tool's own.
    const std::vector<UsageCase> cases = {
        {{}, ""},
        {{"channel"}, "channel"},
        {{"index", "urn:example:channel.pump"}, "index"},
        {{"xml", "chanels"}, "xml"},
        {{"list", "bogus"}, "list"},
        {{"check", "--strict"}, "check"},
        {{"--werror", "check"}, "check"},  // an option of a command before the command
        {{"frobnicate"}, ""},
        {{"help", "nosuch"}, ""},
        {{"check", "a;b"}, "check"},
        {{"xml", "channel", "urn:c", "more"}, "xml"},
    };
    for (const UsageCase& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        const ToolResult result = RunOnExamples(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << shown;
        std::vector<std::string> lines;
        std::istringstream err(result.err);
        for (std::string line; std::getline(err, line);) lines.push_back(line);
        // At least a message and the line that says where help is. The assertion also guards
        // lines.back() and lines.front() below, which must not be called on an empty vector.
        ASSERT_GE(lines.size(), 2u) << shown << "\n" << result.err;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("channeldef: ", 0), 0u) << shown << "\n" << result.err;
        }
        // For {"check", "--strict"} the last line must name 'channeldef check --help', and for
        // {"frobnicate"} it must name 'channeldef --help'.
        const std::string help = c.help.empty() ? "channeldef" : "channeldef " + c.help;
        EXPECT_EQ(lines.back(), "channeldef: run '" + help + " --help' for more information")
            << shown;
        EXPECT_EQ(result.out, "") << shown;

        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--json");
        const ToolResult json = RunOnExamples(arguments);
        EXPECT_EQ(json.exitCode, 2) << shown;
        EXPECT_EQ(json.err, "") << shown;
        // Asserted before parsing, since Json::parse throws on malformed text and the failure
        // would then lose the case's name.
        ASSERT_TRUE(Json::accept(json.out)) << shown << "\n" << json.out;
        const Json document = Json::parse(json.out);
        EXPECT_EQ(document["usage"], true) << shown;
        // The document holds the message without the "channeldef: " prefix, so the prefix is put
        // back before comparing it with the first line of the text run. Both forms must therefore
        // word the error alike.
        EXPECT_EQ("channeldef: " + document["error"].get<std::string>(), lines.front()) << shown;
    }
}

// A sanitizer reserves more address space than any limit. GCC says so with macros, Clang with
// __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHANNELDEF_TOOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The __has_feature test has an #if of its own inside the #elif: a preprocessor without that macro
// cannot parse the call, even behind a defined() that is false, but it skips the whole inner
// group.
#define CHANNELDEF_TOOL_SANITIZED 1
#endif
#endif
#ifdef CHANNELDEF_TOOL_SANITIZED
// A constant rather than an #ifdef within the test, so that the case with the memory limit is
// compiled in every build and skipped at run time.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Each exit status as the manual page's EXIT STATUS section describes it, the tool run by the
// shell so that a case can set a memory limit or send the output to a full disk.
TEST(ExitStatus, EachAsTheManualPageSays) {
    // The shell command below starts the tool's binary directly, which does not work where an
    // emulator has to run it.
    if (!std::string(CHANNELDEF_TOOL_EMULATOR).empty()) GTEST_SKIP() << "runs the tool itself";
    TempDir dir;
    dir.Write("good/a.xml",
              "<definitions><channels><channel><urn>urn:c</urn><channelName>C</channelName>"
              "<baseTypeUrn/><defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
              "</defaultWriteIndex><dataPoint><index>0</index></dataPoint></channel></channels>"
              "</definitions>\n");
    dir.Write("failing/a.xml",
              "<definitions><channels><channel><urn>urn:c</urn></channel></channels>"
              "</definitions>\n");
    // A file of the kernel's: regular, of size 0, and yet it yields bytes. Root reads it too.
    dir.MakeDir("unreadable");
    dir.Symlink("/proc/self/stat", "unreadable/a.xml");
    // Sparse: read whole, it takes more memory than the limit of its case allows.
    dir.MakeDir("huge");
    // Write creates the file empty and returns its path, and resize_file then extends it to 1 GiB
    // without writing data. The case's limit, ulimit -v 262144, counts in KiB and so allows 256
    // MiB, a quarter of the file.
    boost::filesystem::resize_file(dir.Write("huge/a.xml", ""), 1u << 30);

    struct StatusCase {
        std::string name;
        // Quoting matters here: '' passes an empty data point name, which matches the nameless
        // data point of good/a.xml, and the quotes in 'nowhere;good' keep the shell from ending
        // the command at the semicolon.
        std::string command;  // arguments of the tool, as the shell reads them
        int status;
        // An empty text demands that standard error be empty, also for cases that exit with 1 or
        // 2.
        std::string error;               // a part of standard error; empty: none at all
        std::string before = "";         // shell commands before the tool, such as a limit
        std::string output = "out.txt";  // where standard output goes
    };
    const std::vector<StatusCase> cases = {
        {"clean check", "-p good check", 0, ""},
        {"an answer", "-p good index urn:c ''", 0, ""},
        {"check finds errors", "-p failing check", 1, ""},
        {"no answer", "-p good channel urn:none", 1, "channel urn:none is not defined"},
        {"a wrong command line", "-p good check --strict", 2,
         "channeldef: run 'channeldef check --help' for more information\n"},
        {"a path that check cannot use", "-p 'nowhere;good' check", 2, ""},
        {"a file that check cannot read", "-p unreadable check", 2, ""},
        {"output that cannot be written", "-p good list", 2,
         "channeldef: cannot write the output: ", "", "/dev/full"},
        {"memory runs out", "-p huge check", 3, "channeldef: out of memory\n",
         "ulimit -v 262144 &&"},
    };
    for (const StatusCase& c : cases) {
        // The case with a shell prefix sets a memory limit, under which a sanitized tool could not
        // even start.
        if (!c.before.empty() && kSanitized) continue;
        // For the memory case this gives: cd 'DIR' && ulimit -v 262144 && 'TOOL' -p huge check
        // >out.txt 2>err.txt. The prefix brings its own &&, so an empty one leaves the command
        // valid. The limit holds for this shell and what it starts, not for the test process, and
        // after the cd both output files land in the temporary directory.
        const std::string command = "cd '" + dir.Str() + "' && " + c.before + " '" +
                                    CHANNELDEF_TOOL + "' " + c.command + " >" + c.output +
                                    " 2>err.txt";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code, and WEXITSTATUS has a meaning only
        // when the shell exited normally, so this has to be asserted first.
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        std::ifstream in(dir / "err.txt");
        const std::string err{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (c.error.empty()) {
            EXPECT_EQ(err, "") << c.name;
        } else {
            EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
        }
    }
}

TEST(Usage, UnknownCommandIsNamed) {
    // The first element spells out its type because the loop deduces the element type of the list
    // from it; the bare braces after it give nothing to deduce from. In each of the three the
    // unknown word comes last, also after help, so arguments.back() is the name that the message
    // must show.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"frobnicate"}, {"lsit"}, {"help", "lsit"}}) {
        const ToolResult result = RunOnExamples(arguments);
        EXPECT_EQ(result.err, "channeldef: unknown command '" + arguments.back() +
                                  "'; the commands are channel, index, xml, list, check, explain, "
                                  "diff, graph, schema, lsp and help\n"
                                  "channeldef: run 'channeldef --help' for more information\n");
        EXPECT_EQ(result.exitCode, 2);
    }
    const ToolResult help = RunOnExamples({"help"});
    EXPECT_EQ(help.out, RunOnExamples({"--help"}).out);
    EXPECT_EQ(help.exitCode, 0);
}

TEST(Usage, HelpAndVersion) {
    const ToolResult help = RunTool({"--help"}, kExamples);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: channeldef [OPTIONS] SUBCOMMAND"), std::string::npos);
    for (const char* command : {"channel", "index", "xml", "list", "check"}) {
        const ToolResult commandHelp = RunTool({command, "--help"}, kExamples);
        EXPECT_EQ(commandHelp.exitCode, 0) << command;
        EXPECT_NE(commandHelp.out.find(std::string("Usage: channeldef ") + command),
                  std::string::npos)
            << command;
    }
    const ToolResult version = RunTool({"--version"}, kExamples);
    // The version macro has to be a string literal, since it is joined to its neighbours by
    // adjacency. The whole output is compared, so nothing but the name, the version and a line
    // break may be printed.
    EXPECT_EQ(version.out, "channeldef " CHANNELDEF_PROJECT_VERSION "\n");
    EXPECT_EQ(version.exitCode, 0);
}

}  // namespace
}  // namespace channeldef::test
