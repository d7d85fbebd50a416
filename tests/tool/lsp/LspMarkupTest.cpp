// The reading of unfinished markup: the elements open at a place, the text it is in, and what a
// URN there names.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "LspMarkup.h"

namespace channeldef::test {
namespace {

TEST(LspMarkup, PlacesInUnfinishedTextsKnowTheirElementsAndRoles) {
    // The text holds traps for a reader: a tag inside a comment that must not count as open, a '>'
    // inside an attribute's value that must not end the tag, and an end in the middle of a
    // dataPointTypeUrn with its ancestors still open.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!-- <channels> -->\n<definitions>\n <dataPoints>\n"
        "  <dataPoint a=\"x>y\"><urn> urn:t </urn><valueTypeUrn>urn:v</valueTypeUrn>"
        "</dataPoint>\n </dataPoints>\n <channels><channel><dataPoint><dataPointTypeUrn>urn:";
    // Gives the offset `plus` bytes after the first occurrence of `marker`, which has to be in the
    // text.
    const auto at = [&](const std::string& marker, std::size_t plus) {
        return tool::PlaceIn(text, text.find(marker) + plus);
    };
    const tool::MarkupPlace urn = at("urn:t", 2);
    EXPECT_EQ(urn.open,
              (std::vector<std::string>{"definitions", "dataPoints", "dataPoint", "urn"}));
    ASSERT_TRUE(urn.text);
    // The element's text is " urn:t ", but the range covers urn:t alone, without the blanks.
    EXPECT_EQ(text.substr(urn.text->begin, urn.text->end - urn.text->begin), "urn:t");
    const auto role = tool::UrnRoleOf(urn.open);
    ASSERT_TRUE(role);
    EXPECT_EQ(role->kind, tool::Kind::kDataPointTypes);
    EXPECT_FALSE(role->reference);

    const auto value = tool::UrnRoleOf(at("urn:v", 0).open);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind, tool::Kind::kValueTypes);
    EXPECT_TRUE(value->reference);

    const tool::MarkupPlace last = tool::PlaceIn(text, text.size());
    const auto type = tool::UrnRoleOf(last.open);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->kind, tool::Kind::kDataPointTypes);
    EXPECT_EQ(tool::ChildrenAllowed({"definitions", "channels", "channel", "dataPoint"}).size(),
              7u);
    // A urn has a role under dataPoints but none under a channel's dataPoint: the elements around
    // it decide.
    EXPECT_FALSE(tool::UrnRoleOf({"definitions", "channels", "channel", "dataPoint", "urn"}));
    EXPECT_FALSE(at("<!--", 6).text);  // in a comment: no element's text

    const tool::MarkupPlace typing = tool::PlaceIn("<definitions><cha", 17);
    ASSERT_TRUE(typing.elementName);
    // The tag <definitions> takes bytes 0 to 12 and the next '<' is byte 13, so the name being
    // typed starts at 14.
    EXPECT_EQ(*typing.elementName, 14u);
    EXPECT_EQ(tool::ChildrenAllowed(typing.open),
              (std::vector<std::string_view>{"channels", "dataPoints", "values"}));
}

}  // namespace
}  // namespace channeldef::test
