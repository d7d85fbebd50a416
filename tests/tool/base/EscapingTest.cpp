// How channeldef writes texts of any bytes: each escaping tells every text apart, so that a file
// named with the byte 0xff and one named with the four characters "\xff" are two files in every
// report and in baselines; and a document whose items are written one at a time reads as the
// whole document would.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ControlCharacters.h"
#include "JsonOutput.h"
#include "ToolRunner.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using tool::EscapedText;

int HexValue(char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; }

// The text that an escaped text stands for: "\\" a backslash, "\xhh" the byte, "\t", "\n" and
// "\r" the control characters, everything else itself. An escape it does not know fails.
std::string Unescaped(std::string_view escaped) {
    std::string text;
    for (std::size_t at = 0; at < escaped.size(); ++at) {
        if (escaped[at] != '\\') {
            text.push_back(escaped[at]);
            continue;
        }
        const char kind = at + 1 < escaped.size() ? escaped[++at] : '\0';
        if (kind == 'x' && at + 2 < escaped.size()) {
            text.push_back(
                static_cast<char>(HexValue(escaped[at + 1]) * 16 + HexValue(escaped[at + 2])));
            at += 2;
        } else if (kind == '\\' || kind == 't' || kind == 'n' || kind == 'r') {
            text.push_back(kind == 't' ? '\t' : kind == 'n' ? '\n' : kind == 'r' ? '\r' : '\\');
        } else {
            ADD_FAILURE() << "unknown escape in " << escaped;
        }
    }
    return text;
}

// Every text of up to three characters of an alphabet of backslashes, the letters of an escape,
// a byte that is no UTF-8, the two bytes of "é" and control characters.
std::vector<std::string> ShortTexts() {
    const std::string alphabet = "\\xf\xff\xc3\xa9\x01\t";
    std::vector<std::string> texts = {""};
    for (std::size_t from = 0, length = 0; length < 3; ++length) {
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i) {
            for (const char c : alphabet) texts.push_back(texts[i] + c);
        }
        from = to;
    }
    return texts;
}

TEST(Escaping, WritesKnownTextsSo) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},          {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
        {"a\xff.xml", "a\\xff.xml"}, {"a\\xff.xml", "a\\\\xff.xml"}, {"\\", "\\\\"},
        {"\xc3", "\\xc3"},  // a sequence cut short
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapedText(text), escaped) << escaped;
}

// Each text comes back from its escaped form, so no two share one; the JSON texts are valid
// UTF-8, and the log's escaping with escaped backslashes keeps every text apart too.
TEST(Escaping, EveryTextComesBackFromItsEscapedForm) {
    const std::vector<std::string> texts = ShortTexts();
    ASSERT_EQ(texts.size(), 1u + 8 + 64 + 512);
    std::set<std::string> json, lines;
    for (const std::string& text : texts) {
        const std::string escaped = EscapedText(text);
        EXPECT_EQ(Unescaped(escaped), text) << escaped;
        EXPECT_NO_THROW(static_cast<void>(nlohmann::json(escaped).dump())) << escaped;
        json.insert(escaped);
        const std::string line = EscapeControlCharacters(text, Backslashes::kEscaped);
        EXPECT_EQ(Unescaped(line), text) << line;
        lines.insert(line);
    }
    EXPECT_EQ(json.size(), texts.size());
    EXPECT_EQ(lines.size(), texts.size());
}

using Json = nlohmann::json;

// A value type with an element that no lookup reads: one unread-element warning per file.
const std::string kOneWarning =
    "<definitions><values><value><urn>urn:v</urn><description>d</description><unit/></value>"
    "</values></definitions>\n";

// The files of the unread-element diagnostics of check --json.
std::multiset<std::string> FilesOfDiagnostics(const ToolResult& result) {
    std::multiset<std::string> files;
    const Json report = Json::parse(result.out);
    for (const Json& diagnostic : report["diagnostics"]) {
        if (diagnostic["code"] == "unread-element") files.insert(diagnostic["file"]);
    }
    return files;
}

