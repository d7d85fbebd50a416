#include "ChanneldefinitionParser.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <exception>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DefinitionReader.h"
#include "Log.h"

using boost::property_tree::ptree;
using channeldef::DefinitionSearch;
using channeldef::DefinitionSection;
namespace result = channeldef::result;

namespace {

constexpr std::string_view kLogSource = "ChanneldefinitionParser";

// Children of a channel's data point, copied as text when present.
const std::string kIndexKey = "index";
const std::string kDataPointKey = "dataPoint";

// The part of `text` after its last ".", or all of it when it has none.
std::string NameAfterLastDot(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    return std::string(dot == std::string_view::npos ? text : text.substr(dot + 1));
}

// Text of a key that may be absent; absent reads as empty.
std::string OptionalText(const ptree& node, const std::string& key) {
    const std::string* text = channeldef::FirstChildText(node, key);
    return text == nullptr ? std::string() : *text;
}

// The keys a type lookup reads, as remembered by the sections (order as given to them).
enum DataPointTypeKey : std::size_t { kSubtypeUrn, kSubtype, kTypeDescription, kValueTypeUrn };
enum ValueTypeKey : std::size_t { kValueDescription };

// The remembered text of a required key; when the definition lacks it, the tree's own read
// raises its usual error.
std::string RequiredText(const DefinitionSearch& search, std::size_t slot, const char* key) {
    if (search.remembered.Has(slot)) return std::string(search.remembered.Text(slot));
    return search.definition->get<std::string>(key);
}

// Grows `dataPoints` so that position `index` exists; a list that cannot grow throws.
void GrowToHold(std::vector<DataPoint>& dataPoints, int32_t index) {
    const std::size_t needed = static_cast<std::size_t>(index) + 1;
    if (needed > dataPoints.size()) dataPoints.resize(needed);
}

}  // namespace

Channel& EmptyChannel() {
    static Channel emptyChannel;
    return emptyChannel;
}

namespace {
// Built while the library loads, as hosts expect of the empty channel.
[[maybe_unused]] const Channel& g_emptyChannelAtLoad = EmptyChannel();
}  // namespace

// ---------------------------------------------------------------------------------------------
// Document store

ChannelDefinitionParser::ChannelDefinitionParser()
    : m_channels("channels", "channel"),
      m_dataPointTypes("dataPoints", "dataPoint",
                       {"subtypeUrn", "subtype", "description", "valueTypeUrn"}),
      m_valueTypes("values", "value", {"description"}) {
    Reset();
}

ChannelDefinitionParser::~ChannelDefinitionParser() = default;

void ChannelDefinitionParser::Reset() {
    m_channelBuffer = Channel();
    m_fileDocument.clear();
    m_channels.Reset();
    m_dataPointTypes.Reset();
    m_valueTypes.Reset();
}

void ChannelDefinitionParser::ClearXMLDOM() { Reset(); }

int ChannelDefinitionParser::Parse(const std::string& file) {
    // The file may have changed since discovery, into a link loop for instance: the existence
    // test's own failure is reported and the file contributes nothing.
    try {
        if (!boost::filesystem::exists(file)) {
            CHANNELDEF_LOG(VelLogError, "Given XML-File: ", file, " not found!");
            return 0;
        }
    } catch (const boost::filesystem::filesystem_error& error) {
        CHANNELDEF_LOG(VelLogError, error.what());
        return 0;
    }
    try {
        m_fileDocument.clear();
        channeldef::ReadDefinitionFile(file, m_fileDocument,
                                       boost::property_tree::xml_parser::no_comments |
                                           boost::property_tree::xml_parser::trim_whitespace);
        if (!m_fileDocument.empty()) {
            GlueChannels();
            GlueDataPoints();
            GlueValueTypes();
            return 1;
        }
        CHANNELDEF_LOG(VelLogNotice, "XML-DOM empty! Wrong file? (", file, ")");
        return 0;
    } catch (const boost::property_tree::xml_parser::xml_parser_error& error) {
        CHANNELDEF_LOG(VelLogError, "Parser error exception: ", error.what());
    } catch (const std::exception& error) {
        CHANNELDEF_LOG(VelLogError, "STL exception: ", error.what());
    }
    return 0;
}

int ChannelDefinitionParser::GlueChannels() { return Glue("definitions.channels", m_channels); }

int ChannelDefinitionParser::GlueDataPoints() {
    return Glue("definitions.dataPoints", m_dataPointTypes);
}

