// Channel records built from a merged store. A channel's base chain is resolved from the requested
// channel down to its last base; then the data points are placed by index from the last base up,
// each with its data point type and value type. The schema table decides which keys a definition
// needs, which are integers, and which texts a data point carries.
//
// Every failure, and the notice about a channel without data points, reaches a FaultObserver as
// a typed fault, at the point where the library logs it: the library's observer writes the log
// entries hosts know (DescribeFault), a tool's observer turns them into diagnostics. An
// extraction reads the store and writes only its record, its observer and the base cache it is
// handed, so extractions over one store may run on several threads, each with its own observer
// and without a cache.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "DefinitionStore.h"
#include "IntegerText.h"
#include "SchemaKeys.h"
#include "baseplatform/BasePlatform.h"
#include "channeldefinition/Channel.h"

// Result codes of the extraction operations: 0 on success, negative on failure.
namespace channeldef::result {
constexpr int kOk = 0;
constexpr int kFailed = -1;                    // required key missing, bad integer, caught failure
constexpr int kNoValueType = -80;              // no value type has the URN
constexpr int kValueTypeWithoutUrn = -81;      // a value type without `urn` stands before it
constexpr int kNoDataPoints = -90;             // the channel has no `dataPoint` children
constexpr int kDataPointTypeWithoutUrn = -92;  // a data point type without `urn` stands before it
constexpr int kNoDataPointType = -94;          // no data point type has the URN
constexpr int kChannelWithoutUrn = -101;       // a channel without `urn` stands before it
constexpr int kNoChannel = -105;               // no channel has the URN
constexpr int kBaseChannelCycle = -106;        // the base channel chain comes back to itself
}  // namespace channeldef::result

namespace channeldef {

// What went wrong, by the definition it is about (`subject` is its URN as requested or read).
enum class FaultKind : std::uint8_t {
    // The channel `subject`.
    kChannelKeyMissing,     // the required `key` is missing in `node`
    kChannelKeyNotInteger,  // `key` (`node`) holds `detail`, which is no 32-bit integer
    kChannelFailure,        // a failure was raised while extracting it; `detail` is its text
    kChannelWithoutUrn,     // notice: a channel without `urn` ends the search for it
    kBaseCycle,             // its chain of bases comes back to it
    kDataPointsFailed,      // placing its data points failed with `code`
    kBaseFailed,            // its base `reference` failed with `code`
    kReadFailed,            // ReadChannel could not read it: `code`
    // A data point (`node`) of the channel `subject`.
    kNoDataPoints,      // notice: the channel has no data point of its own (`node` is it)
    kIndexMissing,      // the data point has no `index`
    kIndexNotInteger,   // its `index` holds `detail`, which is no 32-bit integer
    kIndexBeyondBound,  // its index `number` exceeds kMaxDataPointIndex
    kTypeNotFound,      // no data point type has its type URN `reference`
    kTypeFailed,        // its data point type `reference` failed with `code`
    // The data point type `subject` (`node`).
    kTypeWithoutUrn,   // a data point type without `urn` ends the search for it
    kTypeKeyMissing,   // it misses `key`
    kTypeFailure,      // a failure was raised while extracting it; `detail` is its text
    kValueTypeFailed,  // its value type `reference` failed with `code`
    // The value type `subject` (`node`).
    kValueWithoutUrn,  // a value type without `urn` ends the search for it
    kValueKeyMissing,  // it misses `key`
    kValueFailure,     // a failure was raised while extracting it; `detail` is its text
};

struct ExtractionFault {
    FaultKind kind;
    std::string_view subject;
    std::string_view reference = {};
    int code = result::kFailed;
    KeyId key = key::kSchemaKeyCount;
    NodeRef node = {};
    std::string_view detail = {};
    std::int32_t number = 0;
};

// Told of each fault as the extraction meets it. It may throw (exhausted memory): the extraction
// then fails as it does for any failure raised at that point.
class FaultObserver {
public:
    virtual ~FaultObserver() = default;
    virtual void Noted(const ExtractionFault& fault) = 0;
};

// An observer that ignores every fault.
class IgnoredFaults : public FaultObserver {
public:
    void Noted(const ExtractionFault& /*fault*/) override {}
};

// The base channels an extraction keeps, by URN: the channel cache of ReadChannel.
using ChannelCache = std::map<std::string, Channel>;

class ChannelExtraction {
public:
    ChannelExtraction(const DefinitionStore& store, FaultObserver& faults)
        : m_store(store), m_faults(faults) {}

