// channeldef diff: two releases of a small definition set, and what a host sees change.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LoadedLibrary.h"
#include "ToolRunner.h"
#include "support/TempDir.h"
#include "support/TreeAdapters.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

// Nothing is escaped, so arguments must already be valid XML text. What is passed as more lands
// inside the element, after the name, which is how a case adds a child such as <read> or <note>.
std::string Point(int index, const std::string& name, const std::string& type = "urn:t",
                  const std::string& more = "") {
    return "<dataPoint><index>" + std::to_string(index) + "</index><dataPointTypeUrn>" + type +
           "</dataPointTypeUrn><dataPointName>" + name + "</dataPointName>" + more + "</dataPoint>";
}

// The order of the elements matters to the cases: they search for runs such as
// <channel><urn>urn:pump or the URN followed by the channelName. The name is N for each channel,
// so a search has to include the URN or the base to hit just one of them. An empty base still
// writes its element.
std::string Channel(const std::string& urn, const std::string& points, const std::string& base = "",
                    int readIndex = 0) {
    return "<channel><urn>" + urn + "</urn><channelName>N</channelName><baseTypeUrn>" + base +
           "</baseTypeUrn><defaultReadIndex>" + std::to_string(readIndex) +
           "</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>" + points + "</channel>";
}

// The type urn:t refers to urn:v.uint16, so a change of that value type reaches the data points
// through urn:t. Nothing refers to urn:v.int32, so its changes have no "seen by" part. More values
// are added at the end of the section.
std::string Types(const std::string& moreValues = "") {
    return "<dataPoints><dataPoint><urn>urn:t</urn><subtype>s</subtype><description>d"
           "</description><valueTypeUrn>urn:v.uint16</valueTypeUrn></dataPoint></dataPoints>"
           "<values><value><urn>urn:v.uint16</urn><description>u16</description></value>"
           "<value><urn>urn:v.int32</urn><description>i32</description></value>" +
           moreValues + "</values>";
}

// The types stay the same unless a case passes its own, so two files that differ only in channels
// show changes of channels alone.
std::string File(const std::string& channels, const std::string& types = Types()) {
    return "<definitions><channels>" + channels + "</channels>" + types + "</definitions>\n";
}

// `text` with its one occurrence of `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A search that finds nothing would leave both releases equal, and one that fits twice might
    // change the wrong channel. Either would test something other than the row says, so both
    // throw. In the release, <channelName>N< alone occurs twice, once for each channel.
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
        throw std::invalid_argument("not exactly once in the fixture: " + from);
    }
    return text.replace(at, from.size(), to);
}

// One row: two releases, each the text of a single file, and what diff prints for them.
struct DiffCase {
    // Added to each failed expectation, to tell which row it belongs to.
    const char* name;
    std::string before;
    std::string after;
    // The exact lines in order. The list also decides the exit code: 0 when it is empty, else 1.
    // Tests that check something else leave it empty.
    std::vector<std::string> out;
};

// Its point has index 0 and that of the pump has index 1, so the pump inherits this one beside its
// own and does not replace it.
const std::string kBase = Channel("urn:base", Point(0, "state"));
const std::string kPump = Channel("urn:pump", Point(1, "speed"), "urn:base");
// These constants are initialized from top to bottom, so the two channels have to stand above the
// file that joins them.
const std::string kRelease = File(kBase + kPump);
// Both channels use urn:t: the base its own data point, the pump the inherited one and its own.
const std::string kSeenByAll =
    " (seen by channel urn:base data point 0 'state', channel urn:pump data point 0 'state', and "
    "1 more)";
// Types defines no urn:t.missing, so the pump cannot be extracted in this release, while the base
// still can.
const std::string kPumpFails =
    File(kBase + Channel("urn:pump", Point(1, "speed", "urn:t.missing"), "urn:base"));

