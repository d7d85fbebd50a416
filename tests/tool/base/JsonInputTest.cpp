// Bounded reading of outside JSON: depth and value count are refused before the parser builds
// anything, and text within the bounds parses as the JSON library parses it.
#include <gtest/gtest.h>

#include <string>

#include "JsonInput.h"

namespace channeldef::tool {
namespace {

// Checks the limits on depth and value count at and beyond their edges, and that brackets inside
// strings and malformed text get the right answer. Nested builds the depth cases: a depth of 3
// around "1" gives [[[1]]].
std::string Nested(std::size_t depth, char open, char close, const std::string& inner) {
    return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(JsonInput, NestingUpToTheLimitParses) {
    Json document;
    EXPECT_EQ(ParseJsonInput(Nested(kDeepestJson, '[', ']', "1"), document), JsonInputError::kNone);
    EXPECT_TRUE(document.is_array());
    EXPECT_EQ(ParseJsonInput(Nested(kDeepestJson + 1, '[', ']', "1"), document),
              JsonInputError::kTooDeep);
    // The document still held the array of the first call, so this shows that a refusal also
    // clears an earlier result.
    EXPECT_TRUE(document.is_null());
}

// Neither text is ever closed, yet the answer is kTooDeep and not kNotJson: the depth is judged
// before the syntax.
TEST(JsonInput, DeepObjectsAndUnclosedNestingAreRefusedWithoutRecursion) {
    std::string objects;
    for (int level = 0; level < 100000; ++level) objects += "{\"a\":";
    Json document;
    EXPECT_EQ(ParseJsonInput(objects, document), JsonInputError::kTooDeep);
    EXPECT_EQ(ParseJsonInput(std::string(10 << 20, '['), document), JsonInputError::kTooDeep);
}

TEST(JsonInput, BracketsInsideStringsDoNotCount) {
    Json document;
    // The escaped quote in the middle must not end the string, or the braces after it would count
    // as nesting. It is one character once parsed: 2000 + 1 + 2000 = 4001.
    const std::string text =
        "{\"text\": \"" + std::string(2000, '[') + "\\\"" + std::string(2000, '{') + "\"}";
    ASSERT_EQ(ParseJsonInput(text, document), JsonInputError::kNone);
    EXPECT_EQ(document["text"].get<std::string>().size(), 4001u);
}

TEST(JsonInput, ValuesBeyondWhatTheSizeAllowsAreRefused) {
    Json document;
    std::string small = "[0";
    // Counting starts at 1 because the text already holds the first zero.
    for (std::size_t value = 1; value < kJsonValuesAnySize / 2; ++value) small += ",0";
    EXPECT_EQ(ParseJsonInput(small + "]", document), JsonInputError::kNone);
    std::string numbers = "[0";
    // A million zeros in about two million bytes, so the size of the text does not make up for so
    // many values.
    for (int value = 1; value < 1000000; ++value) numbers += ",0";
    EXPECT_EQ(ParseJsonInput(numbers + "]", document), JsonInputError::kTooManyValues);
    // A long text is one value, however long.
    EXPECT_EQ(ParseJsonInput("[\"" + std::string(1 << 20, 'x') + "\"]", document),
              JsonInputError::kNone);
}

TEST(JsonInput, TextThatIsNotJson) {
    Json document;
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "nul"}) {
        EXPECT_EQ(ParseJsonInput(text, document), JsonInputError::kNotJson) << text;
        EXPECT_TRUE(document.is_null());
    }
}

}  // namespace
}  // namespace channeldef::tool