    // The record of the channel `urn` into `channel`: 0, or the failure's code with `channel`
    // left as it was. Each base channel read on the way is kept in `bases` when given, unless it
    // holds that URN already.
    int ExtractChannel(std::string_view urn, Channel& channel, ChannelCache* bases = nullptr);
    // The same written over what `channel` holds, whatever that is, reusing the storage of its
    // texts and data points: a caller that reads many channels into one record allocates little
    // once the record has grown. On failure `channel` holds part of the record; the caller
    // empties or drops it.
    int RefillChannel(std::string_view urn, Channel& channel, ChannelCache* bases = nullptr);

private:
    struct ChainLink;

    // What a data point type resolves to, with its value type: texts of the store, so that it
    // outlives the record slot it was first written into.
    struct ResolvedType {
        std::string_view urn;  // the type's `urn`; empty in an unused memo slot
        NodeRef definition;
        std::string_view subtype;
        std::string_view description;
        std::string_view valueTypeUrn;
        std::string_view valueType;
        std::string_view valueDescription;
    };
    // The types resolved so far in this extraction, by URN, in a few slots: a channel's data
    // points often share a type, and a data point whose type is held skips both lookups. A
    // slot is overwritten by the next type of the same slot, so the memo stays this small
    // whatever the input.
    class TypeMemo {
    public:
        const ResolvedType* Find(std::string_view urn) const;
        void Keep(const ResolvedType& type) { m_slots[SlotOf(type.urn)] = type; }

    private:
        static constexpr std::size_t kSlots = 16;
        static std::size_t SlotOf(std::string_view urn);
        std::array<ResolvedType, kSlots> m_slots{};
    };

    int ResolveBaseChain(std::string_view urn, std::vector<ChainLink>& chain,
                         std::size_t& failedLevel, Channel& requestedRecord);
    int ReadOwnChannelKeys(NodeRef node, Channel& channel);
    int PlaceChannelDataPoints(ChainLink& link, ChainLink* base, ChannelCache* bases);
    int ExtractDataPoints(NodeRef channelNode, Channel& channel, bool inherited);
    int ExtractDataPointType(DataPoint& dataPoint);
    int WriteResolvedType(DataPoint& dataPoint, const ResolvedType& type);
    int ExtractValueType(DataPoint& dataPoint, ResolvedType& type);
    void ReportFailure(FaultKind kind, std::string_view subject, const std::exception& error);
    const MergedSection& Section(SectionKind kind) const { return m_store.Section(kind); }

