// Channel records filled over what a record already holds: a tool's record read channel after
// channel, the channel buffer taking each channel read, and types resolved once per extraction.
// Whatever the record held before, the result is the record a fresh extraction gives, and a
// failure leaves the record empty or the buffer as it was, also when memory runs out.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "ChanneldefinitionParser.h"
#include "KroChannelDef.h"
#include "LoadedDefinitions.h"
#include "support/BoundedAllocation.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/RecordChecks.h"
#include "support/TempDir.h"

namespace channeldef {
namespace {

using test::ChannelXml;
using test::DataPointTypeXml;
using test::DataPointXml;
using test::SameChannel;

constexpr int kTypes = 20;  // more than a memo holds, so that types share its slots
constexpr int kValueTypes = 5;

std::string TypeUrn(int type) { return "urn:t:dpt.type-" + std::to_string(type); }
// Type 7's value type has no dot: its name is its whole URN.
std::string ValueTypeUrnOf(int type) {
    return type == 7 ? "plainvalue" : "urn:t:vt.value" + std::to_string(type % kValueTypes);
}
std::string ValueNameOf(int type) {
    return type == 7 ? "plainvalue" : "value" + std::to_string(type % kValueTypes);
}
std::string SubtypeOf(int type) { return "sub" + std::to_string(type); }
// Long enough to live outside a string's own buffer.
std::string DescriptionOf(int type) {
    return "data point type number " + std::to_string(type) + std::string(type, '+');
}

std::string TypedDataPoints(int count, int typeStep) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += DataPointXml(std::to_string(i), TypeUrn((i * typeStep) % kTypes),
                             "a data point with a long name " + std::to_string(i));
    }
    return text;
}

std::string Definitions() {
    std::string types;
    for (int type = 0; type < kTypes; ++type) {
        types += DataPointTypeXml(TypeUrn(type), ValueTypeUrnOf(type),
                                  "urn:t:subtype." + SubtypeOf(type), DescriptionOf(type));
    }
    std::string values = test::ValueTypeXml("plainvalue", "a value without a dot in its name");
    for (int value = 0; value < kValueTypes; ++value) {
        values += test::ValueTypeXml("urn:t:vt.value" + std::to_string(value),
                                     "value type " + std::to_string(value) + " described");
    }
    const std::string channels =
        ChannelXml("urn:t:ch.long", TypedDataPoints(40, 7), "", "a channel of forty points") +
        ChannelXml("urn:t:ch.short",
                   DataPointXml("2", TypeUrn(3), "two") + DataPointXml("0", "", "zero")) +
        ChannelXml("urn:t:ch.base", TypedDataPoints(2, 1)) +
        ChannelXml("urn:t:ch.derived",
                   DataPointXml("1", TypeUrn(9), "over the base") +
                       DataPointXml("4", TypeUrn(7), "after a gap"),
                   "urn:t:ch.base") +
        ChannelXml("urn:t:ch.untyped", DataPointXml("0", "", "u0") + DataPointXml("5", "", "u5")) +
        ChannelXml("urn:t:ch.empty") +
        // The first data point's place is written over by an untyped one; the third meets
        // the type of the first again.
        ChannelXml("urn:t:ch.repeat", DataPointXml("0", TypeUrn(7), "first") +
                                          DataPointXml("0", "", "again") +
                                          DataPointXml("1", TypeUrn(7), "same type")) +
        ChannelXml("urn:t:ch.broken",
                   DataPointXml("0", TypeUrn(1), "fine") + DataPointXml("1", "urn:t:dpt.none"));
    return test::DefinitionsFile(channels, types, values);
}

const std::vector<std::string> kChannels = {
    "urn:t:ch.long",    "urn:t:ch.short", "urn:t:ch.base",   "urn:t:ch.derived",
    "urn:t:ch.untyped", "urn:t:ch.empty", "urn:t:ch.repeat", "urn:t:ch.broken",
};

bool IsEmptyRecord(const Channel& channel) { return SameChannel(channel, Channel()); }

