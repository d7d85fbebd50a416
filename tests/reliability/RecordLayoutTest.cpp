// The records shared with the host, and the sizes that differ between the 32-bit target and a
// 64-bit build: the host is compiled against the same headers, so any field added, removed,
// reordered or retyped must show here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "channeldefinition/Channel.h"

namespace {

constexpr std::size_t kText = sizeof(std::string);

TEST(RecordLayout, DataPointIsOneIntegerAndNineteenTexts) {
    EXPECT_EQ(sizeof(DataPoint::index), 4u);
    EXPECT_EQ(offsetof(DataPoint, index), 0u);
    EXPECT_EQ(offsetof(DataPoint, dataPointTypeUrn), alignof(std::string));
    EXPECT_EQ(offsetof(DataPoint, typeUrn), alignof(std::string) + 6 * kText);
    EXPECT_EQ(offsetof(DataPoint, valueUrn), alignof(std::string) + 13 * kText);
    EXPECT_EQ(offsetof(DataPoint, valueReserved3), alignof(std::string) + 18 * kText);
    EXPECT_EQ(sizeof(DataPoint), alignof(std::string) + 19 * kText);
}

TEST(RecordLayout, ChannelIsThreeTextsTwoIntegersAndTheList) {
    EXPECT_EQ(offsetof(Channel, urn), 0u);
    EXPECT_EQ(offsetof(Channel, baseTypeUrn), 2 * kText);
    EXPECT_EQ(sizeof(Channel::defaultReadIndex), 4u);
    EXPECT_EQ(offsetof(Channel, defaultReadIndex), 3 * kText);
    EXPECT_EQ(offsetof(Channel, defaultWriteIndex), 3 * kText + 4);
    EXPECT_EQ(offsetof(Channel, dataPoints) % alignof(std::vector<DataPoint>), 0u);
    EXPECT_GE(offsetof(Channel, dataPoints), 3 * kText + 8);
}

// The data point list of a channel with an `index` of 2147483647 would need 2^31 entries. On
// the 32-bit target that is beyond the list's maximum size, so the growth fails before it
// allocates anything; on 64-bit builds the size is allowed and the allocation is what fails.
TEST(RecordLayout, AHugeIndexIsBeyondTheMaximumListSizeOnlyOn32Bits) {
    const std::size_t needed = std::size_t{std::numeric_limits<int32_t>::max()} + 1;
    const std::size_t maximum = std::vector<DataPoint>().max_size();
    if (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(std::size_t), 4u);
        EXPECT_EQ(kText, 24u);
        EXPECT_EQ(sizeof(DataPoint), 460u);
        EXPECT_LT(maximum, needed);
    } else {
        EXPECT_EQ(sizeof(std::size_t), 8u);
        EXPECT_EQ(kText, 32u);
        EXPECT_EQ(sizeof(DataPoint), 616u);
        EXPECT_GT(maximum, needed);
    }
}

}  // namespace
