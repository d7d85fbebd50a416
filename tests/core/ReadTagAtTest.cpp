// The tolerant reading of one tag for texts being edited: the reader's names, quoted text that
// may hold '>', and a tag left unfinished by a '<' or the text's end.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "DefinitionReader.h"

namespace channeldef {
namespace {

TEST(ReadTagAt, ReadsTheReadersNamesAndFindsWhereATagEnds) {
    constexpr std::size_t npos = std::string_view::npos;
    struct Case {
        std::string text;
        std::string name;
        bool closing;
        bool empty;
        std::size_t end;
    };
    const Case cases[] = {
        {"<channel>", "channel", false, false, 9},
        {"</channel> after", "channel", true, false, 10},
        {"<urn/>", "urn", false, true, 6},
        {"<a b='>' c=\"/>\">", "a", false, false, 16},  // quoted '>' and "/>" do not end it
        {"<a\"b'c>", "a\"b'c", false, false, 7},        // quotes belong to a name, as read
        {"<a=b>", "a=b", false, false, 5},
        {"<a?>", "a", false, false, 4},  // '?' ends a name
        {"<a\tb>", "a", false, false, 5},
        {"<channel", "channel", false, false, npos},           // the text ends first
        {"<channel\n  <urn>", "channel", false, false, npos},  // a '<' comes first
        {"<a b='>", "a", false, false, npos},                  // an unended quote
        {"</", "", true, false, npos},
    };
    for (const Case& c : cases) {
        const TagRead tag = ReadTagAt(c.text, 0);
        EXPECT_EQ(tag.name, c.name) << c.text;
        EXPECT_EQ(tag.closing, c.closing) << c.text;
        EXPECT_EQ(tag.empty, c.empty) << c.text;
        EXPECT_EQ(tag.end, c.end) << c.text;
    }
    // Names stop where the reader's element names stop.
    for (const char c : std::string_view(" \t\r\n/>?", 8)) EXPECT_FALSE(IsElementNameCharacter(c));
    for (const char c : std::string_view("\"'=<!&:-_.a\x80", 12)) {
        EXPECT_TRUE(IsElementNameCharacter(c)) << static_cast<int>(c);
    }
    EXPECT_FALSE(IsElementNameCharacter('\0'));
}

}  // namespace
}  // namespace channeldef