    const DefinitionStore& m_store;
    FaultObserver& m_faults;
    DataPoint m_skipped;  // where a data point that takes no place in the record is read
    TypeMemo m_types;
};

// Copies `from` into `into`, all or nothing as a copy and a move would, in the storage that
// `into` holds when it has at least as many data points: only texts longer than the ones
// they replace allocate, so the channel buffer, filled for each channel read, soon stops
// allocating.
void AssignRecord(Channel& into, const Channel& from);
// Puts `channel` in the empty channel state, keeping the storage of its texts.
void EmptyRecord(Channel& channel) noexcept;

// The texts a data point carries from its own element into its record, by key, in the schema
// table's order; the rest of its entry comes from its data point type and value type.
struct DataPointText {
    KeyId key;
    std::string DataPoint::*member;
};
constexpr std::array<DataPointText, 6> kDataPointTexts{{
    {key::kDataPointTypeUrn, &DataPoint::dataPointTypeUrn},
    {key::kDataPointName, &DataPoint::dataPointName},
    {key::kRead, &DataPoint::read},
    {key::kWrite, &DataPoint::write},
    {key::kEvent, &DataPoint::event},
    {key::kEventAlways, &DataPoint::eventAlways},
}};

// A required key that an element misses, or whose text is no 32-bit integer where the schema
// table asks for one. `node` is the element for a missing key, the key's element otherwise.
struct KeyFault {
    KeyId key = key::kSchemaKeyCount;
    NodeRef node;
    bool notInteger = false;
    explicit operator bool() const { return key != key::kSchemaKeyCount; }
};

// Reads the required keys of `schema` below `element` in the table's order: each key present is
// handed to take(key, text, value), `value` being its integer for an integer key and 0 otherwise.
// Each fault is handed to fault(KeyFault), and the reading goes on while that returns true.
template <typename Take, typename OnFault>
void ReadRequiredKeys(NodeRef element, const ElementSchema& schema, Take&& take, OnFault&& fault) {
    for (const KeyId key : schema.required) {
        const NodeRef child = element.FirstChild(key);
        if (!child) {
            if (!fault(KeyFault{key, element, false})) return;
            continue;
        }
        std::int32_t value = 0;
        if (schema.integers.Contains(key)) {
            const std::optional<std::int32_t> converted = IntegerOf(child.Text());
            if (!converted) {
                if (!fault(KeyFault{key, child, true})) return;
                continue;
            }
            value = *converted;
        }
        take(key, child.Text(), value);
    }
}

// A data point with a negative index takes no place in its channel's record.
constexpr bool IsLeftOut(std::int32_t index) { return index < 0; }

// Where a data point type's subtype comes from: the name after the last dot of its
// <subtypeUrn> when that has a text, else its <subtype>, which it then needs. A null reference
// when it has neither.
inline NodeRef SubtypeSource(NodeRef type) {
    const NodeRef subtypeUrn = type.FirstChild(key::kSubtypeUrn);
    if (subtypeUrn && !subtypeUrn.Text().empty()) return subtypeUrn;
    return type.FirstChild(key::kSubtype);
}

// The subtype that `source` (SubtypeSource) gives.
inline std::string_view SubtypeOf(NodeRef source) {
    const std::string_view text = source.Text();
    if (source.Key() != key::kSubtypeUrn) return text;
    const std::size_t dot = text.rfind('.');
    return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

namespace detail {
// The exception text a property tree gives for a missing key and for a text that does not
// convert to an integer, which the library's messages have always quoted.
inline std::string MissingKeyText(std::string_view key) {
    return "No such node (" + std::string(key) + ")";
}
inline std::string NotIntegerText() {
    return std::string("conversion of data to type \"") + typeid(std::int32_t).name() + "\" failed";
}
}  // namespace detail

// The log entries the library writes for `fault`, one or two, each handed to
// write(level, function, line, pieces...) in order; the pieces make the message.
template <typename Write>
void DescribeFault(const ExtractionFault& fault, Write&& write) {
    const auto failureText = [&fault]() -> std::string {
        switch (fault.kind) {
            case FaultKind::kChannelKeyMissing:
            case FaultKind::kIndexMissing:
            case FaultKind::kTypeKeyMissing:
            case FaultKind::kValueKeyMissing:
                return detail::MissingKeyText(kSchemaKeyTexts[fault.key]);
            case FaultKind::kChannelKeyNotInteger:
            case FaultKind::kIndexNotInteger:
                return detail::NotIntegerText();
            default:
                return std::string(fault.detail);
        }
    };
    constexpr std::string_view kExtractChannel = "ExtractChannel";
    constexpr std::string_view kExtractDataPoints = "ExtractDataPoints";
    constexpr std::string_view kExtractType = "ExtractDataPointType";
    constexpr std::string_view kExtractValue = "ExtractValueType";
    const std::string_view urn = fault.subject;
    switch (fault.kind) {
        case FaultKind::kChannelKeyMissing:
        case FaultKind::kChannelKeyNotInteger:
        case FaultKind::kChannelFailure:
            write(VelLogError, kExtractChannel, __LINE__, "Extracting Elements of Channel ", urn,
                  " failed!");
            write(VelLogError, kExtractChannel, __LINE__,
                  "STL exception occurred: ", failureText());
            return;
        case FaultKind::kChannelWithoutUrn:
            write(VelLogNotice, kExtractChannel, __LINE__,
                  "ExtractChannel misses a URN tag within a Channel definition.(", urn, ")");
            return;
        case FaultKind::kBaseCycle:
            write(VelLogError, kExtractChannel, __LINE__,
                  "ExtractChannel found a base channel cycle: channel definition URN (", urn,
                  ") is a base of itself");
            return;
        case FaultKind::kDataPointsFailed:
            write(VelLogError, kExtractChannel, __LINE__, "Extracting data points of Channel ", urn,
                  " failed with error = ", fault.code);
            return;
        case FaultKind::kBaseFailed:
            write(VelLogError, kExtractChannel, __LINE__,
                  "ExtractChannel with channel definition URN (", fault.reference,
                  ") failed with error = ", fault.code);
            return;
        case FaultKind::kReadFailed:
            write(VelLogError, std::string_view("ReadChannel"), __LINE__,
                  "ExtractChannel with channel definition URN (", urn,
                  ") failed with error = ", fault.code);
            return;
        case FaultKind::kNoDataPoints:
            write(VelLogNotice, kExtractDataPoints, __LINE__, "No DataPoints found for URN: ", urn,
                  "!");
            return;
        case FaultKind::kIndexMissing:
        case FaultKind::kIndexNotInteger:
            write(VelLogError, kExtractDataPoints, __LINE__, "DataPoint of ", urn,
                  " misses the Index tag!");
            write(VelLogError, kExtractDataPoints, __LINE__,
                  "STL exception occurred: ", failureText());
            return;
        case FaultKind::kIndexBeyondBound:
            write(VelLogError, kExtractDataPoints, __LINE__, "DataPoint of ", urn, " has index ",
                  fault.number, ", beyond the largest index allowed, ", kMaxDataPointIndex);
            return;
        case FaultKind::kTypeNotFound:
            write(VelLogError, kExtractDataPoints, __LINE__, "DataPoint of ", urn,
                  " misses the definition for DP URN: ", fault.reference);
            return;
        case FaultKind::kTypeFailed:
            write(VelLogError, kExtractDataPoints, __LINE__, "DataPoint of ", urn, " error (",
                  fault.code, ") for DP URN: ", fault.reference);
            return;
        case FaultKind::kTypeWithoutUrn:
            write(VelLogError, kExtractType, __LINE__, "DataPointType misses a URN tag.(", urn,
                  ")");
            return;
        case FaultKind::kTypeKeyMissing:
        case FaultKind::kTypeFailure:
            write(VelLogError, kExtractType, __LINE__, "Extracting DataPointType ", urn,
                  " failed!");
            write(VelLogError, kExtractType, __LINE__, "STL exception occurred: ", failureText());
            return;
        case FaultKind::kValueTypeFailed:
            write(VelLogError, kExtractType, __LINE__, "Extracting value type of DP ", urn,
                  " failed with error = ", fault.code);
            return;
        case FaultKind::kValueWithoutUrn:
            write(VelLogNotice, kExtractValue, __LINE__, "ValueType misses a URN tag.(", urn, ")");
            return;
        case FaultKind::kValueKeyMissing:
        case FaultKind::kValueFailure:
            write(VelLogError, kExtractValue, __LINE__, "Extracting ValueType ", urn, " failed!");
            write(VelLogError, kExtractValue, __LINE__, "STL exception occurred: ", failureText());
            return;
    }
}

}  // namespace channeldef
