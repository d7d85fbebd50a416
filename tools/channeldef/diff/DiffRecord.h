// Two releases' records of one channel, compared as a host reads them: the channel's own fields,
// and its data points position by position, each with its own fields. A data point whose type or
// value type answers differently is no change of the channel itself: it is a sighting of that
// type's change, logged once for the type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "SchemaKeys.h"
#include "channeldefinition/Channel.h"

namespace channeldef::tool {

// A field of a record: a text or an index.
using FieldValue = std::variant<std::string, std::int32_t>;

struct RecordChange {
    enum class What {
        kField,    // `field` of the channel, or of its data point, changed
        kAdded,    // a data point at an index that had none
        kRemoved,  // no data point at an index that had one
    };
    What what = What::kField;
    std::optional<std::int32_t> dataPoint;  // the data point's index; none: the channel itself
    std::string name;                       // the data point's name, in NEW (OLD when removed)
    KeyId field = key::kUrn;                // kField: the element the field is read from
    FieldValue before;
    FieldValue after;
};

// How many sightings of a type's change a line names; the others are counted.
constexpr std::size_t kNamedSightings = 2;

// The data points that see one changed field of a type, by channel in URN order.
struct Sightings {
    struct InChannel {
        std::string channel;
        std::vector<std::int32_t> indices;
    };
    std::size_t count = 0;
    std::vector<InChannel> channels;
    std::vector<std::string> names;  // of the first kNamedSightings data points
};

// Sightings by the type's kind, its URN and the key of its field that the records read.
class SightingLog {
public:
    void Add(SectionKind kind, std::string_view urn, KeyId field, const std::string& channel,
             const DataPoint& seenBy);
    // Null when no data point sees that field change.
    const Sightings* Find(SectionKind kind, std::string_view urn, KeyId field) const;

private:
    std::map<std::tuple<SectionKind, std::string, KeyId>, Sightings, std::less<>> m_sightings;
};

// The record field, as sightings are keyed, that a data point reads from the child element
// `element` of a data point type or value type definition; none for an element no record reads.
std::optional<KeyId> RecordFieldReadFrom(SectionKind kind, std::string_view element);

// The changes of a channel's own fields and of its data points' own fields, in field and index
// order; what reaches a data point through its type goes to `sightings`.
std::vector<RecordChange> CompareRecords(const Channel& before, const Channel& after,
                                         SightingLog& sightings);

}  // namespace channeldef::tool
