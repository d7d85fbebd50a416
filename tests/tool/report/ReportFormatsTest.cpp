// check's report formats: the text form's excerpts and carets, the JSON form's end positions and
// related locations, the SARIF log, the code registry that explain and the SARIF rules read, and
// the lines and columns of the source text that excerpts and suppressions use.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "SourceText.h"
#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

const std::string kSourceDir = CHANNELDEF_SOURCE_DIR;
const std::string kExamples = CHANNELDEF_EXAMPLES;

// A value type file whose `inside` is an element that no lookup reads: one unread-element
// warning at the start of `inside`'s line text.
std::string ValueWith(const std::string& line) {
    return "<definitions>\n<values>\n<value><urn>urn:v</urn><description>d</description>\n" + line +
           "\n</value>\n</values>\n</definitions>\n";
}

struct ExcerptCase {
    std::string name;
    std::string line;                 // line 4 of the file, holding the unread element
    std::vector<std::string> output;  // what check prints but the summary
};

TEST(TextReport, ShowsTheLineWithACaretUnderTheColumn) {
    const std::string warning = "defs/a.xml:4:";
    const std::string message =
        ": warning: element <unit> in value type urn:v is not read "
        "[unread-element]";
    const std::string mixed =
        "defs/a.xml:4:1: error: <value> holds text and child elements, and this text follows "
        "one; the library keeps the element's own text without its children's, the pieces "
        "joined without space (<d>a <b>b</b> c</d> gives \"ac\"), so hosts get other text "
        "than the file shows [mixed-content]";
    const std::vector<ExcerptCase> cases = {
        {"plain",
         "  <unit>x</unit>",
         {warning + "3" + message, "   4 |   <unit>x</unit>", "     |   ^~~~~"}},
        // Tabs are expanded to the next multiple of 8 in both lines, so the caret stays under.
        {"tabs",
         "\t \t<unit>x</unit>",
         {warning + "4" + message, "   4 |                 <unit>x</unit>",
          "     |                 ^~~~~"}},
        // Invisible and control characters show by their code point, as messages show them,
        // the caret after them, and the underline of a range that holds one under all of it.
        {"zero-width space",
         "\u200b<unit>x</unit>",
         {mixed, "   4 | <U+200B><unit>x</unit>", "     | ^~~~~~~~", warning + "2" + message,
          "   4 | <U+200B><unit>x</unit>", "     |         ^~~~~"}},
        {"control character",
         "\x01<unit>x</unit>",
         {"defs/a.xml:4:1: error: 1 control character that XML does not allow, the first here "
          "(U+0001); the library passes them on to hosts, but editors and other XML tools "
          "reject the file [invalid-character]",
          "   4 | <U+0001><unit>x</unit>", "     | ^", mixed, "   4 | <U+0001><unit>x</unit>",
          "     | ^", warning + "2" + message, "   4 | <U+0001><unit>x</unit>",
          "     |         ^~~~~"}},
        // A control character of two bytes (U+009B, which some terminals take for the start of
        // an escape sequence) too.
        {"C1 control character",
         "\xc2\x9b<unit>x</unit>",
         {mixed, "   4 | <U+009B><unit>x</unit>", "     | ^~~~~~~~", warning + "2" + message,
          "   4 | <U+009B><unit>x</unit>", "     |         ^~~~~"}},
        // A visible character of two bytes is one cell.
        {"multi-byte visible character",
         "\xc3\xa9<unit>x</unit>",
         {mixed, "   4 | \xc3\xa9<unit>x</unit>", "     | ^", warning + "2" + message,
          "   4 | \xc3\xa9<unit>x</unit>", "     |  ^~~~~"}},
        {"invisible character after the caret",
         "\t<unit>\u200b</unit>",
         {warning + "2" + message, "   4 |         <unit><U+200B></unit>", "     |         ^~~~~"}},
        // A byte that is not UTF-8 has no code point: it shows as \xhh.
        {"byte not UTF-8",
         "\xff<unit>x</unit>",
         {"defs/a.xml:4:1: error: 1 byte not UTF-8, the first here; the library passes such bytes "
          "on as they are, but editors and other XML tools reject them, and channeldef's JSON "
          "output shows each as \\xHH [not-utf8]",
          "   4 | \\xff<unit>x</unit>", "     | ^~~~", mixed, "   4 | \\xff<unit>x</unit>",
          "     | ^~~~", warning + "2" + message, "   4 | \\xff<unit>x</unit>",
          "     |     ^~~~~"}},
        // A backslash shows as "\\", so that the text "\x01" never looks like the byte.
        {"backslash",
         "\\x01<unit>x</unit>",
         {mixed, "   4 | \\\\x01<unit>x</unit>", "     | ^", warning + "5" + message,
          "   4 | \\\\x01<unit>x</unit>", "     |      ^~~~~"}},
        // A long line is cut around the column, with "..." where it is cut.
        {"long line",
         std::string(100, ' ') + "<unit>x</unit>" + std::string(200, ' ') + "<!---->",
         {warning + "101" + message,
          "   4 | ..." + std::string(60, ' ') + "<unit>x</unit>" + std::string(86, ' ') + "...",
          "     | " + std::string(63, ' ') + "^~~~~"}},
        // A name of non-ASCII letters is marked by characters, not bytes.
        {"non-ASCII name",
         "<ünït>x</ünït>",
         {"defs/a.xml:4:1: warning: element <ünït> in value type urn:v is not read "
          "[unread-element]",
          "   4 | <ünït>x</ünït>", "     | ^~~~~"}},
    };
    for (const ExcerptCase& c : cases) {
        TempDir dir;
        dir.Write("defs/a.xml", ValueWith(c.line));
        std::vector<std::string> lines = RunTool({"-p", "defs", "check"}, dir.Str()).OutLines();
        ASSERT_FALSE(lines.empty()) << c.name;
        lines.pop_back();
        EXPECT_EQ(lines, c.output) << c.name;
    }
}

