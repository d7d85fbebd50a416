// Peak heap of the operations whose answers grow with their input, against what they answer.
#include <gtest/gtest.h>

#include <string>

#include "FailingAllocator.h"
#include "KroChannelDef.h"
#include "support/Definitions.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

// The heap that `operation` needs above what was live before it, at its peak.
template <typename Operation>
std::size_t PeakBytesOf(Operation&& operation) {
    const std::size_t before = LiveBytes();
    ResetPeakBytes();
    operation();
    return PeakBytesSinceReset() - before;
}

// A description of megabytes, every character that the writer turns into an entity among them.
TEST(PeakMemory, ATextQueryNeedsLittleMoreThanItsAnswer) {
    std::string description;
    while (description.size() < (8u << 20))
        description += "speed &lt;in&gt; &quot;rpm&quot; &amp; &apos;more&apos; of text ";
    const std::string urn = "urn:peak:valuetype.large";
    TempDir dir;
    dir.Write("large.xml", DefinitionsFile("", "", ValueTypeXml(urn, description)));
    KroChannelDef service;
    service.Init(dir.Str().c_str());

    std::string answer;
    const std::size_t peak = PeakBytesOf([&] { service.GetValueTypeDef(urn.c_str(), answer); });
    ASSERT_GT(answer.size(), 8u << 20);
    EXPECT_LE(peak, answer.size() + answer.size() / 2);
}

}  // namespace
}  // namespace channeldef::test
