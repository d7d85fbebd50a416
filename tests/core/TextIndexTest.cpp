// The open-addressing table behind every URN lookup, on its own: growth, first entries, the
// mark of a definition without `urn` before an entry, the reservation that lets a merge insert
// without failing, and the keyed hash that keeps crafted texts from crowding one probe run.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionStore.h"
#include "TextIndex.h"

namespace {

using channeldef::TextIndex;

// Texts that all start their probes in slot 0 of a table of 1024 slots when the index hashes
// with std::hash, as a file can choose them: an unkeyed hash is known to every author of files.
std::vector<std::string> CollidingUnderStdHash(const std::string& prefix, std::size_t count) {
    std::vector<std::string> texts;
    for (int i = 0; texts.size() < count; ++i) {
        std::string text = prefix + std::to_string(i);
        if ((std::hash<std::string_view>()(text) & 1023) == 0) texts.push_back(std::move(text));
    }
    return texts;
}

// Under a key that files cannot know, the 400 texts fill 1024 slots as random ones do: the
// longest run of used slots then exceeds 100 with a chance below 1e-11.
constexpr std::size_t kCrowd = 400;
constexpr std::size_t kLongestRunBound = 100;

class TextIndexTest : public testing::Test {
protected:
    // Distinct URNs that share long prefixes, as generated sets and real devices have them.
    TextIndexTest() {
        for (int i = 0; i < 3000; ++i) urns.push_back("urn:test:type." + std::to_string(i));
    }

    // Entries name URNs by their position in `urns`.
    std::string_view UrnOf(TextIndex::Entry entry) const { return urns[entry.node]; }
    std::function<std::string_view(TextIndex::Entry)> urnOf = [this](TextIndex::Entry entry) {
        return UrnOf(entry);
    };

    // Indexes urns[urn] under the entry `node`, which names it or a duplicate of it.
    void Insert(std::size_t urn, std::uint32_t node, bool afterWithoutUrn = false) {
        index.Reserve(1);
        index.Insert(urns[urn], {7, node}, afterWithoutUrn, urnOf);
    }

    void ExpectIndexed(std::size_t i, bool indexed) {
        const std::optional<TextIndex::Match> found = index.Find(urns[i], urnOf);
        if (!indexed) {
            EXPECT_FALSE(found) << urns[i];
            return;
        }
        ASSERT_TRUE(found) << urns[i];
        EXPECT_EQ(found->entry.node, i);
        EXPECT_EQ(found->entry.block, 7u);
    }