// No excerpt without a line, or when the file is gone by the time the report is written.
TEST(TextReport, NoExcerptWithoutALine) {
    TempDir dir;
    dir.Write("defs/a.xml", "");
    EXPECT_EQ(RunTool({"-p", "defs", "check"}, dir.Str()).OutLines(),
              (std::vector<std::string>{
                  "channeldef: error: the one definition file holds no definition; a host "
                  "finds no channel at all [empty-set]",
                  "defs/a.xml: warning: no element in the file; the library ignores it "
                  "[empty-file]",
                  "1 file, 0 channels: 1 error, 1 warning"}));
}

// The JSON form: the tool's version, the layout's version, end positions and related
// locations, on the broken examples.
TEST(JsonReport, HoldsVersionsEndsAndRelatedLocations) {
    const Json report = Json::parse(RunTool({"-p", "broken", "check", "--json"}, kExamples).out);
    EXPECT_EQ(report["version"], CHANNELDEF_PROJECT_VERSION);
    EXPECT_EQ(report["formatVersion"], 2);
    const auto find = [&report](const std::string& file, int line) {
        for (const Json& d : report["diagnostics"]) {
            if (d["file"] == file && d["line"] == line) return d;
        }
        return Json();
    };
    // "<dataPointTypeUrn" from column 9 of line 13: the end is the column after it.
    const Json reference = find("broken/channels.xml", 13);
    ASSERT_FALSE(reference.is_null());
    EXPECT_EQ(reference["endLine"], 13);
    EXPECT_EQ(reference["endColumn"], 9 + 17);
    EXPECT_EQ(reference["relatedLocations"], Json::array());
    // The type's error has two notes with a place: both are related locations.
    const Json withNotes = find("broken/data-point-types.xml", 11);
    ASSERT_FALSE(withNotes.is_null());
    ASSERT_EQ(withNotes["notes"].size(), 2u);
    EXPECT_EQ(withNotes["relatedLocations"], withNotes["notes"]);
    // Without a column the end is the start's line, its column unknown: the reader's error
    // names a line only.
    TempDir dir;
    dir.Write("defs/a.xml",
              "<definitions>\n<values>\n<value a=\"1\" b></value>\n</values></definitions>\n");
    const Json lineOnly =
        Json::parse(RunTool({"-p", "defs", "check", "--json"}, dir.Str()).out)["diagnostics"][0];
    EXPECT_EQ(lineOnly["code"], "not-well-formed");
    EXPECT_EQ(lineOnly["line"], 3);
    EXPECT_TRUE(lineOnly["column"].is_null());
    EXPECT_EQ(lineOnly["endLine"], 3);
    EXPECT_TRUE(lineOnly["endColumn"].is_null());
}

