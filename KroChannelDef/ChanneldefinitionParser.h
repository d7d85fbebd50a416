// The definitions document store: reads definition files, merges their sections, and answers the
// channel, data point type and value type lookups.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionScanner.h"
#include "DefinitionStore.h"
#include "DefinitionWriter.h"
#include "ParsedFiles.h"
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
struct TextLookup;
class LoadRecorder;
struct ReadFailure;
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

    // A reload builds its new document beside the one that answers: BeginReload starts it
    // empty (as ClearXMLDOM would), Parse merges into it, FinishReload puts it in place of the
    // old one and resets the channel buffer, AbandonReload drops it and leaves the old one.
    // A file whose bytes the last complete load read too is not scanned again: the new document
    // shares its block with the old one.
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
    // The record ReadChannel gives for the URN, with the same messages, extracted anew without
    // reading or filling the channel cache or the channel buffer: 0, or the failure's code.
    int ExtractUncachedChannel(const std::string& urn, Channel& record);
    int ExtractChannel(const char* pszURN, Channel& channel);
    int ExtractDataPoints(channeldef::NodeRef channelNode, Channel& channel);
    int GetNumberOfDataPoints(channeldef::NodeRef node);
    void CreateDataPoints(int count, Channel& channel);
    int ExtractDataPointType(DataPoint& dataPoint);
    int ExtractValueType(DataPoint& dataPoint);

    // One definition where it stands in the store, the whole section for an empty URN, or
    // nothing: what the text queries write out.
    channeldef::DefinitionInPlace FindChannelDefinition(const std::string& urn);
    channeldef::DefinitionInPlace FindDataPointTypeDefinition(const std::string& urn);
    channeldef::DefinitionInPlace FindValueTypeDefinition(const std::string& urn);

    // Read access for tools and tests.
    const channeldef::DefinitionStore& Store() const { return *m_store; }
    const Channel& ChannelBuffer() const { return m_channelBuffer; }
    const std::map<std::string, Channel>& ChannelCache() const { return m_channelCache; }

    // Tells `recorder` how each file reads, and reads files whole with the places of their nodes.
    void ReportLoadingTo(channeldef::LoadRecorder* recorder) { m_recorder = recorder; }

private:
    struct ChainLink;

    int Glue(channeldef::SectionKind kind);
    channeldef::ReadFailure ReadFile(const std::string& file);
    channeldef::ReadFailure KnownOrScanned(const std::string& file, channeldef::ReadFailure&& read);
    channeldef::ParsedFile ScanBytes(const std::string& file);
    std::shared_ptr<channeldef::KeyTable> KeysForReload() const;
    void MergeFile();
    bool MergeCanWait() const;
    void MergeWaitingFiles();
    void ReleaseReadBuffers() noexcept;
    void Record(const std::string& file, channeldef::ReadFailure&& failure);
    int ExtractForReading(const std::string& urn, Channel& record, bool keep);
    channeldef::DefinitionStore& Target() { return m_pending ? *m_pending : *m_store; }
    const channeldef::MergedSection& Section(channeldef::SectionKind kind) const {
        return m_store->Section(kind);
    }
    int ResolveBaseChain(std::string_view urn, std::vector<ChainLink>& chain,
                         std::size_t& failedLevel);
    int ReadOwnChannelKeys(channeldef::NodeRef node, Channel& channel);
    int PlaceChannelDataPoints(ChainLink& link, ChainLink* base);
    int StoreChannel(const std::string& urn, Channel&& record);
    channeldef::DefinitionInPlace LookUpDefinition(const channeldef::TextLookup& lookup,
                                                   channeldef::SectionKind kind,
                                                   const std::string& urn);

    channeldef::FileSections m_file;  // the last file read
    std::unique_ptr<channeldef::DefinitionStore> m_store;
    std::unique_ptr<channeldef::DefinitionStore> m_pending;  // a reload's new document
    channeldef::ParsedFiles m_parsed;   // the files of m_store, by their bytes
    channeldef::ParsedFiles m_parsing;  // those of m_pending
    std::size_t m_keysAtFreshStart = 0;  // names in the key table after the load that began it
    // A reload merges nothing while its files merge as the first files of m_store did: when all
    // of them do, m_store is kept as it stands. This many of m_store's blocks wait to be merged.
    std::uint32_t m_waitingBlocks = 0;
    bool m_keepStore = false;  // m_store is what the reload would build
    // The bytes of the file being read and the scan's buffers, kept from file to file of a load.
    channeldef::ReadBuffer m_bytes;
    channeldef::ScanScratch m_scratch;
    Channel m_channelBuffer;
    std::map<std::string, Channel> m_channelCache;
    bool m_cacheBases = true;  // extraction keeps the base channels it reads in the cache
    channeldef::LoadRecorder* m_recorder = nullptr;
};

// The process-wide empty channel that failed reads point to. Nothing in the library writes it.
Channel& EmptyChannel();
