// Allocation-failure sweeps: for every N, the N-th allocation of loading, extraction or a text
// query fails. Each failure must end in the catch path made for it (a caught-exception message
// and a failure result) or pass out of the operations that let it pass; never a crash, a leak,
// a section merged in part, or a half-built record in the channel cache.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChanneldefinitionParser.h"
#include "FailingAllocator.h"
#include "KroChannelDef.h"
#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/RecordChecks.h"
#include "support/TempDir.h"
#include "support/TreeAdapters.h"

namespace channeldef::test {
namespace {

// Long texts, so that each copy allocates.
const std::string kDerivedUrn = "urn:sweep:channel.derived-with-a-long-urn";
const std::string kBaseUrn = "urn:sweep:channel.base-with-a-long-urn";
const std::string kOtherUrn = "urn:sweep:channel.in-the-second-file";
const std::string kTypeUrn = "urn:sweep:datapointtype.temperature";
const std::string kOtherTypeUrn = "urn:sweep:datapointtype.pressure-gauge";
const std::string kValueUrn = "urn:sweep:valuetype.floating-point-32";
const std::string kOtherValueUrn = "urn:sweep:valuetype.unsigned-integer-16";

// Names longer than a short string holds, so that every copy of a name allocates.
const std::string kFirstFile = "first-definitions-of-the-sweep.xml";
const std::string kSecondFile = "second-definitions-of-the-sweep.xml";
const std::string kMalformedFile = "malformed-definitions-of-the-sweep.xml";

// Children of each section in the two sound files, for telling a whole merge from a partial one.
constexpr std::size_t kFirstFileChannels = 2, kSecondFileChannels = 1;
constexpr std::size_t kFirstFileTypes = 1, kSecondFileTypes = 1;
constexpr std::size_t kFirstFileValues = 1, kSecondFileValues = 1;

std::string FirstFile() {
    return DefinitionsFile(
        ChannelXml(kDerivedUrn,
                   DataPointXml("1", kTypeUrn, "temperature-of-the-outlet") +
                       DataPointXml("3", kOtherTypeUrn, "pressure-of-the-outlet"),
                   kBaseUrn, "a channel with a long name") +
            ChannelXml(kBaseUrn,
                       DataPointXml("0", kTypeUrn, "temperature-of-the-inlet") +
                           DataPointXml("1", "", "replaced-by-the-derived-channel"),
                       "", "the base channel with a long name"),
        DataPointTypeXml(kTypeUrn, kValueUrn, "urn:sweep:subtype.degrees-celsius",
                         "a temperature measured somewhere"),
        ValueTypeXml(kValueUrn, "an IEEE 754 single precision number"));
}

std::string SecondFile() {
    return DefinitionsFile(
        ChannelXml(kOtherUrn, DataPointXml("0", kOtherTypeUrn, "pressure-of-the-second-file")),
        DataPointTypeXml(kOtherTypeUrn, kOtherValueUrn, "urn:sweep:subtype.kilopascal",
                         "a pressure measured somewhere else"),
        ValueTypeXml(kOtherValueUrn, "an unsigned integer of sixteen bits"));
}

// Section sizes that whole merges of some of the files give.
std::set<std::size_t> WholeMerges(std::size_t first, std::size_t second) {
    return {0, first, second, first + second};
}

// Each section made of whole files' sections only.
void ExpectSoundDocument(const ChannelDefinitionParser& parser) {
    EXPECT_EQ(WholeMerges(kFirstFileChannels, kSecondFileChannels)
                  .count(ChannelsHolder(parser).front().second.size()),
              1u);
    EXPECT_EQ(WholeMerges(kFirstFileTypes, kSecondFileTypes)
                  .count(DataPointTypesHolder(parser).front().second.size()),
              1u);
    EXPECT_EQ(WholeMerges(kFirstFileValues, kSecondFileValues)
                  .count(ValueTypesHolder(parser).front().second.size()),
              1u);
}

// Runs `attempt(n)` for n = 1, 2, ... as long as the attempt reaches its failing allocation
// (attempt returns whether it did), and checks that the sweep failed every allocation of the
// operation: as many as a clean run of the same attempt, made first, counts. Stops at the first
// attempt that records a test failure.
void Sweep(const std::function<bool(std::size_t n)>& attempt) {
    {
        SCOPED_TRACE("no allocation fails");
        EXPECT_FALSE(attempt(std::numeric_limits<std::size_t>::max()));
    }
    const std::size_t failPoints = AllocationsSinceArmed();
    ASSERT_GT(failPoints, 0u) << "the operation's allocations were not counted";
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        const bool failed = attempt(n);
        if (::testing::Test::HasFailure()) return;
        if (!failed) {
            EXPECT_EQ(n - 1, failPoints) << "the sweep ended before the last allocation";
            ::testing::Test::RecordProperty("failed_allocations", std::to_string(n - 1));
            return;
        }
    }
}

// Runs `operation` with its n-th allocation failing; true when it got that far. An exception
// passes on (only the failing allocation can have caused it).
template <typename Operation>
bool FailingAllocation(std::size_t n, Operation&& operation) {
    ArmAllocationFailure(n);
    try {
        operation();
    } catch (...) {
        DisarmAllocationFailure();
        throw;
    }
    return DisarmAllocationFailure();
}

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Write(kFirstFile, FirstFile());
        m_dir.Write(kSecondFile, SecondFile());
        m_dir.Write(kMalformedFile, "<definitions><channels><channel></channels>");
        m_dir.Write("notes-beside-the-definitions.txt", "not a definition file");
        m_otherDir.Write("definitions-of-another-directory.xml", SecondFile());
        m_configuration = m_dir.Str();
        m_otherConfiguration = m_otherDir.Str() + ";" + m_dir.Str() + "/missing-directory";
        // Warm up: first uses of the standard library and Boost set up static state once.
        KroChannelDef warmUp;
        warmUp.Init(m_configuration.c_str());
        warmUp.GetChannelDefStructure(kDerivedUrn.c_str());
        std::string text;
        warmUp.GetChannelDef(kDerivedUrn.c_str(), text);
        m_reference[kDerivedUrn] = *warmUp.GetChannelDefStructure(kDerivedUrn.c_str());
        m_reference[kBaseUrn] = *warmUp.GetChannelDefStructure(kBaseUrn.c_str());
        m_reference[kOtherUrn] = *warmUp.GetChannelDefStructure(kOtherUrn.c_str());
        ASSERT_EQ(m_reference[kDerivedUrn].dataPoints.size(), 4u);
    }

    void ExpectCacheSound(const ChannelDefinitionParser& parser) {
        for (const auto& [urn, channel] : parser.ChannelCache()) {
            ASSERT_EQ(m_reference.count(urn), 1u) << urn;
            EXPECT_TRUE(SameChannel(channel, m_reference.at(urn))) << urn;
        }
    }

    long LiveAllocationsWithoutLog() {
        m_log.Clear();
        return LiveAllocations();
    }

    // Every test logs into it, so that nothing reaches standard error.
    LogCapture& FreshLog() {
        m_log.Clear();
        return m_log;
    }

    LogCapture m_log;
    TempDir m_dir;
    TempDir m_otherDir;
    std::string m_configuration;
    std::string m_otherConfiguration;
    std::map<std::string, Channel> m_reference;
};