// The table is built on the first call, when the constants above are ready, and then shared by the
// tests. If Replaced throws, the exception reaches the test that asked. For a row traced through:
// in "a data point placed again", the pump gains a point 0 equal to the one it inherits. Its
// record stays the same, so only the added XML element is listed, as #1 because it is the first of
// two.
const std::vector<DiffCase>& DiffCases() {
    static const std::vector<DiffCase> cases = {
        {"nothing", kRelease, kRelease, {}},
        {"definitions added and removed",
         kRelease,
         File(kBase + Channel("urn:fan", Point(0, "level")),
              Types("<value><urn>urn:v.extra</urn><description>e</description></value>")),
         {"channel urn:fan: added", "channel urn:pump: removed", "value urn:v.extra: added"}},

        // What reaches data points through a type is one line of the type, with old and new
        // value and the data points that see it, inherited ones included.
        {"a data point type's field",
         kRelease,
         Replaced(kRelease, "<valueTypeUrn>urn:v.uint16", "<valueTypeUrn>urn:v.int32"),
         {"datapoint urn:t: valueTypeUrn: \"urn:v.uint16\" -> \"urn:v.int32\"" + kSeenByAll}},
        {"a value type's field, seen through the data point type",
         kRelease,
         Replaced(kRelease, "<description>u16", "<description>16 bit"),
         {"value urn:v.uint16: description: \"u16\" -> \"16 bit\"" + kSeenByAll}},
        {"a type's element that no record reads",
         kRelease,
         Replaced(kRelease, "i32</description>", "i32</description><comment>c</comment>"),
         {"value urn:v.int32: element <comment> added: \"c\""}},
        {"an attribute of a data point type's element",
         kRelease,
         Replaced(kRelease, "<description>d<", "<description unit=\"rpm\">d<"),
         {"datapoint urn:t: attribute unit of <description> added: \"rpm\""}},

        // Data points are compared by index, whatever their names.
        {"data points moved and added; a default index",
         kRelease,
         File(kBase + Channel("urn:pump", Point(2, "speed") + Point(3, "boost"), "urn:base", 2)),
         {"channel urn:pump: changed", "  defaultReadIndex: 0 -> 2",
          "  data point 1 'speed' removed", "  data point 2 'speed' added",
          "  data point 3 'boost' added"}},
        {"an inherited data point gone with the base",
         kRelease,
         File(Channel("urn:base", "") + kPump),
         {"channel urn:base: changed", "  data point 0 'state' removed",
          "channel urn:pump: changed", "  data point 0 'state' removed"}},
        {"two data points of one name",
         File(Channel("urn:pump", Point(1, "speed") + Point(2, "speed"))),
         File(
             Channel("urn:pump", Point(1, "speed") + Point(2, "speed", "urn:t", "<read>r</read>"))),
         {"channel urn:pump: changed", "  data point 2 'speed' read: \"\" -> \"r\""}},
        {"a data point without name and type",
         File(Channel("urn:pump", Point(1, "speed") + "<dataPoint><index>2</index></dataPoint>")),
         File(Channel("urn:pump",
                      Point(1, "speed") + "<dataPoint><index>2</index><read>r</read></dataPoint>")),
         {"channel urn:pump: changed", "  data point 2 read: \"\" -> \"r\""}},

        // What the record reads is said once, as the record has it; what it does not read, or
        // reads the same, as the XML text has it.
        {"a channel's own field",
         kRelease,
         Replaced(kRelease, "<urn>urn:pump</urn><channelName>N<",
                  "<urn>urn:pump</urn><channelName>M<"),
         {"channel urn:pump: changed", "  channelName: \"N\" -> \"M\""}},
        {"a field's text that reads as the same number",
         kRelease,
         Replaced(kRelease, "urn:base</baseTypeUrn><defaultReadIndex>0<",
                  "urn:base</baseTypeUrn><defaultReadIndex>+0<"),
         {"channel urn:pump: changed", "  defaultReadIndex: \"0\" -> \"+0\""}},
        {"a data point placed again as the base places it",
         kRelease,
         File(kBase + Channel("urn:pump", Point(0, "state") + Point(1, "speed"), "urn:base")),
         {"channel urn:pump: changed", "  element <dataPoint> #1 added"}},
        {"a channel's attributes",
         Replaced(kRelease, "<channel><urn>urn:pump", "<channel vendor=\"a\"><urn>urn:pump"),
         Replaced(kRelease, "<channel><urn>urn:pump",
                  "<channel vendor=\"b\" model=\"m\"><urn>urn:pump"),
         {"channel urn:pump: changed", "  attribute vendor of <channel>: \"a\" -> \"b\"",
          "  attribute model of <channel> added: \"m\""}},
        {"a channel's attributes in another order",
         Replaced(kRelease, "<channel><urn>urn:pump", "<channel a=\"1\" b=\"2\"><urn>urn:pump"),
         Replaced(kRelease, "<channel><urn>urn:pump", "<channel b=\"2\" a=\"1\"><urn>urn:pump"),
         {"channel urn:pump: changed", "  attributes reordered in <channel>: b now before a"}},
        {"a channel's elements that the record does not read",
         File(
             Channel("urn:pump", Point(1, "speed", "urn:t", "<note>n</note>") + Point(2, "boost"))),
         File(Channel("urn:pump", Point(1, "speed") + Point(2, "boost") + "<comment>c</comment>")),
         {"channel urn:pump: changed", "  element <dataPoint> #1 <note> removed: \"n\"",
          "  element <comment> added: \"c\""}},
        // Names outside the schema have ids of their own in each release.
        {"an element renamed, its name the first new one of each release",
         File(Channel("urn:pump", Point(1, "speed") + "<comment>c</comment>")),
         File(Channel("urn:pump", Point(1, "speed") + "<note>c</note>")),
         {"channel urn:pump: changed", "  element <comment> removed: \"c\"",
          "  element <note> added: \"c\""}},
        {"a channel's elements in another order",
         kRelease,
         Replaced(kRelease, "<urn>urn:pump</urn><channelName>N</channelName>",
                  "<channelName>N</channelName><urn>urn:pump</urn>"),
         {"channel urn:pump: changed",
          "  elements reordered in <channel>: <channelName> now before <urn>"}},

        {"a channel that fails",
         kRelease,
         kPumpFails,
         {"channel urn:pump: the library can no longer extract it",
          "  element <dataPoint> <dataPointTypeUrn>: \"urn:t\" -> \"urn:t.missing\""}},
        {"a channel that extracts again",
         kPumpFails,
         kRelease,
         {"channel urn:pump: the library can extract it now",
          "  element <dataPoint> <dataPointTypeUrn>: \"urn:t.missing\" -> \"urn:t\""}},
    };
    return cases;
}

