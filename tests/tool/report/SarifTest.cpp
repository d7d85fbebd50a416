// The SARIF log of a few diagnostics, written in the process and read back as JSON: one run
// whose rules are the code table's, a result per shown diagnostic naming its rule, its level, its
// message, its place and region as far as they are known, its notes as related locations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DiagnosticCodes.h"
#include "Sarif.h"
#include "support/StdoutCapture.h"

namespace channeldef::tool {
namespace {

using Json = nlohmann::json;

Json LogOf(const CheckReport& report, const std::string& workingDirectory = "/srv/checkout") {
    test::StdoutCapture capture;
    PrintSarif(report, workingDirectory);
    return Json::parse(capture.Text());
}

Diagnostic At(const Location& where, std::string_view code = code::kUnreadElement,
              Severity severity = Severity::Warning, TextPosition end = {}) {
    Diagnostic diagnostic{};
    diagnostic.stage = Stage::kValueTypes;
    diagnostic.where = where;
    diagnostic.severity = severity;
    diagnostic.code = code;
    diagnostic.message = "m";
    diagnostic.end = end;
    return diagnostic;
}

TEST(Sarif, OneRunWithTheCodeTableAsItsRules) {
    CheckReport report;
    report.diagnostics.push_back(At({"a.xml", 1, 1}));
    const Json log = LogOf(report);
    EXPECT_EQ(log["version"], "2.1.0");
    EXPECT_NE(log["$schema"].get<std::string>().find("sarif-schema-2.1.0.json"), std::string::npos);
    ASSERT_EQ(log["runs"].size(), 1u);
    const Json& run = log["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "channeldef");
    EXPECT_EQ(run["columnKind"], "unicodeCodePoints");
    EXPECT_EQ(run["invocations"], Json::parse(R"([{"executionSuccessful": true}])"));
    // Relative paths are relative to the working directory, as a directory URI.
    EXPECT_EQ(run["originalUriBaseIds"],
              Json::parse(R"({"SRCROOT": {"uri": "file:///srv/checkout/"}})"));
    EXPECT_EQ(LogOf(report, "/srv/checkout/")["runs"][0]["originalUriBaseIds"],
              run["originalUriBaseIds"]);

    const Json& rules = run["tool"]["driver"]["rules"];
    const std::vector<DiagnosticCode>& codes = DiagnosticCodes();
    ASSERT_EQ(rules.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const Json& rule = rules[i];
        const DiagnosticCode& code = codes[i];
        EXPECT_EQ(rule["id"], std::string(code.code));
        EXPECT_EQ(rule["shortDescription"]["text"], std::string(code.title)) << code.code;
        EXPECT_EQ(rule["fullDescription"]["text"], std::string(code.help)) << code.code;
        EXPECT_EQ(rule["help"]["text"], std::string(code.help)) << code.code;
        EXPECT_EQ(rule["defaultConfiguration"]["level"],
                  code.severity == Severity::Error ? "error" : "warning")
            << code.code;
    }

    // A path or file that cannot be read: the run did not succeed.
    report.ioError = true;
    EXPECT_EQ(LogOf(report)["runs"][0]["invocations"][0]["executionSuccessful"], false);
}

// Each shown diagnostic is a result, in the report's order, naming its rule by id and by index
// into the rules; a code outside the table has no index.
TEST(Sarif, ResultsNameTheirRulesLevelsAndChannels) {
    CheckReport report;
    report.diagnostics.push_back(At({"a.xml", 2, 1}, code::kDuplicateUrn, Severity::Error));
    report.diagnostics.push_back(At({"a.xml", 3, 1}, code::kUnreadElement, Severity::Warning));
    report.diagnostics.push_back(At({"a.xml", 4, 1}, InternedCode("no-such-code")));
    report.diagnostics.back().channel = "urn:c";
    report.diagnostics.push_back(At({"a.xml", 5, 1}));  // not shown
    report.notShown = 1;
    const Json run = LogOf(report)["runs"][0];
    const Json& rules = run["tool"]["driver"]["rules"];
    const Json& results = run["results"];
    ASSERT_EQ(results.size(), 3u);

    const struct {
        const char* ruleId;
        const char* level;
        bool indexed;
    } expected[] = {{"duplicate-urn", "error", true},
                    {"unread-element", "warning", true},
                    {"no-such-code", "warning", false}};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Json& result = results[i];
        EXPECT_EQ(result["ruleId"], expected[i].ruleId) << i;
        EXPECT_EQ(result["level"], expected[i].level) << i;
        EXPECT_EQ(result["message"], Json::parse(R"({"text": "m"})")) << i;
        EXPECT_EQ(result.contains("ruleIndex"), expected[i].indexed) << i;
        if (expected[i].indexed) {
            EXPECT_EQ(rules[result["ruleIndex"].get<std::size_t>()]["id"], expected[i].ruleId);
        }
        EXPECT_EQ(result["locations"][0]["physicalLocation"]["region"]["startLine"], i + 2);
    }
    EXPECT_FALSE(results[0].contains("properties"));
    EXPECT_EQ(results[2]["properties"], Json::parse(R"({"channel": "urn:c"})"));

    // Nothing shown: an empty array of results.
    report.notShown = report.diagnostics.size();
    EXPECT_EQ(LogOf(report)["runs"][0]["results"], Json::array());
}

// The physical location of a diagnostic: its file as a URI, relative ones from SRCROOT, and the
// region as far as line, column and end are known. An end that is no later than the start shows
// nothing, and is left out.
TEST(Sarif, LocationsHoldWhatIsKnownOfThePlace) {
    const struct {
        const char* name;
        Location where;
        TextPosition end;
        const char* location;  // the physical location, JSON
    } cases[] = {
        {"a file alone", {"a.xml", 0, 0}, {}, R"({"artifactLocation":
             {"uri": "a.xml", "uriBaseId": "SRCROOT"}})"},
        {"a line alone", {"a.xml", 3, 0}, {3, 0}, R"({"artifactLocation":
             {"uri": "a.xml", "uriBaseId": "SRCROOT"}, "region": {"startLine": 3}})"},
        {"a line and column without end", {"a.xml", 3, 5}, {}, R"({"artifactLocation":
             {"uri": "a.xml", "uriBaseId": "SRCROOT"},
             "region": {"startLine": 3, "startColumn": 5}})"},
        {"an end on the line", {"a.xml", 3, 5}, {3, 9}, R"({"artifactLocation":
             {"uri": "a.xml", "uriBaseId": "SRCROOT"},
             "region": {"startLine": 3, "startColumn": 5, "endLine": 3, "endColumn": 9}})"},
        {"an end on a later line", {"a.xml", 3, 5}, {4, 2}, R"({"artifactLocation":
             {"uri": "a.xml", "uriBaseId": "SRCROOT"},
             "region": {"startLine": 3, "startColumn": 5, "endLine": 4, "endColumn": 2}})"},
        {"an end at the start", {"a.xml", 3, 5}, {3, 5}, R"({"artifactLocation":
             {"uri": "a.xml", "uriBaseId": "SRCROOT"},
             "region": {"startLine": 3, "startColumn": 5}})"},
        {"an end without a column to start from", {"a.xml", 3, 0}, {3, 9}, R"({"artifactLocation":
             {"uri": "a.xml", "uriBaseId": "SRCROOT"}, "region": {"startLine": 3}})"},
        {"a path to encode", {"my defs/a#1.xml", 1, 1}, {}, R"({"artifactLocation":
             {"uri": "my%20defs/a%231.xml", "uriBaseId": "SRCROOT"},
             "region": {"startLine": 1, "startColumn": 1}})"},
        {"an absolute path", {"/defs/a.xml", 1, 1}, {}, R"({"artifactLocation":
             {"uri": "file:///defs/a.xml"}, "region": {"startLine": 1, "startColumn": 1}})"},
    };
    for (const auto& c : cases) {
        CheckReport report;
        report.diagnostics.push_back(At(c.where, code::kUnreadElement, Severity::Warning, c.end));
        const Json result = LogOf(report)["runs"][0]["results"][0];
        ASSERT_EQ(result["locations"].size(), 1u) << c.name;
        EXPECT_EQ(result["locations"][0]["physicalLocation"], Json::parse(c.location)) << c.name;
    }
    // A diagnostic of the command line names no file: no location.
    CheckReport report;
    report.diagnostics.push_back(At({"", 0, 0}, code::kEmptySet, Severity::Error));
    EXPECT_EQ(LogOf(report)["runs"][0]["results"][0]["locations"], Json::array());
}