// Everything a host can observe of a service object's definitions: the configuration, the file
// list, the text of every section and the channel buffer. Taken while no allocation fails.
struct Answers {
    std::list<std::string> paths;
    std::vector<boost::filesystem::path> files;
    std::string channels, dataPointTypes, valueTypes;
    Channel buffer;

    explicit Answers(KroChannelDef& service)
        : paths(service.ConfiguredPaths()),
          files(service.FileList()),
          buffer(service.Parser().ChannelBuffer()) {
        service.GetChannelDef("", channels);
        service.GetDatapointDef("", dataPointTypes);
        service.GetValueTypeDef("", valueTypes);
    }
    bool operator==(const Answers& other) const {
        return paths == other.paths && files == other.files && channels == other.channels &&
               dataPointTypes == other.dataPointTypes && valueTypes == other.valueTypes &&
               SameChannel(buffer, other.buffer);
    }
};

// Memory running out while loading is no fault of a file: it passes out of Init and Refresh and
// nothing of the load in progress remains. The first Init releases its object; a reload leaves
// the configuration, the file list and the definitions of the last complete load answering.
TEST_F(AllocationFailure, DuringTheFirstInitPassesOutWithoutALeak) {
    KroChannelDef reference;
    reference.Init(m_configuration.c_str());
    const Answers loaded(reference);
    Sweep([&](std::size_t n) {
        const long liveBefore = LiveAllocationsWithoutLog();
        bool failed = true;
        {
            FreshLog();
            IChannelDef* service = nullptr;
            try {
                failed = FailingAllocation(n, [&] { service = Init(m_configuration.c_str()); });
            } catch (const std::bad_alloc&) {
            }
            if (service != nullptr) {
                EXPECT_FALSE(failed) << "the failure was swallowed";
                EXPECT_TRUE(Answers(static_cast<KroChannelDef&>(*service)) == loaded);
                Exit(service);
            }
        }
        EXPECT_EQ(LiveAllocationsWithoutLog(), liveBefore) << "leaked";
        return failed;
    });
}

