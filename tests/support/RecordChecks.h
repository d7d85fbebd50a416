// Comparisons of channel records, for tests and the fuzzing step.
#pragma once

#include <cstddef>

#include "channeldefinition/Channel.h"

namespace channeldef::test {

// Lists the fields one by one, so a field added to DataPoint has to be added here too, or two
// records that differ in it would count as the same.
inline bool SameDataPoint(const DataPoint& a, const DataPoint& b) {
    return a.index == b.index && a.dataPointTypeUrn == b.dataPointTypeUrn &&
           a.dataPointName == b.dataPointName && a.read == b.read && a.write == b.write &&
           a.event == b.event && a.eventAlways == b.eventAlways && a.typeUrn == b.typeUrn &&
           a.subtype == b.subtype && a.typeDescription == b.typeDescription &&
           a.valueTypeUrn == b.valueTypeUrn && a.typeReserved1 == b.typeReserved1 &&
           a.typeReserved2 == b.typeReserved2 && a.typeReserved3 == b.typeReserved3 &&
           a.valueUrn == b.valueUrn && a.valueType == b.valueType &&
           a.valueDescription == b.valueDescription && a.valueReserved1 == b.valueReserved1 &&
           a.valueReserved2 == b.valueReserved2 && a.valueReserved3 == b.valueReserved3;
}

inline bool SameChannel(const Channel& a, const Channel& b) {
    // The number of data points is compared along with the channel's own fields, so the loop below
    // can index both lists with `i`.
    if (a.urn != b.urn || a.channelName != b.channelName || a.baseTypeUrn != b.baseTypeUrn ||
        a.defaultReadIndex != b.defaultReadIndex || a.defaultWriteIndex != b.defaultWriteIndex ||
        a.dataPoints.size() != b.dataPoints.size()) {
        return false;
    }
    // Compares by position: the same data points in another order make a different channel.
    for (std::size_t i = 0; i < a.dataPoints.size(); ++i) {
        if (!SameDataPoint(a.dataPoints[i], b.dataPoints[i])) return false;
    }
    return true;
}

}  // namespace channeldef::test