// A record holding texts of every field, reserved ones included, in more places than any
// channel of the set.
Channel UsedRecord() {
    Channel record;
    record.urn = "a urn of a record used before";
    record.channelName = "a name of a record used before";
    record.baseTypeUrn = "a base of a record used before";
    record.dataPoints.resize(64);
    for (DataPoint& dataPoint : record.dataPoints) {
        dataPoint.index = 99;
        for (std::string* text :
             {&dataPoint.dataPointTypeUrn, &dataPoint.dataPointName, &dataPoint.read,
              &dataPoint.write, &dataPoint.event, &dataPoint.eventAlways, &dataPoint.typeUrn,
              &dataPoint.subtype, &dataPoint.typeDescription, &dataPoint.valueTypeUrn,
              &dataPoint.typeReserved1, &dataPoint.typeReserved2, &dataPoint.typeReserved3,
              &dataPoint.valueUrn, &dataPoint.valueType, &dataPoint.valueDescription,
              &dataPoint.valueReserved1, &dataPoint.valueReserved2, &dataPoint.valueReserved3}) {
            *text = "a text of a record used before";
        }
    }
    return record;
}

class RecordRefill : public testing::Test {
protected:
    void SetUp() override {
        m_dir.Write("defs/definitions.xml", Definitions());
        for (const std::string& urn : kChannels) {
            // What a host reads from a service that has read nothing before.
            KroChannelDef fresh;
            fresh.Init((m_dir / "defs").c_str());
            m_expected.push_back(*fresh.GetChannelDefStructure(urn.c_str()));
        }
        ASSERT_EQ(m_expected[0].dataPoints.size(), 40u);
        ASSERT_TRUE(IsEmptyRecord(m_expected.back())) << "the broken channel fails";
    }

    void Parse(ChannelDefinitionParser& parser) const {
        parser.Parse(m_dir / "defs/definitions.xml");
    }

    test::TempDir m_dir;
    test::LogCapture m_log;
    std::vector<Channel> m_expected;  // by position in kChannels
};

// Every channel read into a record that held each other channel, or a record of texts in
// every field, gives what a fresh read gives; a failed one leaves the record empty.
TEST_F(RecordRefill, AToolsRecordReadOverAnyEarlierRecordIsTheFreshRecord) {
    LoadedDefinitions loaded(m_dir / "defs");
    IgnoredFaults ignored;
    for (std::size_t before = 0; before <= kChannels.size(); ++before) {
        for (std::size_t now = 0; now < kChannels.size(); ++now) {
            const bool used = before == kChannels.size();
            SCOPED_TRACE((used ? std::string("a used record") : kChannels[before]) + " then " +
                         kChannels[now]);
            Channel record = UsedRecord();
            if (!used) loaded.ExtractChannel(kChannels[before], record, ignored);
            const int code = loaded.ExtractChannel(kChannels[now], record, ignored);
            EXPECT_EQ(code == 0, !IsEmptyRecord(m_expected[now]));
            EXPECT_TRUE(SameChannel(record, m_expected[now]));
        }
    }
}

// The channel buffer takes each channel read into the storage of the one before: in either
// order the buffer shows what a fresh read of the channel gives, and a failed read, or one
// answered from the cache, leaves it as it was.
TEST_F(RecordRefill, TheChannelBufferShowsEachChannelReadWhateverItHeldBefore) {
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "last channel first" : "first channel first");
        ChannelDefinitionParser parser;
        Parse(parser);
        Channel shown;
        for (std::size_t i = 0; i < kChannels.size(); ++i) {
            const std::size_t at = reversed ? kChannels.size() - 1 - i : i;
            SCOPED_TRACE(kChannels[at]);
            // A base read before with its derived channel answers from the cache.
            const bool cached = parser.ChannelCache().count(kChannels[at]) != 0;
            const Channel* read = parser.ReadChannel(kChannels[at].c_str());
            EXPECT_TRUE(SameChannel(*read, m_expected[at]));
            if (!cached && !IsEmptyRecord(m_expected[at])) {
                EXPECT_EQ(read, &parser.ChannelBuffer());
                shown = m_expected[at];
            }
            EXPECT_TRUE(SameChannel(parser.ChannelBuffer(), shown));
        }
    }
}