// The SARIF log's rules come from the code table, and each result names its rule by id and
// index, with the place as the text form shows it.
TEST(SarifReport, ResultsNameTheirRulesAndPlaces) {
    const ToolResult sarif = RunTool({"-p", "broken", "check", "--format=sarif"}, kExamples);
    const ToolResult json = RunTool({"-p", "broken", "check", "--json"}, kExamples);
    EXPECT_EQ(sarif.exitCode, json.exitCode);
    const Json log = Json::parse(sarif.out);
    EXPECT_EQ(log["version"], "2.1.0");
    ASSERT_EQ(log["runs"].size(), 1u);
    const Json& run = log["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "channeldef");
    EXPECT_EQ(run["tool"]["driver"]["version"], CHANNELDEF_PROJECT_VERSION);
    EXPECT_EQ(run["columnKind"], "unicodeCodePoints");
    const Json& rules = run["tool"]["driver"]["rules"];
    const Json report = Json::parse(json.out);
    const Json& diagnostics = report["diagnostics"];
    ASSERT_EQ(run["results"].size(), diagnostics.size());
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        const Json& result = run["results"][i];
        const Json& diagnostic = diagnostics[i];
        EXPECT_EQ(result["ruleId"], diagnostic["code"]);
        EXPECT_EQ(rules[result["ruleIndex"].get<std::size_t>()]["id"], diagnostic["code"]);
        EXPECT_EQ(result["level"], diagnostic["severity"]);
        const Json& location = result["locations"][0]["physicalLocation"];
        EXPECT_EQ(location["artifactLocation"]["uri"], diagnostic["file"]);
        EXPECT_EQ(location["artifactLocation"]["uriBaseId"], "SRCROOT");
        if (!diagnostic["line"].is_null()) {
            EXPECT_EQ(location["region"]["startLine"], diagnostic["line"]);
        }
        EXPECT_EQ(result.value("relatedLocations", Json::array()).size(),
                  diagnostic["relatedLocations"].size());
    }
}

// File names become URI references: percent-encoded, absolute paths as file URIs.
TEST(SarifReport, PercentEncodesFileNames) {
    TempDir dir;
    dir.Write("my defs/a#1 ü.xml", "");
    // The file's own result: an empty set's result names no file.
    const auto uri = [](const ToolResult& result) {
        const Json log = Json::parse(result.out);
        for (const Json& entry : log["runs"][0]["results"]) {
            if (entry["ruleId"] == "empty-file") {
                return entry["locations"][0]["physicalLocation"]["artifactLocation"];
            }
        }
        return Json();
    };
    const Json relative = uri(RunTool({"-p", "my defs", "check", "--format=sarif"}, dir.Str()));
    EXPECT_EQ(relative["uri"], "my%20defs/a%231%20%C3%BC.xml");
    EXPECT_EQ(relative["uriBaseId"], "SRCROOT");
    const Json absolute =
        uri(RunTool({"-p", dir.Str() + "/my defs", "check", "--format=sarif"}, dir.Str()));
    EXPECT_EQ(absolute["uri"].get<std::string>().rfind("file:///", 0), 0u) << absolute;
    EXPECT_FALSE(absolute.contains("uriBaseId"));
}

// The code table: sorted by code, every code that check reports on the fixtures is in it, explain
// shows each code's title and help, and the definition file format's table lists each.
TEST(DiagnosticCodes, EveryReportedCodeIsExplained) {
    const ToolResult list = RunTool({"explain", "--json"}, kSourceDir);
    ASSERT_EQ(list.exitCode, 0);
    std::vector<std::string> codes;
    const Json table = Json::parse(list.out);
    for (const Json& code : table["codes"]) {
        codes.push_back(code["code"]);
        const std::string title = code["title"];
        const std::string help = code["help"];
        EXPECT_FALSE(title.empty()) << code;
        EXPECT_FALSE(help.empty()) << code;
        // The help follows the title, in lines of at most 79 characters that hold its words in
        // their order.
        const ToolResult shown = RunTool({"explain", codes.back()}, kSourceDir);
        EXPECT_EQ(shown.exitCode, 0) << code;
        const std::string head =
            codes.back() + " (" + code["severity"].get<std::string>() + "): " + title + "\n\n";
        ASSERT_EQ(shown.out.rfind(head, 0), 0u) << shown.out;
        std::istringstream lines(shown.out.substr(head.size()));
        std::string words;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 79u) << codes.back() << ": " << line;
            words += (words.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(words, help) << codes.back();
    }
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    const std::set<std::string> known(codes.begin(), codes.end());

    std::set<std::string> reported;
    for (const char* set : {"broken", "definitions"}) {
        const Json report = Json::parse(RunTool({"-p", set, "check", "--json"}, kExamples).out);
        for (const Json& d : report["diagnostics"]) reported.insert(d["code"]);
    }
    for (const std::string& code : reported) EXPECT_EQ(known.count(code), 1u) << code;

    std::ifstream in(kSourceDir + "/docs/definition-files.md");
    std::stringstream document;
    document << in.rdbuf();
    for (const std::string& code : codes) {
        EXPECT_NE(document.str().find("\n| `" + code + "` |"), std::string::npos) << code;
    }
}

