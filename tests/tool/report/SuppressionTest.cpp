// What check reports of its findings: suppression comments, --ignore, --werror=CODE, baselines
// and --max-errors, and that the summary and the exit status count only what is reported; and
// in the process, the suppression comments found in a text and what each takes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Suppressions.h"
#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

// A value type with an unread element <unit> on line 5 and, on line 7, one with <note>.
std::string Values(const std::string& beforeFirst, const std::string& beforeSecond = "") {
    return "<definitions>\n"
           "  <values>\n" +
           beforeFirst +
           "    <value><urn>urn:a</urn><description>d</description>\n"
           "      <unit>x</unit></value>\n" +
           beforeSecond +
           "    <value><urn>urn:b</urn><description>d</description><note/></value>\n"
           "  </values>\n"
           "</definitions>\n";
}

// The codes and lines of the diagnostics of `arguments` on `text`, and the exit status.
struct Reported {
    std::vector<std::pair<std::string, int>> diagnostics;
    int exitCode;
};

Reported Check(const std::string& text, std::vector<std::string> arguments = {}) {
    TempDir dir;
    dir.Write("defs/a.xml", text);
    arguments.insert(arguments.begin(), {"-p", "defs", "check", "--json"});
    const ToolResult result = RunTool(arguments, dir.Str());
    Reported reported{{}, result.exitCode};
    const Json report = Json::parse(result.out);
    for (const Json& d : report["diagnostics"]) {
        reported.diagnostics.emplace_back(d["code"],
                                          d["line"].is_null() ? 0 : d["line"].get<int>());
    }
    return reported;
}

using Found = std::vector<std::pair<std::string, int>>;

TEST(Suppression, SilencesItsCodesWithinTheNextElementOnly) {
    const std::string ignore = "    <!-- channeldef-ignore: unread-element -->\n";
    struct Case {
        std::string name;
        std::string text;
        Found found;
    };
    const std::vector<Case> cases = {
        {"nothing suppressed", Values(""), {{"unread-element", 4}, {"unread-element", 5}}},
        // The comment is on line 3; the element after it spans lines 4 and 5.
        {"the next element", Values(ignore), {{"unread-element", 6}}},
        {"the second element", Values("", ignore), {{"unread-element", 4}}},
        // A comment, a processing instruction and '>' in an attribute value between the
        // comment and the element, and inside it, change nothing.
        {"markup in between",
         Values("    <!--channeldef-ignore:unread-element-->\n"
                "    <!-- other --><?pi x?>\n"),
         {{"unread-element", 7}}},
        // Another code silences nothing and is reported, as the element holds none of it.
        {"another code",
         Values("    <!-- channeldef-ignore: attribute -->\n"),
         {{"unused-suppression", 3}, {"unread-element", 5}, {"unread-element", 6}}},
        {"an unknown code",
         Values("    <!-- channeldef-ignore: unread-elemnt -->\n"),
         {{"unused-suppression", 3}, {"unread-element", 5}, {"unread-element", 6}}},
        // A code named twice silences once; the second is unused.
        {"a code twice",
         Values("    <!-- channeldef-ignore: unread-element, unread-element -->\n"),
         {{"unused-suppression", 3}, {"unread-element", 6}}},
        // No element follows the comment within its parent.
        {"no next element",
         "<definitions>\n  <values>\n"
         "    <value><urn>urn:a</urn><description>d</description><unit/></value>\n"
         "    <!-- channeldef-ignore: unread-element -->\n  </values>\n</definitions>\n",
         {{"unused-suppression", 4}, {"unread-element", 3}}},
        // Not a suppression: another word, or no colon.
        {"other comments",
         Values("    <!-- channeldef-ignored: unread-element --><!-- channeldef-ignore -->\n"),
         {{"unread-element", 5}, {"unread-element", 6}}},
    };
    for (const Case& c : cases) {
        const Reported reported = Check(c.text);
        EXPECT_EQ(reported.diagnostics, c.found) << c.name;
        EXPECT_EQ(reported.exitCode, 0) << c.name;
    }
}

