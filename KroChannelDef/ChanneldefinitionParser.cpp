#include "ChanneldefinitionParser.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "DefinitionReader.h"
#include "LoadRecorder.h"
#include "Log.h"

using boost::property_tree::ptree;
using channeldef::DefinitionSearch;
using channeldef::DefinitionStore;
using channeldef::KeyId;
using channeldef::NodeId;
using channeldef::NodeRef;
using channeldef::SectionKind;
namespace key = channeldef::key;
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
// Document store

ChannelDefinitionParser::ChannelDefinitionParser() : m_store(std::make_unique<DefinitionStore>()) {}

ChannelDefinitionParser::~ChannelDefinitionParser() = default;

void ChannelDefinitionParser::ClearXMLDOM() {
    // The new document is complete before it replaces the old one.
    auto empty = std::make_unique<DefinitionStore>();
    m_file = channeldef::FileSections();
    (m_pending ? m_parsing : m_parsed).Clear();
    (m_pending ? m_pending : m_store) = std::move(empty);
    m_channelBuffer = Channel();
}

void ChannelDefinitionParser::BeginReload() {
    m_pending = std::make_unique<DefinitionStore>(KeysForReload());
    m_parsing.Clear();
    m_parsing.UseKeys(m_pending->SharedKeys());
    m_parsing.ScanAs(ScanOptionsOfLoad());
    m_file = channeldef::FileSections();
}

// What a load's scans keep: a recorder may ask for whole documents and the places of nodes.
channeldef::ScanOptions ChannelDefinitionParser::ScanOptionsOfLoad() const {
    return m_recorder != nullptr ? m_recorder->Scan() : channeldef::ScanOptions();
}

// The blocks of the last load can be taken only into a store whose keys are theirs, and only by
// a load that scans as the last one did (a host's load never takes a tool's whole documents).
// Names of files since changed or gone stay in a shared table, so once it holds twice the names
// it had after its fresh start, the reload starts afresh and scans every file.
std::shared_ptr<channeldef::KeyTable> ChannelDefinitionParser::KeysForReload() const {
    const std::shared_ptr<channeldef::KeyTable>& keys = m_parsed.Keys();
    if (keys && m_parsed.ScannedAs(ScanOptionsOfLoad()) && keys->Size() <= 2 * m_keysAtFreshStart) {
        return keys;
    }
    return std::make_shared<channeldef::KeyTable>();
}

void ChannelDefinitionParser::FinishMerging() {
    if (!m_pending) return;
    m_keepStore = m_pending->BlockCount() == 0 && m_waitingBlocks == m_store->BlockCount() &&
                  m_pending->SharedKeys() == m_store->SharedKeys();
    if (!m_keepStore) MergeWaitingFiles();
}

void ChannelDefinitionParser::FinishReload() noexcept {
    if (!m_pending) return;
    if (m_pending->SharedKeys() != m_parsed.Keys()) m_keysAtFreshStart = m_pending->Keys().Size();
    if (m_keepStore) {
        m_pending.reset();
    } else {
        m_store = std::move(m_pending);
    }
    m_waitingBlocks = 0;
    m_keepStore = false;
    m_parsed.Swap(m_parsing);
    m_parsing.Clear();
    m_file = channeldef::FileSections();
    m_channelBuffer = Channel();
    ReleaseReadBuffers();
}

void ChannelDefinitionParser::AbandonReload() noexcept {
    m_pending.reset();
    m_waitingBlocks = 0;
    m_keepStore = false;
    m_parsing.Clear();
    m_file = channeldef::FileSections();
    ReleaseReadBuffers();
}

void ChannelDefinitionParser::ReleaseReadBuffers() noexcept {
    m_bytes.Release();
    m_given = std::string();
    m_scratch = channeldef::ScanScratch();
}

int ChannelDefinitionParser::Parse(const std::string& file) {
    using channeldef::ReadError;
    // Every load reads the bytes first: a file that opens exists, so that the existence test
    // runs only for one that does not. The file may have changed since discovery, into a link
    // loop for instance: the existence test's own failure is reported and the file contributes
    // nothing.
    channeldef::ReadFailure read = ReadBytes(file);
    if (read.error == ReadError::kCannotOpen) {
        try {
            if (!boost::filesystem::exists(file)) {
                CHANNELDEF_LOG(VelLogError, "Given XML-File: ", file, " not found!");
                Record(file, {ReadError::kMissing, "not found", 0, ENOENT});
                return 0;
            }
        } catch (const boost::filesystem::filesystem_error& error) {
            CHANNELDEF_LOG(VelLogError, error.what());
            Record(file, {ReadError::kCannotOpen, error.code().message(), 0, error.code().value()});
            return 0;
        }
    }
    try {
        m_file = channeldef::FileSections();
        channeldef::ReadFailure failure = KnownOrScanned(file, std::move(read));
        if (failure) {
            CHANNELDEF_LOG(VelLogError,
                           "Parser error exception: ", channeldef::ReadFailureText(failure, file));
            Record(file, std::move(failure));
            return 0;
        }
        if (m_file.hasElement) {
            MergeFile();
            Record(file, {});
            return 1;
        }
        CHANNELDEF_LOG(VelLogNotice, "XML-DOM empty! Wrong file? (", file, ")");
        Record(file, {});
        return 0;
    } catch (const std::bad_alloc&) {
        // Not a fault of the file: dropping it would leave a partial set that looks complete.
        throw;
    } catch (const std::length_error& error) {
        CHANNELDEF_LOG(VelLogError, "STL exception: ", error.what());
        Record(file, {ReadError::kTooLarge, error.what(), 0, 0});
    } catch (const std::exception& error) {
        CHANNELDEF_LOG(VelLogError, "STL exception: ", error.what());
        Record(file, {ReadError::kReadFailed, error.what(), 0, 0});
    }
    return 0;
}