// Notes with a file are related locations, numbered from 0; a note without one has no place to
// be shown at, and goes into the message. Texts of any bytes come out escaped.
TEST(Sarif, NotesAreRelatedLocationsOrPartOfTheMessage) {
    CheckReport report;
    report.diagnostics.push_back(At({"a.xml", 2, 3}, code::kDuplicateUrn, Severity::Error));
    Diagnostic& diagnostic = report.diagnostics.back();
    diagnostic.message = "urn:\xff repeats";
    diagnostic.EditNotes() = {{{"b.xml", 7, 4}, "first here", ""},
                              {{"", 0, 0}, "lookups find the first", ""},
                              {{"c.xml", 0, 0}, "in this file", ""}};
    report.diagnostics.push_back(At({"a.xml", 9, 1}));
    const Json results = LogOf(report)["runs"][0]["results"];
    EXPECT_EQ(results[0]["message"]["text"], "urn:\\xff repeats\nnote: lookups find the first");
    EXPECT_EQ(results[0]["relatedLocations"], Json::parse(R"([
        {"id": 0, "physicalLocation": {"artifactLocation": {"uri": "b.xml", "uriBaseId": "SRCROOT"},
                                       "region": {"startLine": 7, "startColumn": 4}},
         "message": {"text": "first here"}},
        {"id": 1,
         "physicalLocation": {"artifactLocation": {"uri": "c.xml", "uriBaseId": "SRCROOT"}},
         "message": {"text": "in this file"}}])"));
    EXPECT_FALSE(results[1].contains("relatedLocations"));
}

}  // namespace
}  // namespace channeldef::tool