// The element's extent counts nesting: a suppression before <values> covers both value types,
// and a self-closing element ends at once.
TEST(Suppression, TheElementEndsWhereItsNestingCloses) {
    const std::string text =
        "<definitions>\n"
        "  <!-- channeldef-ignore: unread-element -->\n"
        "  <values>\n"
        "    <value><urn>urn:a</urn><description>d</description><unit/></value>\n"
        "    <value><urn>urn:b</urn><description>d</description><note/></value>\n"
        "  </values>\n"
        "  <!-- channeldef-ignore: no-data-points --><x/>\n"
        "  <channels><channel><urn>urn:c</urn><channelName>c</channelName><baseTypeUrn/>"
        "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>"
        "</channel></channels>\n"
        "</definitions>\n";
    const Reported reported = Check(text);
    EXPECT_EQ(reported.diagnostics,
              (Found{{"unused-suppression", 7}, {"unread-element", 7}, {"no-data-points", 8}}));
}

TEST(ReportControl, IgnoreAndWerrorByCode) {
    const std::string text = Values("");
    struct Case {
        std::vector<std::string> arguments;
        std::size_t diagnostics;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{}, 2, 0},
        {{"--werror"}, 2, 1},
        {{"--werror", "."}, 2, 1},  // a path after a plain --werror stays a path
        {{"--ignore=unread-element"}, 0, 0},
        {{"--ignore", "attribute,unread-element", "--werror"}, 0, 0},
        {{"--werror=unread-element"}, 2, 1},
        {{"--werror=attribute"}, 2, 0},
        {{"--werror=attribute", "--werror"}, 2, 1},
        {{"--ignore=unread-elemnt"}, 0, 2},
        {{"--werror=bogus"}, 0, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("defs/a.xml", text);
        std::vector<std::string> arguments = {"-p", "defs", "check"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolResult result = RunTool(arguments, dir.Str());
        const std::string name = testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << name;
        if (c.exitCode == 2) {
            EXPECT_NE(result.err.find("unknown code"), std::string::npos) << name;
            continue;
        }
        const std::vector<std::string> lines = result.OutLinesWithoutExcerpts();
        ASSERT_EQ(lines.size(), c.diagnostics + 1) << name;
        const std::string severity =
            c.arguments == std::vector<std::string>{"--werror=unread-element"} ? "error"
                                                                               : "warning";
        for (std::size_t i = 0; i < c.diagnostics; ++i) {
            EXPECT_NE(lines[i].find(": " + severity + ": "), std::string::npos) << name;
        }
        // The summary counts what is reported.
        EXPECT_EQ(lines.back().find("1 file, 0 channels: "), 0u) << name;
        EXPECT_NE(lines.back().find(std::to_string(c.diagnostics)), std::string::npos) << name;
    }
}

// --ignore takes one value each time, as --werror= does: the paths after it stay paths, the
// order in which a CI script writes them.
TEST(ReportControl, IgnoreTakesOneValueAndLeavesThePathsAfterIt) {
    const std::vector<std::vector<std::string>> cases = {
        {"check", "--ignore=unread-element", "defs"},
        {"check", "--ignore", "unread-element", "defs"},
        {"check", "--ignore=attribute", "--ignore=unread-element", "defs"},
        {"check", "--ignore=attribute,unread-element", "defs", "--werror"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        TempDir dir;
        dir.Write("defs/a.xml", Values(""));
        const ToolResult result = RunTool(arguments, dir.Str());
        const std::string name = testing::PrintToString(arguments);
        EXPECT_EQ(result.exitCode, 0) << name << result.err;
        const std::vector<std::string> lines = result.OutLinesWithoutExcerpts();
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines.back().find("1 file, 0 channels: 0 errors, 0 warnings"), 0u) << name;
    }
}

TEST(ReportControl, MaxErrorsCutsTheReportNotTheExitStatus) {
    TempDir dir;
    // Three value types without <description>, each an error, and an unread element.
    std::string text = "<definitions><values>\n";
    for (const char* urn : {"urn:a", "urn:b", "urn:c"}) {
        text += std::string("<value><urn>") + urn + "</urn></value>\n";
    }
    text +=
        "<value><urn>urn:d</urn><description>d</description><unit/></value>\n"
        "</values></definitions>\n";
    dir.Write("defs/a.xml", text);
    const ToolResult all = RunTool({"-p", "defs", "check"}, dir.Str());
    const ToolResult cut = RunTool({"-p", "defs", "check", "--max-errors", "2"}, dir.Str());
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_EQ(cut.exitCode, 1);
    const std::vector<std::string> lines = cut.OutLinesWithoutExcerpts();
    ASSERT_EQ(lines.size(), 3u) << cut.out;
    EXPECT_EQ(lines.back(),
              "1 file, 0 channels: 3 errors, 1 warning (2 more not shown: "
              "--max-errors)");
    const Json json =
        Json::parse(RunTool({"-p", "defs", "check", "--json", "--max-errors=2"}, dir.Str()).out);
    EXPECT_EQ(json["diagnostics"].size(), 2u);
    EXPECT_EQ(json["notShown"], 2);
    EXPECT_EQ(json["errors"], 3);
    // 0, as its help says, shows them all.
    EXPECT_EQ(RunTool({"-p", "defs", "check", "--max-errors=0"}, dir.Str()).out, all.out);
}

// An unread-element warning of `file` at the start of `line`.
tool::Diagnostic UnreadAt(const std::string& file, int line) {
    tool::Diagnostic diagnostic{};
    diagnostic.where = {file, line, 1};
    diagnostic.severity = tool::Severity::Warning;
    diagnostic.code = "unread-element";
    return diagnostic;
}

// Many suppressions, side by side or each inside the element of the one before: finding them
// reads each markup of the text once, and applying them takes each diagnostic once, so the work
// grows with the text and the diagnostics, not with their product.
TEST(Suppression, EachMarkupAndDiagnosticIsWorkedOnOnce) {
    constexpr int kCount = 20000;
    const std::string comment = "<!-- channeldef-ignore: unread-element -->\n";
    struct Case {
        std::string name;
        std::string text;            // line 1 "<definitions>", then two lines per element
        std::size_t markup;          // of the text: tags and comments
        std::size_t unusedExpected;  // suppressions left without a diagnostic
    };
    std::string siblings = "<definitions>\n", nested = "<definitions>\n";
    for (int i = 0; i < kCount; ++i) {
        siblings += comment + "<e><x/></e>\n";
        nested += comment + "<e>\n";
    }
    for (int i = 0; i < kCount; ++i) nested += "</e>";
    siblings += "</definitions>\n";
    nested += "</definitions>\n";
    // Each sibling silences its own; the outermost of the nested ones silences all.
    const std::vector<Case> cases = {
        {"siblings", siblings, 4 * kCount + 2, 0},
        {"nested", nested, 3 * kCount + 2, kCount - 1},
    };
    for (const Case& c : cases) {
        tool::SourceText source({{"a.xml", c.text}});
        tool::DiagnosticList diagnostics;
        for (int i = 0; i < kCount; ++i) diagnostics.push_back(UnreadAt("a.xml", 3 + 2 * i));
        diagnostics.push_back(UnreadAt("b.xml", 3));  // another file's: not silenced
        const tool::SuppressionWork work = tool::ApplySuppressions(diagnostics, {"a.xml"}, source);
        EXPECT_EQ(work.markupRead, c.markup) << c.name;
        EXPECT_EQ(work.diagnosticsVisited, static_cast<std::size_t>(kCount)) << c.name;
        ASSERT_EQ(diagnostics.size(), 1 + c.unusedExpected) << c.name;
        EXPECT_EQ(diagnostics[0].where.file, "b.xml") << c.name;
        for (std::size_t i = 1; i < diagnostics.size(); ++i) {
            EXPECT_EQ(diagnostics[i].code, "unused-suppression") << c.name;
        }
        if (c.unusedExpected != 0) {  // the second comment, inside the first element
            EXPECT_EQ(diagnostics[1].where.line, 4) << c.name;
            EXPECT_EQ(diagnostics.back().where.line, 2 * kCount) << c.name;
        }
    }
}

// "2:1 [a, b] 3:1-3:9": where a comment is, the codes it names, and the element after it from
// its '<' to the column after its end; "none" for the element when no element follows.
std::string SuppressionText(const tool::Suppression& suppression) {
    const auto place = [](const tool::Location& at) {
        return std::to_string(at.line) + ":" + std::to_string(at.column);
    };
    std::string codes;
    for (const std::string& code : suppression.codes) codes += (codes.empty() ? "" : ", ") + code;
    const std::string element = suppression.from.line == 0
                                    ? std::string("none")
                                    : place(suppression.from) + "-" + place(suppression.to);
    return place(suppression.where) + " [" + codes + "] " + element;
}

// Finding the comments: which are suppressions, their codes as written, and the extent of the
// next element within the comment's parent.
TEST(Suppression, FindsCommentsTheirCodesAndTheirElements) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"two codes and the next element",
         "<a>\n<!-- channeldef-ignore: x, y -->\n<b>t</b>\n</a>",
         {"2:1 [x, y] 3:1-3:9"}},
        {"spaces and empty codes",
         "<!--channeldef-ignore :x,, y ,--><b/>",
         {"1:1 [x, y] 1:34-1:38"}},
        {"no codes", "<!-- channeldef-ignore: --><b/>", {"1:1 [] 1:28-1:32"}},
        {"comments that are no suppressions",
         "<!-- channeldef-ignored: x --><!-- channeldef-ignore --><!-- see channeldef-ignore: x -->"
         "<!-- CHANNELDEF-IGNORE: x --><![CDATA[<!-- channeldef-ignore: x -->]]><b/>",
         {}},
        // Columns count characters; '>' in an attribute value ends no tag.
        {"columns of characters",
         "<a>\u00fc<!-- channeldef-ignore: x --><b c=\">\">\u00fc</b></a>",
         {"1:5 [x] 1:34-1:48"}},
        // Each comment before an element takes it, whatever else stands between.
        {"two comments, one element",
         "<a>\n<!-- channeldef-ignore: x -->\n<!-- channeldef-ignore: y --><?pi?>\n<b>\n</b></a>",
         {"2:1 [x] 4:1-5:5", "3:1 [y] 4:1-5:5"}},
        {"nested",
         "<a><!-- channeldef-ignore: x --><b><!-- channeldef-ignore: y --><c/></b></a>",
         {"1:4 [x] 1:33-1:73", "1:36 [y] 1:65-1:69"}},
        {"before an end tag", "<a><b/><!-- channeldef-ignore: x --></a><c/>", {"1:8 [x] none"}},
        {"at the end", "<a/><!-- channeldef-ignore: x -->", {"1:5 [x] none"}},
        // What the text leaves unfinished ends with it.
        {"an element left open",
         "<a>\n<!-- channeldef-ignore: x --><b>\n<c/>",
         {"2:1 [x] 2:30-3:5"}},
        {"a comment left open", "<a><!-- channeldef-ignore: x", {"1:4 [x] none"}},
    };
    for (const Case& c : cases) {
        tool::SourceText source({{"a.xml", c.text}});
        tool::SuppressionWork work;
        std::vector<std::string> found;
        for (const tool::Suppression& suppression : tool::FindSuppressions("a.xml", source, work)) {
            EXPECT_EQ(suppression.where.file, "a.xml") << c.name;
            found.push_back(SuppressionText(suppression));
        }
        EXPECT_EQ(found, c.found) << c.name;
    }
    // A file that cannot be read has none.
    tool::SourceText source;
    tool::SuppressionWork work;
    EXPECT_TRUE(tool::FindSuppressions("/nonexistent/a.xml", source, work).empty());
}