int ChannelDefinitionParser::GlueValueTypes() { return Glue("definitions.values", m_valueTypes); }

int ChannelDefinitionParser::Glue(const char* filePath, DefinitionSection& section) {
    const auto fileSection = m_fileDocument.get_child_optional(filePath);
    if (!fileSection) return -1;
    // The section's children move into the merged list; nothing reads the file's tree later.
    section.Append(*fileSection);
    return 0;
}

int ChannelDefinitionParser::GetNode(const ptree& tree, ptree& node, const std::string& path) {
    const auto found = tree.get_child_optional(path);
    if (!found) return -1;
    node = *found;
    return 0;
}

bool ChannelDefinitionParser::IsChildNodeValid(const ptree& tree, const std::string& path) {
    return static_cast<bool>(tree.get_child_optional(path));
}

// ---------------------------------------------------------------------------------------------
// Channel extraction

namespace {
const std::string kUrnKey = "urn";
}

// One channel of a base chain: its definition and the record being built from it.
struct ChannelDefinitionParser::ChainLink {
    const ptree* definition;
    Channel record;
};

Channel* ChannelDefinitionParser::ReadChannel(const char* pszURN) {
    if (pszURN == nullptr) {
        CHANNELDEF_LOG(VelLogError, "ReadChannel needs a channel definition URN, got none (null)");
        return &EmptyChannel();
    }
    const std::string urn(pszURN);
    if (const auto cached = m_channelCache.find(urn); cached != m_channelCache.end()) {
        return &cached->second;
    }
    if (!IsChildNodeValid(m_channels.Holder(), "channels.channel")) return &EmptyChannel();

    Channel extracted;
    int code = ExtractChannel(pszURN, extracted);
    if (code == result::kOk) code = StoreChannel(urn, std::move(extracted));
    if (code != result::kOk) {
        CHANNELDEF_LOG(VelLogError, "ExtractChannel with channel definition URN (", pszURN,
                       ") failed with error = ", code);
        return &EmptyChannel();
    }
    return &m_channelBuffer;
}

namespace {

// The two messages of a failure caught while extracting the channel `urn`.
void LogExtractionFailure(std::string_view urn, const std::exception& error) {
    CHANNELDEF_LOG_AS("ExtractChannel", VelLogError, "Extracting Elements of Channel ", urn,
                      " failed!");
    CHANNELDEF_LOG_AS("ExtractChannel", VelLogError, "STL exception occurred: ", error.what());
}

}  // namespace

// Part of the extraction's guard: a record that cannot be stored fails the channel like any
// other caught failure. The buffer's copy is made first and the record then moves into the
// cache, so that a failure changes neither; the buffer takes its copy only once nothing can fail.
int ChannelDefinitionParser::StoreChannel(const std::string& urn, Channel&& record) {
    try {
        Channel buffered(record);
        m_channelCache.try_emplace(urn, std::move(record));
        m_channelBuffer = std::move(buffered);
        return result::kOk;
    } catch (const std::exception& error) {
        LogExtractionFailure(urn, error);
        return result::kFailed;
    }
}

// Works along the base chain without recursion, so that long chains cannot exhaust the stack:
// first each channel's own keys from the requested one down to the last base, then the data
// points from the last base up. Messages and codes are those of a recursive extraction in which
// every level extracts its base first and reports a failed base on the way out; a failure raised
// while a level extracts its base (such as exhausted memory) is caught by that level.
int ChannelDefinitionParser::ExtractChannel(const char* pszURN, Channel& channel) {
    if (pszURN == nullptr) return result::kNoChannel;
    std::vector<ChainLink> chain;
    std::size_t failedLevel = 0;
    int code = ResolveBaseChain(pszURN, chain, failedLevel);
    if (code == result::kOk) {
        for (std::size_t level = chain.size(); level-- > 0;) {
            ChainLink* base = level + 1 < chain.size() ? &chain[level + 1] : nullptr;
            code = PlaceChannelDataPoints(chain[level], base);
            if (code != result::kOk) {
                failedLevel = level;
                break;
            }
        }
    }
    if (code != result::kOk) {
        for (std::size_t level = failedLevel; level-- > 0;) {
            const Channel& record = chain[level].record;
            try {
                CHANNELDEF_LOG(VelLogError, "ExtractChannel with channel definition URN (",
                               record.baseTypeUrn, ") failed with error = ", code);
            } catch (const std::exception& error) {
                LogExtractionFailure(record.urn, error);
                code = result::kFailed;
            }
        }
        return code;
    }
    channel = std::move(chain.front().record);
    return result::kOk;
}