// Both releases use the same file name and differ only in directory. The directory belongs to the
// caller, who can run the tool again on the same files.
ToolResult RunDiff(const DiffCase& c, TempDir& dir, const std::vector<std::string>& options = {}) {
    dir.Write("old/a.xml", c.before);
    dir.Write("new/a.xml", c.after);
    std::vector<std::string> arguments{"diff", "old", "new"};
    // Options follow the two paths, as in: diff old new --json. An option that goes before the
    // command, such as -v, cannot be passed this way.
    arguments.insert(arguments.end(), options.begin(), options.end());
    // Running inside the directory lets the paths be given as old and new, so messages and JSON
    // hold those names and not the temporary directory's.
    return RunTool(arguments, dir.Str());
}

TEST(Diff, ShowsWhatAHostSeesChange) {
    for (const DiffCase& c : DiffCases()) {
        // A new directory for each row, so no file of an earlier row is read as part of a release.
        TempDir dir;
        const ToolResult result = RunDiff(c, dir);
        EXPECT_EQ(result.OutLines(), c.out) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        // As in the diff utility, 0 means no differences and 1 means some. The tests of unreadable
        // releases expect 2.
        EXPECT_EQ(result.exitCode, c.out.empty() ? 0 : 1) << c.name;
    }
}

// Every definition's XML text as the library answers it, by kind word and URN.
std::map<std::pair<std::string, std::string>, std::string> TextAnswers(const std::string& paths) {
    // The parser and the service below are references obtained from this object, so it has to stay
    // alive until the last query.
    LoadedLibrary library(paths);
    const ChannelDefinitionParser& parser = library.Object().Parser();
    IChannelDef& service = library.Service();
    using Query = void (IChannelDef::*)(const char*, std::string&);
    // The word is the one diff uses for the kind, so the keys of the result match those of its
    // JSON. Section and element are the XML names, which differ from it in case: datapoint against
    // dataPoint.
    const struct {
        const char* word;
        const char* section;
        const char* element;
        boost::property_tree::ptree holder;
        // A pointer to the getter of the kind, so that one loop can serve all three.
        Query query;
    } kinds[] = {
        {"channel", "channels", "channel", ChannelsHolder(parser), &IChannelDef::GetChannelDef},
        {"datapoint", "dataPoints", "dataPoint", DataPointTypesHolder(parser),
         &IChannelDef::GetDatapointDef},
        {"value", "values", "value", ValueTypesHolder(parser), &IChannelDef::GetValueTypeDef},
    };
    std::map<std::pair<std::string, std::string>, std::string> answers;
    for (const auto& kind : kinds) {
        // The holder is used only to learn which URNs exist; the text comes from the service.
        // get_child throws if the section is absent.
        for (const auto& [key, definition] : kind.holder.get_child(kind.section)) {
            const auto urn = definition.get_child_optional("urn");
            // A property tree also keeps attributes and comments as children under keys of their
            // own, which are passed over here. A definition without a URN cannot be asked for.
            if (key != kind.element || !urn) continue;
            // A new string for each query, so nothing of the previous answer can be left in it.
            std::string text;
            (service.*kind.query)(urn->data().c_str(), text);
            answers[{kind.word, urn->data()}] = text;
        }
    }
    return answers;
}