    std::vector<std::string> urns;
    TextIndex index;
};

TEST_F(TextIndexTest, KeepsTheFirstEntryOfEveryUrnWhileGrowing) {
    EXPECT_FALSE(index.Find("urn:test:type.0", urnOf));
    for (std::uint32_t i = 0; i < 2000; ++i) Insert(i, i);
    // Later entries under URNs already indexed change nothing: the duplicates stand at
    // 2000 + i / 3 and carry the same text.
    for (std::size_t i = 0; i < 2000; i += 3) urns[2000 + i / 3] = urns[i];
    for (std::uint32_t i = 0; i < 2000; i += 3) Insert(i, 2000 + i / 3, true);
    EXPECT_EQ(index.Size(), 2000u);
    for (std::size_t i = 0; i < 2000; ++i) ExpectIndexed(i, true);
    EXPECT_FALSE(index.Find("", urnOf));
    EXPECT_FALSE(index.Find("urn:test:type.1 ", urnOf));
    EXPECT_FALSE(index.Find(urns[0], urnOf)->afterDefinitionWithoutUrn);

    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_FALSE(index.Find(urns[0], urnOf));
    Insert(7, 7, true);
    ExpectIndexed(7, true);
    EXPECT_TRUE(index.Find(urns[7], urnOf)->afterDefinitionWithoutUrn);
}

TEST_F(TextIndexTest, ProbeRunsThatWrapAroundTheTableEndStayFindable) {
    // 700 entries fill a table of 1024 slots. The first 60 start their probes in the last 14
    // slots, so that their probe run wraps around the end of the table.
    urns.clear();
    for (int i = 0; urns.size() < 60; ++i) {
        const std::string urn = "urn:test:crowded." + std::to_string(i);
        if ((TextIndex::HashOf(urn) & 1023) >= 1010) urns.push_back(urn);
    }
    for (int i = 0; urns.size() < 700; ++i) urns.push_back("urn:test:type." + std::to_string(i));
    index.Reserve(urns.size());
    const std::size_t heldAfterReserve = index.HeldBytes();
    for (std::uint32_t i = 0; i < urns.size(); ++i) index.Insert(urns[i], {7, i}, false, urnOf);
    // Reserved room takes every insert without growing.
    EXPECT_EQ(index.HeldBytes(), heldAfterReserve);
    for (std::size_t i = 0; i < urns.size(); ++i) ExpectIndexed(i, true);
    EXPECT_FALSE(index.Find("urn:test:crowded.none", urnOf));
}

TEST_F(TextIndexTest, AnEmptyUrnIsAUrnLikeAnyOther) {
    urns = {"", "", "x"};
    index.Reserve(3);
    index.Insert(urns[0], {7, 0}, false, urnOf);
    index.Insert(urns[1], {7, 1}, false, urnOf);
    ExpectIndexed(0, true);
    EXPECT_EQ(index.Size(), 1u);
    EXPECT_FALSE(index.Find("x", urnOf));
}

TEST_F(TextIndexTest, UrnsThatCollideUnderStdHashSpreadOverTheTable) {
    urns = CollidingUnderStdHash("urn:test:crowded.", kCrowd);
    index.Reserve(urns.size());
    for (std::uint32_t i = 0; i < urns.size(); ++i) index.Insert(urns[i], {7, i}, false, urnOf);
    EXPECT_LE(index.LongestRun(), kLongestRunBound);
    for (std::size_t i = 0; i < urns.size(); ++i) ExpectIndexed(i, true);
}

TEST(KeyTable, NamesThatCollideUnderStdHashSpreadOverTheTable) {
    channeldef::KeyTable keys;
    const std::vector<std::string> names = CollidingUnderStdHash("n", kCrowd);
    std::vector<channeldef::KeyId> ids;
    for (const std::string& name : names) ids.push_back(keys.Intern(name));
    EXPECT_LE(keys.LongestRun(), kLongestRunBound);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(keys.Intern(names[i]), ids[i]);
        EXPECT_EQ(keys.Text(ids[i]), names[i]);
    }
    EXPECT_EQ(keys.Intern("urn"), channeldef::key::kUrn);
}

// The published vectors of SipHash-2-4 (key 00 01 .. 0f, message 00 01 .. n - 1), which check
// the rounds, the byte order and the last block of every length below 8; the one-round form
// used for texts shares all but the round counts.
TEST(TextHash, SipHashGivesThePublishedVectors) {
    const channeldef::TextHashKey key{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    const std::pair<std::size_t, std::uint64_t> vectors[] = {
        {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull},  {2, 0x0d6c8009d9a94f5aull},
        {3, 0x85676696d7fb7e2dull},  {4, 0xcf2794e0277187b7ull},  {5, 0x18765564cd99a68dull},
        {6, 0xcbc9466e58fee3ceull},  {7, 0xab0200f58b01d137ull},  {8, 0x93f5f5799a932462ull},
        {9, 0x9e0082df0ba9e4b0ull},  {15, 0xa129ca6149be45e5ull}, {16, 0x3f2acc7f57c29bdbull},
        {17, 0x699ae9f52cbe4794ull}, {63, 0x958a324ceb064572ull},
    };
    std::string message;
    for (int i = 0; i < 64; ++i) message.push_back(static_cast<char>(i));
    for (const auto& [length, expected] : vectors) {
        EXPECT_EQ((channeldef::SipHash<2, 4>(key, std::string_view(message).substr(0, length))),
                  expected)
            << length << " bytes";
    }
}

}  // namespace