// What a suppression takes of its element's extent: a diagnostic with a column from the element's
// '<' up to the column after its end, one without a column anywhere on the element's lines; and
// what it says of a code that takes nothing.
TEST(Suppression, TakesTheDiagnosticsWithinItsElement) {
    // The element spans 3:3 to 4:7, the column after "</b>".
    const std::string text =
        "<a>\n<!-- channeldef-ignore: unread-element -->\n  <b>\n  </b> <c/>\n<d/></a>\n";
    struct Case {
        const char* name;
        tool::Location where;
        bool silenced;
    };
    const std::vector<Case> cases = {
        {"at the element's '<'", {"a.xml", 3, 3}, true},
        {"before it on its line", {"a.xml", 3, 2}, false},
        {"at its last character", {"a.xml", 4, 6}, true},
        {"just after its end", {"a.xml", 4, 7}, false},
        {"no column, its first line", {"a.xml", 3, 0}, true},
        {"no column, its last line", {"a.xml", 4, 0}, true},
        {"no column, the next line", {"a.xml", 5, 0}, false},
        {"the comment's line", {"a.xml", 2, 1}, false},
        {"another file", {"b.xml", 3, 3}, false},
    };
    for (const Case& c : cases) {
        tool::SourceText source({{"a.xml", text}});
        tool::DiagnosticList diagnostics;
        diagnostics.push_back(UnreadAt(c.where.file, c.where.line));
        diagnostics.back().where = c.where;
        diagnostics.push_back(UnreadAt("a.xml", 3));
        diagnostics.back().code = "attribute";  // another code: never taken
        tool::ApplySuppressions(diagnostics, {"a.xml"}, source);
        std::vector<std::string> left;
        for (const tool::Diagnostic& d : diagnostics) left.push_back(std::string(d.code));
        const std::vector<std::string> expected =
            c.silenced
                ? std::vector<std::string>{"attribute"}
                : std::vector<std::string>{"unread-element", "attribute", "unused-suppression"};
        EXPECT_EQ(left, expected) << c.name;
    }
}

