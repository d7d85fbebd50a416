// The walk over many channels: on worker threads or not, it hands over exactly what the
// library's own extraction answers and logs, channel by channel, in order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ChannelRecords.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace channeldef::tool {
namespace {

using test::LogCapture;
using test::TempDir;

// Channel i derives from channel i - 1 when i % 3 == 1; every 7th names a data point type that
// is not defined, every 11th misses <channelName>, every 13th has an index that is no integer.
std::string ManyChannels(int count) {
    std::string text =
        "<definitions>\n<values><value><urn>urn:v.int</urn><description>v</description></value>"
        "</values>\n<dataPoints><dataPoint><urn>urn:t</urn><subtype>s</subtype>"
        "<description>t</description><valueTypeUrn>urn:v.int</valueTypeUrn></dataPoint>"
        "</dataPoints>\n<channels>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "<channel><urn>urn:c" + n + "</urn>";
        if (i % 11 != 0) text += "<channelName>c" + n + "</channelName>";
        text += "<baseTypeUrn>" + (i % 3 == 1 ? "urn:c" + std::to_string(i - 1) : "") +
                "</baseTypeUrn><defaultReadIndex>0</defaultReadIndex>"
                "<defaultWriteIndex>0</defaultWriteIndex>";
        text += "<dataPoint><index>" + std::string(i % 13 == 0 ? "x" : n) +
                "</index><dataPointName>p" + n + "</dataPointName><dataPointTypeUrn>" +
                (i % 7 == 0 ? "urn:missing" : "urn:t") + "</dataPointTypeUrn></dataPoint>";
        text += "</channel>\n";
    }
    return text + "</channels>\n</definitions>\n";
}

struct Seen {
    bool extracted;
    std::size_t dataPoints;
    std::vector<std::string> errors;
    bool operator==(const Seen& other) const {
        return extracted == other.extracted && dataPoints == other.dataPoints &&
               errors == other.errors;
    }
};

std::vector<std::string> Urns(int count) {
    std::vector<std::string> urns;
    for (int i = 0; i < count; ++i) urns.push_back("urn:c" + std::to_string(i));
    urns.push_back("urn:not-defined");
    return urns;
}

TEST(ChannelRecords, WalkAgreesWithTheLibrarysLoggedExtractionInOrder) {
    for (const int count : {20, 600}) {  // below and above the threshold for worker threads
        SCOPED_TRACE(count);
        const TempDir dir;
        dir.Write("set.xml", ManyChannels(count));
        LogCapture log;
        LoadedDefinitions loaded(dir.Str());
        const std::vector<std::string> urns = Urns(count);

        std::vector<Seen> expected;
        for (const std::string& urn : urns) {
            log.Clear();
            Channel record;
            const bool extracted = loaded.ExtractChannel(urn, record) == 0 && !record.urn.empty();
            expected.push_back({extracted, record.dataPoints.size(), log.Errors()});
        }
        std::vector<Seen> walked;
        log.Clear();
        ReadEachChannel(
            loaded, urns, {true, false}, [&](std::size_t index, ChannelVerdict& verdict) {
                EXPECT_EQ(index, walked.size());
                walked.push_back(
                    {verdict.extracted, verdict.record.dataPoints.size(), verdict.errors});
            });
        EXPECT_TRUE(log.Entries().empty()) << "the walk logs nothing itself";
        ASSERT_EQ(walked.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(walked[i], expected[i]) << i;
        EXPECT_FALSE(walked[0].errors.empty());  // urn:c0 names a missing type
        EXPECT_TRUE(walked[2].extracted);

        // Without errors kept, the verdicts are the same but carry no messages.
        std::size_t withMessages = 0;
        ReadEachChannel(loaded, urns, {}, [&](std::size_t index, ChannelVerdict& verdict) {
            EXPECT_EQ(verdict.extracted, expected[index].extracted) << index;
            withMessages += verdict.errors.empty() ? 0 : 1;
        });
        EXPECT_EQ(withMessages, 0u);
    }
}

TEST(ChannelRecords, AFailureOfTheTakerEndsTheWalkAndIsPassedOn) {
    const TempDir dir;
    dir.Write("set.xml", ManyChannels(600));
    LoadedDefinitions loaded(dir.Str());
    std::size_t taken = 0;
    EXPECT_THROW(ReadEachChannel(loaded, Urns(600), {},
                                 [&taken](std::size_t index, ChannelVerdict& /*verdict*/) {
                                     if (index == 300) throw std::runtime_error("stop");
                                     ++taken;
                                 }),
                 std::runtime_error);
    EXPECT_EQ(taken, 300u);
}

}  // namespace
}  // namespace channeldef::tool
