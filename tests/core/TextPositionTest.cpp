// Places in a text as editors show them: lines ended by LF, CRLF or a lone CR, columns counted in
// characters, asked for in any order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TextPosition.h"

namespace channeldef {
namespace {

struct PlaceCase {
    std::string name;
    std::string text;
    std::size_t offset;
    int line;
    int column;
};

const std::vector<PlaceCase> kPlaceCases = {
    {"Start", "<a/>", 0, 1, 1},
    {"AfterLineFeeds", "a\n\nbc", 4, 3, 2},
    {"CrlfIsOneLineEnd", "a\r\n\r\nb", 5, 3, 1},
    {"LineFeedOfCrlfIsOnTheCrsLine", "ab\r\nc", 3, 1, 4},
    {"LoneCrEndsALine", "a\rb\rc", 4, 3, 1},
    {"CrAtTheEnd", "ab\r", 3, 2, 1},
    {"MultibyteCharactersAreOneColumnEach", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xA7<", 9, 1, 4},
    // Latin-1 bytes and a cut-off sequence: each byte that starts no UTF-8 sequence is one.
    {"BytesThatAreNotUtf8AreOneColumnEach", "\xE9t\xE9\xA9\xE2\x82<", 6, 1, 7},
    {"OverlongAndSurrogateFormsAreNoCharacters", "\xC0\xAF\xED\xA0\x80<", 5, 1, 6},
    {"InsideACharacterIsItsColumn", "a\xE2\x82\xAC", 2, 1, 2},
    {"BeyondTheEndIsTheEnd", "a\nb", 99, 2, 2},
    // Runs of plain bytes are counted eight at a time: line ends and characters of more bytes
    // within such a run, and runs that end inside the offset's character.
    {"LineEndInsideARun", "abc\rdefghijklm", 13, 2, 10},
    {"CharacterAfterLongRuns", "abcdefgh\nabcdefghijklmno\xC3\xA9x", 26, 2, 17},
    {"InsideACharacterAfterARun", "abcdefghijklmnop\xE2\x82\xAC", 18, 1, 17},
    {"LoneCrsAfterRuns", "abcdefghij\rklmnopqrstu\rvw", 24, 3, 2},
    {"CrlfAfterARunWithACharacter",
     "abc\xC3\xA9"
     "defghij\r\nk",
     14, 2, 1},
};

class TextPlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(TextPlaces, AreWhereEditorsShowThem) {
    const PlaceCase& c = GetParam();
    TextPositions positions(c.text);
    const TextPosition at = positions.At(c.offset);
    EXPECT_EQ(std::pair(at.line, at.column), std::pair(c.line, c.column));
}

INSTANTIATE_TEST_SUITE_P(Texts, TextPlaces, testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) {
                             return info.param.name;
                         });

// Random texts of line ends, characters of two to four bytes, bytes that are no UTF-8, and runs
// longer than a search's width.
std::vector<std::string> MixedTexts() {
    const std::vector<std::string> pieces = {
        "a",        "<b>",          "0123456789abcdef0123", "\n",   "\r",   "\r\n",
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\xA7",     "\xE9", "\x80", "\xE2\x82"};
    std::uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::string> texts;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t count = next() % 40;
        for (std::size_t i = 0; i < count; ++i) text += pieces[(next() >> 8) % pieces.size()];
        texts.push_back(text);
    }
    return texts;
}

// Counting runs of plain bytes many at a time finds the places that counting over whole lines
// (LineTable) finds, at every offset of a plain byte.
TEST(TextPositions, AgreeWithPlacesCountedOverWholeLines) {
    const std::vector<std::string> texts = MixedTexts();
    for (std::size_t round = 0; round < texts.size(); ++round) {
        const std::string& text = texts[round];
        const LineTable lines(text);
        TextPositions positions(text);
        for (std::size_t offset = 0; offset <= text.size(); ++offset) {
            if (offset < text.size() && static_cast<unsigned char>(text[offset]) >= 0x80) continue;
            const TextPosition at = positions.At(offset);
            const TextPosition expected = lines.PositionOf(offset);
            ASSERT_EQ(std::pair(at.line, at.column), std::pair(expected.line, expected.column))
                << "round " << round << ", offset " << offset;
        }
    }
}

// An index of lines that keeps no more of the text than its wider lines gives the places of the
// whole text's LineTable, at every offset, inside characters and past the end too.
TEST(LineIndex, AgreesWithTheLinesOfTheWholeText) {
    std::vector<std::string> texts = MixedTexts();
    texts.push_back(std::string(70, 'x') + "\xC3\xA9" + std::string(40, '\n') + "\r");
    for (std::size_t round = 0; round < texts.size(); ++round) {
        const std::string& text = texts[round];
        std::string indexed = text;
        const LineIndex index(indexed);
        std::fill(indexed.begin(), indexed.end(), '?');  // the index must not need the text
        const LineTable lines(text);
        for (std::size_t offset = 0; offset <= text.size() + 1; ++offset) {
            const TextPosition at = index.PositionOf(offset);
            const TextPosition expected = lines.PositionOf(offset);
            ASSERT_EQ(std::pair(at.line, at.column), std::pair(expected.line, expected.column))
                << "round " << round << ", offset " << offset;
        }
    }
    EXPECT_EQ(LineIndex().PositionOf(3).line, 0);
}

// Counting goes on from the last offset asked for, back over line ends too: every order gives
// the places that a fresh count gives.
TEST(TextPositions, AnyOrderGivesTheSamePlaces) {
    const std::string text = "<a>\r\n  <b>\xC3\xA9</b>\r<c/>\n\n\xE2\x82\xAC<d/>\r";
    std::vector<TextPosition> fresh;
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        fresh.push_back(TextPositions(text).At(offset));
    }
    TextPositions reused(text);
    for (std::size_t step : {1u, 5u, 3u}) {
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const std::size_t offset = text.size() - (i * step) % (text.size() + 1);
            const TextPosition at = reused.At(offset);
            EXPECT_EQ(std::pair(at.line, at.column),
                      std::pair(fresh[offset].line, fresh[offset].column))
                << "offset " << offset;
        }
    }
}

}  // namespace
}  // namespace channeldef