// A step of ExtractChannel: its messages carry that operation's name, which log filters know.
int ChannelDefinitionParser::ResolveBaseChain(std::string_view urn, std::vector<ChainLink>& chain,
                                              std::size_t& failedLevel) {
    std::unordered_set<std::string_view> urnsOnChain;
    std::string_view requested = urn;
    for (std::size_t level = 0;; ++level) {
        failedLevel = level;
        try {
            if (urnsOnChain.count(requested) != 0) {
                CHANNELDEF_LOG_AS("ExtractChannel", VelLogError,
                                  "ExtractChannel found a base channel cycle: channel "
                                  "definition URN (",
                                  requested, ") is a base of itself");
                return result::kBaseChannelCycle;
            }
            const DefinitionSearch search = m_channels.Find(requested);
            if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
                CHANNELDEF_LOG_AS("ExtractChannel", VelLogNotice,
                                  "ExtractChannel misses a URN tag within a Channel definition.(",
                                  requested, ")");
                return result::kChannelWithoutUrn;
            }
            if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoChannel;
            chain.push_back(ChainLink{search.definition, Channel()});
        } catch (const std::exception& error) {
            // Raised while the level above extracted this base; the requested channel has none.
            if (level > 0) failedLevel = level - 1;
            LogExtractionFailure(level > 0 ? std::string_view(chain[level - 1].record.urn) : urn,
                                 error);
            return result::kFailed;
        }

        ChainLink& link = chain.back();
        const int code = ReadOwnChannelKeys(*link.definition, link.record);
        if (code != result::kOk) return code;
        if (link.record.baseTypeUrn.empty()) return result::kOk;
        try {
            urnsOnChain.insert(*channeldef::FirstChildText(*link.definition, kUrnKey));
        } catch (const std::exception& error) {
            LogExtractionFailure(link.record.urn, error);
            return result::kFailed;
        }
        requested = *channeldef::FirstChildText(*link.definition, "baseTypeUrn");
    }
}

int ChannelDefinitionParser::ReadOwnChannelKeys(const ptree& node, Channel& channel) {
    const std::string& urn = *channeldef::FirstChildText(node, kUrnKey);
    try {
        channel.urn = urn;
        channel.channelName = node.get<std::string>("channelName");
        channel.baseTypeUrn = node.get<std::string>("baseTypeUrn");
        channel.defaultReadIndex = node.get<int32_t>("defaultReadIndex");
        channel.defaultWriteIndex = node.get<int32_t>("defaultWriteIndex");
        return result::kOk;
    } catch (const std::exception& error) {
        LogExtractionFailure(urn, error);
        return result::kFailed;
    }
}

int ChannelDefinitionParser::PlaceChannelDataPoints(ChainLink& link, ChainLink* base) {
    Channel& channel = link.record;
    try {
        if (base != nullptr) {
            // The derived list starts as an exact copy of the base's list, fillers included.
            channel.dataPoints = base->record.dataPoints;
            m_channelCache.try_emplace(base->record.urn, std::move(base->record));
        }
        const int code = ExtractDataPoints(*link.definition, channel);
        if (code == result::kOk || code == result::kNoDataPoints) return result::kOk;
        CHANNELDEF_LOG_AS("ExtractChannel", VelLogError, "Extracting data points of Channel ",
                          channel.urn, " failed with error = ", code);
        return code;
    } catch (const std::exception& error) {
        LogExtractionFailure(channel.urn, error);
        return result::kFailed;
    }
}

