// The parser's front (ChanneldefinitionParser.h): it hands loading to DefinitionLoad, extraction
// to ChannelExtraction, and answers the lookups from the store that the last complete load built.
// The channel buffer and the cache of extracted records live here, as hosts see them.
#include "ChanneldefinitionParser.h"

#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <exception>
#include <string_view>
#include <utility>

#include "Log.h"

using boost::property_tree::ptree;
using channeldef::DefinitionSearch;
using channeldef::SectionKind;
namespace result = channeldef::result;

namespace {

constexpr std::string_view kLogSource = "ChanneldefinitionParser";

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
// Loading: the reload transaction of DefinitionLoad

ChannelDefinitionParser::ChannelDefinitionParser() = default;

ChannelDefinitionParser::~ChannelDefinitionParser() = default;

void ChannelDefinitionParser::ClearXMLDOM() {
    m_load.Clear();
    m_channelBuffer = Channel();
}

int ChannelDefinitionParser::Parse(const std::string& file) { return m_load.LoadFile(file); }

void ChannelDefinitionParser::BeginReload() { m_load.Begin(); }

void ChannelDefinitionParser::FinishMerging() { m_load.FinishMerging(); }

void ChannelDefinitionParser::FinishReload() noexcept {
    if (!m_load.Reloading()) return;
    m_load.Finish();
    m_channelBuffer = Channel();
}

void ChannelDefinitionParser::AbandonReload() noexcept { m_load.Abandon(); }

int ChannelDefinitionParser::GlueChannels() { return m_load.MergeSection(SectionKind::kChannels); }

int ChannelDefinitionParser::GlueDataPoints() {
    return m_load.MergeSection(SectionKind::kDataPointTypes);
}

int ChannelDefinitionParser::GlueValueTypes() {
    return m_load.MergeSection(SectionKind::kValueTypes);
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
// Channel records: extracted by ChannelExtraction, buffered and cached here

void channeldef::LoggedFaults::Noted(const ExtractionFault& fault) {
    DescribeFault(
        fault, [](VelLogLevel level, std::string_view function, int line, const auto&... pieces) {
            Log(level, LogSite{function, kLogSource, line}, pieces...);
        });
}

Channel* ChannelDefinitionParser::ReadChannel(const char* pszURN) {
    if (pszURN == nullptr) {
        CHANNELDEF_LOG(VelLogError, "ReadChannel needs a channel definition URN, got none (null)");
        return &EmptyChannel();
    }
    const std::string urn(pszURN);
    if (const auto cached = m_channelCache.find(urn); cached != m_channelCache.end()) {
        return &cached->second;
    }
    if (!Section(SectionKind::kChannels).HasDefinition()) return &EmptyChannel();
    channeldef::LoggedFaults faults;
    Channel extracted;
    int code = channeldef::ChannelExtraction(m_load.Store(), faults)
                   .RefillChannel(urn, extracted, &m_channelCache);
    if (code == result::kOk) code = StoreChannel(urn, std::move(extracted), faults);
    if (code == result::kOk) return &m_channelBuffer;
    faults.Noted({channeldef::FaultKind::kReadFailed, urn, {}, code});
    return &EmptyChannel();
}

// The record is filled over what it holds, so that a tool reading every channel into the same
// record reuses its storage; whatever ends the extraction short leaves it empty.
int ChannelDefinitionParser::ExtractUncachedChannel(const std::string& urn, Channel& record,
                                                    channeldef::FaultObserver& faults) const {
    if (!Section(SectionKind::kChannels).HasDefinition()) {
        channeldef::EmptyRecord(record);
        return result::kNoChannel;
    }
    int code = result::kOk;
    try {
        code = channeldef::ChannelExtraction(m_load.Store(), faults).RefillChannel(urn, record);
    } catch (...) {
        channeldef::EmptyRecord(record);
        throw;
    }
    if (code == result::kOk) return code;
    channeldef::EmptyRecord(record);
    faults.Noted({channeldef::FaultKind::kReadFailed, urn, {}, code});
    return code;
}

int ChannelDefinitionParser::ExtractChannel(const char* pszURN, Channel& channel) {
    if (pszURN == nullptr) return result::kNoChannel;
    channeldef::LoggedFaults faults;
    return channeldef::ChannelExtraction(m_load.Store(), faults)
        .ExtractChannel(pszURN, channel, &m_channelCache);
}

// Part of the extraction's guard: a record that cannot be stored fails the channel like any
// other caught failure. The record moves into the cache, and the buffer takes a copy into the
// storage it holds from the last read; a copy that fails takes the record out of the cache
// again, so that a failure changes neither.
int ChannelDefinitionParser::StoreChannel(const std::string& urn, Channel&& record,
                                          channeldef::FaultObserver& faults) {
    try {
        const auto [entry, inserted] = m_channelCache.try_emplace(urn, std::move(record));
        try {
            channeldef::AssignRecord(m_channelBuffer, inserted ? entry->second : record);
        } catch (...) {
            if (inserted) m_channelCache.erase(entry);
            throw;
        }
        return result::kOk;
    } catch (const std::exception& error) {
        faults.Noted({channeldef::FaultKind::kChannelFailure,
                      urn,
                      {},
                      result::kFailed,
                      channeldef::key::kSchemaKeyCount,
                      {},
                      error.what()});
        return result::kFailed;
    }
}

void ChannelDefinitionParser::CreateDataPoints(int count, Channel& channel) {
    channel.dataPoints.clear();
    channel.dataPoints.resize(static_cast<std::size_t>(count));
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
    UrnMessage missingUrn;
};

}  // namespace channeldef

namespace {

using channeldef::TextLookup;

const TextLookup kChannelLookup{
    "GetChannelTypeAsPtree",
    {VelLogNotice, "GetChannelTypeAsPtree misses a URN tag within a Channel definition.(", ")"}};

const TextLookup kDataPointTypeLookup{"GetDataPointTypeAsPtree",
                                      {VelLogError, "DataPointType misses a URN tag: ", ")"}};

const TextLookup kValueTypeLookup{"GetValueTypeAsPtree",
                                  {VelLogError, "ValueType misses a URN tag.(", ")"}};

}  // namespace

#define LOG_URN_MESSAGE(message) \
    CHANNELDEF_LOG_AS(lookup.function, (message).level, (message).prefix, urn, (message).suffix)

// The store always holds each section element, so the section test of the type lookups always
// passes and only the search can fail.
channeldef::DefinitionInPlace ChannelDefinitionParser::LookUpDefinition(const TextLookup& lookup,
                                                                        SectionKind kind,
                                                                        const std::string& urn) {
    using Shape = channeldef::DefinitionInPlace::Shape;
    const channeldef::MergedSection& section = Section(kind);
    if (urn.empty()) return {Shape::kSection, {}, &section};
    const DefinitionSearch search = section.Find(urn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        LOG_URN_MESSAGE(lookup.missingUrn);
        return {};
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return {};
    return {Shape::kDefinition, search.definition, &section};
}

#undef LOG_URN_MESSAGE

channeldef::DefinitionInPlace ChannelDefinitionParser::FindChannelDefinition(
    const std::string& urn) {
    return LookUpDefinition(kChannelLookup, SectionKind::kChannels, urn);
}

channeldef::DefinitionInPlace ChannelDefinitionParser::FindDataPointTypeDefinition(
    const std::string& urn) {
    return LookUpDefinition(kDataPointTypeLookup, SectionKind::kDataPointTypes, urn);
}

channeldef::DefinitionInPlace ChannelDefinitionParser::FindValueTypeDefinition(
    const std::string& urn) {
    return LookUpDefinition(kValueTypeLookup, SectionKind::kValueTypes, urn);
}
