// Extraction of channel records (ChannelExtraction.h): the base chain is walked without recursion,
// each level's data points are written straight into the record's slots, and a small memo of the
// types already resolved spares most data points both lookups. Faults go to the observer where
// they happen; the record is left as the caller must treat it (filled, or to be emptied).
#include "ChannelExtraction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <unordered_set>
#include <utility>

#include "TextIndex.h"

namespace channeldef {

namespace {

// The fields a resolved data point type fills, cleared for a data point without a type.
constexpr std::array<std::string DataPoint::*, 13> kTypeTexts{{
    &DataPoint::typeUrn,
    &DataPoint::subtype,
    &DataPoint::typeDescription,
    &DataPoint::valueTypeUrn,
    &DataPoint::typeReserved1,
    &DataPoint::typeReserved2,
    &DataPoint::typeReserved3,
    &DataPoint::valueUrn,
    &DataPoint::valueType,
    &DataPoint::valueDescription,
    &DataPoint::valueReserved1,
    &DataPoint::valueReserved2,
    &DataPoint::valueReserved3,
}};

// Calls visit(member) for every text of a data point record: its own (kDataPointTexts), then
// those of its type and value type. For the copies and resets that keep the record's storage.
template <typename Visit>
void ForEachRecordText(Visit&& visit) {
    for (const DataPointText& own : kDataPointTexts) visit(own.member);
    for (std::string DataPoint::*text : kTypeTexts) visit(text);
}

// Makes `dataPoint` a filler entry; its texts keep their storage.
void ResetToFiller(DataPoint& dataPoint) noexcept {
    dataPoint.index = 0;
    ForEachRecordText([&dataPoint](std::string DataPoint::*text) { (dataPoint.*text).clear(); });
}

// Makes room in `into` for `text` without changing its value, so that an assignment of `text`
// does not allocate: a string assigned no more than its capacity keeps its storage.
void MakeRoom(std::string& into, const std::string& text) {
    if (into.capacity() < text.size()) into.reserve(text.size());
}

// Makes room in every text of `into` for its counterpart in `from`, in the first `dataPoints`
// data points of both. The values of `into` stay as they were, whether or not this completes.
void MakeRoomForRecord(Channel& into, const Channel& from, std::size_t dataPoints) {
    MakeRoom(into.urn, from.urn);
    MakeRoom(into.channelName, from.channelName);
    MakeRoom(into.baseTypeUrn, from.baseTypeUrn);
    for (std::size_t i = 0; i < dataPoints; ++i) {
        ForEachRecordText([&, i](std::string DataPoint::*text) {
            MakeRoom(into.dataPoints[i].*text, from.dataPoints[i].*text);
        });
    }
}

// Gives `list` `count` entries, all filler entries, keeping the storage of those it holds.
void ReuseAsFillers(std::vector<DataPoint>& list, std::size_t count) {
    const std::size_t kept = std::min(list.size(), count);
    list.resize(count);
    for (std::size_t i = 0; i < kept; ++i) ResetToFiller(list[i]);
}

// The first child of each key a data point reads, found in one pass over its children.
struct DataPointKeys {
    NodeRef index;
    std::array<NodeRef, kDataPointTexts.size()> texts{};