const std::string kByteFile = "defs/a\xff.xml";
const std::string kEscapeFile = "defs/a\\xff.xml";  // named by the four characters

TEST(Escaping, AByteAndItsEscapeAreTwoFilesInJsonAndBaselines) {
    TempDir dir;
    dir.Write(kByteFile, kOneWarning);
    dir.Write(kEscapeFile, kOneWarning);
    const ToolResult both = RunTool({"-p", "defs", "check", "--json"}, dir.Str());
    EXPECT_EQ(FilesOfDiagnostics(both),
              (std::multiset<std::string>{"defs/a\\xff.xml", "defs/a\\\\xff.xml"}))
        << both.out;

    // A baseline of one file's finding accepts that one only, whichever it is.
    for (const std::string& known : {kByteFile, kEscapeFile}) {
        TempDir one;
        one.Write(known, kOneWarning);
        const std::string baseline = one / "baseline.json";
        ASSERT_EQ(
            RunTool({"-p", "defs", "check", "--write-baseline", baseline}, one.Str()).exitCode, 0);
        const std::string other = known == kByteFile ? kEscapeFile : kByteFile;
        one.Write(other, kOneWarning);
        const ToolResult result =
            RunTool({"-p", "defs", "check", "--json", "--baseline", baseline}, one.Str());
        EXPECT_EQ(FilesOfDiagnostics(result), (std::multiset<std::string>{EscapedText(other)}))
            << result.out;
    }
}

// A baseline of the first version held texts with their backslashes as they are; it is still
// read, and accepts findings by that form.
TEST(Escaping, ABaselineOfTheFirstVersionIsStillRead) {
    TempDir dir;
    dir.Write(kEscapeFile, kOneWarning);
    const std::string baseline = dir / "baseline.json";
    ASSERT_EQ(RunTool({"-p", "defs", "check", "--write-baseline", baseline}, dir.Str()).exitCode,
              0);
    std::ifstream in(baseline);
    Json written = Json::parse(in);
    EXPECT_EQ(written["channeldefBaseline"], 3);
    ASSERT_EQ(written["findings"].size(), 1u);
    EXPECT_EQ(written["findings"][0]["file"], "defs/a\\\\xff.xml");
    written["channeldefBaseline"] = 1;
    written["findings"][0]["file"] = kEscapeFile;
    dir.Write("baseline.json", written.dump());
    const ToolResult result =
        RunTool({"-p", "defs", "check", "--json", "--baseline", baseline}, dir.Str());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(FilesOfDiagnostics(result).empty()) << result.out;
}

// The items written one at a time give the text that dumping the whole document gives, wherever
// the array stands: at the top, or deep inside as the results of a SARIF log.
TEST(JsonOutput, ItemsWrittenOneAtATimeReadAsTheWholeDocument) {
    using tool::Json;
    const std::vector<Json> items = {
        Json{{"file", "a\xff\\b"}, {"notes", Json::array({Json{{"line", 1}}})}, {"end", nullptr}},
        Json::array({1, "two\nlines", Json::object()}),
        Json("plain"),
    };
    const auto wrapped = [](const Json& array) {
        return std::vector<Json>{
            Json{{"version", 1}, {"diagnostics", array}},
            Json{{"runs", Json::array({Json{{"tool", "t"}, {"results", array}}})}},
        };
    };
    for (std::size_t count = 0; count <= items.size(); ++count) {
        Json array = Json::array();
        for (std::size_t i = 0; i < count; ++i) array.push_back(items[i]);
        const std::vector<Json> whole = wrapped(array);
        const std::vector<Json> streamed = wrapped(tool::kStreamedItems);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            StdoutCapture capture;
            tool::PrintJsonStreamingItems(streamed[i], count,
                                          [&items](std::size_t item) { return items[item]; });
            EXPECT_EQ(capture.Text(), tool::WithEscapedText(whole[i]).dump(2) + "\n")
                << count << " items, document " << i;
        }
    }
}

}  // namespace
}  // namespace channeldef::test
