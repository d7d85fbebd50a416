// Channel records, the printout, and the logging helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChanneldefinitionParser.h"
#include "KroChannelDef.h"
#include "Log.h"
#include "support/LogCapture.h"
#include "support/StdoutCapture.h"

namespace {

using channeldef::test::LevelMessage;
using channeldef::test::LogCapture;
using channeldef::test::StdoutCapture;

constexpr std::string_view kLogSource = "RecordsTest";

DataPoint FullDataPoint(int32_t index, const std::string& tag) {
    // Each text gets its own prefix, so a field that is swapped or copied into the wrong place
    // shows up in a comparison. The reserved texts are not set and stay empty.
    DataPoint dataPoint;
    dataPoint.index = index;
    dataPoint.dataPointTypeUrn = "dpt-" + tag;
    dataPoint.dataPointName = "name-" + tag;
    dataPoint.read = "r-" + tag;
    dataPoint.write = "w-" + tag;
    dataPoint.event = "e-" + tag;
    dataPoint.eventAlways = "ea-" + tag;
    dataPoint.typeUrn = "type-" + tag;
    dataPoint.subtype = "sub-" + tag;
    dataPoint.typeDescription = "typedesc-" + tag;
    dataPoint.valueTypeUrn = "vt-" + tag;
    dataPoint.valueUrn = "value-" + tag;
    dataPoint.valueType = "valuetype-" + tag;
    dataPoint.valueDescription = "valuedesc-" + tag;
    return dataPoint;
}

void ExpectFiller(const DataPoint& dataPoint) {
    // A filler entry has index 0, not -1 like the default indexes of a channel, so the index alone
    // does not tell it from a real data point 0.
    EXPECT_EQ(dataPoint.index, 0);
    for (const std::string* text :
         {&dataPoint.dataPointTypeUrn, &dataPoint.dataPointName, &dataPoint.read, &dataPoint.write,
          &dataPoint.event, &dataPoint.eventAlways, &dataPoint.typeUrn, &dataPoint.subtype,
          &dataPoint.typeDescription, &dataPoint.valueTypeUrn, &dataPoint.typeReserved1,
          &dataPoint.typeReserved2, &dataPoint.typeReserved3, &dataPoint.valueUrn,
          &dataPoint.valueType, &dataPoint.valueDescription, &dataPoint.valueReserved1,
          &dataPoint.valueReserved2, &dataPoint.valueReserved3}) {
        EXPECT_TRUE(text->empty());
    }
}

TEST(Records, DefaultsAreTheEmptyChannelAndTheFillerEntry) {
    const Channel channel;
    EXPECT_EQ(channel.defaultReadIndex, -1);
    EXPECT_EQ(channel.defaultWriteIndex, -1);
    EXPECT_TRUE(channel.urn.empty() && channel.channelName.empty() && channel.baseTypeUrn.empty());
    EXPECT_TRUE(channel.dataPoints.empty());

    // The shared empty channel must look like a freshly constructed one, since it stands for "no
    // channel" with both default indexes at -1.
    const Channel& empty = EmptyChannel();
    EXPECT_EQ(empty.defaultReadIndex, -1);
    EXPECT_EQ(empty.defaultWriteIndex, -1);
    EXPECT_TRUE(empty.urn.empty() && empty.dataPoints.empty());

    std::vector<DataPoint> list{FullDataPoint(7, "a")};
    // Growing from one to four keeps the first entry and appends three default ones, so the check
    // for fillers starts at position 1.
    list.resize(4);
    EXPECT_EQ(list[0].dataPointName, "name-a");
    for (std::size_t i = 1; i < list.size(); ++i) ExpectFiller(list[i]);
}

TEST(Records, CopiesShareNothing) {
    Channel source;
    source.urn = "urn:c";
    source.dataPoints = {FullDataPoint(0, "a"), FullDataPoint(1, "b"), FullDataPoint(2, "c")};
    // The copy is changed at three depths: a text of its own, a text inside a list entry, and the
    // length of the list. The source must keep urn:c, name-b and all three entries.
    Channel copy = source;
    copy.urn = "changed";
    copy.dataPoints[1].dataPointName = "changed";
    copy.dataPoints.pop_back();
    EXPECT_EQ(source.urn, "urn:c");
    EXPECT_EQ(source.dataPoints.size(), 3u);
    EXPECT_EQ(source.dataPoints[1].dataPointName, "name-b");
}

TEST(Records, CreateDataPointsGivesFillerEntriesOnly) {
    ChannelDefinitionParser parser;
    Channel channel;
    // The channel starts with one filled entry. Afterwards the list has exactly the three entries
    // asked for and all are fillers, so old contents are replaced and not kept at the front.
    channel.dataPoints = {FullDataPoint(3, "a")};
    parser.CreateDataPoints(3, channel);
    ASSERT_EQ(channel.dataPoints.size(), 3u);
    for (const DataPoint& dataPoint : channel.dataPoints) ExpectFiller(dataPoint);
}

std::string Header(const std::string& urn, const std::string& name, const std::string& base,
                   const std::string& read, const std::string& write) {
    // The first literal is turned into a std::string because two plain literals cannot be joined
    // with +. The column spacing is part of the expected output. The indexes come in as text, so
    // "-1" is compared as printed.
    return std::string("Content of the copy of read channel:\n") +
           " Channel URN:               " + urn + "\n" + "         Name:              " + name +
           "\n" + "         BaseTypeURN:       " + base + "\n" +
           "         DefaultReadIndex:  " + read + "\n" + "         DefaultWriteIndex: " + write +
           "\n";
}

// The index is passed as text, and d.index is not used. The eventAlways and reserved texts are
// left out on purpose, since the printout must not contain them.
std::string DataPointBlock(const std::string& index, const DataPoint& d) {
    return "   DataPoint Index:            " + index + "\n" +
           "             DataPointTypeURN: " + d.dataPointTypeUrn + "\n" +
           "             DataPointName:    " + d.dataPointName + "\n" +
           "             Read:             " + d.read + "\n" +
           "             Write:            " + d.write + "\n" +
           "             Event:            " + d.event + "\n" +
           "     DataPointType URN:               " + d.typeUrn + "\n" +
           "                   Subtype:           " + d.subtype + "\n" +
           "                   Description:       " + d.typeDescription + "\n" +
           "                   ValueTypeURN:      " + d.valueTypeUrn + "\n" +
           "     ValueType     URN: " + d.valueUrn + "\n" +
           "                   ValueType: " + d.valueType + "\n" +
           "                   Description: " + d.valueDescription + "\n";
}

TEST(PrintChannel, PrintsTheEmptyChannel) {
    KroChannelDef service;
    StdoutCapture out;
    // With no data points only the header appears, and the unset indexes are printed as -1.
    service.PrintChannel(&EmptyChannel());
    EXPECT_EQ(out.Text(), Header("", "", "", "-1", "-1"));
}

TEST(PrintChannel, PrintsEveryDataPointButNotEventAlwaysOrReservedTexts) {
    Channel channel;
    channel.urn = "urn:c";
    channel.channelName = "Name";
    channel.baseTypeUrn = "urn:base";
    // Neither 4 nor -7 matches an entry of the two-element list: the printout shows the indexes as
    // stored and does not check them.
    channel.defaultReadIndex = 4;
    channel.defaultWriteIndex = -7;
    DataPoint full = FullDataPoint(12, "x");
    full.typeReserved1 = "RESERVED";
    full.valueReserved3 = "RESERVED";
    // The filler comes first, so printing must go on past an empty entry and reach the full one.
    channel.dataPoints = {DataPoint(), full};
    // The length 10 covers "cut", the zero character and "hidden" (3 + 1 + 6); without it the
    // string would end at the zero. The field is printed only up to that zero, so the expected
    // block below has "cut".
    channel.dataPoints[1].read = std::string("cut\0hidden", 10);

    KroChannelDef service;
    StdoutCapture out;
    service.PrintChannel(&channel);
    const std::string text = out.Text();

    DataPoint printed = full;
    printed.read = "cut";
    EXPECT_EQ(text, Header("urn:c", "Name", "urn:base", "4", "-7") +
                        DataPointBlock("0", DataPoint()) + DataPointBlock("12", printed));
    // The full block was compared already; these two searches name the cause directly if a
    // reserved text or eventAlways slips into the output.
    EXPECT_EQ(text.find("RESERVED"), std::string::npos);
    EXPECT_EQ(text.find("ea-x"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The logging helper

TEST(LogHelper, WritesNothingForAnInactiveLevel) {
    // The capture makes only the error level active. The progress and notice messages must vanish
    // without a trace, and the error arrives with level 3.
    LogCapture log(VelLogLevelBit(VelLogError));
    CHANNELDEF_LOG(VelLogProgress, "not written");
    CHANNELDEF_LOG(VelLogNotice, "not written");
    CHANNELDEF_LOG(VelLogError, "written");
    EXPECT_EQ(log.LevelMessages(), (std::vector<LevelMessage>{{3, "written"}}));
}

}  // namespace
