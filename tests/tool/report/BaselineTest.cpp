// Baselines in the process: what a written baseline holds and reads back as, which findings it
// accepts and how many of each, the two versions' forms of texts, and the files that are no
// baseline. (What check makes of a baseline it cannot read within bounds is in
// SuppressionTest.cpp, through the built tool.)
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Baseline.h"
#include "DiagnosticCodes.h"
#include "JsonOutput.h"
#include "support/TempDir.h"

namespace channeldef::tool {
namespace {

using test::TempDir;

Diagnostic Finding(const std::string& file, int line, std::string_view code,
                   const std::string& message) {
    Diagnostic diagnostic{};
    diagnostic.stage = Stage::kFiles;
    diagnostic.where = {file, line, 3};
    diagnostic.severity = Severity::Error;
    diagnostic.code = code;
    diagnostic.message = message;
    return diagnostic;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The messages of `diagnostics`, in their order.
std::vector<std::string> Messages(const DiagnosticList& diagnostics) {
    std::vector<std::string> messages;
    for (const Diagnostic& diagnostic : diagnostics) messages.push_back(diagnostic.message);
    return messages;
}

// "file|code|message|count" for each entry of `baseline`, in its order.
std::vector<std::string> Entries(const Baseline& baseline) {
    std::vector<std::string> entries;
    for (const auto& [entry, count] : baseline.entries) {
        entries.push_back(entry.file + "|" + entry.code + "|" + entry.message + "|" +
                          std::to_string(count));
    }
    return entries;
}

// A baseline's file holds each finding by file, code and message, the numbers of places in the
// message as '#' and the texts escaped; read back, it accepts the same findings wherever they
// have moved.
TEST(Baseline, WrittenAndReadBackItAcceptsTheFindingsWhereverTheyMoved) {
    const TempDir dir;
    const DiagnosticList written = {
        Finding("defs/a.xml", 4, code::kDuplicateUrn,
                "end tag </urn:v1> closes <urn:v2> of line 2:5"),
        Finding("defs/\xff.xml", 7, code::kUnreadElement, "element <a\\b> is not read"),
        Finding("defs/a.xml", 9, code::kDuplicateUrn,
                "end tag </urn:v1> closes <urn:v2> of line 2:5"),
    };
    const std::string path = dir / "baseline.json";
    ASSERT_EQ(WriteBaseline(path, written), std::nullopt);

    const Json file = Json::parse(Contents(path));
    EXPECT_EQ(file, Json::parse(R"json({"channeldefBaseline": 3, "findings": [
        {"file": "defs/a.xml", "code": "duplicate-urn",
         "message": "end tag </urn:v1> closes <urn:v2> of line #:#"},
        {"file": "defs/\\xff.xml", "code": "unread-element",
         "message": "element <a\\\\b> is not read"},
        {"file": "defs/a.xml", "code": "duplicate-urn",
         "message": "end tag </urn:v1> closes <urn:v2> of line #:#"}]})json"));

    std::string error;
    const Baseline baseline = ReadBaseline(path, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(baseline.version, kBaselineVersion);
    ASSERT_EQ(baseline.entries.size(), 2u);
    EXPECT_EQ(baseline.entries.at(BaselineEntryOf(written[0])), 2u);
    EXPECT_EQ(baseline.entries.at(BaselineEntryOf(written[1])), 1u);

    // The same findings, on other lines and naming other lines.
    DiagnosticList moved = {
        Finding("defs/a.xml", 40, code::kDuplicateUrn,
                "end tag </urn:v1> closes <urn:v2> of line 20:3"),
        Finding("defs/\xff.xml", 1, code::kUnreadElement, "element <a\\b> is not read"),
        Finding("defs/a.xml", 41, code::kDuplicateUrn,
                "end tag </urn:v1> closes <urn:v2> of line 21:1"),
    };
    DropBaselined(moved, baseline);
    EXPECT_TRUE(moved.empty()) << testing::PrintToString(Messages(moved));
}

// A finding is accepted when file, code and message but for its places are those of an entry,
// as many times as the entry is listed; the rest stay in their order.
TEST(Baseline, AcceptsAsManyOfAFindingAsItLists) {
    const std::string message = "element <unit> is not read";
    Baseline baseline;
    baseline.entries[{"a.xml", "unread-element", message}] = 2;
    baseline.entries[{"a.xml", "unread-element", "index # of line #"}] = 1;
    struct Case {
        const char* name;
        DiagnosticList diagnostics;
        std::vector<std::string> kept;  // by message
    };
    const std::vector<Case> cases = {
        {"two of three alike",
         {Finding("a.xml", 1, code::kUnreadElement, message),
          Finding("a.xml", 2, code::kUnreadElement, message),
          Finding("a.xml", 3, code::kUnreadElement, message + " ")},
         {message + " "}},
        {"the third of three alike",
         {Finding("a.xml", 1, code::kUnreadElement, message),
          Finding("a.xml", 2, code::kUnreadElement, message),
          Finding("a.xml", 3, code::kUnreadElement, message)},
         {message}},
        {"another file", {Finding("b.xml", 1, code::kUnreadElement, message)}, {message}},
        {"another code", {Finding("a.xml", 1, code::kAttribute, message)}, {message}},
        // Only the numbers after "line " and ':' are places.
        {"places differ", {Finding("a.xml", 1, code::kUnreadElement, "index # of line 12")}, {}},
        {"another number",
         {Finding("a.xml", 1, code::kUnreadElement, "index 5 of line 12")},
         {"index 5 of line 12"}},
    };
    for (const Case& c : cases) {
        DiagnosticList diagnostics = c.diagnostics;
        DropBaselined(diagnostics, baseline);
        EXPECT_EQ(Messages(diagnostics), c.kept) << c.name;
    }
    // The baseline was taken by value: its counts are as they were.
    EXPECT_EQ(baseline.entries.begin()->second, 2u);
}

// Version 1 held texts as ValidUtf8 writes them, a backslash as it is; such a baseline is matched
// in that form, version 2 in EscapedText's.
TEST(Baseline, EachVersionIsMatchedInItsOwnFormOfTexts) {
    const TempDir dir;
    const DiagnosticList findings = {Finding("a.xml", 1, code::kUnreadElement, "a\\b")};
    const struct {
        const char* name;
        int version;
        const char* heldMessage;  // as JSON writes it
        bool accepted;
    } cases[] = {
        {"version 1, the backslash as it is", 1, R"(a\\b)", true},
        {"version 1, the backslash escaped", 1, R"(a\\\\b)", false},
        {"version 2, the backslash escaped", 2, R"(a\\\\b)", true},
        {"version 2, the backslash as it is", 2, R"(a\\b)", false},
    };
    for (const auto& c : cases) {
        const std::string path =
            dir.Write("baseline.json", "{\"channeldefBaseline\": " + std::to_string(c.version) +
                                           ", \"findings\": [{\"file\": \"a.xml\", \"code\": "
                                           "\"unread-element\", \"message\": \"" +
                                           c.heldMessage + "\"}]}");
        std::string error;
        const Baseline baseline = ReadBaseline(path, error);
        ASSERT_EQ(error, "") << c.name;
        EXPECT_EQ(baseline.version, c.version) << c.name;
        DiagnosticList diagnostics = findings;
        DropBaselined(diagnostics, baseline);
        EXPECT_EQ(diagnostics.empty(), c.accepted) << c.name;
    }
}

// A JSON document that is no baseline of a known version is refused with one reason; within a
// baseline, a finding that is no object is passed over and a member that is no text reads as
// empty.
TEST(Baseline, ReadsOnlyBaselinesOfAKnownVersion) {
    const TempDir dir;
    const std::string notBaseline = " is not a baseline that channeldef check wrote";
    const struct {
        const char* name;
        std::string text;
        std::string error;  // after "the baseline PATH", or after "cannot read the baseline PATH"
    } refused[] = {
        {"an array", "[]", notBaseline},
        {"no version", R"({"findings": []})", notBaseline},
        {"a later version", R"({"channeldefBaseline": 4, "findings": []})", notBaseline},
        {"version 0", R"({"channeldefBaseline": 0, "findings": []})", notBaseline},
        {"a version in text", R"({"channeldefBaseline": "2", "findings": []})", notBaseline},
        {"a version between", R"({"channeldefBaseline": 1.5, "findings": []})", notBaseline},
        {"no findings", R"({"channeldefBaseline": 2})", notBaseline},
        {"findings in an object", R"({"channeldefBaseline": 2, "findings": {}})", notBaseline},
        {"unfinished JSON", R"({"channeldefBaseline": 2, "findings": [)", ": not JSON"},
        {"an empty file", "", ": not JSON"},
    };
    for (const auto& c : refused) {
        const std::string path = dir.Write("baseline.json", c.text);
        std::string error;
        const Baseline baseline = ReadBaseline(path, error);
        const std::string lead =
            c.error == notBaseline ? "the baseline " : "cannot read the baseline ";
        EXPECT_EQ(error, lead + path + c.error) << c.name;
        EXPECT_TRUE(baseline.entries.empty()) << c.name;
    }

    const std::string path = dir.Write("baseline.json", R"({"channeldefBaseline": 2,
        "findings": [3, "text", null, [], {"file": "a.xml", "code": 7},
                     {"code": "attribute", "message": "m", "more": 1}, {}]})");
    std::string error;
    const Baseline baseline = ReadBaseline(path, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Entries(baseline), (std::vector<std::string>{"|||1", "|attribute|m|1", "a.xml|||1"}));
}

// Writing fails with the path and the system's reason.
TEST(Baseline, SaysWhyItCannotBeWritten) {
    const TempDir dir;
    const DiagnosticList findings = {Finding("a.xml", 1, code::kUnreadElement, "m")};
    const std::string missing = dir / "no/baseline.json";
    EXPECT_EQ(WriteBaseline(missing, findings),
              "cannot write the baseline " + missing + ": No such file or directory");
    const std::string folder = dir.MakeDir("folder");
    EXPECT_EQ(WriteBaseline(folder, findings),
              "cannot write the baseline " + folder + ": Is a directory");
    // An empty list is a baseline too.
    const std::string empty = dir / "empty.json";
    ASSERT_EQ(WriteBaseline(empty, {}), std::nullopt);
    std::string error;
    EXPECT_TRUE(ReadBaseline(empty, error).entries.empty());
    EXPECT_EQ(error, "");
}

// DISABLED: a number after ':' counts as a place even within a URN. "urn:dev:42" and
// "urn:dev:43" are held alike, "urn:dev:#", so that a baseline written for a reference to
// urn:dev:42 accepts a new finding about urn:dev:43 once the first is fixed, and the baseline's
// file no longer says which URN it accepted.
// Baselines of versions 1 and 2 took every number after ':' for a place: they keep accepting
// what they accepted, a finding naming another URN that differs only in such a number too.
TEST(Baseline, ABaselineOfAnEarlierVersionKeepsTakingNumbersAfterAColonForPlaces) {
    for (const int version : {1, 2}) {
        Baseline baseline;
        baseline.version = version;
        const Diagnostic accepted =
            Finding("a.xml", 3, code::kUnresolvedReference,
                    "channel urn:dev:1 names base channel urn:dev:42, which is not defined");
        EXPECT_EQ(BaselineEntryOf(accepted, version).message,
                  "channel urn:dev:# names base channel urn:dev:#, which is not defined");
        ++baseline.entries[BaselineEntryOf(accepted, version)];
        DiagnosticList later = {
            Finding("a.xml", 3, code::kUnresolvedReference,
                    "channel urn:dev:1 names base channel urn:dev:43, which is not defined")};
        DropBaselined(later, baseline);
        EXPECT_TRUE(later.empty()) << version;
    }
}

// Since version 3, only the numbers of "line N" and "line N:C" are places.
TEST(Baseline, NumbersWithinUrnsAreNoPlaces) {
    Baseline baseline;
    ++baseline.entries[BaselineEntryOf(
        Finding("a.xml", 3, code::kUnresolvedReference,
                "channel urn:dev:1 names base channel urn:dev:42, which is not defined"))];
    DiagnosticList later = {
        Finding("a.xml", 3, code::kUnresolvedReference,
                "channel urn:dev:1 names base channel urn:dev:43, which is not defined")};
    DropBaselined(later, baseline);
    EXPECT_EQ(later.size(), 1u) << "a new finding was taken for the accepted one";
}

}  // namespace
}  // namespace channeldef::tool