int ChannelDefinitionParser::ExtractDataPoints(const ptree& channelNode, Channel& channel) {
    const int count = GetNumberOfDataPoints(channelNode);
    if (count == 0) {
        CHANNELDEF_LOG(VelLogNotice, "No DataPoints found for URN: ", channel.urn, "!");
        return result::kNoDataPoints;
    }
    std::vector<DataPoint>& dataPoints = channel.dataPoints;
    if (static_cast<std::size_t>(count) >= dataPoints.size()) dataPoints.resize(count);

    for (const auto& [key, node] : channelNode) {
        if (key != kDataPointKey) continue;
        DataPoint dataPoint;
        try {
            dataPoint.index = node.get<int32_t>(kIndexKey);
        } catch (const boost::property_tree::ptree_error& error) {
            CHANNELDEF_LOG(VelLogError, "DataPoint of ", channel.urn, " misses the Index tag!");
            CHANNELDEF_LOG(VelLogError, "STL exception occurred: ", error.what());
            return result::kFailed;
        }
        dataPoint.dataPointTypeUrn = OptionalText(node, "dataPointTypeUrn");
        dataPoint.dataPointName = OptionalText(node, "dataPointName");
        dataPoint.read = OptionalText(node, "read");
        dataPoint.write = OptionalText(node, "write");
        dataPoint.event = OptionalText(node, "event");
        dataPoint.eventAlways = OptionalText(node, "eventAlways");

        if (!dataPoint.dataPointTypeUrn.empty()) {
            const int code = ExtractDataPointType(dataPoint);
            if (code == result::kNoDataPointType) {
                CHANNELDEF_LOG(VelLogError, "DataPoint of ", channel.urn,
                               " misses the definition for DP URN: ", dataPoint.dataPointTypeUrn);
                return code;
            }
            if (code != result::kOk) {
                CHANNELDEF_LOG(VelLogError, "DataPoint of ", channel.urn, " error (", code,
                               ") for DP URN: ", dataPoint.dataPointTypeUrn);
                return code;
            }
        }
        if (dataPoint.index < 0) continue;
        GrowToHold(dataPoints, dataPoint.index);
        dataPoints[static_cast<std::size_t>(dataPoint.index)] = std::move(dataPoint);
    }
    return result::kOk;
}

int ChannelDefinitionParser::GetNumberOfDataPoints(const ptree& node) {
    return static_cast<int>(node.count(kDataPointKey));
}

void ChannelDefinitionParser::CreateDataPoints(int count, Channel& channel) {
    channel.dataPoints.clear();
    channel.dataPoints.resize(static_cast<std::size_t>(count));
}

// ---------------------------------------------------------------------------------------------
// Data point type and value type extraction