// A code that takes nothing is an unused-suppression warning at the comment, after the other
// diagnostics, saying why.
TEST(Suppression, SaysWhyACodeIsUnused) {
    const std::string text =
        "<a>\n<!-- channeldef-ignore: unread-element, unread-elemnt -->\n<b/>\n"
        "<!-- channeldef-ignore: attribute -->\n</a>\n";
    tool::SourceText source({{"a.xml", text}});
    tool::DiagnosticList diagnostics;
    diagnostics.push_back(UnreadAt("a.xml", 5));
    tool::ApplySuppressions(diagnostics, {"a.xml"}, source);
    ASSERT_EQ(diagnostics.size(), 4u);
    EXPECT_EQ(diagnostics[0].where.line, 5);
    const struct {
        int line;
        std::string message;
    } unused[] = {
        {2, "channeldef-ignore: no unread-element diagnostic within the element after the comment"},
        {2,
         "channeldef-ignore: unknown code 'unread-elemnt'; did you mean unread-element? "
         "(channeldef explain lists the codes)"},
        {4, "channeldef-ignore: no attribute diagnostic here: no element follows the comment"},
    };
    for (std::size_t i = 0; i < std::size(unused); ++i) {
        const tool::Diagnostic& d = diagnostics[i + 1];
        EXPECT_EQ(d.code, "unused-suppression") << i;
        EXPECT_EQ(d.severity, tool::Severity::Warning) << i;
        EXPECT_EQ(d.where.file, "a.xml") << i;
        EXPECT_EQ(d.where.line, unused[i].line) << i;
        EXPECT_EQ(d.where.column, 1) << i;
        EXPECT_EQ(d.message, unused[i].message) << i;
    }
}

