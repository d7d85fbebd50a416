// The table of codes and the named codes that the checks report with hold each other: every
// named code has its entry, in the table's order, and every entry its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "DiagnosticCodes.h"

namespace channeldef::tool {
namespace {

TEST(DiagnosticCodes, TheNamedCodesAreTheTablesCodesInItsOrder) {
    std::vector<std::string_view> table;
    for (const DiagnosticCode& entry : DiagnosticCodes()) table.push_back(entry.code);
    const std::vector<std::string_view> named(std::begin(code::kAll), std::end(code::kAll));
    EXPECT_EQ(named, table);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_EQ(std::adjacent_find(table.begin(), table.end()), table.end()) << "a code twice";
    for (const std::string_view name : named) {
        const DiagnosticCode* found = FindDiagnosticCode(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_FALSE(found->title.empty()) << name;
        EXPECT_FALSE(found->help.empty()) << name;
    }
}

}  // namespace
}  // namespace channeldef::tool