    explicit DataPointKeys(NodeRef dataPoint) {
        for (const NodeRef child : dataPoint) {
            const KeyId key = child.Key();
            if (key == key::kIndex) {
                if (!index) index = child;
                continue;
            }
            for (std::size_t i = 0; i < kDataPointTexts.size(); ++i) {
                if (kDataPointTexts[i].key == key) {
                    if (!texts[i]) texts[i] = child;
                    break;
                }
            }
        }
    }
};

// A channel's own keys (ReadRequiredKeys) into its record.
void SetChannelKey(Channel& channel, KeyId key, std::string_view text, std::int32_t value) {
    switch (key) {
        case key::kChannelName:
            channel.channelName = text;
            break;
        case key::kBaseTypeUrn:
            channel.baseTypeUrn = text;
            break;
        case key::kDefaultReadIndex:
            channel.defaultReadIndex = value;
            break;
        case key::kDefaultWriteIndex:
            channel.defaultWriteIndex = value;
            break;
        default:
            break;
    }
}

// Starts fetching the types of the next data points from `at` on; returns how many data points
// after the first that covers.
std::size_t PrefetchTypesFrom(const MergedSection& types, ChildIterator at, ChildIterator end) {
    std::array<std::string_view, MergedSection::kPrefetchBatch> urns;
    std::size_t dataPoints = 0;
    std::size_t count = 0;
    for (; at != end && dataPoints < urns.size(); ++at) {
        if ((*at).Key() != key::kDataPoint) continue;
        ++dataPoints;
        const NodeRef urn = (*at).FirstChild(key::kDataPointTypeUrn);
        if (urn && !urn.Text().empty()) urns[count++] = urn.Text();
    }
    types.Prefetch(urns.data(), count);
    return dataPoints - 1;
}

// Whether the lookups of a section gain from the prefetch: one of a few hundred definitions
// stays in the processor's caches from lookup to lookup, and fetching ahead only costs there.
bool WorthPrefetching(const MergedSection& section) {
    constexpr std::size_t kPrefetchFrom = 1024;
    return section.Size() >= kPrefetchFrom;
}

std::size_t CountDataPoints(NodeRef channel) {
    std::size_t count = 0;
    for (const NodeRef child : channel) count += child.Key() == key::kDataPoint ? 1 : 0;
    return count;
}

}  // namespace

// One channel of a base chain: its definition and the record being built from it, which is
// the caller's for the requested channel and a record of the link's own for a base.
struct ChannelExtraction::ChainLink {
    NodeRef definition;
    Channel* refilled = nullptr;
    Channel held;
    Channel& Record() { return refilled != nullptr ? *refilled : held; }
};

void AssignRecord(Channel& into, const Channel& from) {
    // The data points `into` lacks are copied aside and its list makes room for them first.
    std::vector<DataPoint> tail;
    const std::size_t held = std::min(into.dataPoints.size(), from.dataPoints.size());
    if (held < from.dataPoints.size()) {
        tail.assign(from.dataPoints.begin() + static_cast<std::ptrdiff_t>(held),
                    from.dataPoints.end());
        into.dataPoints.reserve(from.dataPoints.size());
    }
    MakeRoomForRecord(into, from, held);
    // Nothing below allocates.
    into.urn = from.urn;
    into.channelName = from.channelName;
    into.baseTypeUrn = from.baseTypeUrn;
    into.defaultReadIndex = from.defaultReadIndex;
    into.defaultWriteIndex = from.defaultWriteIndex;
    for (std::size_t i = 0; i < held; ++i) {
        DataPoint& dataPoint = into.dataPoints[i];
        dataPoint.index = from.dataPoints[i].index;
        ForEachRecordText(
            [&, i](std::string DataPoint::*text) { dataPoint.*text = from.dataPoints[i].*text; });
    }
    into.dataPoints.erase(into.dataPoints.begin() + static_cast<std::ptrdiff_t>(held),
                          into.dataPoints.end());
    for (DataPoint& dataPoint : tail) into.dataPoints.push_back(std::move(dataPoint));
}

void EmptyRecord(Channel& channel) noexcept {
    channel.urn.clear();
    channel.channelName.clear();
    channel.baseTypeUrn.clear();
    channel.defaultReadIndex = -1;
    channel.defaultWriteIndex = -1;
    channel.dataPoints.clear();
}

std::size_t ChannelExtraction::TypeMemo::SlotOf(std::string_view urn) {
    // URNs of one set tend to differ in their last characters.
    std::size_t hash = urn.size();
    if (!urn.empty()) hash = hash * 31 + static_cast<unsigned char>(urn.back());
    if (urn.size() > 1) hash = hash * 31 + static_cast<unsigned char>(urn[urn.size() - 2]);
    return hash % kSlots;
}

const ChannelExtraction::ResolvedType* ChannelExtraction::TypeMemo::Find(
    std::string_view urn) const {
    const ResolvedType& slot = m_slots[SlotOf(urn)];
    return !slot.urn.empty() && slot.urn == urn ? &slot : nullptr;
}

void ChannelExtraction::ReportFailure(FaultKind kind, std::string_view subject,
                                      const std::exception& error) {
    m_faults.Noted({kind, subject, {}, result::kFailed, key::kSchemaKeyCount, {}, error.what()});
}

// Works along the base chain without recursion, so that long chains cannot exhaust the stack:
// first each channel's own keys from the requested one down to the last base, then the data
// points from the last base up. Faults and codes are those of a recursive extraction in which
// every level extracts its base first and reports a failed base on the way out; a failure raised
// while a level extracts its base (such as exhausted memory) is caught by that level.
int ChannelExtraction::ExtractChannel(std::string_view urn, Channel& channel, ChannelCache* bases) {
    Channel extracted;
    const int code = RefillChannel(urn, extracted, bases);
    if (code == result::kOk) channel = std::move(extracted);
    return code;
}

int ChannelExtraction::RefillChannel(std::string_view urn, Channel& channel, ChannelCache* bases) {
    std::vector<ChainLink> chain;
    std::size_t failedLevel = 0;
    int code = ResolveBaseChain(urn, chain, failedLevel, channel);
    if (code == result::kOk) {
        for (std::size_t level = chain.size(); level-- > 0;) {
            ChainLink* base = level + 1 < chain.size() ? &chain[level + 1] : nullptr;
            code = PlaceChannelDataPoints(chain[level], base, bases);
            if (code != result::kOk) {
                failedLevel = level;
                break;
            }
        }
    }
    if (code != result::kOk) {
        for (std::size_t level = failedLevel; level-- > 0;) {
            const Channel& record = chain[level].Record();
            try {
                m_faults.Noted({FaultKind::kBaseFailed, record.urn, record.baseTypeUrn, code});
            } catch (const std::exception& error) {
                ReportFailure(FaultKind::kChannelFailure, record.urn, error);
                code = result::kFailed;
            }
        }
        return code;
    }
    return result::kOk;
}

int ChannelExtraction::ResolveBaseChain(std::string_view urn, std::vector<ChainLink>& chain,
                                        std::size_t& failedLevel, Channel& requestedRecord) {
    // URNs come from files: hashed with the store's keyed hash, they cannot be made to collide.
    std::unordered_set<std::string_view, TextHasher> urnsOnChain;
    std::string_view requested = urn;
    for (std::size_t level = 0;; ++level) {
        failedLevel = level;
        try {
            if (urnsOnChain.count(requested) != 0) {
                m_faults.Noted({FaultKind::kBaseCycle, requested, {}, result::kBaseChannelCycle});
                return result::kBaseChannelCycle;
            }
            const DefinitionSearch search = Section(SectionKind::kChannels).Find(requested);
            if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
                m_faults.Noted(
                    {FaultKind::kChannelWithoutUrn, requested, {}, result::kChannelWithoutUrn});
                return result::kChannelWithoutUrn;
            }
            if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoChannel;
            chain.push_back(
                ChainLink{search.definition, level == 0 ? &requestedRecord : nullptr, {}});
        } catch (const std::exception& error) {
            // Raised while the level above extracted this base; the requested channel has none.
            if (level > 0) failedLevel = level - 1;
            ReportFailure(FaultKind::kChannelFailure,
                          level > 0 ? std::string_view(chain[level - 1].Record().urn) : urn, error);
            return result::kFailed;
        }

        ChainLink& link = chain.back();
        Channel& record = link.Record();
        const int code = ReadOwnChannelKeys(link.definition, record);
        if (code != result::kOk) return code;
        if (record.baseTypeUrn.empty()) return result::kOk;
        try {
            urnsOnChain.insert(link.definition.FirstChild(key::kUrn).Text());
        } catch (const std::exception& error) {
            ReportFailure(FaultKind::kChannelFailure, record.urn, error);
            return result::kFailed;
        }
        requested = link.definition.FirstChild(key::kBaseTypeUrn).Text();
    }
}