// `reload` runs on a loaded object that has read a channel; `expected` is what it answers after
// a complete reload. `prepare`, if given, runs before the load (false) and before the reload
// (true), to change files between the two.
void SweepReload(const std::string& configuration,
                 const std::function<void(KroChannelDef&)>& reload, const Answers& expected,
                 const std::function<void(bool)>& prepare = nullptr) {
    Sweep([&](std::size_t n) {
        KroChannelDef service;
        if (prepare) prepare(false);
        service.Init(configuration.c_str());
        service.GetChannelDefStructure(kDerivedUrn.c_str());
        if (prepare) prepare(true);
        const Answers before(service);
        bool passedOut = false;
        bool failed = false;
        try {
            failed = FailingAllocation(n, [&] { reload(service); });
        } catch (const std::bad_alloc&) {
            passedOut = failed = true;
        }
        EXPECT_EQ(passedOut, failed) << "the failure was swallowed";
        EXPECT_TRUE(Answers(service) == (passedOut ? before : expected));
        // The channel read before stays cached whatever happened.
        EXPECT_EQ(service.Parser().ChannelCache().count(kDerivedUrn), 1u);
        return failed;
    });
}

TEST_F(AllocationFailure, DuringRefreshPassesOutAndKeepsTheLastLoad) {
    KroChannelDef reference;
    reference.Init(m_configuration.c_str());
    SweepReload(
        m_configuration, [](KroChannelDef& service) { service.Refresh(); }, Answers(reference));
}

// The reload takes the blocks of the unchanged files and scans the changed one.
TEST_F(AllocationFailure, DuringARefreshThatScansAChangedFilePassesOutAndKeepsTheLastLoad) {
    const auto write = [&](const std::string& content) { m_dir.Write(kSecondFile, content); };
    const std::string changedFile = FirstFile() + "<!-- changed -->";
    write(changedFile);
    KroChannelDef reference;
    reference.Init(m_configuration.c_str());
    const Answers changed(reference);
    SweepReload(
        m_configuration, [](KroChannelDef& service) { service.Refresh(); }, changed,
        [&](bool reloading) { write(reloading ? changedFile : SecondFile()); });
}

TEST_F(AllocationFailure, DuringASecondInitPassesOutAndKeepsTheLastLoad) {
    KroChannelDef reference;
    reference.Init(m_otherConfiguration.c_str());
    SweepReload(
        m_configuration,
        [&](KroChannelDef& service) { service.Init(m_otherConfiguration.c_str()); },
        Answers(reference));
}

// Parse drops a file for faults of its own only: exhausted memory passes out of it, and each
// section of the document holds whole files' sections.
TEST_F(AllocationFailure, DuringParsePassesOutAndLeavesEachSectionWhole) {
    Sweep([&](std::size_t n) {
        // Each attempt parses into a new document that holds the second file, whose arrays
        // have room left: the first file's reading and interning allocate.
        ChannelDefinitionParser parser;
        parser.Parse(m_dir / kSecondFile);
        FreshLog();
        int result = -1;
        try {
            if (!FailingAllocation(n, [&] { result = parser.Parse(m_dir / kFirstFile); })) {
                EXPECT_EQ(result, 1);
                return false;
            }
        } catch (const std::bad_alloc&) {
            ExpectSoundDocument(parser);
            return true;
        }
        ADD_FAILURE() << "the failure was swallowed, result " << result;
        return true;
    });
}