TEST(Explain, SaysWhatACodeMeansAndNamesTheNearestOfAnUnknownOne) {
    const ToolResult known = RunTool({"explain", "duplicate-urn"}, kSourceDir);
    EXPECT_EQ(known.exitCode, 0);
    EXPECT_EQ(known.out.rfind("duplicate-urn (warning): a later definition of a URN already "
                              "defined\n\n",
                              0),
              0u)
        << known.out;
    const Json json = Json::parse(RunTool({"explain", "duplicate-urn", "--json"}, kSourceDir).out);
    EXPECT_EQ(json["severity"], "warning");

    struct Unknown {
        std::string code;
        std::string err;
    };
    for (const Unknown& c : std::vector<Unknown>{
             {"duplicate-urm",
              "channeldef: unknown code 'duplicate-urm'; did you mean duplicate-urn? "
              "(channeldef explain lists the codes)\n"},
             {"frobnicate",
              "channeldef: unknown code 'frobnicate' (channeldef explain lists the codes)\n"}}) {
        const ToolResult result = RunTool({"explain", c.code}, kSourceDir);
        EXPECT_EQ(result.exitCode, 2) << c.code;
        EXPECT_EQ(result.err, c.err) << c.code;
    }
}

// The text behind excerpts and suppressions: lines ended by "\n", "\r\n" or a lone "\r",
// columns by characters, and text given from memory instead of the file.
TEST(SourceText, CountsLinesAndCharacters) {
    using tool::SourceText;
    SourceText source(std::map<std::string, std::string>{{"mem.xml", "a\r\nb\rcé<x\n\nlast"}});
    const std::vector<std::string> lines = {"a", "b", "cé<x", "", "last"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(source.Line("mem.xml", static_cast<int>(i + 1)), lines[i]) << i;
    }
    EXPECT_FALSE(source.Line("mem.xml", 6).has_value());
    EXPECT_FALSE(source.Line("mem.xml", 0).has_value());
    // "<" is the third character of line 3, at byte 8 of the text.
    EXPECT_EQ(source.PositionOf("mem.xml", 8), std::make_pair(3, 3));
    EXPECT_EQ(OffsetOfColumn("cé<x", 3), 3u);
    EXPECT_EQ(ColumnOf("cé<x", 3), 3);
    // A byte that is not UTF-8 counts as one character.
    EXPECT_EQ(OffsetOfColumn("\xff<", 2), 1u);
    EXPECT_EQ(source.Text("missing/file.xml"), nullptr);
    EXPECT_FALSE(source.Line("missing/file.xml", 1).has_value());
}

