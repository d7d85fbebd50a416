// The arrays of the store grow geometrically: appending files one at a time, or interning names
// one at a time, reallocates a number of times that grows with the logarithm of the count. An
// exact reservation per file or name reallocates on every one, which copies everything held so
// far each time and makes loading quadratic.
#include <gtest/gtest.h>

#include <string>

#include "DefinitionReader.h"
#include "DefinitionStore.h"
#include "support/Definitions.h"

namespace {

using channeldef::DefinitionStore;
using channeldef::SectionKind;
using namespace channeldef::test;

// Calls `grow(i)` for i in [0, count) and counts the calls after which `bytes()` changed.
template <typename Grow, typename Bytes>
int Reallocations(int count, Grow&& grow, Bytes&& bytes) {
    int reallocations = 0;
    std::size_t held = bytes();
    for (int i = 0; i < count; ++i) {
        grow(i);
        if (bytes() != held) ++reallocations;
        held = bytes();
    }
    return reallocations;
}

// Seven arrays grow with the files (the blocks, and each section's children and index): by
// half or more each time, 4000 files take some 20 growths of each.
TEST(StoreGrowth, AppendingFilesReallocatesLogarithmicallyOften) {
    DefinitionStore store;
    const auto append = [&store](int i) {
        const std::string n = std::to_string(i);
        std::string bytes = DefinitionsFile(
            ChannelXml("urn:c." + n, DataPointXml("0", "urn:t." + n)),
            DataPointTypeXml("urn:t." + n, "urn:v." + n), ValueTypeXml("urn:v." + n));
        channeldef::FileSections file;
        ASSERT_FALSE(channeldef::ParseDefinitionBytes(bytes, store.Keys(), file));
        for (SectionKind kind :
             {SectionKind::kChannels, SectionKind::kDataPointTypes, SectionKind::kValueTypes}) {
            ASSERT_TRUE(store.Append(file, kind));
        }
    };
    constexpr int kFiles = 4000;
    EXPECT_LE(Reallocations(kFiles, append, [&store] { return store.GrowingBytes(); }), 150);
    const auto& values = store.Section(SectionKind::kValueTypes);
    ASSERT_EQ(values.Size(), static_cast<std::size_t>(kFiles));
    for (int i : {0, 1, kFiles / 2, kFiles - 1}) {
        const auto found = values.Find("urn:v." + std::to_string(i));
        ASSERT_EQ(found.outcome, channeldef::DefinitionSearch::Outcome::Found) << i;
        EXPECT_EQ(found.definition.FirstChild(channeldef::key::kUrn).Text(),
                  "urn:v." + std::to_string(i));
    }
}

TEST(StoreGrowth, InterningNamesReallocatesLogarithmicallyOften) {
    channeldef::KeyTable keys;
    constexpr int kNames = 20000;
    const auto intern = [&keys](int i) { keys.Intern("name" + std::to_string(i)); };
    EXPECT_LE(Reallocations(kNames, intern, [&keys] { return keys.GrowingBytes(); }), 60);
    EXPECT_EQ(keys.Text(keys.Intern("name12345")), "name12345");
    EXPECT_EQ(keys.Intern("name0"), keys.Intern("name0"));
}

}  // namespace