// The store's arrays grow when a file finds them full; a failure there too merges the file whole
// or not at all. Parsing into stores of 0 to 24 files meets the arrays full at several sizes.
TEST_F(AllocationFailure, DuringGrowthOfTheStoreMergesAFileWholeOrNotAtAll) {
    const std::string file = m_dir / kFirstFile;
    std::size_t growingParses = 0;
    for (std::size_t loaded = 0; loaded <= 24; ++loaded) {
        SCOPED_TRACE(std::to_string(loaded) + " files loaded before");
        Sweep([&](std::size_t n) {
            ChannelDefinitionParser parser;
            for (std::size_t i = 0; i < loaded; ++i) parser.Parse(m_dir / kSecondFile);
            const std::size_t heldBefore = parser.Store().GrowingBytes();
            FreshLog();
            int result = -1;
            bool failed = false;
            try {
                failed = FailingAllocation(n, [&] { result = parser.Parse(file); });
            } catch (const std::bad_alloc&) {
                failed = true;  // Parse lets exhausted memory pass
            }
            if (!failed) growingParses += parser.Store().GrowingBytes() != heldBefore;
            EXPECT_EQ(std::set<std::size_t>({loaded, loaded + kFirstFileChannels})
                          .count(ChannelsHolder(parser).front().second.size()),
                      1u);
            EXPECT_EQ(std::set<std::size_t>({loaded, loaded + kFirstFileTypes})
                          .count(DataPointTypesHolder(parser).front().second.size()),
                      1u);
            EXPECT_EQ(std::set<std::size_t>({loaded, loaded + kFirstFileValues})
                          .count(ValueTypesHolder(parser).front().second.size()),
                      1u);
            return failed;
        });
    }
    EXPECT_GE(growingParses, 4u);
}

// Everything ExtractChannel does after finding the channel is guarded: it never throws, and
// each failure ends with the caught-exception message and -1.
TEST_F(AllocationFailure, DuringExtractionIsCaughtWithTheExceptionMessage) {
    Sweep([&](std::size_t n) {
        ChannelDefinitionParser parser;
        parser.Parse(m_dir / kFirstFile);
        parser.Parse(m_dir / kSecondFile);
        LogCapture& log = FreshLog();
        Channel channel;
        int result = 0;
        bool failed = false;
        EXPECT_NO_THROW(failed = FailingAllocation(n, [&] {
                            result = parser.ExtractChannel(kDerivedUrn.c_str(), channel);
                        }));
        if (failed) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(log.HasPrefix(VelLogError, "STL exception occurred: "));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(SameChannel(channel, m_reference.at(kDerivedUrn)));
        }
        ExpectCacheSound(parser);
        return failed;
    });
}

// Through the service the failure may also pass out of the unguarded steps of ReadChannel; the
// cache never holds a half-built record and the next call reads the channel completely.
TEST_F(AllocationFailure, DuringAStructureQueryLeavesNoHalfBuiltRecord) {
    Sweep([&](std::size_t n) {
        const long liveBefore = LiveAllocationsWithoutLog();
        bool failed = true;
        {
            KroChannelDef service;
            service.Init(m_configuration.c_str());
            LogCapture& log = FreshLog();
            const Channel* channel = nullptr;
            try {
                failed = FailingAllocation(
                    n, [&] { channel = service.GetChannelDefStructure(kDerivedUrn.c_str()); });
            } catch (const std::bad_alloc&) {
            }
            if (failed && channel != nullptr) {
                EXPECT_TRUE(channel->urn.empty());
                EXPECT_TRUE(log.Has(3, "ExtractChannel with channel definition URN (" +
                                           kDerivedUrn + ") failed with error = -1"));
            }
            ExpectCacheSound(service.Parser());
            EXPECT_TRUE(SameChannel(*service.GetChannelDefStructure(kDerivedUrn.c_str()),
                                    m_reference.at(kDerivedUrn)));
        }
        EXPECT_EQ(LiveAllocationsWithoutLog(), liveBefore) << "leaked";
        return failed;
    });
}