// The table's rows show nothing of the library's log, failing channels included; -v shows it
// for both releases, loaded side by side.
TEST(Diff, VerboseShowsTheLogOfBothReleases) {
    TempDir dir;
    // This run also writes the files that the verbose run reads, so it has to come first.
    const ToolResult result = RunDiff({"a channel that fails", kRelease, kPumpFails, {}}, dir);
    // Called directly, since -v stands before the command and RunDiff adds options only at the
    // end.
    const ToolResult verbose = RunTool({"-v", "diff", "old", "new"}, dir.Str());
    // The log goes to standard error alone, so the report is the same with and without it.
    EXPECT_EQ(verbose.out, result.out);
    EXPECT_EQ(verbose.exitCode, 1);
    for (const char* release : {"old", "new"}) {
        // The line feed after the name makes the path match to its end. Finding one such line for
        // each release shows that both were initialized, each with its own path.
        EXPECT_NE(verbose.err.find("[progress] Init: Enter. pszConfigurationParameter = " +
                                   std::string(release) + "\n"),
                  std::string::npos)
            << verbose.err;
    }
    // The pump's missing type in the new release causes this one.
    EXPECT_NE(verbose.err.find("[error] ExtractChannel: "), std::string::npos) << verbose.err;
}

// Whenever the library's XML text for a URN differs, diff lists the URN; what it says of the XML
// is said only when the text differs. A type is listed for nothing else; a channel also for its
// record, which base channels change too.
void ExpectDiffAgreesWithTextAnswers(const std::string& name, const std::string& directory,
                                     const std::string& oldPaths, const std::string& newPaths) {
    const ToolResult result = RunTool({"diff", oldPaths, newPaths, "--json"}, directory);
    // With exit code 2 there is no list of changes to compare. The assertion leaves only this
    // function, so the caller goes on with its next row.
    ASSERT_NE(result.exitCode, 2) << name << ": " << result.err;
    const Json document = Json::parse(result.out);
    std::map<std::pair<std::string, std::string>, Json> listed;
    // Keyed by kind word and URN, just like the answers of TextAnswers, so that the two can be
    // matched.
    for (const Json& change : document["changes"]) listed[{change["kind"], change["urn"]}] = change;
    // The directory is put in front of the whole argument, so it has to be a single path: in a
    // list such as old;gone the second path would not get it.
    auto before = TextAnswers(directory + "/" + oldPaths);
    auto after = TextAnswers(directory + "/" + newPaths);
    // emplace keeps an entry that exists, so this adds only the definitions that are new, with an
    // empty old text. The loop below then visits those of both releases.
    for (const auto& [definition, text] : after) before.emplace(definition, "");
    for (const auto& [definition, text] : before) {
        // For a definition that was removed, the index operator supplies an empty new text. So
        // urn:fan, added, and urn:pump, removed, both count as different as long as the library
        // answers with some text for them.
        const bool differs = after[definition] != text;
        const auto found = listed.find(definition);
        const bool isListed = found != listed.end();
        const std::string what = name + ": " + definition.first + " " + definition.second;
        // For types the match is exact in both directions: listed if the text differs, and not
        // listed if it is equal.
        if (definition.first != "channel") {
            EXPECT_EQ(isListed, differs) << what;
        } else if (!isListed) {
            EXPECT_FALSE(differs) << what << " is not listed";
        } else if (found->second.contains("definition") && !found->second["definition"].empty()) {
            EXPECT_TRUE(differs) << what;
        }
    }
}

