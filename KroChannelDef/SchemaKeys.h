// The element names of the definition file format, interned under fixed ids by every store so
// that the lookups compare ids instead of texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace channeldef {

using KeyId = std::uint32_t;

namespace key {
enum : KeyId {
    kXmlAttr,  // the reader keeps an element's attributes as children of this key
    kDefinitions,
    kChannels,
    kDataPoints,
    kValues,
    kChannel,
    kDataPoint,
    kValue,
    kUrn,
    kChannelName,
    kBaseTypeUrn,
    kDefaultReadIndex,
    kDefaultWriteIndex,
    kIndex,
    kDataPointTypeUrn,
    kDataPointName,
    kRead,
    kWrite,
    kEvent,
    kEventAlways,
    kSubtypeUrn,
    kSubtype,
    kDescription,
    kValueTypeUrn,
    kSchemaKeyCount
};
}  // namespace key

// Texts of the schema keys, by id.
constexpr std::array<std::string_view, key::kSchemaKeyCount> kSchemaKeyTexts{
    "<xmlattr>",
    "definitions",
    "channels",
    "dataPoints",
    "values",
    "channel",
    "dataPoint",
    "value",
    "urn",
    "channelName",
    "baseTypeUrn",
    "defaultReadIndex",
    "defaultWriteIndex",
    "index",
    "dataPointTypeUrn",
    "dataPointName",
    "read",
    "write",
    "event",
    "eventAlways",
    "subtypeUrn",
    "subtype",
    "description",
    "valueTypeUrn",
};

}  // namespace channeldef
