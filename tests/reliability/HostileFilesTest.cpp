// Well-formed but pathological definition files: each is handled or rejected with a clear
// message, never crashes or hangs the host, and the sound file beside it still loads. Every case
// runs on the test's own thread and on a host thread with a small stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DefinitionReader.h"
#include "GoodDefinitions.h"
#include "KroChannelDef.h"
#include "SmallStack.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

std::string Repeat(const std::string& text, std::size_t times) {
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// What a case checks once the hostile file has been loaded next to the good one.
struct Loaded {
    IChannelDef& service;
    KroChannelDef& object;
    const LogCapture& log;
    const std::string& hostilePath;
};

struct HostileCase {
    const char* name;
    std::function<std::string()> file;
    std::function<void(const Loaded&)> check;
};

// --- Elements nested a hundred thousand deep --------------------------------------------------

std::string DeepNesting() {
    return "<definitions><channels>" + ChannelXml("urn:hostile:before-the-depth") +
           Repeat("<x>", 100000) + Repeat("</x>", 100000) + "</channels></definitions>";
}

void CheckDeepNesting(const Loaded& loaded) {
    EXPECT_TRUE(loaded.log.Has(3, "Parser error exception: " + loaded.hostilePath +
                                      "(2): elements nested deeper than 32 levels"));
    // Rejected whole: not even the channel before the deep part is merged.
    EXPECT_TRUE(loaded.service.GetChannelDefStructure("urn:hostile:before-the-depth")->urn.empty());
}

// The reader takes a quote in an element name as part of the name; a scan that took it for an
// attribute value would skip the nesting that follows.
std::string DeepNestingAfterAQuoteInAName() {
    return "<definitions><channels><odd'name/>\n" + Repeat("<x>", 100000) + Repeat("</x>", 100000) +
           "</channels></definitions>";
}

void CheckDeepNestingAfterAQuoteInAName(const Loaded& loaded) {
    EXPECT_TRUE(loaded.log.Has(3, "Parser error exception: " + loaded.hostilePath +
                                      "(2): elements nested deeper than 32 levels"));
}

// --- A million sibling elements --------------------------------------------------------------

constexpr std::size_t kSiblings = 1000000;

std::string MillionSiblings() {
    return "<definitions><channels>" + Repeat("<note/>", kSiblings) +
           ChannelXml("urn:hostile:after-the-siblings", DataPointXml("0", kGoodTypeUrn, "speed")) +
           "</channels></definitions>";
}

void CheckMillionSiblings(const Loaded& loaded) {
    const Channel* channel =
        loaded.service.GetChannelDefStructure("urn:hostile:after-the-siblings");
    ASSERT_EQ(channel->dataPoints.size(), 1u);
    EXPECT_EQ(channel->dataPoints[0].valueType, "uint16");
    std::string text;
    loaded.service.GetChannelDef("", text);
    EXPECT_EQ(Occurrences(text, "    <note/>\n"), kSiblings);
}

// --- One text of many megabytes --------------------------------------------------------------

// 8 MiB, made on first use rather than in every test process.
const std::string& HugeDescription() {
    static const std::string text = Repeat("0123456789abcdef", 512 * 1024);
    return text;
}

std::string HugeText() {
    return DefinitionsFile(
        ChannelXml("urn:hostile:huge-text", DataPointXml("0", "urn:hostile:dpt.huge", "huge")),
        DataPointTypeXml("urn:hostile:dpt.huge", "urn:hostile:value.huge"),
        ValueTypeXml("urn:hostile:value.huge", HugeDescription()));
}

void CheckHugeText(const Loaded& loaded) {
    const Channel* channel = loaded.service.GetChannelDefStructure("urn:hostile:huge-text");
    ASSERT_EQ(channel->dataPoints.size(), 1u);
    EXPECT_TRUE(channel->dataPoints[0].valueDescription == HugeDescription());
    std::string text;
    loaded.service.GetValueTypeDef("urn:hostile:value.huge", text);
    EXPECT_NE(text.find("<description>" + HugeDescription() + "</description>"), std::string::npos);
}

// --- An index of 2147483647 ------------------------------------------------------------------

// A few bytes of index would be megabytes of record: the index is bounded before the list grows,
// also where derived channels would copy the list again.
std::string HugeIndex() {
    return DefinitionsFile(
        ChannelXml("urn:hostile:huge-index", DataPointXml("2147483647", kGoodTypeUrn, "far")) +
        ChannelXml("urn:hostile:index-out-of-range", DataPointXml("2147483648", "", "farther")) +
        ChannelXml("urn:hostile:amplified", DataPointXml("3000000", "", "amplified")) +
        ChannelXml("urn:hostile:derived", DataPointXml("0", "", "own"), "urn:hostile:amplified") +
        ChannelXml("urn:hostile:derived-again", DataPointXml("1", "", "own"),
                   "urn:hostile:derived") +
        ChannelXml("urn:hostile:first-beyond", DataPointXml("65536", "", "beyond")) +
        ChannelXml("urn:hostile:largest", DataPointXml("65535", "", "last")));
}

void CheckHugeIndex(const Loaded& loaded) {
    for (const auto& [urn, index] :
         std::vector<std::pair<std::string, std::string>>{{"urn:hostile:huge-index", "2147483647"},
                                                          {"urn:hostile:amplified", "3000000"},
                                                          {"urn:hostile:first-beyond", "65536"}}) {
        SCOPED_TRACE(urn);
        EXPECT_TRUE(loaded.service.GetChannelDefStructure(urn.c_str())->urn.empty());
        EXPECT_TRUE(loaded.log.Has(3, "DataPoint of " + urn + " has index " + index +
                                          ", beyond the largest index allowed, 65535"));
        EXPECT_TRUE(loaded.log.Has(
            3, "Extracting data points of Channel " + urn + " failed with error = -1"));
        EXPECT_TRUE(loaded.log.Has(
            3, "ExtractChannel with channel definition URN (" + urn + ") failed with error = -1"));
    }
    for (const std::string& error : loaded.log.Errors()) {
        EXPECT_EQ(error.find("STL exception occurred: "), std::string::npos) << error;
    }

    // Derived channels fail with their base, before copying anything of it.
    EXPECT_TRUE(loaded.service.GetChannelDefStructure("urn:hostile:derived-again")->urn.empty());
    EXPECT_TRUE(loaded.log.Has(3,
                               "ExtractChannel with channel definition URN "
                               "(urn:hostile:derived) failed with error = -1"));

    // One past the 32-bit range does not convert.
    EXPECT_TRUE(
        loaded.service.GetChannelDefStructure("urn:hostile:index-out-of-range")->urn.empty());
    EXPECT_TRUE(
        loaded.log.Has(3, "DataPoint of urn:hostile:index-out-of-range misses the Index tag!"));

    const Channel* largest = loaded.service.GetChannelDefStructure("urn:hostile:largest");
    ASSERT_EQ(largest->dataPoints.size(), 65536u);
    EXPECT_EQ(largest->dataPoints.back().dataPointName, "last");
}

// --- URNs of megabytes -----------------------------------------------------------------------

struct HugeUrnSet {
    std::string channel = "urn:hostile:channel." + Repeat("c", 4 << 20);
    std::string type = "urn:hostile:dpt." + Repeat("t", 4 << 20);
    std::string value = "urn:hostile:value." + Repeat("v", 4 << 20);
};

const HugeUrnSet& HugeUrn() {
    static const HugeUrnSet urns;
    return urns;
}

std::string HugeUrns() {
    const HugeUrnSet& urn = HugeUrn();
    return DefinitionsFile(ChannelXml(urn.channel, DataPointXml("1", urn.type, "p")),
                           DataPointTypeXml(urn.type, urn.value, "urn:a.b"),
                           ValueTypeXml(urn.value, "huge"));
}

void CheckHugeUrns(const Loaded& loaded) {
    const HugeUrnSet& urn = HugeUrn();
    const Channel* channel = loaded.service.GetChannelDefStructure(urn.channel.c_str());
    ASSERT_EQ(channel->dataPoints.size(), 2u);
    const DataPoint& dataPoint = channel->dataPoints[1];
    EXPECT_TRUE(dataPoint.typeUrn == urn.type);
    EXPECT_TRUE(dataPoint.valueUrn == urn.value);
    EXPECT_TRUE(dataPoint.valueType == urn.value.substr(urn.value.rfind('.') + 1));
    std::string text;
    loaded.service.GetDatapointDef(urn.type.c_str(), text);
    EXPECT_NE(text.find("<urn>" + urn.type + "</urn>"), std::string::npos);

    const std::string shorter = urn.channel.substr(0, urn.channel.size() - 1);
    EXPECT_TRUE(loaded.service.GetChannelDefStructure(shorter.c_str())->urn.empty());
    EXPECT_TRUE(loaded.log.Has(3, "ExtractChannel with channel definition URN (" + shorter +
                                      ") failed with error = -105"));
}

// --- A base chain thousands of channels long -------------------------------------------------

constexpr int kChainLength = 5000;

std::string ChainUrn(int link) { return "urn:hostile:chain." + std::to_string(link); }

// Link i has link i + 1 as its base and one data point at index i % 4; the last link's base is
// `lastBase`.
std::string BaseChain(const std::string& lastBase) {
    std::string channels;
    for (int link = 0; link < kChainLength; ++link) {
        const std::string base = link + 1 < kChainLength ? ChainUrn(link + 1) : lastBase;
        channels += ChannelXml(
            ChainUrn(link),
            DataPointXml(std::to_string(link % 4), kGoodTypeUrn, "p" + std::to_string(link)), base);
    }
    return DefinitionsFile(channels);
}

std::size_t CachedChainLinks(const Loaded& loaded) {
    const auto& cache = loaded.object.Parser().ChannelCache();
    return static_cast<std::size_t>(std::count_if(
        cache.begin(), cache.end(),
        [](const auto& entry) { return entry.first.rfind("urn:hostile:chain.", 0) == 0; }));
}

void CheckBaseChain(const Loaded& loaded) {
    const Channel* channel = loaded.service.GetChannelDefStructure(ChainUrn(0).c_str());
    ASSERT_EQ(channel->dataPoints.size(), 4u);
    for (int index = 0; index < 4; ++index) {
        // The nearest link that defines an index wins over its bases.
        EXPECT_EQ(channel->dataPoints[index].dataPointName, "p" + std::to_string(index));
        EXPECT_EQ(channel->dataPoints[index].valueType, "uint16");
    }
    // Every base of the chain was cached on the way.
    EXPECT_EQ(CachedChainLinks(loaded), std::size_t{kChainLength});
}

void CheckBaseChainCycle(const Loaded& loaded) {
    EXPECT_TRUE(loaded.service.GetChannelDefStructure(ChainUrn(0).c_str())->urn.empty());
    EXPECT_TRUE(loaded.log.Has(3, "ExtractChannel with channel definition URN (" + ChainUrn(0) +
                                      ") failed with error = -106"));
    EXPECT_EQ(CachedChainLinks(loaded), 0u);
}

const HostileCase kHostileCases[] = {
    {"DeepNesting", DeepNesting, CheckDeepNesting},
    {"DeepNestingAfterAQuoteInAName", DeepNestingAfterAQuoteInAName,
     CheckDeepNestingAfterAQuoteInAName},
    {"MillionSiblings", MillionSiblings, CheckMillionSiblings},
    {"HugeText", HugeText, CheckHugeText},
    {"HugeIndex", HugeIndex, CheckHugeIndex},
    {"HugeUrns", HugeUrns, CheckHugeUrns},
    {"LongBaseChain", [] { return BaseChain(""); }, CheckBaseChain},
    {"LongBaseChainCycle", [] { return BaseChain(ChainUrn(0)); }, CheckBaseChainCycle},
};

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

enum class Caller { TestThread, SmallStackThread };

void PrintTo(Caller caller, std::ostream* out) {
    *out << (caller == Caller::SmallStackThread ? "small stack thread" : "test thread");
}

class HostileFile : public ::testing::TestWithParam<std::tuple<HostileCase, Caller>> {};

TEST_P(HostileFile, IsHandledAndTheSoundFileStillLoads) {
    // Named copies, not structured bindings: lambdas below capture them.
    const HostileCase& hostile = std::get<0>(GetParam());
    const Caller caller = std::get<1>(GetParam());
    TempDir dir;
    dir.Write("good.xml", GoodDefinitions());
    const std::string hostilePath = dir.Write("hostile.xml", hostile.file());

    const auto run = [&] {
        LogCapture log;
        Service service = LoadService(dir.Str());
        ExpectGoodDefinitionsLoaded(*service);
        hostile.check({*service, static_cast<KroChannelDef&>(*service), log, hostilePath});
    };
    if (caller == Caller::SmallStackThread) {
        RunOnSmallStack(run);
    } else {
        run();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFile,
    ::testing::Combine(::testing::ValuesIn(kHostileCases),
                       ::testing::Values(Caller::TestThread, Caller::SmallStackThread)),
    [](const ::testing::TestParamInfo<HostileFile::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Caller::SmallStackThread ? "_SmallStack" : "");
    });

// --- The nesting limit -------------------------------------------------------------------------

// A channel definition holding an extension element whose innermost element is at `depth`
// (the root element being at level 1), one element per line.
std::string NestedExtension(int depth) {
    const int extensionLevels = depth - 3;  // definitions, channels, channel
    std::string open;
    std::string close;
    for (int level = 0; level < extensionLevels; ++level) {
        open += "<x>\n";
        close += "</x>\n";
    }
    return "<definitions>\n<channels>\n<channel>\n<urn>urn:limit:channel</urn>\n" + open +
           "deepest\n" + close + "</channel>\n</channels>\n</definitions>\n";
}

TEST(NestingLimit, TheDeepestAcceptedFileIsReadCopiedAndWrittenOnASmallStack) {
    TempDir dir;
    dir.Write("limit.xml", NestedExtension(kMaxElementDepth));
    RunOnSmallStack([&] {
        LogCapture log;
        Service service = LoadService(dir.Str());
        EXPECT_TRUE(log.Errors().empty());
        std::string text;
        service->GetChannelDef("urn:limit:channel", text);
        // The channel element is at depth 1 of the text; its innermost descendant holds the text.
        const std::string innermost =
            std::string(2 * (kMaxElementDepth - 2), ' ') + "<x>deepest</x>\n";
        EXPECT_NE(text.find(innermost), std::string::npos);
    });
}

TEST(NestingLimit, OneLevelMoreRejectsTheFileNamingItsLine) {
    TempDir dir;
    const std::string path = dir.Write("too-deep.xml", NestedExtension(kMaxElementDepth + 1));
    LogCapture log;
    Service service = LoadService(dir.Str());
    // Line 1 to 4 hold definitions, channels, channel and urn; the extension starts on line 5
    // at level 4, so level 33 is on line 34.
    EXPECT_TRUE(log.Has(
        3, "Parser error exception: " + path + "(34): elements nested deeper than 32 levels"));
    std::string text;
    service->GetChannelDef("urn:limit:channel", text);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n");
}

// The depth scan counts what the reader makes elements of, and nothing else.
struct DepthScan {
    std::string_view text;
    std::size_t tooDeepAt;  // with a limit of 2 levels
};

void PrintTo(const DepthScan& scan, std::ostream* out) {
    *out << ::testing::PrintToString(std::string(scan.text));
}

class NestingScan : public ::testing::TestWithParam<DepthScan> {};

TEST_P(NestingScan, FindsTheFirstElementBeyondTheLimit) {
    EXPECT_EQ(FindTooDeepElement(GetParam().text, 2), GetParam().tooDeepAt);
}

constexpr std::size_t kNone = std::string_view::npos;
using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Markup, NestingScan,
    ::testing::Values(DepthScan{"<a><b>text</b><b/></a>"sv, kNone},
                      // An empty element is an element of its level too.
                      DepthScan{"<a><b><c/></b></a>"sv, 6}, DepthScan{"<a><b/><b/></a>"sv, kNone},
                      DepthScan{"<a><b><c></c></b></a>"sv, 6},
                      DepthScan{"<a>\n<b>\n<c x='1'>"sv, 8},
                      DepthScan{"<a><b x=\"/>\" y='>'><c>"sv, 19},
                      DepthScan{"<a><b><!-- <c><d> --></b></a>"sv, kNone},
                      DepthScan{"<a><b><![CDATA[<c><d>]]></b></a>"sv, kNone},
                      DepthScan{"<?xml version='1.0'?><?pi <c><d> ?><a><b></b></a>"sv, kNone},
                      DepthScan{"<!DOCTYPE a [ <!ELEMENT a (b)> <!ENTITY e '<c>'> ]><a><b/></a>"sv,
                                kNone},
                      DepthScan{"<a></a><a><b></b></a><a><b><c>"sv, 27},
                      // Quotes belong to names; only attribute values are quoted.
                      DepthScan{"<a><b'c><d>"sv, 8}, DepthScan{"<a><b x = 'y' ><c/><c>"sv, 15},
                      // The reader ends the text at its first NUL byte.
                      DepthScan{"<a><b>\0<c><d>"sv, kNone},
                      // Unterminated markup is left to the reader to report.
                      DepthScan{"<a><b><c"sv, kNone}, DepthScan{"<a><b x='<c>"sv, kNone}));

}  // namespace
}  // namespace channeldef::test