int ChannelExtraction::ReadOwnChannelKeys(NodeRef node, Channel& channel) {
    const std::string_view urn = node.FirstChild(key::kUrn).Text();
    KeyFault missing;
    try {
        channel.urn = urn;
        ReadRequiredKeys(
            node, SchemaOf(SectionKind::kChannels).definition,
            [&channel](KeyId key, std::string_view text, std::int32_t value) {
                SetChannelKey(channel, key, text, value);
            },
            [&missing](const KeyFault& fault) {
                missing = fault;
                return false;
            });
    } catch (const std::exception& error) {
        ReportFailure(FaultKind::kChannelFailure, urn, error);
        return result::kFailed;
    }
    if (!missing) return result::kOk;
    const FaultKind kind =
        missing.notInteger ? FaultKind::kChannelKeyNotInteger : FaultKind::kChannelKeyMissing;
    m_faults.Noted({kind,
                    urn,
                    {},
                    result::kFailed,
                    missing.key,
                    missing.node,
                    missing.notInteger ? missing.node.Text() : std::string_view()});
    return result::kFailed;
}

int ChannelExtraction::PlaceChannelDataPoints(ChainLink& link, ChainLink* base,
                                              ChannelCache* bases) {
    Channel& channel = link.Record();
    try {
        if (base != nullptr) {
            // The derived list starts as an exact copy of the base's list, fillers included. A
            // base that is not kept, or that the cache holds already, hands its list over.
            Channel& baseRecord = base->Record();
            if (bases != nullptr && bases->count(baseRecord.urn) == 0) {
                channel.dataPoints = baseRecord.dataPoints;
                bases->emplace(baseRecord.urn, std::move(baseRecord));
            } else {
                channel.dataPoints = std::move(baseRecord.dataPoints);
            }
        }
        const int code = ExtractDataPoints(link.definition, channel, base != nullptr);
        if (code == result::kOk || code == result::kNoDataPoints) return result::kOk;
        m_faults.Noted({FaultKind::kDataPointsFailed, channel.urn, {}, code});
        return code;
    } catch (const std::exception& error) {
        ReportFailure(FaultKind::kChannelFailure, channel.urn, error);
        return result::kFailed;
    }
}

