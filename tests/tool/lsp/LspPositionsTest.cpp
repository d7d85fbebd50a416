// Places as the protocol counts them: lines and characters in each encoding over the core's
// lines, and the words a quick fix replaces.
#include <gtest/gtest.h>

#include <string>

#include "LspPositions.h"

namespace channeldef::test {
namespace {

using tool::LspPosition;
using tool::PositionEncoding;

TEST(LspPositions, ColumnsConvertInEachEncodingOnNonAsciiLines) {
    // "é" is 2 bytes and 1 UTF-16 unit, "😀" 4 bytes and 2 units; \xff is one byte that is no
    // UTF-8, one character.
    const std::string text = "a\r\n<x>é😀\xffz</x>\rlast";
    const LineTable lines(text);
    ASSERT_EQ(lines.LineCount(), 3u);
    EXPECT_EQ(lines.Line(1), "<x>é😀\xffz</x>");
    EXPECT_EQ(lines.Line(2), "last");
    const struct {
        int column;  // the core's, from 1, in characters
        int utf8, utf16, utf32;
    } cases[] = {{1, 0, 0, 0},  {4, 3, 3, 3},  {5, 5, 4, 4},    {6, 9, 6, 5},
                 {7, 10, 7, 6}, {8, 11, 8, 7}, {99, 15, 12, 11}};
    for (const auto& c : cases) {
        EXPECT_EQ(LspPositionOfCore(lines, {2, c.column}, PositionEncoding::kUtf8),
                  (LspPosition{1, c.utf8}))
            << c.column;
        EXPECT_EQ(LspPositionOfCore(lines, {2, c.column}, PositionEncoding::kUtf16),
                  (LspPosition{1, c.utf16}))
            << c.column;
        EXPECT_EQ(LspPositionOfCore(lines, {2, c.column}, PositionEncoding::kUtf32),
                  (LspPosition{1, c.utf32}))
            << c.column;
        // And back: the same byte.
        const std::size_t offset = lines.OffsetOf({2, c.column});
        EXPECT_EQ(OffsetOfLsp(lines, {1, c.utf16}, PositionEncoding::kUtf16), offset) << c.column;
        EXPECT_EQ(OffsetOfLsp(lines, {1, c.utf8}, PositionEncoding::kUtf8), offset) << c.column;
    }
    // Inside the surrogate pair: the character it is part of.
    EXPECT_EQ(OffsetOfLsp(lines, {1, 5}, PositionEncoding::kUtf16), lines.OffsetOf({2, 5}));
    EXPECT_EQ(LspPositionOfCore(lines, {3, 2}, PositionEncoding::kUtf16), (LspPosition{2, 1}));
    EXPECT_EQ(OffsetOfLsp(lines, {7, 0}, PositionEncoding::kUtf16), text.size());
}

TEST(LspPositions, AQuickFixReplacesTheMisspellingFromTheDiagnosticsColumn) {
    const LineTable lines("x\n  <dé>urn:a</dé><b>urn:a</b>\n");
    tool::LspRange found;
    ASSERT_TRUE(tool::FindOnLine(lines, {1, 6}, "urn:a", PositionEncoding::kUtf16, found));
    EXPECT_EQ(found, (tool::LspRange{{1, 6}, {1, 11}}));
    ASSERT_TRUE(tool::FindOnLine(lines, {1, 7}, "urn:a", PositionEncoding::kUtf16, found));
    EXPECT_EQ(found, (tool::LspRange{{1, 19}, {1, 24}}));  // the next one on the line
    ASSERT_TRUE(tool::FindOnLine(lines, {1, 7}, "urn:a", PositionEncoding::kUtf8, found));
    EXPECT_EQ(found, (tool::LspRange{{1, 7}, {1, 12}}));
    EXPECT_FALSE(tool::FindOnLine(lines, {1, 20}, "urn:a", PositionEncoding::kUtf16, found));
    EXPECT_FALSE(tool::FindOnLine(lines, {0, 0}, "urn:a", PositionEncoding::kUtf16, found));
}

}  // namespace
}  // namespace channeldef::test
