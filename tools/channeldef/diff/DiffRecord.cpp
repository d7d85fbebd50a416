// Record comparison (DiffRecord.h), position by position, as the record is an array by index: a
// position holds a data point when its index says so, but at position 0, where only a text
// tells one from the library's filler. The six texts a data point carries from its own element
// are its fields; a type's field that differs under the same type URN is logged as a sighting
// of that type, by kind, URN and field, with the channels in the order they are compared.
#include "DiffRecord.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "ChannelExtraction.h"

namespace channeldef::tool {

namespace {

// True when a data point stands at `position`. The library fills each index that no data point
// names with a default entry: index 0 and no texts. Anywhere but at position 0 its index gives
// it away; at position 0 a data point that names nothing looks the same to a host.
bool HoldsDataPoint(const std::vector<DataPoint>& dataPoints, std::size_t position) {
    if (position >= dataPoints.size()) return false;
    const DataPoint& entry = dataPoints[position];
    if (position > 0) return entry.index == static_cast<std::int32_t>(position);
    return std::any_of(
        kDataPointTexts.begin(), kDataPointTexts.end(),
        [&entry](const DataPointText& text) { return !(entry.*text.member).empty(); });
}

void CompareChannelFields(const Channel& before, const Channel& after,
                          std::vector<RecordChange>& changes) {
    const auto compare = [&changes](KeyId field, const auto& old, const auto& now) {
        if (old != now) changes.push_back({RecordChange::What::kField, {}, {}, field, old, now});
    };
    compare(key::kChannelName, before.channelName, after.channelName);
    compare(key::kBaseTypeUrn, before.baseTypeUrn, after.baseTypeUrn);
    compare(key::kDefaultReadIndex, before.defaultReadIndex, after.defaultReadIndex);
    compare(key::kDefaultWriteIndex, before.defaultWriteIndex, after.defaultWriteIndex);
}

// What reaches a data point through its type, when its own element names the same type in both
// releases: a changed type field, or through an unchanged value type URN a changed value type.
void LogTypeSightings(const std::string& channel, const DataPoint& before, const DataPoint& after,
                      SightingLog& sightings) {
    const std::string& type = after.dataPointTypeUrn;
    if (type.empty() || type != before.dataPointTypeUrn) return;
    const auto seen = [&](SectionKind kind, const std::string& urn, KeyId field) {
        sightings.Add(kind, urn, field, channel, after);
    };
    if (before.subtype != after.subtype) seen(SectionKind::kDataPointTypes, type, key::kSubtype);
    if (before.typeDescription != after.typeDescription) {
        seen(SectionKind::kDataPointTypes, type, key::kDescription);
    }
    if (before.valueTypeUrn != after.valueTypeUrn) {
        seen(SectionKind::kDataPointTypes, type, key::kValueTypeUrn);
    } else if (before.valueDescription != after.valueDescription) {
        seen(SectionKind::kValueTypes, after.valueTypeUrn, key::kDescription);
    }
}

void CompareDataPoint(const std::string& channel, const DataPoint& before, const DataPoint& after,
                      std::vector<RecordChange>& changes, SightingLog& sightings) {
    for (const auto& [field, member] : kDataPointTexts) {
        if (before.*member != after.*member) {
            changes.push_back({RecordChange::What::kField, after.index, after.dataPointName, field,
                               before.*member, after.*member});
        }
    }
    LogTypeSightings(channel, before, after, sightings);
}

}  // namespace

void SightingLog::Add(SectionKind kind, std::string_view urn, KeyId field,
                      const std::string& channel, const DataPoint& seenBy) {
    auto found = m_sightings.find(std::make_tuple(kind, urn, field));
    if (found == m_sightings.end()) {
        found =
            m_sightings.emplace(std::make_tuple(kind, std::string(urn), field), Sightings()).first;
    }
    Sightings& sightings = found->second;
    if (sightings.channels.empty() || sightings.channels.back().channel != channel) {
        sightings.channels.push_back({channel, {}});
    }
    sightings.channels.back().indices.push_back(seenBy.index);
    if (sightings.names.size() < kNamedSightings) sightings.names.push_back(seenBy.dataPointName);
    ++sightings.count;
}

const Sightings* SightingLog::Find(SectionKind kind, std::string_view urn, KeyId field) const {
    const auto found = m_sightings.find(std::make_tuple(kind, urn, field));
    return found == m_sightings.end() ? nullptr : &found->second;
}

std::optional<KeyId> RecordFieldReadFrom(SectionKind kind, std::string_view element) {
    const auto is = [element](KeyId key) { return element == kSchemaKeyTexts[key]; };
    if (is(key::kDescription)) return key::kDescription;
    if (kind != SectionKind::kDataPointTypes) return std::nullopt;
    if (is(key::kValueTypeUrn)) return key::kValueTypeUrn;
    // The subtype is the last part of <subtypeUrn> when that has a text, else <subtype>.
    if (is(key::kSubtype) || is(key::kSubtypeUrn)) return key::kSubtype;
    return std::nullopt;
}

std::vector<RecordChange> CompareRecords(const Channel& before, const Channel& after,
                                         SightingLog& sightings) {
    std::vector<RecordChange> changes;
    CompareChannelFields(before, after, changes);
    const std::size_t positions = std::max(before.dataPoints.size(), after.dataPoints.size());
    for (std::size_t position = 0; position < positions; ++position) {
        const bool was = HoldsDataPoint(before.dataPoints, position);
        const bool is = HoldsDataPoint(after.dataPoints, position);
        const auto index = static_cast<std::int32_t>(position);
        if (was && is) {
            CompareDataPoint(after.urn, before.dataPoints[position], after.dataPoints[position],
                             changes, sightings);
        } else if (was) {
            changes.push_back({RecordChange::What::kRemoved,
                               index,
                               before.dataPoints[position].dataPointName,
                               key::kUrn,
                               {},
                               {}});
        } else if (is) {
            changes.push_back({RecordChange::What::kAdded,
                               index,
                               after.dataPoints[position].dataPointName,
                               key::kUrn,
                               {},
                               {}});
        }
    }
    return changes;
}

}  // namespace channeldef::tool
