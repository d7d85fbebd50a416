// Comparisons of channel records and the holder invariant, for tests and the fuzzing step.
#pragma once

#include "ChanneldefinitionParser.h"
#include "channeldefinition/Channel.h"

namespace channeldef::test {

// Covers the index and all nineteen texts, so a field added to DataPoint has to be added here too,
// or records that differ only in it pass as equal.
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
    // The list sizes are compared here so that the loop below can index both lists by the same
    // position without running past the end of `b`.
    if (a.urn != b.urn || a.channelName != b.channelName || a.baseTypeUrn != b.baseTypeUrn ||
        a.defaultReadIndex != b.defaultReadIndex || a.defaultWriteIndex != b.defaultWriteIndex ||
        a.dataPoints.size() != b.dataPoints.size()) {
        return false;
    }
    // Order counts: the same data points at other positions make the channels differ, while two
    // empty lists are equal.
    for (std::size_t i = 0; i < a.dataPoints.size(); ++i) {
        if (!SameDataPoint(a.dataPoints[i], b.dataPoints[i])) return false;
    }
    return true;
}

// Each holder of the document store has exactly its one section child.
inline bool HoldersIntact(const ChannelDefinitionParser& parser) {
    // The size is tested first because front() on an empty tree is undefined; a second child fails
    // the check even when the first has the right key.
    const auto intact = [](const boost::property_tree::ptree& holder, const char* key) {
        return holder.size() == 1 && holder.front().first == key;
    };
    return intact(parser.ChannelsHolder(), "channels") &&
           intact(parser.DataPointTypesHolder(), "dataPoints") &&
           intact(parser.ValueTypesHolder(), "values");
}

}  // namespace channeldef::test
