// The open-addressing table behind every URN lookup, on its own: growth, first entries, and the
// removal that rolls back a merge interrupted by exhausted memory.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UrnIndex.h"

namespace {

using channeldef::IndexedDefinition;
using channeldef::UrnIndex;

class UrnIndexTest : public testing::Test {
protected:
    // Distinct URNs that share long prefixes, as generated sets and real devices have them.
    UrnIndexTest() : definitions(3000) {
        for (int i = 0; i < 3000; ++i) urns.push_back("urn:test:type." + std::to_string(i));
    }

    IndexedDefinition At(std::size_t position) { return {position, &definitions[position]}; }

    void ExpectIndexed(std::size_t i, bool indexed) {
        const IndexedDefinition* found = index.Find(urns[i]);
        if (!indexed) {
            EXPECT_EQ(found, nullptr) << urns[i];
            return;
        }
        ASSERT_NE(found, nullptr) << urns[i];
        EXPECT_EQ(found->position, i);
        EXPECT_EQ(found->definition, &definitions[i]);
    }

    std::vector<std::string> urns;
    std::vector<boost::property_tree::ptree> definitions;
    UrnIndex index;
};

TEST_F(UrnIndexTest, KeepsTheFirstEntryOfEveryUrnWhileGrowing) {
    EXPECT_EQ(index.Find("urn:test:type.0"), nullptr);
    for (std::size_t i = 0; i < 2000; ++i) index.Insert(urns[i], At(i));
    // Later entries under URNs already indexed change nothing.
    for (std::size_t i = 0; i < 2000; i += 3) index.Insert(urns[i], At(2000 + i / 3));
    EXPECT_EQ(index.Size(), 2000u);
    for (std::size_t i = 0; i < 3000; ++i) ExpectIndexed(i, i < 2000);
    EXPECT_EQ(index.Find(""), nullptr);
    EXPECT_EQ(index.Find("urn:test:type.1 "), nullptr);

    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(urns[0]), nullptr);
    index.Insert(urns[7], At(7));
    ExpectIndexed(7, true);
}

TEST_F(UrnIndexTest, EraseLeavesEveryOtherEntryFindable) {
    // 700 entries fill a table of 1024 slots. The first 60 start their probes in the last 14
    // slots, so that their probe run wraps around the end of the table.
    urns.clear();
    for (int i = 0; urns.size() < 60; ++i) {
        const std::string urn = "urn:test:crowded." + std::to_string(i);
        if ((std::hash<std::string_view>()(urn) & 1023) >= 1010) urns.push_back(urn);
    }
    for (int i = 0; urns.size() < 700; ++i) urns.push_back("urn:test:type." + std::to_string(i));
    for (std::size_t i = 0; i < urns.size(); ++i) index.Insert(urns[i], At(i));

    // Another position than the indexed one: a later duplicate, which was never indexed.
    index.Erase(urns[5], 699);
    ExpectIndexed(5, true);

    // Last in, first out, as a rolled-back merge removes what it appended; then all the others
    // in a scattered order, which leaves holes inside probe runs.
    std::vector<std::size_t> order;
    for (std::size_t i = 700; i-- > 500;) order.push_back(i);
    for (std::size_t i = 0; i < 500; ++i) order.push_back(i * 7919 % 500);
    std::vector<bool> kept(urns.size(), true);
    for (std::size_t erased = 0; erased < order.size(); ++erased) {
        index.Erase(urns[order[erased]], order[erased]);
        kept[order[erased]] = false;
        if (erased % 10 != 9) continue;
        for (std::size_t i = 0; i < urns.size(); ++i) ExpectIndexed(i, kept[i]);
        ASSERT_FALSE(HasFailure()) << "after erasing " << erased + 1;
    }
    EXPECT_EQ(index.Size(), 0u);

    // Erased URNs can be indexed again.
    index.Insert(urns[42], At(42));
    ExpectIndexed(42, true);
}

}  // namespace