TEST(Diff, ListsEveryDefinitionWhoseTextChanges) {
    // The same rows as above, but checked against the library's answers and not against expected
    // lines, so a new row is covered by both tests.
    for (const DiffCase& c : DiffCases()) {
        TempDir dir;
        dir.Write("old/a.xml", c.before);
        dir.Write("new/a.xml", c.after);
        ExpectDiffAgreesWithTextAnswers(c.name, dir.Str(), "old", "new");
    }
    // Besides the small fixtures, a pair of releases from the source tree. Both paths are relative
    // to its root.
    ExpectDiffAgreesWithTextAnswers("the example's next release", CHANNELDEF_SOURCE_DIR,
                                    "examples/definitions", "docs/next-release");
}

// A release that is read only in part would show what was not read as removed.
TEST(Diff, FailsWhenAReleaseCannotBeRead) {
    // In these rows nwe and gone are names that the loop never creates, while old, new and broken
    // exist each time.
    const struct {
        const char* name;
        std::string oldPaths;
        std::string newPaths;
        std::vector<std::string> err;
    } cases[] = {
        {"NEW does not exist",
         "old",
         "nwe",
         {"channeldef: cannot read NEW: path \"nwe\": no such file or directory"}},
        {"a path of OLD's list does not exist",
         "old;gone",
         "new",
         {"channeldef: cannot read OLD: path \"gone\": no such file or directory"}},
        {"a file that is not well-formed",
         "old",
         "broken",
         {"channeldef: cannot read NEW: file \"broken/b.xml\": line 1: unexpected end of data"}},
        {"both",
         "gone",
         "nwe",
         {"channeldef: cannot read OLD: path \"gone\": no such file or directory",
          "channeldef: cannot read NEW: path \"nwe\": no such file or directory"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("old/a.xml", kRelease);
        dir.Write("new/a.xml", kRelease);
        // The directory also holds a good file, so the row shows that one bad file is enough to
        // make the whole release unreadable.
        dir.Write("broken/a.xml", kRelease);
        dir.Write("broken/b.xml", "<definitions><channels>");
        const ToolResult result = RunTool({"diff", c.oldPaths, c.newPaths}, dir.Str());
        std::string err;
        // The messages are joined and compared as a whole, so an extra one would fail as well. The
        // row "both" also needs NEW to be tried after OLD has failed, with OLD reported first.
        for (const std::string& line : c.err) err += line + "\n";
        EXPECT_EQ(result.err, err) << c.name;
        // Nothing is printed for the release that could be read, so a script cannot take part of a
        // report for a full one.
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.exitCode, 2) << c.name;
    }
}

TEST(Diff, FailsWhenTheStatusOfAFileCannotBeRead) {
    TempDir dir;
    dir.Write("old/a.xml", kRelease);
    dir.Write("new/a.xml", kRelease);
    // The target of a relative link is looked up from the link's own directory, so this link
    // points to itself. Following it never reaches a file and fails with ELOOP.
    dir.Symlink("loop.xml", "new/loop.xml");
    const ToolResult result = RunTool({"diff", "old", "new"}, dir.Str());
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the
    // message begins with this text.
    EXPECT_EQ(result.err.rfind("channeldef: cannot read NEW: file \"new/loop.xml\": ", 0), 0u)
        << result.err;
    // The wording for the error differs between platforms, so it is taken from the system and not
    // written out here.
    EXPECT_NE(result.err.find(std::strerror(ELOOP)), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 2);
}

// With --json the failure is reported twice: as the usual message on standard error and as a
// document on standard output. That document has an error and a list of unreadable paths in place
// of the changes.
TEST(Diff, JsonSaysWhichReleaseCannotBeRead) {
    TempDir dir;
    dir.Write("old/a.xml", kRelease);
    const ToolResult result = RunTool({"diff", "old", "nwe", "--json"}, dir.Str());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "channeldef: cannot read NEW: path \"nwe\": no such file or directory\n");
    EXPECT_EQ(Json::parse(result.out), Json::parse(R"({"old": "old", "new": "nwe",
                  "error": "cannot read NEW", "unreadable": [
                      {"release": "new", "path": "nwe", "reason": "no such file or directory"}]})"));
}

