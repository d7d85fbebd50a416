// Compile-time checks of the records that the library shares with its hosts. A host built
// against these headers reads the records the library fills, so their field order, field types
// and sizes must not change unnoticed, on the 32-bit target as on 64-bit build machines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "channeldefinition/Channel.h"

namespace {

constexpr bool k64Bit = sizeof(void*) == 8;
static_assert(k64Bit || sizeof(void*) == 4, "only 32-bit and 64-bit targets are described here");

// libstdc++ with the C++11 string: pointer, length and a 16-byte buffer.
constexpr std::size_t kText = k64Bit ? 32 : 24;
constexpr std::size_t kList = k64Bit ? 24 : 12;
static_assert(sizeof(std::string) == kText, "std::string of another size: another library ABI");
static_assert(sizeof(std::vector<DataPoint>) == kList, "std::vector of another size");

static_assert(std::is_standard_layout_v<DataPoint> && std::is_standard_layout_v<Channel>,
              "offsetof needs standard-layout records");

#define CHECK_FIELD(Record, field, Type, offset)                                  \
    static_assert(std::is_same_v<decltype(Record::field), Type>, #field " type"); \
    static_assert(offsetof(Record, field) == (offset), #field " offset")

// DataPoint: the index, then nineteen texts back to back, the first aligned as std::string is.
constexpr std::size_t Text(std::size_t n) { return alignof(std::string) + n * kText; }

CHECK_FIELD(DataPoint, index, int32_t, 0);
CHECK_FIELD(DataPoint, dataPointTypeUrn, std::string, Text(0));
CHECK_FIELD(DataPoint, dataPointName, std::string, Text(1));
CHECK_FIELD(DataPoint, read, std::string, Text(2));
CHECK_FIELD(DataPoint, write, std::string, Text(3));
CHECK_FIELD(DataPoint, event, std::string, Text(4));
CHECK_FIELD(DataPoint, eventAlways, std::string, Text(5));
CHECK_FIELD(DataPoint, typeUrn, std::string, Text(6));
CHECK_FIELD(DataPoint, subtype, std::string, Text(7));
CHECK_FIELD(DataPoint, typeDescription, std::string, Text(8));
CHECK_FIELD(DataPoint, valueTypeUrn, std::string, Text(9));
CHECK_FIELD(DataPoint, typeReserved1, std::string, Text(10));
CHECK_FIELD(DataPoint, typeReserved2, std::string, Text(11));
CHECK_FIELD(DataPoint, typeReserved3, std::string, Text(12));
CHECK_FIELD(DataPoint, valueUrn, std::string, Text(13));
CHECK_FIELD(DataPoint, valueType, std::string, Text(14));
CHECK_FIELD(DataPoint, valueDescription, std::string, Text(15));
CHECK_FIELD(DataPoint, valueReserved1, std::string, Text(16));
CHECK_FIELD(DataPoint, valueReserved2, std::string, Text(17));
CHECK_FIELD(DataPoint, valueReserved3, std::string, Text(18));
static_assert(sizeof(DataPoint) == Text(19));
static_assert(sizeof(DataPoint) == (k64Bit ? 616 : 460));

// Channel: three texts, the two indices, the data point list.
CHECK_FIELD(Channel, urn, std::string, 0);
CHECK_FIELD(Channel, channelName, std::string, kText);
CHECK_FIELD(Channel, baseTypeUrn, std::string, 2 * kText);
CHECK_FIELD(Channel, defaultReadIndex, int32_t, 3 * kText);
CHECK_FIELD(Channel, defaultWriteIndex, int32_t, 3 * kText + 4);
CHECK_FIELD(Channel, dataPoints, std::vector<DataPoint>, 3 * kText + 8);
static_assert(sizeof(Channel) == 3 * kText + 8 + kList);
static_assert(sizeof(Channel) == (k64Bit ? 128 : 92));

}  // namespace
