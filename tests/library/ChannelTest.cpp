// Channel extraction: index placement, type resolution, base channels, cache and buffer, and the
// two structure queries.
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
using channeldef::test::LogCapture;
using channeldef::test::LogEntry;
using channeldef::test::ServiceFixture;
using channeldef::test::ValueTypeXml;

// A data point type and the value type it refers to, without any channel. Loaded as a second file
// it shows that references resolve across files; loaded alone it gives a set without channel
// definitions.
const std::string kTypes =
    DefinitionsFile("", DataPointTypeXml("urn:dpt.speed", "urn:vt.uint16", "urn:sub.rpm", "Speed"),
                    ValueTypeXml("urn:vt.uint16", "Unsigned 16 bit"));

// The same text closes every level of a failed read: the log has it once for each base channel
// that failed and once more for the requested URN. For example, a missing base gives it for
// urn:base and then for urn:ch, both with -105.
std::string ExtractFailed(const std::string& urn, int code) {
    return "ExtractChannel with channel definition URN (" + urn +
           ") failed with error = " + std::to_string(code);
}

// Fillers appear as "", so one comparison of the result checks the order, the gaps and the length
// of the list.
std::vector<std::string> Names(const Channel& channel) {
    std::vector<std::string> names;
    for (const DataPoint& dataPoint : channel.dataPoints) names.push_back(dataPoint.dataPointName);
    return names;
}

// Takes the index stored in each entry, not its position. The two differ for fillers, which store
// 0 wherever they stand.
std::vector<int> Indices(const Channel& channel) {
    std::vector<int> indices;
    for (const DataPoint& dataPoint : channel.dataPoints) indices.push_back(dataPoint.index);
    return indices;
}

// Judges the contents and not the address, so it serves both for the shared empty channel and for
// a buffer that a reload has reset. Unset default indices are -1 here, because 0 is an index a
// channel can really have.
bool IsEmptyChannel(const Channel* channel) {
    return channel->urn.empty() && channel->channelName.empty() && channel->baseTypeUrn.empty() &&
           channel->defaultReadIndex == -1 && channel->defaultWriteIndex == -1 &&
           channel->dataPoints.empty();
}

class ChannelExtraction : public ServiceFixture {};

TEST_F(ChannelExtraction, ResolvesEveryFieldOfTheRecord) {
    // The input also covers lenient parsing: spaces around the index, a plus sign before a number,
    // and an element named unread that the parser has to pass over without a message.
    Load(
        {DefinitionsFile(ChannelXml("urn:ch",
                                    "<dataPoint><index> 1 </index><dataPointTypeUrn>urn:dpt.speed"
                                    "</dataPointTypeUrn><dataPointName>speed</dataPointName><read>r"
                                    "</read><write>w</write><event>e</event><eventAlways>ea"
                                    "</eventAlways><unread>x</unread></dataPoint>",
                                    "", "Channel name", "+3", "-4"),
                         DataPointTypeXml("urn:dpt.speed", "urn:vt.uint16", "urn:sub.rpm", "Speed"),
                         ValueTypeXml("urn:vt.uint16", "Unsigned 16 bit"))});
    const Channel* channel = Get("urn:ch");
    EXPECT_EQ(channel->urn, "urn:ch");
    EXPECT_EQ(channel->channelName, "Channel name");
    EXPECT_EQ(channel->baseTypeUrn, "");
    EXPECT_EQ(channel->defaultReadIndex, 3);
    EXPECT_EQ(channel->defaultWriteIndex, -4);
    // The only data point has index 1, so the list needs two entries and position 0 becomes a
    // filler.
    ASSERT_EQ(channel->dataPoints.size(), 2u);
    EXPECT_EQ(channel->dataPoints[0].index, 0);
    EXPECT_EQ(channel->dataPoints[0].dataPointName, "");

    const DataPoint& dp = channel->dataPoints[1];
    EXPECT_EQ(dp.index, 1);
    EXPECT_EQ(dp.dataPointTypeUrn, "urn:dpt.speed");
    EXPECT_EQ(dp.dataPointName, "speed");
    EXPECT_EQ(dp.read, "r");
    EXPECT_EQ(dp.write, "w");
    EXPECT_EQ(dp.event, "e");
    EXPECT_EQ(dp.eventAlways, "ea");
    // From here on the values come from the resolved types. The subtype is what follows the last
    // dot of urn:sub.rpm, and the value type what follows the last dot of urn:vt.uint16.
    EXPECT_EQ(dp.typeUrn, "urn:dpt.speed");
    EXPECT_EQ(dp.subtype, "rpm");
    EXPECT_EQ(dp.typeDescription, "Speed");
    EXPECT_EQ(dp.valueTypeUrn, "urn:vt.uint16");
    EXPECT_EQ(dp.valueUrn, "urn:vt.uint16");
    EXPECT_EQ(dp.valueType, "uint16");
    EXPECT_EQ(dp.valueDescription, "Unsigned 16 bit");
    for (const std::string* reserved :
         {&dp.typeReserved1, &dp.typeReserved2, &dp.typeReserved3, &dp.valueReserved1,
          &dp.valueReserved2, &dp.valueReserved3}) {
        // Even a fully resolved type leaves these fields empty.
        EXPECT_TRUE(reserved->empty());
    }
    // Messages() leaves out the level 0 entry that a read writes on entering, so an empty list
    // means that nothing of level 1 or above was logged. Tests that must see the entry too use
    // LevelMessages().
    EXPECT_TRUE(Messages().empty());
}