// Each data point is read straight into its place in the record, every field written over what
// the place held; one that takes no place (a negative index, or one beyond the bound) is read
// aside, as its type still decides whether the channel can be read. A list not `inherited`
// from a base starts empty: the places the record already held become filler entries.
int ChannelExtraction::ExtractDataPoints(NodeRef channelNode, Channel& channel, bool inherited) {
    std::vector<DataPoint>& dataPoints = channel.dataPoints;
    const std::size_t count = CountDataPoints(channelNode);
    if (count == 0) {
        if (!inherited) dataPoints.clear();
        m_faults.Noted({FaultKind::kNoDataPoints,
                        channel.urn,
                        {},
                        result::kNoDataPoints,
                        key::kSchemaKeyCount,
                        channelNode});
        return result::kNoDataPoints;
    }
    if (!inherited) {
        ReuseAsFillers(dataPoints, count);
    } else if (count >= dataPoints.size()) {
        dataPoints.resize(count);
    }

    const MergedSection& types = Section(SectionKind::kDataPointTypes);
    const bool prefetch = WorthPrefetching(types);
    std::size_t untilPrefetch = 0;
    for (auto at = channelNode.begin(); at != channelNode.end(); ++at) {
        const NodeRef node = *at;
        if (node.Key() != key::kDataPoint) continue;
        if (prefetch && untilPrefetch-- == 0) {
            untilPrefetch = PrefetchTypesFrom(types, at, channelNode.end());
        }
        const DataPointKeys keys(node);
        const std::optional<std::int32_t> index =
            keys.index ? IntegerOf(keys.index.Text()) : std::nullopt;
        if (!index) {
            const bool missing = !keys.index;
            m_faults.Noted({missing ? FaultKind::kIndexMissing : FaultKind::kIndexNotInteger,
                            channel.urn,
                            {},
                            result::kFailed,
                            key::kIndex,
                            missing ? node : keys.index,
                            missing ? std::string_view() : keys.index.Text()});
            return result::kFailed;
        }
        const bool placed = !IsLeftOut(*index) && *index <= kMaxDataPointIndex;
        if (placed && static_cast<std::size_t>(*index) >= dataPoints.size()) {
            dataPoints.resize(static_cast<std::size_t>(*index) + 1);
        }
        DataPoint& dataPoint = placed ? dataPoints[static_cast<std::size_t>(*index)] : m_skipped;
        dataPoint.index = *index;
        for (std::size_t i = 0; i < kDataPointTexts.size(); ++i) {
            std::string& text = dataPoint.*kDataPointTexts[i].member;
            if (keys.texts[i]) {
                text = keys.texts[i].Text();
            } else {
                text.clear();
            }
        }

        if (dataPoint.dataPointTypeUrn.empty()) {
            for (std::string DataPoint::*text : kTypeTexts) (dataPoint.*text).clear();
        } else {
            const int code = ExtractDataPointType(dataPoint);
            if (code != result::kOk) {
                m_faults.Noted({code == result::kNoDataPointType ? FaultKind::kTypeNotFound
                                                                 : FaultKind::kTypeFailed,
                                channel.urn, dataPoint.dataPointTypeUrn, code,
                                key::kDataPointTypeUrn, node});
                return code;
            }
        }
        if (*index > kMaxDataPointIndex) {
            m_faults.Noted({FaultKind::kIndexBeyondBound,
                            channel.urn,
                            {},
                            result::kFailed,
                            key::kIndex,
                            keys.index,
                            {},
                            *index});
            return result::kFailed;
        }
    }
    return result::kOk;
}

