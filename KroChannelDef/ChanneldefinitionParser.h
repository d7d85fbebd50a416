// The definitions document store, a thin front of three parts: the load of the files as a
// transaction (DefinitionLoad), the extraction of channel records (ChannelExtraction) with the
// channel buffer and cache, and the lookups of definitions for the text queries.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChannelExtraction.h"
#include "DefinitionLoad.h"
#include "DefinitionScanner.h"
#include "DefinitionStore.h"
#include "DefinitionWriter.h"
#include "LoadRecorder.h"
#include "ParsedFiles.h"
#include "channeldefinition/Channel.h"

namespace channeldef {
struct TextLookup;
struct ReadFailure;

// Writes each fault of an extraction into the library's log, as hosts know it.
class LoggedFaults : public FaultObserver {
public:
    void Noted(const ExtractionFault& fault) override;
};
}  // namespace channeldef

class ChannelDefinitionParser {
public:
    using ptree = boost::property_tree::ptree;

    ChannelDefinitionParser();
    ~ChannelDefinitionParser();
    ChannelDefinitionParser(const ChannelDefinitionParser&) = delete;
    ChannelDefinitionParser& operator=(const ChannelDefinitionParser&) = delete;

    // Empties the definitions document and the channel buffer; the channel cache stays.
    void ClearXMLDOM();
    // Reads one definition file and merges its sections. 1 when the file held an element.
    int Parse(const std::string& file);
    // Merge one section of the file just read; -1 when the file has no such section.
    int GlueChannels();
    int GlueDataPoints();
    int GlueValueTypes();

    // A reload (DefinitionLoad) builds its new document beside the one that answers:
    // BeginReload starts it empty (as ClearXMLDOM would), Parse merges into it, FinishReload puts
    // it in place of the old one and resets the channel buffer, AbandonReload drops it and
    // leaves the old one.
    void BeginReload();
    // Merges what Parse left to merge; before FinishReload, as it may run out of memory.
    void FinishMerging();
    void FinishReload() noexcept;
    void AbandonReload() noexcept;

    // Copies the subtree at the dotted `path` below `tree` into `node` (0), or -1 when absent.
    int GetNode(const ptree& tree, ptree& node, const std::string& path);
    // True when the dotted `path` exists below `tree` ("" names `tree` itself).
    bool IsChildNodeValid(const ptree& tree, const std::string& path);

    // The channel record for the URN from the cache, else extracted, buffered and cached; the
    // empty channel on failure. Never null.
    Channel* ReadChannel(const char* pszURN);
    // The record ReadChannel gives for the URN, extracted anew without reading or filling the
    // channel cache or the channel buffer, its faults told to `faults` instead of the log: 0, or
    // the failure's code with `record` left empty. Changes nothing, so that several threads may
    // extract at once, each with its own observer.
    int ExtractUncachedChannel(const std::string& urn, Channel& record,
                               channeldef::FaultObserver& faults) const;
    // The channel's record, its faults logged and its bases kept in the channel cache.
    int ExtractChannel(const char* pszURN, Channel& channel);
    void CreateDataPoints(int count, Channel& channel);

    // One definition where it stands in the store, the whole section for an empty URN, or
    // nothing: what the text queries write out.
    channeldef::DefinitionInPlace FindChannelDefinition(const std::string& urn);
    channeldef::DefinitionInPlace FindDataPointTypeDefinition(const std::string& urn);
    channeldef::DefinitionInPlace FindValueTypeDefinition(const std::string& urn);

    // Read access for tools and tests.
    const channeldef::DefinitionStore& Store() const { return m_load.Store(); }
    const Channel& ChannelBuffer() const { return m_channelBuffer; }
    const channeldef::ChannelCache& ChannelCache() const { return m_channelCache; }

    // Tells `recorder` how each file reads, and reads files whole with the places of their nodes.
    void ReportLoadingTo(channeldef::LoadRecorder* recorder) { m_load.ReportLoadingTo(recorder); }

private:
    const channeldef::MergedSection& Section(channeldef::SectionKind kind) const {
        return m_load.Store().Section(kind);
    }
    int StoreChannel(const std::string& urn, Channel&& record, channeldef::FaultObserver& faults);
    channeldef::DefinitionInPlace LookUpDefinition(const channeldef::TextLookup& lookup,
                                                   channeldef::SectionKind kind,
                                                   const std::string& urn);

    channeldef::DefinitionLoad m_load;
    Channel m_channelBuffer;
    channeldef::ChannelCache m_channelCache;
};

// The process-wide empty channel that failed reads point to. Nothing in the library writes it.
Channel& EmptyChannel();