int ChannelDefinitionParser::ExtractDataPointType(DataPoint& dataPoint) {
    const DefinitionSearch search = m_dataPointTypes.Find(dataPoint.dataPointTypeUrn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        CHANNELDEF_LOG(VelLogError, "DataPointType misses a URN tag.(", dataPoint.dataPointTypeUrn,
                       ")");
        return result::kDataPointTypeWithoutUrn;
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoDataPointType;

    try {
        dataPoint.typeUrn = dataPoint.dataPointTypeUrn;  // the matched `urn` has the same bytes
        const std::string_view subtypeUrn = search.remembered.Has(kSubtypeUrn)
                                                ? search.remembered.Text(kSubtypeUrn)
                                                : std::string_view();
        dataPoint.subtype = subtypeUrn.empty() ? RequiredText(search, kSubtype, "subtype")
                                               : NameAfterLastDot(subtypeUrn);
        dataPoint.typeDescription = RequiredText(search, kTypeDescription, "description");
        dataPoint.valueTypeUrn = RequiredText(search, kValueTypeUrn, "valueTypeUrn");
        const int code = ExtractValueType(dataPoint);
        if (code != result::kOk) {
            CHANNELDEF_LOG(VelLogError, "Extracting value type of DP ", dataPoint.dataPointTypeUrn,
                           " failed with error = ", code);
            return code;
        }
        return result::kOk;
    } catch (const std::exception& error) {
        CHANNELDEF_LOG(VelLogError, "Extracting DataPointType ", dataPoint.dataPointTypeUrn,
                       " failed!");
        CHANNELDEF_LOG(VelLogError, "STL exception occurred: ", error.what());
        return result::kFailed;
    }
}

int ChannelDefinitionParser::ExtractValueType(DataPoint& dataPoint) {
    const DefinitionSearch search = m_valueTypes.Find(dataPoint.valueTypeUrn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        CHANNELDEF_LOG(VelLogNotice, "ValueType misses a URN tag.(", dataPoint.valueTypeUrn, ")");
        return result::kValueTypeWithoutUrn;
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoValueType;

    try {
        dataPoint.valueUrn = dataPoint.valueTypeUrn;  // the matched `urn` has the same bytes
        dataPoint.valueType = NameAfterLastDot(dataPoint.valueUrn);
        dataPoint.valueDescription = RequiredText(search, kValueDescription, "description");
        return result::kOk;
    } catch (const std::exception& error) {
        CHANNELDEF_LOG(VelLogError, "Extracting ValueType ", dataPoint.valueTypeUrn, " failed!");
        CHANNELDEF_LOG(VelLogError, "STL exception occurred: ", error.what());
        return result::kFailed;
    }
}

// ---------------------------------------------------------------------------------------------
// Definition subtree lookup

namespace channeldef {

// A message of the form prefix + URN + suffix.
struct UrnMessage {
    VelLogLevel level;
    std::string_view prefix;
    std::string_view suffix;
};

// What distinguishes the three subtree lookups: their name and their messages.
struct TextLookup {
    std::string_view function;
    bool testsSection;  // the channel lookup relies on the holder's invariant instead
    UrnMessage missingSection;
    UrnMessage missingUrn;
    UrnMessage failedCopy;
};

}  // namespace channeldef

namespace {

using channeldef::TextLookup;

const TextLookup kChannelLookup{
    "GetChannelTypeAsPtree",
    false,
    {VelLogNotice, "", ""},
    {VelLogNotice, "GetChannelTypeAsPtree misses a URN tag within a Channel definition.(", ")"},
    {VelLogNotice, "Extracting Elements of Channel ", " failed!"}};

const TextLookup kDataPointTypeLookup{
    "GetDataPointTypeAsPtree",
    true,
    {VelLogNotice, "Missing DataPoints tag for DataPointType definitions: ", ""},
    {VelLogError, "DataPointType misses a URN tag: ", ")"},
    {VelLogError, "Extracting DataPointType ", " failed!"}};

const TextLookup kValueTypeLookup{
    "GetValueTypeAsPtree",
    true,
    {VelLogNotice, "Missing Values tag for ValueType Definitions! (", ")"},
    {VelLogError, "ValueType misses a URN tag.(", ")"},
    {VelLogError, "Extracting ValueType ptree for ", " failed!"}};

}  // namespace

#define LOG_URN_MESSAGE(message) \
    CHANNELDEF_LOG_AS(lookup.function, (message).level, (message).prefix, urn, (message).suffix)

channeldef::DefinitionInPlace ChannelDefinitionParser::LookUpDefinition(
    const TextLookup& lookup, const DefinitionSection& section, const std::string& urn) {
    if (urn.empty()) return {&section.SectionKey(), &section.List()};
    if (lookup.testsSection && !IsChildNodeValid(section.Holder(), section.SectionKey())) {
        LOG_URN_MESSAGE(lookup.missingSection);
        return {};
    }
    const DefinitionSearch search = section.Find(urn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        LOG_URN_MESSAGE(lookup.missingUrn);
        return {};
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return {};
    return {&section.ElementKey(), search.definition};
}

ptree ChannelDefinitionParser::LookUpDefinitionTree(const TextLookup& lookup,
                                                    const DefinitionSection& section,
                                                    const std::string& urn) {
    if (urn.empty()) return section.Holder();
    const channeldef::DefinitionInPlace found = LookUpDefinition(lookup, section, urn);
    if (found.tree == nullptr) return ptree();
    try {
        ptree result;
        result.push_back(ptree::value_type(*found.key, ptree()))->second = *found.tree;
        return result;
    } catch (const std::exception& error) {
        LOG_URN_MESSAGE(lookup.failedCopy);
        CHANNELDEF_LOG_AS(lookup.function, VelLogError, "STL exception occurred: ", error.what());
        return ptree();
    }
}

#undef LOG_URN_MESSAGE

ptree ChannelDefinitionParser::GetChannelTypeAsPtree(const std::string& urn) {
    return LookUpDefinitionTree(kChannelLookup, m_channels, urn);
}

ptree ChannelDefinitionParser::GetDataPointTypeAsPtree(const std::string& urn) {
    return LookUpDefinitionTree(kDataPointTypeLookup, m_dataPointTypes, urn);
}

ptree ChannelDefinitionParser::GetValueTypeAsPtree(const std::string& urn) {
    return LookUpDefinitionTree(kValueTypeLookup, m_valueTypes, urn);
}

channeldef::DefinitionInPlace ChannelDefinitionParser::FindChannelDefinition(
    const std::string& urn) {
    return LookUpDefinition(kChannelLookup, m_channels, urn);
}

channeldef::DefinitionInPlace ChannelDefinitionParser::FindDataPointTypeDefinition(
    const std::string& urn) {
    return LookUpDefinition(kDataPointTypeLookup, m_dataPointTypes, urn);
}

channeldef::DefinitionInPlace ChannelDefinitionParser::FindValueTypeDefinition(
    const std::string& urn) {
    return LookUpDefinition(kValueTypeLookup, m_valueTypes, urn);
}