// The test names the data points n0, n1 and so on in document order, so the expected names tell
// which data point ended up at which position.
struct PlacementCase {
    std::string name;
    std::vector<std::string> indices;  // of the data points, in document order
    std::vector<std::string> names;    // resulting list, "" for a filler entry
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class IndexPlacement : public ServiceFixture, public testing::WithParamInterface<PlacementCase> {};

// The resulting length is the larger of the number of data points and the highest index plus one.
// Indices 0 and 5 give six entries, while three data points that all have index 0 still give
// three.
TEST_P(IndexPlacement, PlacesDataPointsByIndexAndFillsGaps) {
    std::string dataPoints;
    for (std::size_t i = 0; i < GetParam().indices.size(); ++i) {
        // The empty type URN keeps type resolution out of these cases, which load no types at all.
        dataPoints += DataPointXml(GetParam().indices[i], "", "n" + std::to_string(i));
    }
    Load({DefinitionsFile(ChannelXml("urn:ch", dataPoints))});
    const Channel* channel = Get("urn:ch");
    EXPECT_EQ(Names(*channel), GetParam().names);
    for (const DataPoint& dataPoint : channel->dataPoints) {
        // Every data point of the input has a name, so an empty one marks a filler. Its index
        // stays 0 and does not follow its position.
        if (dataPoint.dataPointName.empty()) {
            EXPECT_EQ(dataPoint.index, 0);
        }
    }
}

// In the case with -1 and 0, n0 has no place in the list but still counts towards its length: two
// data points make two entries, n1 goes to position 0 and position 1 stays a filler. With 0 and 0
// the second data point overwrites the first, which leaves the same shape.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexPlacement,
    testing::Values(PlacementCase{"OutOfOrder", {"1", "0"}, {"n1", "n0"}},
                    PlacementCase{"Gap", {"2", "0"}, {"n1", "", "n0"}},
                    PlacementCase{"WideGap", {"0", "5"}, {"n0", "", "", "", "", "n1"}},
                    PlacementCase{"NegativeDroppedButCounted", {"-1", "0"}, {"n1", ""}},
                    PlacementCase{"LaterDuplicateWins", {"0", "0"}, {"n1", ""}},
                    PlacementCase{"MoreDataPointsThanIndices", {"0", "0", "0"}, {"n2", "", ""}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// A channel without data points is a valid answer and not a failure: it keeps its URN and is not
// replaced by the empty channel. The log only notes it at level 1.
TEST_F(ChannelExtraction, AChannelWithoutDataPointsIsNoted) {
    Load({DefinitionsFile(ChannelXml("urn:ch"))});
    const Channel* channel = Get("urn:ch");
    EXPECT_EQ(channel->urn, "urn:ch");
    EXPECT_TRUE(channel->dataPoints.empty());
    EXPECT_EQ(Messages(), (std::vector<LevelMessage>{{1, "No DataPoints found for URN: urn:ch!"}}));
}

// The typed data point comes first on purpose. If extraction carried type fields over from one
// data point to the next, they would show up in the untyped second one.
TEST_F(ChannelExtraction, AnUntypedDataPointAfterATypedOneHasNoTypeFields) {
    Load({DefinitionsFile(ChannelXml("urn:ch", DataPointXml("0", "urn:dpt.speed", "typed") +
                                                   DataPointXml("1", "", "plain"))),
          kTypes});
    // at() throws if extraction failed and the list is too short, which fails the test instead of
    // reading past the end. The reference points into the channel that the service holds, so no
    // other read may come before the checks.
    const DataPoint& plain = Get("urn:ch")->dataPoints.at(1);
    EXPECT_EQ(plain.dataPointName, "plain");
    EXPECT_TRUE(plain.typeUrn.empty() && plain.subtype.empty() && plain.typeDescription.empty() &&
                plain.valueTypeUrn.empty() && plain.valueUrn.empty() && plain.valueType.empty() &&
                plain.valueDescription.empty());
}

// The keys are raw XML, so that a case can give either key, both, or the same key twice.
struct NameCase {
    std::string typeKeys;  // subtype keys of the data point type
    std::string valueUrn;
    std::string subtype;
    std::string valueType;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.typeKeys; }

class NameAfterLastDot : public ServiceFixture, public testing::WithParamInterface<NameCase> {};

TEST_P(NameAfterLastDot, DerivesSubtypeAndValueTypeNames) {
    const NameCase& c = GetParam();
    // The value URN goes both into the data point type and into the value type's own definition.
    // The reference therefore resolves in every case, and only the derivation of the names is
    // under test.
    Load({DefinitionsFile(ChannelXml("urn:ch", DataPointXml("0", "urn:t")),
                          "<dataPoint><urn>urn:t</urn>" + c.typeKeys +
                              "<description>d</description><valueTypeUrn>" + c.valueUrn +
                              "</valueTypeUrn></dataPoint>",
                          ValueTypeXml(c.valueUrn))});
    const Channel* channel = Get("urn:ch");
    // A failed extraction answers a channel without data points. Stopping here keeps the next
    // lines from indexing an empty list, and the printed messages tell why it failed.
    ASSERT_EQ(channel->dataPoints.size(), 1u) << testing::PrintToString(Messages());
    EXPECT_EQ(channel->dataPoints[0].subtype, c.subtype);
    EXPECT_EQ(channel->dataPoints[0].valueType, c.valueType);
}

// A subtypeUrn is cut after its last dot: without a dot it stays whole, and with a dot at the end
// nothing remains. A plain subtype is taken as it stands, so raw.text keeps its dot. An empty
// subtypeUrn falls back to subtype, and of two subtypeUrn keys the first counts, which gives "one"
// and not "two".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameAfterLastDot,
    testing::Values(NameCase{"<subtypeUrn>urn:a.b.c</subtypeUrn>", "urn:v.uint16", "c", "uint16"},
                    NameCase{"<subtypeUrn>abc</subtypeUrn>", "plain", "abc", "plain"},
                    NameCase{"<subtypeUrn>urn:a.</subtypeUrn>", "urn:v.", "", ""},
                    NameCase{"<subtype>raw.text</subtype>", "v", "raw.text", "v"},
                    NameCase{"<subtypeUrn></subtypeUrn><subtype>s</subtype>", "v", "s", "v"},
                    NameCase{
                        "<subtypeUrn>urn:first.one</subtypeUrn><subtypeUrn>urn:x.two</subtypeUrn>",
                        "v", "one", "v"}));

// ---------------------------------------------------------------------------------------------
// Failures: codes and the chain of messages, innermost first

// A log entry of the parser: the operation it names, its level and its message.
struct ParserEntry {
    std::string function;
    int level;
    std::string message;
    // Comparing whole vectors of entries needs this. The function name takes part, so a message
    // logged under another operation fails the test even if its text is right.
    bool operator==(const ParserEntry& other) const {
        return function == other.function && level == other.level && message == other.message;
    }
};

// GoogleTest finds this overload through the argument's type and uses it to print both lists when
// they differ.
void PrintTo(const ParserEntry& e, std::ostream* out) {
    *out << "[" << e.level << "] " << e.function << ": " << e.message;
}

// The files are loaded in the order given. The entries are the complete expected log without level
// 0, so an additional message fails a case just as a missing one does.
struct FailureCase {
    std::string name;
    std::vector<std::string> files;
    std::vector<ParserEntry> entries;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ExtractionFailure : public ServiceFixture, public testing::WithParamInterface<FailureCase> {};

// Every entry of these failures comes from the parser; device log filters key on the names.
std::vector<ParserEntry> ParserEntries(const LogCapture& log) {
    std::vector<ParserEntry> entries;
    for (const LogEntry& entry : log.Entries()) {
        // Drops the entry that each read writes on entering, which is not part of the failure
        // chain.
        if (entry.level == 0) continue;
        // An expectation and not an assertion: an entry from elsewhere is reported but still
        // collected, so the comparison in the test shows the whole chain.
        EXPECT_EQ(entry.file, "ChanneldefinitionParser") << entry;
        entries.push_back({entry.function, entry.level, entry.message});
    }
    return entries;
}

TEST_P(ExtractionFailure, ReturnsTheEmptyChannelWithTheMessageChain) {
    Load(GetParam().files);
    const Channel* channel = Get("urn:ch");
    // The address shows that the shared empty channel was answered, and the contents show that the
    // failed extraction wrote nothing into it. Either check alone would miss the other mistake.
    EXPECT_EQ(channel, &EmptyChannel());
    EXPECT_TRUE(IsEmptyChannel(channel));
    EXPECT_EQ(ParserEntries(log), GetParam().entries);
    // Neither the requested channel nor a base that failed on the way may enter the cache, or a
    // later read would be answered with a half-built channel.
    EXPECT_TRUE(service.Parser().ChannelCache().empty());
}

// The channel of most type failures. Its one data point is well formed, so the outcome depends
// only on the type definitions that a case adds.
const std::string kChannelWithSpeed = ChannelXml("urn:ch", DataPointXml("0", "urn:dpt.speed"));

// The innermost code travels outwards unchanged: a missing value type gives -80 in the data point
// type, and the same -80 in the data points, the channel and the read. A definition without a urn
// element ends the search when it stands before the wanted one, although the wanted one exists;
// that gives -101, -92 or -81 instead of the "not found" codes -105, -94 and -80. Caught
// exceptions give -1, and a base chain that returns to a channel already in it gives -106. URNs
// are compared with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Codes, ExtractionFailure,
    testing::Values(
        FailureCase{"NoSuchChannel",
                    {DefinitionsFile(ChannelXml("urn:other"))},
                    {{"ReadChannel", 3, ExtractFailed("urn:ch", -105)}}},
        FailureCase{"CaseDiffers",
                    {DefinitionsFile(ChannelXml("URN:CH"))},
                    {{"ReadChannel", 3, ExtractFailed("urn:ch", -105)}}},
        FailureCase{"ChannelWithoutUrnBefore",
                    {DefinitionsFile("<channel><channelName>x</channelName></channel>" +
                                     ChannelXml("urn:ch"))},
                    {{"ExtractChannel", 1,
                      "ExtractChannel misses a URN tag within a Channel definition.(urn:ch)"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -101)}}},
        FailureCase{"UrnAsAttributeOnly",
                    {DefinitionsFile("<channel urn='urn:ch'/>" + ChannelXml("urn:ch"))},
                    {{"ExtractChannel", 1,
                      "ExtractChannel misses a URN tag within a Channel definition.(urn:ch)"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -101)}}},
        FailureCase{"MissingChannelName",
                    {DefinitionsFile("<channel><urn>urn:ch</urn><baseTypeUrn/>"
                                     "<defaultReadIndex>0</defaultReadIndex>"
                                     "<defaultWriteIndex>0</defaultWriteIndex></channel>")},
                    {{"ExtractChannel", 3, "Extracting Elements of Channel urn:ch failed!"},
                     {"ExtractChannel", 3, "STL exception occurred: No such node (channelName)"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{"MissingBaseTypeUrn",
                    {DefinitionsFile("<channel><urn>urn:ch</urn><channelName>n</channelName>"
                                     "<defaultReadIndex>0</defaultReadIndex>"
                                     "<defaultWriteIndex>0</defaultWriteIndex></channel>")},
                    {{"ExtractChannel", 3, "Extracting Elements of Channel urn:ch failed!"},
                     {"ExtractChannel", 3, "STL exception occurred: No such node (baseTypeUrn)"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{"ReadIndexNotANumber",
                    {DefinitionsFile(ChannelXml("urn:ch", "", "", "", "0x3"))},
                    {{"ExtractChannel", 3, "Extracting Elements of Channel urn:ch failed!"},
                     {"ExtractChannel", 3,
                      "STL exception occurred: conversion of data to type \"i\" failed"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{"WriteIndexOutOfRange",
                    {DefinitionsFile(ChannelXml("urn:ch", "", "", "", "0", "2147483648"))},
                    {{"ExtractChannel", 3, "Extracting Elements of Channel urn:ch failed!"},
                     {"ExtractChannel", 3,
                      "STL exception occurred: conversion of data to type \"i\" failed"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{"DataPointWithoutIndex",
                    {DefinitionsFile(ChannelXml("urn:ch", "<dataPoint/>"))},
                    {{"ExtractDataPoints", 3, "DataPoint of urn:ch misses the Index tag!"},
                     {"ExtractDataPoints", 3, "STL exception occurred: No such node (index)"},
                     {"ExtractChannel", 3,
                      "Extracting data points of Channel urn:ch failed with error = -1"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{"IndexNotANumber",
                    {DefinitionsFile(ChannelXml("urn:ch", DataPointXml("3a")))},
                    {{"ExtractDataPoints", 3, "DataPoint of urn:ch misses the Index tag!"},
                     {"ExtractDataPoints", 3,
                      "STL exception occurred: conversion of data to type \"i\" failed"},
                     {"ExtractChannel", 3,
                      "Extracting data points of Channel urn:ch failed with error = -1"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{
            "NoSuchDataPointType",
            {DefinitionsFile(ChannelXml("urn:ch", DataPointXml("0", "urn:dpt.SPEED"))), kTypes},
            {{"ExtractDataPoints", 3,
              "DataPoint of urn:ch misses the definition for DP URN: urn:dpt.SPEED"},
             {"ExtractChannel", 3,
              "Extracting data points of Channel urn:ch failed with error = -94"},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -94)}}},
        FailureCase{"TypeOfANegativeIndexStillResolved",
                    {DefinitionsFile(ChannelXml("urn:ch", DataPointXml("-1", "urn:missing")))},
                    {{"ExtractDataPoints", 3,
                      "DataPoint of urn:ch misses the definition for DP URN: urn:missing"},
                     {"ExtractChannel", 3,
                      "Extracting data points of Channel urn:ch failed with error = -94"},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -94)}}},
        FailureCase{
            "DataPointTypeWithoutUrnBefore",
            {DefinitionsFile(kChannelWithSpeed,
                             "<dataPoint><description>x</description></dataPoint>" +
                                 DataPointTypeXml("urn:dpt.speed", "urn:vt.uint16"),
                             ValueTypeXml("urn:vt.uint16"))},
            {{"ExtractDataPointType", 3, "DataPointType misses a URN tag.(urn:dpt.speed)"},
             {"ExtractDataPoints", 3, "DataPoint of urn:ch error (-92) for DP URN: urn:dpt.speed"},
             {"ExtractChannel", 3,
              "Extracting data points of Channel urn:ch failed with error = -92"},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -92)}}},
        FailureCase{
            "DataPointTypeWithoutDescription",
            {DefinitionsFile(kChannelWithSpeed,
                             "<dataPoint><urn>urn:dpt.speed</urn><subtype>s</subtype>"
                             "<valueTypeUrn>urn:vt.uint16</valueTypeUrn></dataPoint>",
                             ValueTypeXml("urn:vt.uint16"))},
            {{"ExtractDataPointType", 3, "Extracting DataPointType urn:dpt.speed failed!"},
             {"ExtractDataPointType", 3, "STL exception occurred: No such node (description)"},
             {"ExtractDataPoints", 3, "DataPoint of urn:ch error (-1) for DP URN: urn:dpt.speed"},
             {"ExtractChannel", 3,
              "Extracting data points of Channel urn:ch failed with error = -1"},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{
            "DataPointTypeWithoutSubtype",
            {DefinitionsFile(kChannelWithSpeed,
                             "<dataPoint><urn>urn:dpt.speed</urn><subtypeUrn/>"
                             "<description>d</description>"
                             "<valueTypeUrn>urn:vt.uint16</valueTypeUrn></dataPoint>",
                             ValueTypeXml("urn:vt.uint16"))},
            {{"ExtractDataPointType", 3, "Extracting DataPointType urn:dpt.speed failed!"},
             {"ExtractDataPointType", 3, "STL exception occurred: No such node (subtype)"},
             {"ExtractDataPoints", 3, "DataPoint of urn:ch error (-1) for DP URN: urn:dpt.speed"},
             {"ExtractChannel", 3,
              "Extracting data points of Channel urn:ch failed with error = -1"},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{
            "NoSuchValueType",
            {DefinitionsFile(kChannelWithSpeed,
                             DataPointTypeXml("urn:dpt.speed", "urn:vt.missing"))},
            {{"ExtractDataPointType", 3,
              "Extracting value type of DP urn:dpt.speed failed with error = -80"},
             {"ExtractDataPoints", 3, "DataPoint of urn:ch error (-80) for DP URN: urn:dpt.speed"},
             {"ExtractChannel", 3,
              "Extracting data points of Channel urn:ch failed with error = -80"},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -80)}}},
        FailureCase{
            "ValueTypeWithoutUrnBefore",
            {DefinitionsFile(kChannelWithSpeed, DataPointTypeXml("urn:dpt.speed", "urn:vt.uint16"),
                             "<value><description>x</description></value>" +
                                 ValueTypeXml("urn:vt.uint16"))},
            {{"ExtractValueType", 1, "ValueType misses a URN tag.(urn:vt.uint16)"},
             {"ExtractDataPointType", 3,
              "Extracting value type of DP urn:dpt.speed failed with error = -81"},
             {"ExtractDataPoints", 3, "DataPoint of urn:ch error (-81) for DP URN: urn:dpt.speed"},
             {"ExtractChannel", 3,
              "Extracting data points of Channel urn:ch failed with error = -81"},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -81)}}},
        FailureCase{
            "ValueTypeWithoutDescription",
            {DefinitionsFile(kChannelWithSpeed, DataPointTypeXml("urn:dpt.speed", "urn:vt.uint16"),
                             "<value><urn>urn:vt.uint16</urn></value>")},
            {{"ExtractValueType", 3, "Extracting ValueType urn:vt.uint16 failed!"},
             {"ExtractValueType", 3, "STL exception occurred: No such node (description)"},
             {"ExtractDataPointType", 3,
              "Extracting value type of DP urn:dpt.speed failed with error = -1"},
             {"ExtractDataPoints", 3, "DataPoint of urn:ch error (-1) for DP URN: urn:dpt.speed"},
             {"ExtractChannel", 3,
              "Extracting data points of Channel urn:ch failed with error = -1"},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{"MissingBaseChannel",
                    {DefinitionsFile(ChannelXml("urn:ch", "", "urn:base"))},
                    {{"ExtractChannel", 3, ExtractFailed("urn:base", -105)},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -105)}}},
        FailureCase{"BaseOfABaseFails",
                    {DefinitionsFile(ChannelXml("urn:ch", "", "urn:mid") +
                                     ChannelXml("urn:mid", "", "urn:root") +
                                     ChannelXml("urn:root", DataPointXml("x")))},
                    {{"ExtractDataPoints", 3, "DataPoint of urn:root misses the Index tag!"},
                     {"ExtractDataPoints", 3,
                      "STL exception occurred: conversion of data to type \"i\" failed"},
                     {"ExtractChannel", 3,
                      "Extracting data points of Channel urn:root failed with error = -1"},
                     {"ExtractChannel", 3, ExtractFailed("urn:root", -1)},
                     {"ExtractChannel", 3, ExtractFailed("urn:mid", -1)},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -1)}}},
        FailureCase{"ChannelIsItsOwnBase",
                    {DefinitionsFile(ChannelXml("urn:ch", DataPointXml("0"), "urn:ch"))},
                    {{"ExtractChannel", 3,
                      "ExtractChannel found a base channel cycle: channel definition URN "
                      "(urn:ch) is a base of itself"},
                     {"ExtractChannel", 3, ExtractFailed("urn:ch", -106)},
                     {"ReadChannel", 3, ExtractFailed("urn:ch", -106)}}},
        FailureCase{
            "BaseChainComesBack",
            {DefinitionsFile(ChannelXml("urn:ch", "", "urn:a") + ChannelXml("urn:a", "", "urn:b") +
                             ChannelXml("urn:b", "", "urn:a"))},
            {{"ExtractChannel", 3,
              "ExtractChannel found a base channel cycle: channel definition URN "
              "(urn:a) is a base of itself"},
             {"ExtractChannel", 3, ExtractFailed("urn:a", -106)},
             {"ExtractChannel", 3, ExtractFailed("urn:b", -106)},
             {"ExtractChannel", 3, ExtractFailed("urn:a", -106)},
             {"ReadChannel", 3, ExtractFailed("urn:ch", -106)}}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ChannelExtraction, FailuresAreNotCachedAndLogAgain) {
    Load({DefinitionsFile(ChannelXml("urn:other"))});
    Get("urn:ch");
    Get("urn:ch");
    // One message for each read: the failure is not remembered, so the second read searches again
    // and reports again.
    EXPECT_EQ(Messages(), (std::vector<LevelMessage>{{3, ExtractFailed("urn:ch", -105)},
                                                     {3, ExtractFailed("urn:ch", -105)}}));
}

// A set without any channel is not an error, unlike a set that has channels but not the requested
// one, which logs -105. LevelMessages() proves that nothing but the entry of level 0 was written.
TEST_F(ChannelExtraction, WithoutChannelDefinitionsAnswersTheEmptyChannelSilently) {
    Load({kTypes});
    EXPECT_EQ(Get("urn:ch"), &EmptyChannel());
    EXPECT_EQ(log.LevelMessages(), (std::vector<LevelMessage>{{0, "Enter. pszURN = urn:ch"}}));
}

// The set does hold a channel, so the error comes from the null URN and not from a lack of
// definitions.
TEST_F(ChannelExtraction, ANullUrnAnswersTheEmptyChannelWithAnError) {
    Load({DefinitionsFile(ChannelXml("urn:ch"))});
    EXPECT_EQ(service.GetChannelDefStructure(nullptr), &EmptyChannel());
    const auto messages = log.LevelMessages();
    // Guards the two accesses by position below.
    ASSERT_EQ(messages.size(), 2u);
    // A null URN is logged as empty text.
    EXPECT_EQ(messages[0], (LevelMessage{0, "Enter. pszURN = "}));
    // Only the level is pinned; the wording of this message may change without breaking the test.
    EXPECT_EQ(messages[1].level, 3);
    EXPECT_TRUE(service.Parser().ChannelCache().empty());
}

// Both files define the same URN. The later definition is ignored without replacing or extending
// the earlier one, so the order in which files are merged decides the answer.
TEST_F(ChannelExtraction, TheFirstDefinitionInMergeOrderWins) {
    Load({DefinitionsFile(ChannelXml("urn:ch", "", "", "first")),
          DefinitionsFile(ChannelXml("urn:ch", "", "", "second"))});
    EXPECT_EQ(Get("urn:ch")->channelName, "first");
}

// ---------------------------------------------------------------------------------------------
// Base channels

TEST_F(ChannelExtraction, InheritsDataPointsOverSeveralLevels) {
    // The root gives positions 0, 1 and 3, the middle channel adds 2, and the derived channel
    // replaces 1 and adds 4. The result depends on bases being applied before a channel's own data
    // points; the other way round, root1 would overwrite own1.
    Load({DefinitionsFile(
              ChannelXml("urn:ch", DataPointXml("1", "", "own1") + DataPointXml("4", "", "own4"),
                         "urn:mid", "Derived", "7", "8") +
              ChannelXml("urn:mid", DataPointXml("2", "urn:dpt.speed", "mid2"), "urn:root") +
              ChannelXml("urn:root", DataPointXml("0", "", "root0") +
                                         DataPointXml("1", "", "root1") +
                                         DataPointXml("3", "", "root3"))),
          kTypes});
    const Channel* channel = Get("urn:ch");
    // Only data points are inherited. The name and the default indices are the channel's own, and
    // the base URN names the direct base, not the root of the chain.
    EXPECT_EQ(channel->channelName, "Derived");
    EXPECT_EQ(channel->baseTypeUrn, "urn:mid");
    EXPECT_EQ(channel->defaultReadIndex, 7);
    EXPECT_EQ(channel->defaultWriteIndex, 8);
    EXPECT_EQ(Names(*channel),
              (std::vector<std::string>{"root0", "own1", "mid2", "root3", "own4"}));
    EXPECT_EQ(Indices(*channel), (std::vector<int>{0, 1, 2, 3, 4}));
    // The type was resolved for the middle channel, and its fields come along with the inherited
    // data point.
    EXPECT_EQ(channel->dataPoints[2].valueType, "uint16");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ChannelExtraction, ABaseListIsCopiedByPositionFillersIncluded) {
    Load({DefinitionsFile(
        ChannelXml("urn:ch", "", "urn:base") +
        ChannelXml("urn:base", DataPointXml("0", "", "zero") + DataPointXml("3", "", "three")))});
    const Channel* channel = Get("urn:ch");
    // The base has indices 0 and 3 and thus four entries, two of them fillers. All four are taken
    // over, so the gap looks the same in the derived channel.
    EXPECT_EQ(Names(*channel), (std::vector<std::string>{"zero", "", "", "three"}));
    // The copied fillers keep index 0 and are not renumbered to 1 and 2. Code that uses such a
    // list must not take the stored index for the position.
    EXPECT_EQ(Indices(*channel), (std::vector<int>{0, 0, 0, 3}));
    // The note concerns the channel's own definition: it is logged although the inherited list is
    // not empty.
    EXPECT_EQ(Messages(), (std::vector<LevelMessage>{{1, "No DataPoints found for URN: urn:ch!"}}));
}

TEST_F(ChannelExtraction, BaseChannelsUsedAreCachedAndAnsweredFromTheCache) {
    Load({DefinitionsFile(ChannelXml("urn:ch", DataPointXml("1"), "urn:base") +
                          ChannelXml("urn:base", DataPointXml("0", "", "b")))});
    // Called only for its side effect, which is that resolving the channel also extracts its base
    // and puts it into the cache.
    Get("urn:ch");
    const auto& cache = service.Parser().ChannelCache();
    // Makes sure that the entry exists before at() asks for it below.
    ASSERT_EQ(cache.count("urn:base"), 1u);
    log.Clear();
    const Channel* base = Get("urn:base");
    // The address lies in the cache and not in the channel buffer, although this is the first time
    // that the base itself is requested.
    EXPECT_EQ(base, &cache.at("urn:base"));
    EXPECT_EQ(Names(*base), std::vector<std::string>{"b"});
    // No extraction message follows the entry of level 0, which fits an answer from the cache.
    EXPECT_EQ(log.LevelMessages(), (std::vector<LevelMessage>{{0, "Enter. pszURN = urn:base"}}));
}

// Channel c0 is based on c1, that on c2, and so on up to c299, which has no base. A long chain
// without repetition must neither hit a depth limit nor be mistaken for a cycle.
TEST_F(ChannelExtraction, ALongBaseChainIsResolved) {
    std::string channels;
    const int depth = 300;
    for (int i = 0; i < depth; ++i) {
        // Each channel adds exactly one data point, at the index of its own number. The list of c0
        // is complete only if all 300 levels contributed.
        channels += ChannelXml("urn:c" + std::to_string(i),
                               DataPointXml(std::to_string(i), "", "p" + std::to_string(i)),
                               i + 1 < depth ? "urn:c" + std::to_string(i + 1) : "");
    }
    Load({DefinitionsFile(channels)});
    const Channel* channel = Get("urn:c0");
    ASSERT_EQ(channel->dataPoints.size(), static_cast<std::size_t>(depth));
    // The last entry comes from the channel at the far end of the chain, 299 steps away from the
    // one requested.
    EXPECT_EQ(channel->dataPoints.back().dataPointName, "p299");
    // One read caches the requested channel and all of its 299 bases.
    EXPECT_EQ(service.Parser().ChannelCache().size(), static_cast<std::size_t>(depth));
}

// ---------------------------------------------------------------------------------------------
// Channel buffer and cache

TEST_F(ChannelExtraction, ARepeatedReadAnswersFromTheCache) {
    Load({DefinitionsFile(ChannelXml("urn:a", DataPointXml("0", "", "a")) +
                          ChannelXml("urn:b", DataPointXml("0", "", "b")))});
    Channel* first = Get("urn:a");
    // The first read of a URN answers the shared buffer, which the next first read of another URN
    // overwrites.
    EXPECT_EQ(first, &service.Parser().ChannelBuffer());
    // A copy, because the pointer alone would not preserve the contents once the buffer changes.
    const Channel copyOfFirst = *first;
    log.Clear();
    Channel* second = Get("urn:a");
    // The second read of the same URN answers the cache entry, so two reads of one channel give
    // different addresses with equal contents.
    EXPECT_NE(second, first);
    EXPECT_EQ(Names(*second), Names(copyOfFirst));
    EXPECT_EQ(second->urn, "urn:a");
    EXPECT_EQ(log.LevelMessages(), (std::vector<LevelMessage>{{0, "Enter. pszURN = urn:a"}}));

    // A first read again, and so it goes through the buffer that the first pointer still refers
    // to.
    Get("urn:b");
    EXPECT_EQ(first->urn, "urn:b");  // the buffer now shows B
    // The cache entry keeps its address after another channel has been added. Callers can hold on
    // to this pointer, but not to the one from a first read.
    EXPECT_EQ(Get("urn:a"), second);
    EXPECT_EQ(second->urn, "urn:a");
}

// GetDataPointIndex reads the channel: a first read of another URN replaces the buffer too.
TEST_F(ChannelExtraction, AFirstReadThroughGetDataPointIndexReplacesTheBuffer) {
    Load({DefinitionsFile(ChannelXml("urn:a", DataPointXml("0", "", "a")) +
                          ChannelXml("urn:b", DataPointXml("0", "", "b")))});
    Channel* buffered = Get("urn:a");
    // The lookup by name answers only a number, yet it reads the channel like any other request,
    // so the contents behind the caller's earlier pointer change without a visible read.
    EXPECT_EQ(service.GetDataPointIndex("urn:b", "b"), 0);
    EXPECT_EQ(buffered->urn, "urn:b");
    EXPECT_EQ(Names(*buffered), std::vector<std::string>{"b"});
}

TEST_F(ChannelExtraction, TheCacheSurvivesAReloadAndTheBufferIsReset) {
    Load({DefinitionsFile(ChannelXml("urn:a", DataPointXml("0", "", "old")))});
    // Two reads of the same URN, to hold one pointer into the buffer and one into the cache across
    // the reload.
    Channel* buffered = Get("urn:a");
    Channel* cached = Get("urn:a");
    // Replaces the definitions on disk: the data point of urn:a gets a new name, and urn:b is
    // added.
    dir.Write("d0/definitions.xml",
              DefinitionsFile(ChannelXml("urn:a", DataPointXml("0", "", "new")) +
                              ChannelXml("urn:b", DataPointXml("0", "", "b"))));
    service.Refresh();
    // The buffer is emptied in place. The old pointer stays usable but no longer shows the
    // channel.
    EXPECT_TRUE(IsEmptyChannel(buffered));
    EXPECT_EQ(Get("urn:a"), cached);
    // The cached channel still has the old name although the file now says otherwise. A channel
    // once cached does not pick up changed definitions through a refresh.
    EXPECT_EQ(Names(*cached), std::vector<std::string>{"old"});
    // Shows that the refresh did read the new file, so the old name above comes from the cache and
    // not from a reload that failed.
    EXPECT_EQ(Names(*Get("urn:b")), std::vector<std::string>{"b"});
}

// ---------------------------------------------------------------------------------------------
// Data point index

class DataPointIndex : public ServiceFixture {
protected:
    // The list has six entries: fillers at 0, 2 and 4, "Temp" at 1, and "temp" at 3 and 5. The
    // second "temp" tests which of two equal names is answered, and urn:none has no entries at
    // all.
    void SetUp() override {
        Load({DefinitionsFile(ChannelXml("urn:ch", DataPointXml("3", "", "temp") +
                                                       DataPointXml("1", "", "Temp") +
                                                       DataPointXml("5", "", "temp")) +
                              ChannelXml("urn:none"))});
    }
};

TEST_F(DataPointIndex, AnswersTheIndexOfTheFirstNameInListOrder) {
    EXPECT_EQ(service.GetDataPointIndex("urn:ch", "Temp"), 1);
    // Both 3 and 5 carry this name, and the lower position is answered. "Temp" at 1 comes earlier
    // but differs in case, so it does not match.
    EXPECT_EQ(service.GetDataPointIndex("urn:ch", "temp"), 3);
}

TEST_F(DataPointIndex, AnswersMinusThreeForNamesThatDoNotMatchExactly) {
    EXPECT_EQ(service.GetDataPointIndex("urn:ch", "TEMP"), -3);
    // The beginning of a name is not enough for a match.
    EXPECT_EQ(service.GetDataPointIndex("urn:ch", "tem"), -3);
    // This channel has no entries, so not even an empty name finds one; in a channel with gaps it
    // would match a filler.
    EXPECT_EQ(service.GetDataPointIndex("urn:none", ""), -3);
    // A null name counts as not found. It gets the same code as an unknown name, whereas a null
    // channel URN has a code of its own.
    EXPECT_EQ(service.GetDataPointIndex("urn:ch", nullptr), -3);
}

TEST_F(DataPointIndex, AnEmptyNameMatchesTheFirstFiller) {
    // The filler at position 0 is the first entry without a name, and its stored index is 0. A
    // caller who passes an empty name therefore gets what looks like a valid index.
    EXPECT_EQ(service.GetDataPointIndex("urn:ch", ""), 0);
}

TEST_F(DataPointIndex, AnUnknownChannelAnswersMinusThreeAfterItsMessages) {
    // The extraction code -105 does not reach the caller. An unknown channel and an unknown name
    // both give -3, and only the log tells them apart.
    EXPECT_EQ(service.GetDataPointIndex("urn:unknown", "temp"), -3);
    EXPECT_EQ(log.LevelMessages(),
              (std::vector<LevelMessage>{{0, "Enter. pszURN = urn:unknown"},
                                         {3, ExtractFailed("urn:unknown", -105)}}));
}

TEST_F(DataPointIndex, ANullChannelUrnAnswersMinusTwo) {
    // Differs from -3, so a caller can tell a missing channel argument from a search that found
    // nothing.
    EXPECT_EQ(service.GetDataPointIndex(nullptr, "temp"), -2);
}

}  // namespace
