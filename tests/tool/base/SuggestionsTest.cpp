// The did-you-mean rule and the escaping of invisible characters in messages, on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Check.h"
#include "DefinitionSet.h"
#include "Suggestions.h"
#include "support/Definitions.h"
#include "support/TempDir.h"

namespace channeldef::tool {
namespace {

struct SuggestionCase {
    std::string word;
    std::vector<std::string_view> candidates;
    std::string expected;  // empty: no guess
};

TEST(Suggestion, GuessesOnlyLikelySlips) {
    const std::vector<SuggestionCase> cases = {
        {"bsae", {"channel.a", "base"}, "base"},  // a swap is one edit
        {"bsae", {"channel.a"}, ""},              // never an unrelated name
        {"nope", {"channel.base"}, ""},
        {"sped", {"speed", "state"}, "speed"},
        {"valeu", {"value", "urn"}, "value"},
        {"chanelName", {"channelName", "baseTypeUrn"}, "channelName"},
        {"Channels", {"channels", "values"}, "channels"},  // a difference of case
        {"ab", {"ac"}, ""},                                // too short to guess
        {"speed", {"speed"}, ""},                          // found, nothing to guess
        // URNs compare by what follows their common start.
        {"urn:x:channel.bsae", {"urn:x:channel.base", "urn:x:channel.a"}, "urn:x:channel.base"},
        {"urn:x:channel.nope", {"urn:x:channel.base"}, ""},
        {"urn:broken:valuetype.unit16",
         {"urn:broken:valuetype.uint16"},
         "urn:broken:valuetype.uint16"},
        {"urn:brokn:dpt.speed", {"urn:broken:dpt.speed"}, "urn:broken:dpt.speed"},
        // An invisible character is one character, so one edit.
        {"urn:t:dpt.speed\u200b", {"urn:t:dpt.speed"}, "urn:t:dpt.speed"},
        {"channelNmae", {"channelNames", "channelName"}, "channelName"},  // the nearest of two
    };
    for (const SuggestionCase& c : cases) {
        EXPECT_EQ(Suggestion(c.word, c.candidates), c.expected) << c.word;
    }
}

TEST(EditDistance, CountsCharactersAndSwaps) {
    EXPECT_EQ(EditDistance("base", "bsae"), 1u);
    EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
    EXPECT_EQ(EditDistance("", "abc"), 3u);
    EXPECT_EQ(EditDistance("na\xc3\xafve", "naive"), 1u);  // one character of two bytes
}

TEST(Escaped, ShowsInvisibleAndControlCharactersByCodePoint) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"urn:t:dpt.speed\u200b", "urn:t:dpt.speed<U+200B>"},
        {"a\nb\tc", "a<U+000A>b<U+0009>c"},
        {"no\u00a0break", "no<U+00A0>break"},
        {"\xef\xbb\xbfurn", "<U+FEFF>urn"},
        {"next\xc2\x85line", "next<U+0085>line"},
        {"tag\xf3\xa0\x81\x81", "tag<U+E0041>"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // visible letters stay
        {"bad\xff byte", "bad\xff byte"},  // not UTF-8: JSON output escapes it
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(Escaped(text), shown) << shown;
    EXPECT_EQ(Shown(std::string_view()), "\"\"");
    EXPECT_EQ(Shown(std::string_view("urn:a\nb")), "urn:a<U+000A>b");
}

// Guessing compares a URN with every defined one, so that many references that nothing defines
// would cost their number times the definitions: check guesses within one budget of
// comparisons, in the order of its diagnostics, once per URN.
TEST(Suggestion, ChecksGuessWithinOneBudgetInTheOrderOfTheirDiagnostics) {
    constexpr std::size_t kTypes = 2000;
    constexpr std::size_t kGuesses = SuggestionBudget::kComparisons / kTypes;
    std::string types;
    for (std::size_t i = 0; i < kTypes; ++i) {
        types += test::DataPointTypeXml("urn:s:dpt.t" + std::to_string(10000 + i), "urn:s:v");
    }
    // One channel of data points that name types not defined, each but the last one another
    // type, and that one the first again: its guess is known.
    const auto missing = [](std::size_t i) { return "urn:s:dpt.u" + std::to_string(10000 + i); };
    std::string dataPoints;
    for (std::size_t i = 0; i < kGuesses + 10; ++i) {
        dataPoints += test::DataPointXml(std::to_string(i), missing(i));
    }
    dataPoints += test::DataPointXml(std::to_string(kGuesses + 10), missing(0));
    const test::TempDir dir;
    dir.Write("set.xml", test::DefinitionsFile(test::ChannelXml("urn:s:c", dataPoints), types,
                                               test::ValueTypeXml("urn:s:v")));
    const CheckedSet checked(dir.Str(), CheckOptions{});
    std::vector<std::string> guessed;  // the missing URNs with a guess, in the report's order
    std::size_t unresolved = 0;
    for (const Diagnostic& diagnostic : checked.Report().diagnostics) {
        if (diagnostic.code != "unresolved-reference") continue;
        ++unresolved;
        if (!diagnostic.Suggestion().empty()) guessed.push_back(diagnostic.Misspelled());
    }
    EXPECT_EQ(unresolved, kGuesses + 11);
    ASSERT_EQ(guessed.size(), kGuesses + 1);
    EXPECT_EQ(guessed.front(), missing(0));
    EXPECT_EQ(guessed[kGuesses - 1], missing(kGuesses - 1));
    EXPECT_EQ(guessed.back(), missing(0));
}

}  // namespace
}  // namespace channeldef::tool
