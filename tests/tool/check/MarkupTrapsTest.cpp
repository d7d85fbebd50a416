// channeldef check on markup that the library reads otherwise than XML does, or that XML rejects
// while the library reads it: each trap a small file, with the code, severity and place of what
// check says about it. Where xmllint is installed, the severities are held to what XML says of
// each file: what XML rejects is an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

// A file with one value type of the URN and description given, lines ended by `newline`: line 3
// holds the value type, whose URN starts at column 13 and, for "urn:v", whose description at 37.
std::string ValueFile(const std::string& urn = "urn:v", const std::string& description = "d",
                      const std::string& rootAttributes = "", const std::string& newline = "\n") {
    return "<definitions" + rootAttributes + ">" + newline + "<values>" + newline + "<value><urn>" +
           urn + "</urn><description>" + description + "</description></value>" + newline +
           "</values>" + newline + "</definitions>" + newline;
}

// `text`, ASCII, in an encoding of `width` bytes per character, the ASCII byte first or last.
std::string Widened(const std::string& text, std::size_t width, bool littleEndian) {
    std::string wide;
    for (const char c : text) {
        if (!littleEndian) wide.append(width - 1, '\0');
        wide += c;
        if (littleEndian) wide.append(width - 1, '\0');
    }
    return wide;
}

// What check says, as code, severity, line and column (0 where it gives none).
using Said = std::tuple<std::string, std::string, int, int>;

struct TrapCase {
    std::string name;
    std::string text;
    std::vector<Said> said;  // every diagnostic of check on the file
    bool xmllintAccepts;     // whether xmllint takes the file for well-formed XML
};

std::ostream& operator<<(std::ostream& out, const TrapCase& c) { return out << c.name; }

