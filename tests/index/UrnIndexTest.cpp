// The open-addressing table behind every URN lookup, on its own: growth, first entries, and the
// reservation that lets a merge insert without failing.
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

    void Insert(std::size_t urn, std::size_t position) {
        index.Reserve(1);
        index.Insert(urns[urn], position);
    }

    void ExpectIndexed(std::size_t i, bool indexed) {
        const std::optional<std::size_t> found = index.Find(urns[i]);
        if (!indexed) {
            EXPECT_FALSE(found) << urns[i];
            return;
        }
        ASSERT_TRUE(found) << urns[i];
        EXPECT_EQ(*found, i);
    }

    std::vector<std::string> urns;
    UrnIndex index;
};

TEST_F(UrnIndexTest, KeepsTheFirstEntryOfEveryUrnWhileGrowing) {
    EXPECT_FALSE(index.Find("urn:test:type.0"));
    for (std::size_t i = 0; i < 2000; ++i) Insert(i, i);
    // Later entries under URNs already indexed change nothing.
    for (std::size_t i = 0; i < 2000; i += 3) Insert(i, 2000 + i / 3);
    EXPECT_EQ(index.Size(), 2000u);
    for (std::size_t i = 0; i < 3000; ++i) ExpectIndexed(i, i < 2000);
    EXPECT_FALSE(index.Find(""));
    EXPECT_FALSE(index.Find("urn:test:type.1 "));

    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_FALSE(index.Find(urns[0]));
    Insert(7, 7);
    ExpectIndexed(7, true);
}

TEST_F(UrnIndexTest, ProbeRunsThatWrapAroundTheTableEndStayFindable) {
    // 700 entries fill a table of 1024 slots. The first 60 start their probes in the last 14
    // slots, so that their probe run wraps around the end of the table.
    urns.clear();
    for (int i = 0; urns.size() < 60; ++i) {
        const std::string urn = "urn:test:crowded." + std::to_string(i);
        if ((static_cast<std::uint32_t>(std::hash<std::string_view>()(urn)) & 1023) >= 1010) {
            urns.push_back(urn);
        }
    }
    for (int i = 0; urns.size() < 700; ++i) urns.push_back("urn:test:type." + std::to_string(i));
    index.Reserve(urns.size());
    const std::size_t heldAfterReserve = index.HeldBytes();
    for (std::size_t i = 0; i < urns.size(); ++i) index.Insert(urns[i], i);
    // Reserved room takes every insert without growing.
    EXPECT_EQ(index.HeldBytes(), heldAfterReserve);
    for (std::size_t i = 0; i < urns.size(); ++i) ExpectIndexed(i, true);
    EXPECT_FALSE(index.Find("urn:test:crowded.none"));
}

TEST_F(UrnIndexTest, AnEmptyUrnIsAUrnLikeAnyOther) {
    const std::string empty;
    index.Reserve(2);
    index.Insert(std::string_view(), 4);
    index.Insert(empty, 9);
    ASSERT_TRUE(index.Find(""));
    EXPECT_EQ(*index.Find(""), 4u);
    EXPECT_EQ(index.Size(), 1u);
}

}  // namespace
