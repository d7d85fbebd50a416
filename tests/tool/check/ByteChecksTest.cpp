// The checks of a file's bytes, made in one pass that reads plain ASCII many bytes at a time: each
// finding and its place must be the same wherever it falls among the blocks that the pass reads,
// so every case is run at every offset across several blocks.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ByteChecks.h"

namespace channeldef::test {
namespace {

using tool::ByteChecks;
using tool::ByteFindings;

using Place = std::pair<int, int>;  // line and column; {0, 0}: none

struct Expected {
    std::size_t notUtf8 = 0;
    Place firstNotUtf8;
    std::size_t controlCharacters = 0;
    unsigned char firstControlCharacter = 0;
    Place firstControlCharacterAt;
    Place firstNul;
    bool mentionsSuppression = false;

    Expected NotUtf8(std::size_t count, Place first) const {
        Expected e = *this;
        e.notUtf8 = count;
        e.firstNotUtf8 = first;
        return e;
    }
    Expected Controls(std::size_t count, unsigned char first, Place at, Place nul = {}) const {
        Expected e = *this;
        e.controlCharacters = count;
        e.firstControlCharacter = first;
        e.firstControlCharacterAt = at;
        e.firstNul = nul;
        return e;
    }
    Expected Word() const {
        Expected e = *this;
        e.mentionsSuppression = true;
        return e;
    }
};
const Expected kNothing;

struct ByteCase {
    std::string name;
    std::string text;
    Expected expected;  // for the text at the start of its line
};

Place PlaceOf(TextPosition position) { return {position.line, position.column}; }

// The findings as a tuple, so that a difference shows them all.
auto Tied(const Expected& e) {
    return std::make_tuple(e.notUtf8, e.firstNotUtf8, e.controlCharacters,
                           static_cast<int>(e.firstControlCharacter), e.firstControlCharacterAt,
                           e.firstNul, e.mentionsSuppression);
}

Expected Found(const ByteFindings& found) {
    return {found.notUtf8,
            PlaceOf(found.firstNotUtf8),
            found.controlCharacters,
            found.firstControlCharacter,
            PlaceOf(found.firstControlCharacterAt),
            PlaceOf(found.firstNul),
            found.mentionsSuppression};
}

// `place` when the text stands `shift` characters into its first line.
Place Shifted(Place place, int shift) {
    return place.first == 1 ? Place{1, place.second + shift} : place;
}

TEST(ByteChecks, FindTheSameWhereverTheBlocksOfThePassFall) {
    const std::vector<ByteCase> cases = {
        {"plain markup", "<a b=\"c\">text</a>\n\t<b/>\r\n", kNothing},
        {"characters of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         kNothing},
        {"a byte that starts no sequence",
         "ab\xff"
         "cd",
         kNothing.NotUtf8(1, {1, 3})},
        {"a lone continuation byte, twice", "\x80-\x80", kNothing.NotUtf8(2, {1, 1})},
        // The pass must not read past the text for the rest of a sequence.
        {"a sequence cut by the end of the text", "ab\xe2\x82", kNothing.NotUtf8(2, {1, 3})},
        {"a sequence cut by an ASCII byte", "\xf0\x9f\x98<", kNothing.NotUtf8(3, {1, 1})},
        {"a sequence cut by a hyphen", "\xc3-x", kNothing.NotUtf8(1, {1, 1})},
        {"an overlong form and a surrogate", "\xc0\xaf\xed\xa0\x80", kNothing.NotUtf8(5, {1, 1})},
        {"not UTF-8 on a later line", "a\r\nb\xfe", kNothing.NotUtf8(1, {2, 2})},
        {"a NUL and control characters after it", std::string("a\0b\x01\x1b", 5),
         kNothing.Controls(3, 0x00, {1, 2}, {1, 2})},
        {"a control character, then a NUL", std::string("\x01\0", 2),
         kNothing.Controls(2, 0x01, {1, 1}, {1, 2})},
        {"tab, LF and CR are no control characters; DEL is allowed", "\t\n\r\n\x7f", kNothing},
        {"control characters on a later line", "x\n\x1f\x1f", kNothing.Controls(2, 0x1f, {2, 1})},
        {"the suppression word", "<!-- channeldef-ignore: x -->", kNothing.Word()},
        {"the suppression word alone", "channeldef-ignore", kNothing.Word()},
        {"the word cut short", "channeldef-ignor", kNothing},
        {"the word without its start", "hanneldef-ignore", kNothing},
        {"hyphens of other words", "<!-- a -- b --> urn:a-b", kNothing},
        {"the word after bytes that are not UTF-8 and controls",
         "\xff\x01"
         "channeldef-ignore",
         kNothing.NotUtf8(1, {1, 1}).Controls(1, 0x01, {1, 2}).Word()},
    };
    // The text behind an opening that no wide encoding starts with and a run of ASCII, and
    // before another: together they put each byte of the text at each place of a block.
    const std::string opening = "<d>";
    for (const ByteCase& c : cases) {
        for (int before = 0; before <= 40; ++before) {
            for (const int after : {0, 1, 7, 15, 16, 40}) {
                const std::string text = opening +
                                         std::string(static_cast<std::size_t>(before), 'x') +
                                         c.text + std::string(static_cast<std::size_t>(after), 'y');
                ByteChecks checks;
                checks.Observer()("a.xml", text);
                const ByteFindings* found = checks.Of("a.xml");
                ASSERT_NE(found, nullptr) << c.name;
                Expected expected = c.expected;
                const int shift = static_cast<int>(opening.size()) + before;
                for (Place* place : {&expected.firstNotUtf8, &expected.firstControlCharacterAt,
                                     &expected.firstNul}) {
                    if (place->first != 0) *place = Shifted(*place, shift);
                }
                EXPECT_EQ(Tied(Found(*found)), Tied(expected))
                    << c.name << ", " << before << " bytes before, " << after << " after";
            }
        }
    }
}

}  // namespace
}  // namespace channeldef::test