// A baseline keeps its findings known when lines move, and reports only what is new.
TEST(Baseline, ReportsOnlyNewFindingsAfterUnrelatedEdits) {
    // With a second <values> section, whose warning names the line of the first.
    const auto withSecondSection = [](const std::string& text) {
        return text.substr(0, text.rfind("</definitions>")) + "  <values/>\n</definitions>\n";
    };
    TempDir dir;
    dir.Write("defs/a.xml", withSecondSection(Values("")));
    const ToolResult written =
        RunTool({"-p", "defs", "check", "--write-baseline", "base.json"}, dir.Str());
    EXPECT_EQ(written.exitCode, 0);
    EXPECT_EQ(written.OutLines().back(), "1 file, 0 channels: 0 errors, 3 warnings");

    // Lines added above move every finding, and the line that a message names.
    dir.Write("defs/a.xml",
              "<!-- moved -->\n\n" + withSecondSection(Values("", "    <!-- b -->\n")));
    EXPECT_EQ(RunTool({"-p", "defs", "check", "--baseline", "base.json"}, dir.Str()).OutLines(),
              (std::vector<std::string>{"1 file, 0 channels: 0 errors, 0 warnings"}));
    // A value type more with an unread element is the one new finding.
    dir.Write("defs/a.xml", withSecondSection(Values("",
                                                     "    <value><urn>urn:c</urn><description>d"
                                                     "</description><unit/></value>\n")));
    const ToolResult result =
        RunTool({"-p", "defs", "check", "--baseline", "base.json", "--werror"}, dir.Str());
    const std::vector<std::string> lines = result.OutLinesWithoutExcerpts();
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_NE(lines[0].find("value type urn:c"), std::string::npos) << lines[0];
    EXPECT_EQ(result.exitCode, 1);

    // A missing or foreign baseline is an input error.
    for (const std::string& file : {std::string("missing.json"), dir.Write("other.json", "[]")}) {
        const ToolResult bad = RunTool({"-p", "defs", "check", "--baseline", file}, dir.Str());
        EXPECT_EQ(bad.exitCode, 2) << file;
        EXPECT_NE(bad.err.find("baseline"), std::string::npos) << bad.err;
    }
}