TEST(Diff, JsonNamesEachChangeWithOldAndNewValue) {
    // Three changes at once: the pump's point moves from index 1 to 2, its element gains an
    // attribute, and the description of urn:t changes.
    const DiffCase c{
        "record, XML text and a type seen by data points",
        kRelease,
        Replaced(Replaced(File(kBase + Channel("urn:pump", Point(2, "speed"), "urn:base")),
                          "<channel><urn>urn:pump", "<channel vendor=\"v\"><urn>urn:pump"),
                 "<description>d<", "<description>e<"),
        {}};
    TempDir dir;
    const ToolResult result = RunDiff(c, dir, {"--json"});
    EXPECT_EQ(result.exitCode, 1);
    // The moved point is told under record only, not again under definition. The count is 2 and
    // not 3 as in the text rows: point 0 is in both releases, for the base and, inherited, for the
    // pump, but the pump's own point has no index common to both.
    EXPECT_EQ(Json::parse(result.out), Json::parse(R"({"old": "old", "new": "new", "changes": [
        {"kind": "channel", "urn": "urn:pump", "change": "changed",
         "record": [
             {"dataPoint": {"index": 1, "name": "speed"}, "change": "removed"},
             {"dataPoint": {"index": 2, "name": "speed"}, "change": "added"}],
         "definition": [
             {"path": "channel", "attribute": "vendor", "change": "added", "new": "v"}]},
        {"kind": "datapoint", "urn": "urn:t", "change": "changed",
         "definition": [
             {"path": "dataPoint/description", "change": "changed", "old": "d", "new": "e",
              "seenBy": {"count": 2, "channels": [{"urn": "urn:base", "indices": [0]},
                                                  {"urn": "urn:pump", "indices": [0]}]}}]}]})"));
}

// Definition files may hold any bytes, Latin-1 ones among them; the document stays UTF-8 and
// the lines of text stay lines.
TEST(Diff, WritesTextsOfAnyBytesAsValidUtf8) {
    // The searches include the base's URN because both channels are named N and only the pump has
    // that base. The hex escapes end before the l, which is no hex digit, and &#10; is a line feed
    // to the XML parser.
    const DiffCase c{
        "Latin-1 and a line feed",
        Replaced(kRelease, "<channelName>N</channelName><baseTypeUrn>urn:base",
                 "<channelName>M\xfcller</channelName><baseTypeUrn>urn:base"),
        Replaced(kRelease, "<channelName>N</channelName><baseTypeUrn>urn:base",
                 "<channelName>\"M\xe4ller\"&#10;B</channelName><baseTypeUrn>urn:base"),
        {}};
    TempDir text;
    // In the raw string \xfc stands for four characters, a backslash, x, f and c, which the tool
    // prints for the single byte. The quotes and the line feed inside the value are escaped too,
    // so the value stays on one line.
    EXPECT_EQ(RunDiff(c, text).OutLines(),
              (std::vector<std::string>{"channel urn:pump: changed",
                                        R"(  channelName: "M\xfcller" -> "\"M\xe4ller\"\nB")"}));
    TempDir json;
    const ToolResult result = RunDiff(c, json, {"--json"});
    EXPECT_EQ(result.exitCode, 1);
    const Json record = Json::parse(result.out)["changes"][0]["record"][0];
    // A lone Latin-1 byte is not valid UTF-8, so the document spells it as the same four
    // characters, and they remain after parsing.
    EXPECT_EQ(record["old"], "M\\xfcller");
    // The quotes and the line feed come back as themselves, because parsing undoes JSON's own
    // escapes; only the byte keeps its spelled form.
    EXPECT_EQ(record["new"], "\"M\\xe4ller\"\nB");
}

}  // namespace
}  // namespace channeldef::test
