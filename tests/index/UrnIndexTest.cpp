// The open-addressing table behind every URN lookup, on its own: growth, first entries, the
// mark of a definition without `urn` before an entry, and the reservation that lets a merge
// insert without failing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UrnIndex.h"

namespace {

using channeldef::UrnIndex;

class UrnIndexTest : public testing::Test {
protected:
    // Distinct URNs that share long prefixes, as generated sets and real devices have them.
    UrnIndexTest() {
        for (int i = 0; i < 3000; ++i) urns.push_back("urn:test:type." + std::to_string(i));
    }

    // Entries name URNs by their position in `urns`.
    std::string_view UrnOf(UrnIndex::Entry entry) const { return urns[entry.node]; }
    std::function<std::string_view(UrnIndex::Entry)> urnOf = [this](UrnIndex::Entry entry) {
        return UrnOf(entry);
    };

    // Indexes urns[urn] under the entry `node`, which names it or a duplicate of it.
    void Insert(std::size_t urn, std::uint32_t node, bool afterWithoutUrn = false) {
        index.Reserve(1);
        index.Insert(urns[urn], {7, node}, afterWithoutUrn, urnOf);
    }

    void ExpectIndexed(std::size_t i, bool indexed) {
        const std::optional<UrnIndex::Match> found = index.Find(urns[i], urnOf);
        if (!indexed) {
            EXPECT_FALSE(found) << urns[i];
            return;
        }
        ASSERT_TRUE(found) << urns[i];
        EXPECT_EQ(found->entry.node, i);
        EXPECT_EQ(found->entry.block, 7u);
    }

    std::vector<std::string> urns;
    UrnIndex index;
};

TEST_F(UrnIndexTest, KeepsTheFirstEntryOfEveryUrnWhileGrowing) {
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

TEST_F(UrnIndexTest, ProbeRunsThatWrapAroundTheTableEndStayFindable) {
    // 700 entries fill a table of 1024 slots. The first 60 start their probes in the last 14
    // slots, so that their probe run wraps around the end of the table.
    urns.clear();
    for (int i = 0; urns.size() < 60; ++i) {
        const std::string urn = "urn:test:crowded." + std::to_string(i);
        if ((std::hash<std::string_view>()(urn) & 1023) >= 1010) urns.push_back(urn);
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

TEST_F(UrnIndexTest, AnEmptyUrnIsAUrnLikeAnyOther) {
    urns = {"", "", "x"};
    index.Reserve(3);
    index.Insert(urns[0], {7, 0}, false, urnOf);
    index.Insert(urns[1], {7, 1}, false, urnOf);
    ExpectIndexed(0, true);
    EXPECT_EQ(index.Size(), 1u);
    EXPECT_FALSE(index.Find("x", urnOf));
}

}  // namespace