// Data points that share types, more types than the memo has slots, and places written over:
// each data point carries its own type's texts.
TEST_F(RecordRefill, EachDataPointCarriesItsOwnTypeWhenTypesRecur) {
    const auto expectType = [](const DataPoint& dataPoint, int type) {
        EXPECT_EQ(dataPoint.typeUrn, TypeUrn(type));
        EXPECT_EQ(dataPoint.subtype, SubtypeOf(type));
        EXPECT_EQ(dataPoint.typeDescription, DescriptionOf(type));
        EXPECT_EQ(dataPoint.valueTypeUrn, ValueTypeUrnOf(type));
        EXPECT_EQ(dataPoint.valueUrn, ValueTypeUrnOf(type));
        EXPECT_EQ(dataPoint.valueType, ValueNameOf(type));
    };
    const Channel& many = m_expected[0];
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        expectType(many.dataPoints[static_cast<std::size_t>(i)], (i * 7) % kTypes);
    }
    const Channel& repeat = m_expected[6];
    // Three data points, so three places: the last a filler entry.
    ASSERT_EQ(repeat.dataPoints.size(), 3u);
    EXPECT_EQ(repeat.dataPoints[0].dataPointName, "again");
    EXPECT_TRUE(repeat.dataPoints[0].typeUrn.empty());
    EXPECT_TRUE(repeat.dataPoints[0].valueType.empty());
    expectType(repeat.dataPoints[1], 7);
    EXPECT_TRUE(test::SameDataPoint(repeat.dataPoints[2], DataPoint()));
}

// Memory running out at any allocation of a read over an earlier record: a tool's record is
// the fresh record or empty, and the channel buffer the fresh record or what it showed before,
// whether it holds enough places for the new record (derived after long) or not (long after
// short).
TEST_F(RecordRefill, WhenMemoryRunsOutTheRecordIsWholeOrEmptyAndTheBufferWholeOrAsBefore) {
    struct Step {
        std::size_t before;
        std::size_t now;
    };
    for (const Step step : {Step{0, 3}, Step{1, 0}}) {
        SCOPED_TRACE(kChannels[step.before] + " then " + kChannels[step.now]);
        LoadedDefinitions loaded(m_dir / "defs");
        IgnoredFaults ignored;
        // Every allocation of the extraction fails once: as many as a clean one makes.
        std::size_t allocations = 0;
        {
            Channel record;
            loaded.ExtractChannel(kChannels[step.before], record, ignored);
            const test::AllocationFailure counting(std::numeric_limits<std::size_t>::max());
            loaded.ExtractChannel(kChannels[step.now], record, ignored);
            allocations = counting.Count();
        }
        ASSERT_GT(allocations, 0u);
        std::size_t failures = 0;
        for (std::size_t failAt = 1;; ++failAt) {
            Channel record;
            loaded.ExtractChannel(kChannels[step.before], record, ignored);
            int code = 0;
            bool failed = false;
            {
                test::AllocationFailure failure(failAt);
                code = loaded.ExtractChannel(kChannels[step.now], record, ignored);
                failed = failure.Failed();
            }
            if (!failed) break;
            ++failures;
            EXPECT_EQ(code, -1) << failAt;
            EXPECT_TRUE(IsEmptyRecord(record)) << failAt;
        }
        EXPECT_EQ(failures, allocations);

        {
            ChannelDefinitionParser parser;
            Parse(parser);
            parser.ReadChannel(kChannels[step.before].c_str());
            const test::AllocationFailure counting(std::numeric_limits<std::size_t>::max());
            parser.ReadChannel(kChannels[step.now].c_str());
            allocations = counting.Count();
        }
        ASSERT_GT(allocations, 0u);
        failures = 0;
        for (std::size_t failAt = 1;; ++failAt) {
            ChannelDefinitionParser parser;
            Parse(parser);
            parser.ReadChannel(kChannels[step.before].c_str());
            const Channel* read = nullptr;
            bool failed = false;
            {
                test::AllocationFailure failure(failAt);
                try {
                    read = parser.ReadChannel(kChannels[step.now].c_str());
                } catch (const std::bad_alloc&) {
                    // Before the extraction starts, as the cache key is made.
                }
                failed = failure.Failed();
            }
            if (!failed) {
                EXPECT_TRUE(SameChannel(parser.ChannelBuffer(), m_expected[step.now]));
                break;
            }
            ++failures;
            if (read != nullptr) {
                EXPECT_EQ(read, &EmptyChannel()) << failAt;
            }
            EXPECT_TRUE(SameChannel(parser.ChannelBuffer(), m_expected[step.before])) << failAt;
            EXPECT_EQ(parser.ChannelCache().count(kChannels[step.now]), 0u) << failAt;
        }
        EXPECT_EQ(failures, allocations);
    }
}

}  // namespace
}  // namespace channeldef
