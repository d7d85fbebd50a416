// The records in which the library hands a channel definition to the host. Their field order and
// field types are shared with the host: change them only together with every host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