const std::vector<TrapCase> kTraps = {
    // Entities: the library expands only the predefined ones and skips the declaration.
    {"DeclaredEntityIsNotExpanded",
     "<!DOCTYPE definitions [<!ENTITY vendor \"urn:acme\">]>\n" + ValueFile("&vendor;:valuetype.x"),
     {{"doctype", "warning", 1, 1}, {"entity-reference", "error", 4, 13}},
     true},
    {"UndefinedEntity",
     ValueFile("urn:v", "&unknown;"),
     {{"entity-reference", "error", 3, 37}},
     false},
    {"DoctypeWithAttributeDefaults",
     "<!DOCTYPE definitions [<!ATTLIST value unit CDATA \"rpm\">]>\n" + ValueFile(),
     {{"doctype", "warning", 1, 1}},
     true},
    // Mixed content: the host gets "Speedrpm".
    {"ChildElementAfterText",
     ValueFile("urn:v", "Speed <b>in</b> rpm"),
     {{"mixed-content", "error", 3, 43}},
     true},
    {"TextAfterChildElement",
     ValueFile("urn:v", "<b>Speed</b> rpm"),
     {{"mixed-content", "error", 3, 50}},
     true},
    {"CdataBesideChildElement",
     ValueFile("urn:v", "<b/><![CDATA[rpm]]>"),
     {{"mixed-content", "error", 3, 50}},
     true},
    // Characters and names that XML does not allow.
    {"ControlCharacterReference",
     ValueFile("urn:&#1;v"),
     {{"invalid-character", "error", 3, 17}},
     false},
    {"SurrogateReference",
     ValueFile("urn:v", "&#xD800;"),
     {{"invalid-character", "error", 3, 37}},
     false},
    {"RawControlCharacters",
     ValueFile("urn:\x01v", "a\x1b"),
     {{"invalid-character", "error", 3, 17}},
     false},
    // XML 1.0 allows no NUL; xmllint, like the library, takes it for the end of the text.
    {"NulByteAfterTheRoot",
     ValueFile() + std::string("\0more", 5),
     {{"invalid-character", "error", 6, 1}},
     true},
    {"CdataEndInText", ValueFile("urn:v", "a]]>b"), {{"cdata-end-in-text", "error", 3, 38}}, false},
    // Each text is searched from the last "]]>" found, which may have ended a CDATA section.
    {"CdataEndAfterACdataSection",
     ValueFile("urn:v", "<![CDATA[a]]>b]]>c"),
     {{"cdata-end-in-text", "error", 3, 51}},
     false},
    {"CdataEndInTextsAroundAComment",
     ValueFile("urn:v", "a]]><!-- x -->b]]>"),
     {{"cdata-end-in-text", "error", 3, 38}, {"cdata-end-in-text", "error", 3, 52}},
     false},
    {"HyphensInComment",
     "<!-- a -- b -->\n" + ValueFile(),
     {{"hyphens-in-comment", "error", 1, 8}},
     false},
    {"CommentEndingInThreeHyphens",
     "<!-- a --->\n" + ValueFile(),
     {{"hyphens-in-comment", "error", 1, 8}},
     false},
    {"DeclarationAfterBlankLines",
     "\n\n<?xml version=\"1.0\"?>\n" + ValueFile(),
     {{"misplaced-declaration", "error", 3, 1}},
     false},
    {"DuplicateAttribute",
     ValueFile("urn:v", "d", " a=\"1\" a=\"2\""),
     {{"duplicate-attribute", "error", 1, 20}},
     false},
    {"InvalidAttributeName",
     ValueFile("urn:v", "d", " 1a=\"x\""),
     {{"invalid-name", "error", 1, 14}},
     false},
    {"InvalidElementName",
     "<definitions>\n<values>\n<value><urn>urn:v</urn><description>d</description>"
     "<1description/></value>\n</values>\n</definitions>\n",
     {{"invalid-name", "error", 3, 52}, {"unread-element", "warning", 3, 52}},
     false},
    {"SecondRootElement",
     ValueFile() + "<definitions/>\n",
     {{"second-root", "error", 6, 1}},
     false},
    {"DefaultNamespace",
     ValueFile("urn:v", "d", " xmlns=\"urn:my-definitions\""),
     {{"default-namespace", "warning", 1, 14}},
     true},
    // Files in another encoding than UTF-8.
    {"Utf16LittleEndianWithByteOrderMark",
     "\xFF\xFE" + Widened("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + ValueFile(), 2, true),
     {{"wide-encoding", "error", 1, 1}},
     true},
    {"Utf16BigEndianWithout",
     Widened(ValueFile(), 2, false),
     {{"wide-encoding", "error", 1, 1}},
     false},
    {"Utf32LittleEndianWithout",
     Widened(ValueFile(), 4, true),
     {{"wide-encoding", "error", 1, 1}},
     false},
    // Files that end inside markup: reported where the markup begins.
    {"UnendedComment",
     "<definitions>\n  <values>\n    <!-- to do\n  </values>\n</definitions>\n",
     {{"not-well-formed", "error", 3, 5}},
     false},
    {"UnendedCdataSection",
     "<definitions>\n  <values><![CDATA[ x\n  </values>\n</definitions>\n",
     {{"not-well-formed", "error", 2, 11}},
     false},
    {"UnendedAttributeValue",
     "<definitions>\n  <values a=\"x>\n  </values>\n</definitions>\n",
     {{"not-well-formed", "error", 2, 13}},
     false},
    {"UnendedStartTag",
     "<definitions>\n  <values>\n    <value\n",
     {{"not-well-formed", "error", 3, 5}},
     false},
    {"UnendedElement",
     "<definitions>\n  <values>\n    <value>\n      <urn>urn:v</urn>\n",
     {{"not-well-formed", "error", 3, 5}},
     false},
    // The reader's text ends at a NUL byte.
    {"NulByteInsideAnElement",
     ValueFile("urn:v", std::string("a\0b", 3)),
     {{"not-well-formed", "error", 3, 24}},
     false},
    // An end tag without its '>' fails the reader there, not at the end: its line stays.
    {"FailureBeforeTheEnd",
     "<definitions>\n  <values>\n  </values\n</definitions>\n",
     {{"not-well-formed", "error", 4, 0}},
     false},
    // Columns count characters; lines end at LF, CRLF and CR alike.
    {"ColumnsCountCharacters",
     ValueFile("urn:\xC3\xA9\xE2\x82\xAC&#1;"),
     {{"invalid-character", "error", 3, 19}},
     false},
    {"CarriageReturnsEndLines",
     ValueFile("urn:v", "a]]>b", "", "\r"),
     {{"cdata-end-in-text", "error", 3, 38}},
     false},
    {"CrlfIsOneLineEnd",
     ValueFile("urn:v", "a]]>b", "", "\r\n"),
     {{"cdata-end-in-text", "error", 3, 38}},
     false},
};

// The same constructs where XML allows them: nothing to say.
const std::string kNoTraps =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE definitions>\n"
    "<!-- a comment - with single hyphens -->\n"
    "<definitions xmlns:n=\"urn:notes\" n:by=\"me\" xmlns=\"\">\r"
    "<values>\r\n"
    "<value><urn>urn:&#x76;&#9;</urn><description>a &amp; b &lt;&gt; &quot;&apos; ]]&gt; "
    "<![CDATA[x ]] y]]> \xC3\xA9</description></value>\n"
    "</values>\n"
    "</definitions>\n";

std::vector<Said> Check(const std::string& text, Json* report = nullptr) {
    TempDir dir;
    dir.Write("defs/a.xml", text);
    const ToolResult result = RunTool({"-p", "defs", "check", "--json"}, dir.Str());
    const Json parsed = Json::parse(result.out);
    std::vector<Said> said;
    for (const Json& d : parsed["diagnostics"]) {
        said.emplace_back(d["code"], d["severity"], d["line"].is_null() ? 0 : d["line"].get<int>(),
                          d["column"].is_null() ? 0 : d["column"].get<int>());
    }
    if (report != nullptr) *report = parsed;
    return said;
}

class MarkupTraps : public testing::TestWithParam<TrapCase> {};

TEST_P(MarkupTraps, AreReportedWhereTheyAre) {
    const TrapCase& c = GetParam();
    EXPECT_EQ(Check(c.text), c.said);
}

bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// A file that XML rejects draws an error.
TEST_P(MarkupTraps, AreErrorsWhereXmlRejectsTheFile) {
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    const TrapCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("a.xml", c.text);
    const bool accepted =
        std::system(("xmllint --noout '" + path + "' >/dev/null 2>&1").c_str()) == 0;
    EXPECT_EQ(accepted, c.xmllintAccepts);
    if (accepted) return;
    EXPECT_TRUE(std::any_of(c.said.begin(), c.said.end(),
                            [](const Said& said) { return std::get<1>(said) == "error"; }));
}

INSTANTIATE_TEST_SUITE_P(Files, MarkupTraps, testing::ValuesIn(kTraps),
                         [](const testing::TestParamInfo<TrapCase>& info) {
                             return info.param.name;
                         });

TEST(MarkupTraps, NoneWhereXmlAllowsTheMarkup) {
    EXPECT_EQ(Check(kNoTraps), std::vector<Said>{});
    if (!HaveXmllint()) return;
    TempDir dir;
    const std::string path = dir.Write("a.xml", kNoTraps);
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "' >/dev/null 2>&1").c_str()), 0);
}

// A file that ends inside markup: the error says what is open, and the reader's own words and
// line follow as a note.
TEST(MarkupTraps, UnendedMarkupKeepsTheReadersWordsAsANote) {
    Json report;
    Check("<definitions>\n  <values>\n    <!-- to do\n  </values>\n</definitions>\n", &report);
    ASSERT_EQ(report["diagnostics"].size(), 1u);
    const Json& error = report["diagnostics"][0];
    EXPECT_NE(error["message"].get<std::string>().find("ends inside the comment"),
              std::string::npos)
        << error["message"];
    ASSERT_EQ(error["notes"].size(), 1u);
    EXPECT_EQ(error["notes"][0]["line"], 6);
    EXPECT_NE(error["notes"][0]["message"].get<std::string>().find("unexpected end of data"),
              std::string::npos);
}

}  // namespace
}  // namespace channeldef::test