// The parts of lines that a report keeps instead of whole texts: found in one pass over the
// text whatever its line ends, by characters, overlapping spans joined, and the text read once.
TEST(SourceText, KeepsOnlyThePartsOfLinesAskedFor) {
    using tool::LineSpan;
    struct Query {
        int line, first, end;
        std::optional<std::tuple<std::string, int, bool>> part;  // text, first column, goes on
    };
    struct PartsCase {
        std::string name;
        std::string text;
        std::vector<LineSpan> spans;
        std::vector<std::pair<int, std::string>> visited;  // the whole lines, by number
        std::vector<Query> queries;
    };
    const std::vector<PartsCase> cases = {
        {"every kind of line end",
         "a\r\nb\rc\r\r\nd\n\ne",
         {{1, 1, 5}, {2, 1, 5}, {3, 1, 5}, {4, 1, 5}, {5, 1, 5}, {6, 1, 5}, {7, 1, 5}, {8, 1, 5}},
         {{1, "a"}, {2, "b"}, {3, "c"}, {4, ""}, {5, "d"}, {6, ""}, {7, "e"}},
         {{3, 1, 5, {{"c", 1, false}}}, {4, 1, 5, {{"", 1, false}}}, {8, 1, 5, std::nullopt}}},
        {"a text that ends in a line end has an empty last line",
         "x\n",
         {{2, 1, 3}, {3, 1, 3}},
         {{2, ""}},
         {{2, 1, 3, {{"", 1, false}}}}},
        {"columns count characters, not bytes",
         "\xc3\xa9t\xc3\xa9\xe2\x82\xacx\xffyz",
         {{1, 3, 6}},
         {{1, "\xc3\xa9t\xc3\xa9\xe2\x82\xacx\xffyz"}},
         {{1, 3, 6, {{"\xc3\xa9\xe2\x82\xacx", 3, true}}}}},
        {"overlapping spans make one part, distant ones two",
         "0123456789abcdefghij",
         {{1, 1, 4}, {1, 3, 6}, {1, 15, 30}},
         {{1, "0123456789abcdefghij"}},
         {{1, 1, 6, {{"01234", 1, true}}},
          {1, 2, 4, {{"01234", 1, true}}},
          {1, 15, 30, {{"efghij", 15, false}}},
          {1, 20, 25, {{"efghij", 15, false}}}}},
        {"a span past the line's end",
         "abc\n",
         {{1, 10, 20}},
         {{1, "abc"}},
         {{1, 10, 20, {{"", 4, false}}}}},
    };
    for (const PartsCase& c : cases) {
        int reads = 0;
        tool::SourceText source(
            [&reads, &c](const std::string&) {
                ++reads;
                return std::optional<std::string>(c.text);
            },
            tool::SourceText::Texts::kReleasedAfterParts);
        std::vector<std::pair<int, std::string>> visited;
        EXPECT_TRUE(source.KeepLineParts("a.xml", c.spans,
                                         [&visited](int line, std::string_view text) {
                                             visited.emplace_back(line, std::string(text));
                                         }))
            << c.name;
        EXPECT_EQ(visited, c.visited) << c.name;
        for (const Query& q : c.queries) {
            const std::optional<tool::LinePart> part =
                source.PartOf("a.xml", q.line, q.first, q.end);
            std::optional<std::tuple<std::string, int, bool>> found;
            if (part) found.emplace(std::string(part->text), part->firstColumn, part->goesOn);
            EXPECT_EQ(found, q.part) << c.name << ", line " << q.line << " from " << q.first;
        }
        // The parts answered all but the line that the text lacks, which needs the text again.
        const bool lacking =
            std::any_of(c.queries.begin(), c.queries.end(), [](const Query& q) { return !q.part; });
        EXPECT_EQ(reads, lacking ? 2 : 1) << c.name;
    }
}

// A report's excerpts from kept parts are those of the whole line: two places far apart on one
// long line, one near its start, with the ends of their words, and each file read once however
// many diagnostics it has.
TEST(TextReport, ExcerptsFromKeptPartsAreThoseOfTheWholeLine) {
    const std::string line = "<a>" + std::string(100000, 'x') + " urn:far " + std::string(300, 'y');
    const std::string text = "<definitions>\n" + line + "\n</definitions>\n";
    const auto report = [&text](tool::SourceText::Texts texts, int& reads) {
        tool::SourceText source(
            [&reads, &text](const std::string&) {
                ++reads;
                return std::optional<std::string>(text);
            },
            texts);
        tool::CheckReport checked;
        for (const int column : {100005, 1, 100004}) {
            tool::Diagnostic diagnostic{};
            diagnostic.where = {"a.xml", 2, column};
            diagnostic.severity = tool::Severity::Warning;
            diagnostic.code = "unread-element";
            diagnostic.message = "m";
            checked.diagnostics.push_back(std::move(diagnostic));
        }
        tool::CompleteEnds(checked, source);
        std::vector<std::string> shown;
        for (const tool::Diagnostic& d : checked.diagnostics) {
            shown.push_back(tool::FormatDiagnostic(d, false, source) + " end " +
                            std::to_string(d.end.column));
        }
        return shown;
    };
    int partReads = 0, wholeReads = 0;
    const std::vector<std::string> fromParts =
        report(tool::SourceText::Texts::kReleasedAfterParts, partReads);
    EXPECT_EQ(fromParts, report(tool::SourceText::Texts::kKept, wholeReads));
    EXPECT_EQ(partReads, 1);
    EXPECT_EQ(wholeReads, 1);
    const std::string far =
        "   2 | ..." + std::string(59, 'x') + " urn:far " + std::string(92, 'y') + "...";
    EXPECT_EQ(fromParts, (std::vector<std::string>{
                             "a.xml:2:100005: warning: m [unread-element]\n" + far + "\n     | " +
                                 std::string(63, ' ') + "^~~~~~~ end 100012",
                             "a.xml:2:1: warning: m [unread-element]\n   2 | <a>" +
                                 std::string(157, 'x') + "...\n     | ^~ end 3",
                             "a.xml:2:100004: warning: m [unread-element]\n   2 | ..." +
                                 std::string(60, 'x') + " urn:far " + std::string(91, 'y') +
                                 "...\n     | " + std::string(63, ' ') + "^ end 100004"}));
}

}  // namespace
}  // namespace channeldef::test