// A baseline that is no regular file, too large or too deep is refused as an input error, with
// the reason, before anything large is built from it; the tool neither blocks nor crashes.
TEST(Baseline, RefusesWhatCannotBeReadWithinBounds) {
    TempDir dir;
    dir.Write("defs/a.xml", Values(""));
    const std::string fifo = dir / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.Write("huge.json", "");
    boost::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);  // sparse
    const auto nested = [](std::size_t depth) {
        return "{\"channeldefBaseline\": 1, \"findings\": [" + std::string(depth, '[') +
               std::string(depth, ']') + "]}";
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.MakeDir("folder.json"), "it is a directory"},
        {fifo, "not a regular file"},
        {huge, "larger than 64 MiB"},
        {dir.Write("deep.json", nested(60000)), "nested deeper than 512 levels"},
        {dir.Write("open.json", std::string(10 << 20, '[')), "nested deeper than 512 levels"},
        {dir.Write("commas.json", "[" + std::string(1 << 20, ',') + "]"),
         "more values than its size allows"},
        {dir.Write("text.json", "findings"), "not JSON"},
        {dir / "missing.json", "No such file or directory"},
    };
    for (const auto& [file, reason] : cases) {
        const ToolResult result = RunTool({"-p", "defs", "check", "--baseline", file}, dir.Str());
        EXPECT_EQ(result.exitCode, 2) << file;
        EXPECT_EQ(result.err, "channeldef: cannot read the baseline " + file + ": " + reason + "\n")
            << file;
        EXPECT_EQ(result.out, "") << file;
    }
    // Within the bounds, the deepest nesting allowed is read as any baseline.
    const std::string deepest = dir.Write("deepest.json", nested(510));
    EXPECT_EQ(RunTool({"-p", "defs", "check", "--baseline", deepest}, dir.Str()).exitCode, 0);
}

}  // namespace
}  // namespace channeldef::test
