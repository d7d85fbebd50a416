// URN lookups answered by the index of the merged sections: the cases where an index could
// answer otherwise than a walk through the section in merge order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Definitions.h"
#include "support/ServiceFixture.h"

namespace {

using channeldef::test::ChannelXml;
using channeldef::test::DataPointTypeXml;
using channeldef::test::DataPointXml;
using channeldef::test::DefinitionsFile;
using channeldef::test::LevelMessage;
using channeldef::test::ServiceFixture;
using channeldef::test::ValueTypeXml;

const std::string kNothing = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n";

class UrnLookup : public ServiceFixture {
protected:
    std::string ValueType(const std::string& urn) {
        std::string text;
        service.GetValueTypeDef(urn.c_str(), text);
        return text;
    }
    // Searching for the complete element keeps a description from matching as part of a longer
    // one. The comparison is made on written XML, so a description with characters that get
    // escaped would have to be passed in escaped form. A URN that is not found gives false.
    bool HasDescription(const std::string& urn, const std::string& description) {
        return ValueType(urn).find("<description>" + description + "</description>") !=
               std::string::npos;
    }
};

// Files are merged before the search, so the definition without urn in the first file stands ahead
// of urn:t from the second. Reading the channel needs that data point type, fails, and returns an
// empty channel. The cause is logged first and the failed extraction last.
TEST_F(UrnLookup, ADefinitionWithoutUrnInAnEarlierFileEndsTheSearch) {
    Load({DefinitionsFile("", "<dataPoint><description>no urn</description></dataPoint>"),
          DefinitionsFile(ChannelXml("urn:ch", DataPointXml("0", "urn:t")),
                          DataPointTypeXml("urn:t", "urn:v"), ValueTypeXml("urn:v"))});
    EXPECT_TRUE(Get("urn:ch")->urn.empty());
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().front(), (LevelMessage{3, "DataPointType misses a URN tag.(urn:t)"}));
    EXPECT_EQ(Messages().back(),
              (LevelMessage{3,
                            "ExtractChannel with channel definition URN (urn:ch) failed with "
                            "error = -92"}));
}

// The values section starts with a channel and a dataPoint that have no urn. Only a value without
// urn may end a search for value types, so an index must check the name before it notes the end.
TEST_F(UrnLookup, ElementsOfAnotherNameWithoutUrnDoNotEndTheSearch) {
    Load({DefinitionsFile("", "",
                          "<channel/><dataPoint><description>x</description></dataPoint>" +
                              ValueTypeXml("urn:v", "found"))});
    EXPECT_TRUE(HasDescription("urn:v", "found"));
    EXPECT_EQ(Messages(), (std::vector<LevelMessage>{{1, "Enter. pszURN = urn:v"}}));
}

// Indexing both URNs of the first value would answer urn:y with description a; the walk in merge
// order gives b, as just the first urn of each definition counts.
TEST_F(UrnLookup, ASecondUrnDoesNotHideALaterDefinitionWhoseFirstUrnMatches) {
    Load({DefinitionsFile("", "",
                          "<value><urn>urn:x</urn><urn>urn:y</urn><description>a</description>"
                          "</value>" +
                              ValueTypeXml("urn:y", "b"))});
    EXPECT_TRUE(HasDescription("urn:x", "a"));
    EXPECT_TRUE(HasDescription("urn:y", "b"));
}

// A text query with an empty URN returns the whole section, so the empty key is tested by reading
// a channel. Data point 0 leads to urn:t.empty, from there to the empty valueTypeUrn and on to
// description none.
TEST_F(UrnLookup, AnEmptyUrnIsAUrnLikeAnyOther) {
    // An empty `valueTypeUrn` matches the value type whose `urn` is empty, which does not count
    // as a definition without `urn` for the value types after it.
    Load({DefinitionsFile(
        ChannelXml("urn:ch", DataPointXml("0", "urn:t.empty") + DataPointXml("1", "urn:t.v")),
        "<dataPoint><urn>urn:t.empty</urn><subtype>s</subtype><description>d</description>"
        "<valueTypeUrn/></dataPoint>" +
            DataPointTypeXml("urn:t.v", "urn:v"),
        "<value><urn/><description>none</description></value>" + ValueTypeXml("urn:v", "v"))});
    const Channel* channel = Get("urn:ch");
    // The elements are accessed by index below, so a wrong size must stop the test.
    ASSERT_EQ(channel->dataPoints.size(), 2u);
    EXPECT_EQ(channel->dataPoints[0].valueUrn, "");
    EXPECT_EQ(channel->dataPoints[0].valueDescription, "none");
    EXPECT_EQ(channel->dataPoints[1].valueDescription, "v");
    EXPECT_TRUE(Messages().empty());
}

// In the first load the value without urn hides both definitions behind it. After the reload
// neither that end mark nor urn:gone may remain in the index.
TEST_F(UrnLookup, AReloadAnswersFromTheNewFilesOnly) {
    Load({DefinitionsFile("", "",
                          "<value><description>no urn</description></value>" +
                              ValueTypeXml("urn:v", "old") + ValueTypeXml("urn:gone"))});
    EXPECT_EQ(ValueType("urn:v"), kNothing);

    dir.Write("d0/definitions.xml", DefinitionsFile("", "", ValueTypeXml("urn:v", "new")));
    service.Refresh();
    // Clearing after Refresh leaves just the messages of the two queries for the comparison.
    log.Clear();
    EXPECT_TRUE(HasDescription("urn:v", "new"));
    EXPECT_EQ(ValueType("urn:gone"), kNothing);
    EXPECT_EQ(Messages(), (std::vector<LevelMessage>{{1, "Enter. pszURN = urn:v"},
                                                     {1, "Enter. pszURN = urn:gone"}}));

    // This file brings no value types at all, so the index has to be emptied and not merely
    // overwritten with new entries.
    dir.Write("d0/definitions.xml", DefinitionsFile(ChannelXml("urn:ch")));
    service.Refresh();
    EXPECT_EQ(ValueType("urn:v"), kNothing);
}

TEST_F(UrnLookup, FindsTheFirstOfThousandsOfDefinitionsAcrossFiles) {
    // File f defines urn:v.k for k from 1000 f to 1000 f + 1499: neighbours overlap by 500.
    std::vector<std::string> files;
    for (int file = 0; file < 3; ++file) {
        std::string values;
        // Three files with 1500 definitions each make 4500 definitions for 3500 different URNs.
        for (int k = 1000 * file; k < 1000 * file + 1500; ++k) {
            values += ValueTypeXml("urn:v." + std::to_string(k), "file" + std::to_string(file));
        }
        files.push_back(DefinitionsFile("", "", values));
    }
    Load(files);
    for (int k = 0; k < 3500; ++k) {
        // The lowest file that defines k has to win. For k = 2200 files 1 and 2 both define the
        // URN and 1 is expected; from 2500 on only file 2 does.
        const int first = k < 1500 ? 0 : k < 2500 ? 1 : 2;
        const std::string urn = "urn:v." + std::to_string(k);
        ASSERT_TRUE(HasDescription(urn, "file" + std::to_string(first))) << urn;
    }
    EXPECT_EQ(ValueType("urn:v.3500"), kNothing);
    // The common prefix of the URNs is not a URN itself and must not match.
    EXPECT_EQ(ValueType("urn:v."), kNothing);
}

}  // namespace