// The bytes of `file` into m_bytes: those that a recorder gives instead of the file's, such as an
// editor's unsaved buffer, else the file's own.
channeldef::ReadFailure ChannelDefinitionParser::ReadBytes(const std::string& file) {
    if (m_recorder != nullptr && m_recorder->GivenBytes(file, m_given)) {
        m_bytes.resize(m_given.size());
        std::memcpy(m_bytes.data(), m_given.data(), m_given.size());
        return {};
    }
    return channeldef::ReadDefinitionBytes(file, m_bytes);
}

// The file's bytes, in m_bytes unless `read` says why not, are read by every load; when the last
// load read the same bytes, what they gave is taken again, else they are scanned and kept for the
// next load. Only the last load's files are looked up: within one load every file is scanned, so
// that no file of a fresh load ever answers with another file's definitions.
channeldef::ReadFailure ChannelDefinitionParser::KnownOrScanned(const std::string& file,
                                                                channeldef::ReadFailure&& read) {
    if (read) return std::move(read);
    // A recorder sees every file's bytes; a visitor it returns sees their scan, so that such a
    // file is scanned even when its bytes are known.
    channeldef::MarkupVisitor* markup =
        m_recorder != nullptr ? m_recorder->BytesRead(file, m_bytes.View()) : nullptr;
    const channeldef::ContentDigest digest = channeldef::DigestOf(m_bytes.View());
    // Each file of a load has a block of its own, so that tools can tell two files with the
    // same bytes apart by their nodes: a second such file is scanned.
    const bool takable = markup == nullptr && m_parsed.Keys() == m_parsing.Keys() &&
                         m_parsing.Find(digest) == nullptr;
    const channeldef::ParsedFile* known = takable ? m_parsed.Find(digest) : nullptr;
    if (known != nullptr) {
        m_parsing.Add(digest, *known);
        m_file = known->Sections();
        return known->failure;
    }
    const channeldef::ParsedFile scanned = ScanBytes(file, markup);
    m_parsing.Add(digest, scanned);
    m_file = scanned.Sections();
    return scanned.failure;
}

channeldef::ParsedFile ChannelDefinitionParser::ScanBytes(const std::string& file,
                                                          channeldef::MarkupVisitor* markup) {
    channeldef::FileSections sections;
    channeldef::ParsedFile scanned;
    scanned.failure = channeldef::ParseDefinitionBytes(
        m_bytes.Text(), file, Target().Keys(), sections, m_scratch, ScanOptionsOfLoad(), markup);
    scanned.hasElement = sections.hasElement;
    scanned.sections = sections.sections;
    if (sections.block.nodes) {
        channeldef::ListSectionChildren(sections.block, sections.sections);
        sections.block.positions = std::move(sections.positions);
        scanned.block = std::make_shared<const channeldef::FileBlock>(std::move(sections.block));
    }
    return scanned;
}

void ChannelDefinitionParser::Record(const std::string& file, channeldef::ReadFailure&& failure) {
    if (m_recorder != nullptr) m_recorder->FileRead(file, std::move(failure), m_file, Target());
}

// Merging logs nothing, so a merge that waits leaves the log as it is. Files without sections
// merge nothing and leave the waiting files waiting.
void ChannelDefinitionParser::MergeFile() {
    if (MergeCanWait()) {
        ++m_waitingBlocks;
        return;
    }
    const bool hasSection = std::any_of(m_file.sections.begin(), m_file.sections.end(),
                                        [](NodeId node) { return node != channeldef::kNoNode; });
    if (hasSection && m_pending && m_pending->BlockCount() == 0) {
        m_pending->ReserveLike(*m_store);
        MergeWaitingFiles();
    }
    GlueChannels();
    GlueDataPoints();
    GlueValueTypes();
}

// The file's block is the one m_store merged next, with the same sections.
bool ChannelDefinitionParser::MergeCanWait() const {
    return m_pending && m_pending->BlockCount() == 0 && m_file.shared &&
           m_waitingBlocks < m_store->BlockCount() &&
           m_store->SharedBlock(m_waitingBlocks) == m_file.shared &&
           m_pending->SharedKeys() == m_store->SharedKeys();
}

void ChannelDefinitionParser::MergeWaitingFiles() {
    for (std::uint32_t block = 0; block < m_waitingBlocks; ++block) {
        m_pending->AppendFileOf(*m_store, block);
    }
    m_waitingBlocks = 0;
}

int ChannelDefinitionParser::GlueChannels() { return Glue(SectionKind::kChannels); }

int ChannelDefinitionParser::GlueDataPoints() { return Glue(SectionKind::kDataPointTypes); }

int ChannelDefinitionParser::GlueValueTypes() { return Glue(SectionKind::kValueTypes); }

int ChannelDefinitionParser::Glue(SectionKind kind) {
    return Target().Append(m_file, kind) ? 0 : -1;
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
    int code = channeldef::ChannelExtraction(*m_store, faults)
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
        code = channeldef::ChannelExtraction(*m_store, faults).RefillChannel(urn, record);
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
    return channeldef::ChannelExtraction(*m_store, faults)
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
