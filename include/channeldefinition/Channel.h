// The records in which the library hands a channel definition to the host. Their field order and
// field types are shared with the host: change them only together with every host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace channeldef {
// Largest data point index a record holds. A record has one entry per index up to its largest,
// so an index is what a few bytes of a file can turn into megabytes of memory: a data point with
// a larger index fails its channel. 65535 covers every 16-bit register address and keeps one
// record below 65,536 entries (about 40 MB on 64-bit hosts, 30 MB on 32-bit ones).
constexpr int32_t kMaxDataPointIndex = 65535;
}  // namespace channeldef

// One data point of a channel with its resolved data point type and value type. A default
// constructed DataPoint is the filler entry: index 0 and empty texts.
struct DataPoint {
    int32_t index = 0;
    // The data point itself.
    std::string dataPointTypeUrn;
    std::string dataPointName;
    std::string read;
    std::string write;
    std::string event;
    std::string eventAlways;
    // Its data point type.
    std::string typeUrn;
    std::string subtype;
    std::string typeDescription;
    std::string valueTypeUrn;
    std::string typeReserved1;
    std::string typeReserved2;
    std::string typeReserved3;
    // Its value type.
    std::string valueUrn;
    std::string valueType;
    std::string valueDescription;
    std::string valueReserved1;
    std::string valueReserved2;
    std::string valueReserved3;
};

// A channel with its data points placed by index (own and inherited). A default constructed
// Channel is the empty channel: empty texts, both default indices -1, no data points.
struct Channel {
    std::string urn;
    std::string channelName;
    std::string baseTypeUrn;
    int32_t defaultReadIndex = -1;
    int32_t defaultWriteIndex = -1;
    std::vector<DataPoint> dataPoints;
};