// A type met before in this extraction is written from the memo; the writes, and the faults
// that exhausted memory gives while they run, are those of a type looked up afresh.
int ChannelExtraction::ExtractDataPointType(DataPoint& dataPoint) {
    const std::string_view urn = dataPoint.dataPointTypeUrn;
    if (const ResolvedType* known = m_types.Find(urn)) return WriteResolvedType(dataPoint, *known);

    const DefinitionSearch search = Section(SectionKind::kDataPointTypes).Find(urn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        m_faults.Noted({FaultKind::kTypeWithoutUrn, urn, {}, result::kDataPointTypeWithoutUrn});
        return result::kDataPointTypeWithoutUrn;
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoDataPointType;

    const NodeRef definition = search.definition;
    ResolvedType type;
    type.definition = definition;
    KeyFault missing;
    try {
        dataPoint.typeUrn = urn;  // the matched `urn` has the same bytes
        if (const NodeRef subtype = SubtypeSource(definition)) {
            type.subtype = SubtypeOf(subtype);
            dataPoint.subtype = type.subtype;
        } else {
            missing = {key::kSubtype, definition};
        }
        if (!missing) {
            ReadRequiredKeys(
                definition, SchemaOf(SectionKind::kDataPointTypes).definition,
                [&dataPoint, &type](KeyId key, std::string_view text, std::int32_t /*value*/) {
                    if (key == key::kDescription) {
                        type.description = text;
                        dataPoint.typeDescription = text;
                    } else {
                        type.valueTypeUrn = text;
                        dataPoint.valueTypeUrn = text;
                    }
                },
                [&missing](const KeyFault& fault) {
                    missing = fault;
                    return false;
                });
        }
        if (!missing) {
            const int code = ExtractValueType(dataPoint, type);
            if (code != result::kOk) {
                m_faults.Noted({FaultKind::kValueTypeFailed, urn, dataPoint.valueTypeUrn, code,
                                key::kValueTypeUrn, definition});
                return code;
            }
            type.urn = definition.FirstChild(key::kUrn).Text();
            m_types.Keep(type);
            return result::kOk;
        }
    } catch (const std::exception& error) {
        ReportFailure(FaultKind::kTypeFailure, urn, error);
        return result::kFailed;
    }
    m_faults.Noted(
        {FaultKind::kTypeKeyMissing, urn, {}, result::kFailed, missing.key, missing.node});
    return result::kFailed;
}

int ChannelExtraction::WriteResolvedType(DataPoint& dataPoint, const ResolvedType& type) {
    const std::string_view urn = dataPoint.dataPointTypeUrn;
    try {
        dataPoint.typeUrn = urn;
        dataPoint.subtype = type.subtype;
        dataPoint.typeDescription = type.description;
        dataPoint.valueTypeUrn = type.valueTypeUrn;
        int code = result::kOk;
        try {
            dataPoint.valueUrn = type.valueTypeUrn;
            dataPoint.valueType = type.valueType;
            dataPoint.valueDescription = type.valueDescription;
        } catch (const std::exception& error) {
            ReportFailure(FaultKind::kValueFailure, dataPoint.valueTypeUrn, error);
            code = result::kFailed;
        }
        if (code != result::kOk) {
            m_faults.Noted({FaultKind::kValueTypeFailed, urn, dataPoint.valueTypeUrn, code,
                            key::kValueTypeUrn, type.definition});
        }
        return code;
    } catch (const std::exception& error) {
        ReportFailure(FaultKind::kTypeFailure, urn, error);
        return result::kFailed;
    }
}

int ChannelExtraction::ExtractValueType(DataPoint& dataPoint, ResolvedType& type) {
    const std::string_view urn = dataPoint.valueTypeUrn;
    const DefinitionSearch search = Section(SectionKind::kValueTypes).Find(urn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        m_faults.Noted({FaultKind::kValueWithoutUrn, urn, {}, result::kValueTypeWithoutUrn});
        return result::kValueTypeWithoutUrn;
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoValueType;

    KeyFault missing;
    try {
        dataPoint.valueUrn = urn;  // the matched `urn` has the same bytes
        // Taken from the type's text in the store, which the memo may hold on to.
        const std::string_view stored = type.valueTypeUrn;
        const std::size_t dot = stored.rfind('.');
        type.valueType = dot == std::string_view::npos ? stored : stored.substr(dot + 1);
        dataPoint.valueType = type.valueType;
        ReadRequiredKeys(
            search.definition, SchemaOf(SectionKind::kValueTypes).definition,
            [&dataPoint, &type](KeyId /*key*/, std::string_view text, std::int32_t /*value*/) {
                type.valueDescription = text;
                dataPoint.valueDescription = text;
            },
            [&missing](const KeyFault& fault) {
                missing = fault;
                return false;
            });
        if (!missing) return result::kOk;
    } catch (const std::exception& error) {
        ReportFailure(FaultKind::kValueFailure, urn, error);
        return result::kFailed;
    }
    m_faults.Noted(
        {FaultKind::kValueKeyMissing, urn, {}, result::kFailed, missing.key, missing.node});
    return result::kFailed;
}

}  // namespace channeldef