// A channel read lets exhausted memory pass out only before the extraction starts (the cache key
// and the path test). Every later failure, storing the record into the buffer and the cache
// included, fails the channel with -1 and the extraction's messages, answers the empty channel,
// and changes neither the buffer nor the cache.
TEST_F(AllocationFailure, DuringAChannelReadFailsTheChannelNotTheHost) {
    std::size_t beforeExtraction = 0;
    {
        ChannelDefinitionParser empty;
        ArmAllocationFailure(std::numeric_limits<std::size_t>::max());
        empty.ReadChannel(kDerivedUrn.c_str());
        beforeExtraction = AllocationsSinceArmed();
        DisarmAllocationFailure();
    }
    Sweep([&](std::size_t n) {
        ChannelDefinitionParser parser;
        parser.Parse(m_dir / kFirstFile);
        parser.Parse(m_dir / kSecondFile);
        parser.ReadChannel(kOtherUrn.c_str());
        const Channel bufferBefore = parser.ChannelBuffer();
        LogCapture& log = FreshLog();
        const Channel* channel = nullptr;
        bool failed = false;
        try {
            failed =
                FailingAllocation(n, [&] { channel = parser.ReadChannel(kDerivedUrn.c_str()); });
        } catch (const std::bad_alloc&) {
            EXPECT_LE(n, beforeExtraction) << "passed out of the extraction's guard";
            return true;
        }
        if (!failed) {
            EXPECT_EQ(channel, &parser.ChannelBuffer());
            EXPECT_TRUE(SameChannel(*channel, m_reference.at(kDerivedUrn)));
            return false;
        }
        EXPECT_EQ(channel, &EmptyChannel());
        EXPECT_TRUE(log.Has(3, "ExtractChannel with channel definition URN (" + kDerivedUrn +
                                   ") failed with error = -1"));
        EXPECT_TRUE(log.HasPrefix(VelLogError, "STL exception occurred: "));
        EXPECT_TRUE(SameChannel(parser.ChannelBuffer(), bufferBefore));
        EXPECT_EQ(parser.ChannelCache().count(kDerivedUrn), 0u);
        ExpectCacheSound(parser);
        return true;
    });
}

// The text queries catch nothing themselves: a failure passes out and leaves the caller's string
// as it was, unless the lookup's guard caught it, which gives the empty definitions document.
TEST_F(AllocationFailure, DuringATextQueryLeavesTheCallersStringWholeOrEmptyDocument) {
    KroChannelDef service;
    service.Init(m_configuration.c_str());
    using Query = void (KroChannelDef::*)(const char*, std::string&);
    const std::pair<Query, std::string> queries[] = {
        {&KroChannelDef::GetChannelDef, kDerivedUrn},
        {&KroChannelDef::GetDatapointDef, kTypeUrn},
        {&KroChannelDef::GetValueTypeDef, kValueUrn},
        {&KroChannelDef::GetChannelDef, ""},
    };
    const std::string emptyDocument =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n";
    const std::string previous(64, 'p');
    for (const auto& entry : queries) {
        // Named copies, not structured bindings: lambdas below capture them.
        const Query query = entry.first;
        const std::string& urn = entry.second;
        SCOPED_TRACE("URN \"" + urn + "\"");
        std::string expected;
        (service.*query)(urn.c_str(), expected);
        Sweep([&](std::size_t n) {
            LogCapture& log = FreshLog();
            std::string text = previous;
            try {
                if (!FailingAllocation(n, [&] { (service.*query)(urn.c_str(), text); })) {
                    EXPECT_EQ(text, expected);
                    return false;
                }
            } catch (const std::bad_alloc&) {
                EXPECT_EQ(text, previous);
                return true;
            }
            EXPECT_EQ(text, emptyDocument);
            EXPECT_TRUE(log.Has(3, "STL exception occurred: std::bad_alloc"));
            return true;
        });
    }
}

}  // namespace
}  // namespace channeldef::test
