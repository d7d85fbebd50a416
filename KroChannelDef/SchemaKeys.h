// The definition file format in one place: its element names, interned under fixed ids by every
// store so that the lookups compare ids instead of texts, and per kind of definition the section
// it stands in, its element, the names people know it by and the keys the lookups read.
#pragma once

#include <array>
#include <cstddef>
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

// The three kinds of definition, in the order of the sections in the store.
enum class SectionKind : std::size_t { kChannels, kDataPointTypes, kValueTypes };
constexpr std::size_t kSectionCount = 3;
constexpr std::array<SectionKind, kSectionCount> kSectionKinds{
    SectionKind::kChannels, SectionKind::kDataPointTypes, SectionKind::kValueTypes};

// A fixed list of keys.
class KeyList {
public:
    constexpr KeyList() = default;  // no key
    template <std::size_t N>
    constexpr KeyList(const KeyId (&keys)[N]) : m_keys(keys), m_size(N) {}  // NOLINT: a list
    constexpr const KeyId* begin() const { return m_keys; }
    constexpr const KeyId* end() const { return m_keys + m_size; }
    constexpr std::size_t size() const { return m_size; }
    constexpr bool Contains(KeyId key) const {
        for (const KeyId listed : *this) {
            if (listed == key) return true;
        }
        return false;
    }

private:
    const KeyId* m_keys = nullptr;
    std::size_t m_size = 0;
};

// What the lookups make of one kind of element. `read`: the child elements a lookup reads, in the
// order of the records' fields; `required`: those whose absence fails the extraction. A data
// point type also needs <subtype> when it has no <subtypeUrn> with a text. `integers`: the keys
// read as 32-bit integers (IntegerOf), whose conversion fails the extraction too; `flags`: keys
// that hosts take as "true" or "false", passed on as their text.
struct ElementSchema {
    KeyId element;
    KeyList read;
    KeyList required;
    KeyList integers = {};
    KeyList flags = {};
};

// One kind of definition: its section element, its definition element with its keys, and its
// names for people: `noun` in messages ("data point type"), `word` on the command line and in
// listings ("datapoint").
struct KindSchema {
    SectionKind kind;
    KeyId section;
    ElementSchema definition;
    std::string_view noun;
    std::string_view word;
};

namespace schema_keys {
constexpr KeyId kChannelRead[] = {key::kUrn,          key::kChannelName,
                                  key::kBaseTypeUrn,  key::kDefaultReadIndex,
                                  key::kDefaultWriteIndex, key::kDataPoint};
constexpr KeyId kChannelRequired[] = {key::kChannelName, key::kBaseTypeUrn,
                                      key::kDefaultReadIndex, key::kDefaultWriteIndex};
constexpr KeyId kChannelIntegers[] = {key::kDefaultReadIndex, key::kDefaultWriteIndex};
constexpr KeyId kChannelDataPointRead[] = {key::kIndex, key::kDataPointTypeUrn,
                                           key::kDataPointName, key::kRead,
                                           key::kWrite, key::kEvent,
                                           key::kEventAlways};
constexpr KeyId kChannelDataPointRequired[] = {key::kIndex};
constexpr KeyId kChannelDataPointIntegers[] = {key::kIndex};
constexpr KeyId kChannelDataPointFlags[] = {key::kRead, key::kWrite, key::kEvent,
                                            key::kEventAlways};
constexpr KeyId kDataPointTypeRead[] = {key::kUrn, key::kSubtypeUrn, key::kSubtype,
                                        key::kDescription, key::kValueTypeUrn};
constexpr KeyId kDataPointTypeRequired[] = {key::kDescription, key::kValueTypeUrn};
constexpr KeyId kValueTypeRead[] = {key::kUrn, key::kDescription};
constexpr KeyId kValueTypeRequired[] = {key::kDescription};
}  // namespace schema_keys

constexpr std::array<KindSchema, kSectionCount> kKindSchemas{{
    {SectionKind::kChannels, key::kChannels,
     {key::kChannel, schema_keys::kChannelRead, schema_keys::kChannelRequired,
      schema_keys::kChannelIntegers},
     "channel", "channel"},
    {SectionKind::kDataPointTypes, key::kDataPoints,
     {key::kDataPoint, schema_keys::kDataPointTypeRead, schema_keys::kDataPointTypeRequired},
     "data point type", "datapoint"},
    {SectionKind::kValueTypes, key::kValues,
     {key::kValue, schema_keys::kValueTypeRead, schema_keys::kValueTypeRequired},
     "value type", "value"},
}};

// The `dataPoint` elements inside a channel, which place data points by index.
constexpr ElementSchema kChannelDataPointSchema{
    key::kDataPoint, schema_keys::kChannelDataPointRead, schema_keys::kChannelDataPointRequired,
    schema_keys::kChannelDataPointIntegers, schema_keys::kChannelDataPointFlags};

constexpr const KindSchema& SchemaOf(SectionKind kind) {
    return kKindSchemas[static_cast<std::size_t>(kind)];
}

// The keys whose texts reference a definition, by the URN its section is searched for: a
// channel's base, a data point's type, a data point type's value type.
struct ReferenceKey {
    KeyId key;
    SectionKind referenced;
};
constexpr std::array<ReferenceKey, kSectionCount> kReferenceKeys{{
    {key::kBaseTypeUrn, SectionKind::kChannels},
    {key::kDataPointTypeUrn, SectionKind::kDataPointTypes},
    {key::kValueTypeUrn, SectionKind::kValueTypes},
}};

// The key that references a definition of `kind`.
constexpr KeyId ReferenceKeyTo(SectionKind kind) {
    for (const ReferenceKey& reference : kReferenceKeys) {
        if (reference.referenced == kind) return reference.key;
    }
    return key::kUrn;  // not reached: every kind has its reference key
}

}  // namespace channeldef
