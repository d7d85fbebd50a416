#include "ChanneldefinitionParser.h"

#include <algorithm>
#include <array>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DefinitionReader.h"
#include "IntegerText.h"
#include "LoadedDefinitions.h"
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

// The part of `text` after its last ".", or all of it when it has none.
std::string NameAfterLastDot(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    return std::string(dot == std::string_view::npos ? text : text.substr(dot + 1));
}

// The first child with the key, or the error a property tree raises for a missing path.
NodeRef RequiredChild(NodeRef node, KeyId key) {
    const NodeRef child = node.FirstChild(key);
    if (!child) {
        throw boost::property_tree::ptree_bad_path(
            "No such node", ptree::path_type(std::string(channeldef::kSchemaKeyTexts[key])));
    }
    return child;
}

std::string RequiredText(NodeRef node, KeyId key) {
    return std::string(RequiredChild(node, key).Text());
}

// Text of a key that may be absent; absent reads as empty.
std::string OptionalText(NodeRef node, KeyId key) { return std::string(node.ChildText(key)); }

// The integer of a required key, converted as a property tree converts its data, with its
// exception texts.
int32_t RequiredInteger(NodeRef node, KeyId key) {
    const std::string_view text = RequiredChild(node, key).Text();
    if (const std::optional<int32_t> value = channeldef::IntegerOf(text)) return *value;
    throw boost::property_tree::ptree_bad_data(
        std::string("conversion of data to type \"") + typeid(int32_t).name() + "\" failed",
        std::string(text));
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
    // Tools read whole documents into their blocks, which a host's load must not take.
    if (m_recorder == nullptr) m_parsing.UseKeys(m_pending->SharedKeys());
    m_file = channeldef::FileSections();
}

// The blocks of the last load can be taken only into a store whose keys are theirs. Names of
// files since changed or gone stay in a shared table, so once it holds twice the names it had
// after its fresh start, the reload starts afresh and scans every file.
std::shared_ptr<channeldef::KeyTable> ChannelDefinitionParser::KeysForReload() const {
    const std::shared_ptr<channeldef::KeyTable>& keys = m_parsed.Keys();
    if (m_recorder == nullptr && keys && keys->Size() <= 2 * m_keysAtFreshStart) return keys;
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
    m_scratch = channeldef::ScanScratch();
}

int ChannelDefinitionParser::Parse(const std::string& file) {
    using channeldef::ReadError;
    // A host's load reads the bytes first: a file that opens exists, so that the existence test
    // runs only for one that does not. The file may have changed since discovery, into a link
    // loop for instance: the existence test's own failure is reported and the file contributes
    // nothing.
    const bool readFirst = m_recorder == nullptr;
    channeldef::ReadFailure read;
    if (readFirst) read = channeldef::ReadDefinitionBytes(file, m_bytes);
    if (!readFirst || read.error == ReadError::kCannotOpen) {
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
        channeldef::ReadFailure failure =
            readFirst ? KnownOrScanned(file, std::move(read)) : ReadFile(file);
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

// With a recorder, a file is read as the recorder asks (its own bytes when it gives them), and
// its bytes are shown to it first.
channeldef::ReadFailure ChannelDefinitionParser::ReadFile(const std::string& file) {
    std::string bytes;
    if (!m_recorder->GivenBytes(file, bytes)) {
        channeldef::ReadFailure failure = channeldef::ReadDefinitionBytes(file, bytes);
        if (failure) return failure;
    }
    channeldef::MarkupVisitor* markup = m_recorder->BytesRead(file, bytes);
    return channeldef::ParseDefinitionBytes(bytes, file, Target().Keys(), m_file, m_scratch,
                                            m_recorder->Scan(), markup);
}

// The file's bytes, in m_bytes unless `read` says why not, are read by every load; when the last
// load read the same bytes, what they gave is taken again, else they are scanned and kept for the
// next load. Only the last load's files are looked up: within one load every file is scanned, so
// that no file of a fresh load ever answers with another file's definitions.
channeldef::ReadFailure ChannelDefinitionParser::KnownOrScanned(const std::string& file,
                                                                channeldef::ReadFailure&& read) {
    if (read) return std::move(read);
    const channeldef::ContentDigest digest = channeldef::DigestOf(m_bytes.View());
    const channeldef::ParsedFile* known =
        m_parsed.Keys() == m_parsing.Keys() ? m_parsed.Find(digest) : nullptr;
    if (known != nullptr) {
        m_parsing.Add(digest, *known);
        m_file = known->Sections();
        return known->failure;
    }
    const channeldef::ParsedFile scanned = ScanBytes(file);
    m_parsing.Add(digest, scanned);
    m_file = scanned.Sections();
    return scanned.failure;
}

channeldef::ParsedFile ChannelDefinitionParser::ScanBytes(const std::string& file) {
    channeldef::FileSections sections;
    channeldef::ParsedFile scanned;
    scanned.failure = channeldef::ParseDefinitionBytes(m_bytes.Text(), file, Target().Keys(),
                                                       sections, m_scratch);
    scanned.hasElement = sections.hasElement;
    scanned.sections = sections.sections;
    if (sections.block.nodes) {
        channeldef::ListSectionChildren(sections.block, sections.sections);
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
// Channel extraction

// One channel of a base chain: its definition and the record being built from it.
struct ChannelDefinitionParser::ChainLink {
    NodeRef definition;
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
    Channel extracted;
    return ExtractForReading(urn, extracted, true) == result::kOk ? &m_channelBuffer
                                                                  : &EmptyChannel();
}

int ChannelDefinitionParser::ExtractUncachedChannel(const std::string& urn, Channel& record) {
    record = Channel();
    m_cacheBases = false;
    int code = result::kFailed;
    try {
        code = ExtractForReading(urn, record, false);
    } catch (...) {
        m_cacheBases = true;
        throw;
    }
    m_cacheBases = true;
    if (code != result::kOk) record = Channel();
    return code;
}

// ReadChannel's extraction of a URN that the cache does not hold: into `record`, and when `keep`
// is set into the buffer and the cache as well. An empty channels section fails without a word.
int ChannelDefinitionParser::ExtractForReading(const std::string& urn, Channel& record, bool keep) {
    if (!Section(SectionKind::kChannels).HasDefinition()) return result::kNoChannel;
    int code = ExtractChannel(urn.c_str(), record);
    if (code == result::kOk && keep) code = StoreChannel(urn, std::move(record));
    if (code != result::kOk) {
        CHANNELDEF_LOG_AS("ReadChannel", VelLogError,
                          "ExtractChannel with channel definition URN (", urn,
                          ") failed with error = ", code);
    }
    return code;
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
    // URNs come from files: hashed with the store's keyed hash, they cannot be made to collide.
    std::unordered_set<std::string_view, channeldef::TextHasher> urnsOnChain;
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
            const DefinitionSearch search = Section(SectionKind::kChannels).Find(requested);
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
        const int code = ReadOwnChannelKeys(link.definition, link.record);
        if (code != result::kOk) return code;
        if (link.record.baseTypeUrn.empty()) return result::kOk;
        try {
            urnsOnChain.insert(link.definition.FirstChild(key::kUrn).Text());
        } catch (const std::exception& error) {
            LogExtractionFailure(link.record.urn, error);
            return result::kFailed;
        }
        requested = link.definition.FirstChild(key::kBaseTypeUrn).Text();
    }
}

int ChannelDefinitionParser::ReadOwnChannelKeys(NodeRef node, Channel& channel) {
    const std::string_view urn = node.FirstChild(key::kUrn).Text();
    try {
        channel.urn = urn;
        channel.channelName = RequiredText(node, key::kChannelName);
        channel.baseTypeUrn = RequiredText(node, key::kBaseTypeUrn);
        channel.defaultReadIndex = RequiredInteger(node, key::kDefaultReadIndex);
        channel.defaultWriteIndex = RequiredInteger(node, key::kDefaultWriteIndex);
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
            // The derived list starts as an exact copy of the base's list, fillers included. A
            // base that is not cached is done with and hands its list over.
            if (m_cacheBases) {
                channel.dataPoints = base->record.dataPoints;
                m_channelCache.try_emplace(base->record.urn, std::move(base->record));
            } else {
                channel.dataPoints = std::move(base->record.dataPoints);
            }
        }
        const int code = ExtractDataPoints(link.definition, channel);
        if (code == result::kOk || code == result::kNoDataPoints) return result::kOk;
        CHANNELDEF_LOG_AS("ExtractChannel", VelLogError, "Extracting data points of Channel ",
                          channel.urn, " failed with error = ", code);
        return code;
    } catch (const std::exception& error) {
        LogExtractionFailure(channel.urn, error);
        return result::kFailed;
    }
}

namespace {

// Starts fetching the types of the next data points from `at` on; returns how many data points
// after the first that covers.
std::size_t PrefetchTypesFrom(const channeldef::MergedSection& types, channeldef::ChildIterator at,
                              channeldef::ChildIterator end) {
    std::array<std::string_view, channeldef::MergedSection::kPrefetchBatch> urns;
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

}  // namespace

int ChannelDefinitionParser::ExtractDataPoints(NodeRef channelNode, Channel& channel) {
    const int count = GetNumberOfDataPoints(channelNode);
    if (count == 0) {
        CHANNELDEF_LOG(VelLogNotice, "No DataPoints found for URN: ", channel.urn, "!");
        return result::kNoDataPoints;
    }
    std::vector<DataPoint>& dataPoints = channel.dataPoints;
    if (static_cast<std::size_t>(count) >= dataPoints.size()) dataPoints.resize(count);

    const channeldef::MergedSection& types = Section(SectionKind::kDataPointTypes);
    std::size_t untilPrefetch = 0;
    for (auto at = channelNode.begin(); at != channelNode.end(); ++at) {
        const NodeRef node = *at;
        if (node.Key() != key::kDataPoint) continue;
        if (untilPrefetch-- == 0) untilPrefetch = PrefetchTypesFrom(types, at, channelNode.end());
        DataPoint dataPoint;
        try {
            dataPoint.index = RequiredInteger(node, key::kIndex);
        } catch (const boost::property_tree::ptree_error& error) {
            CHANNELDEF_LOG(VelLogError, "DataPoint of ", channel.urn, " misses the Index tag!");
            CHANNELDEF_LOG(VelLogError, "STL exception occurred: ", error.what());
            return result::kFailed;
        }
        dataPoint.dataPointTypeUrn = OptionalText(node, key::kDataPointTypeUrn);
        dataPoint.dataPointName = OptionalText(node, key::kDataPointName);
        dataPoint.read = OptionalText(node, key::kRead);
        dataPoint.write = OptionalText(node, key::kWrite);
        dataPoint.event = OptionalText(node, key::kEvent);
        dataPoint.eventAlways = OptionalText(node, key::kEventAlways);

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
        if (dataPoint.index > channeldef::kMaxDataPointIndex) {
            CHANNELDEF_LOG(VelLogError, "DataPoint of ", channel.urn, " has index ",
                           dataPoint.index, ", beyond the largest index allowed, ",
                           channeldef::kMaxDataPointIndex);
            return result::kFailed;
        }
        GrowToHold(dataPoints, dataPoint.index);
        dataPoints[static_cast<std::size_t>(dataPoint.index)] = std::move(dataPoint);
    }
    return result::kOk;
}

int ChannelDefinitionParser::GetNumberOfDataPoints(NodeRef node) {
    int count = 0;
    for (NodeRef child : node) count += child.Key() == key::kDataPoint ? 1 : 0;
    return count;
}

void ChannelDefinitionParser::CreateDataPoints(int count, Channel& channel) {
    channel.dataPoints.clear();
    channel.dataPoints.resize(static_cast<std::size_t>(count));
}

// ---------------------------------------------------------------------------------------------
// Data point type and value type extraction

int ChannelDefinitionParser::ExtractDataPointType(DataPoint& dataPoint) {
    const DefinitionSearch search =
        Section(SectionKind::kDataPointTypes).Find(dataPoint.dataPointTypeUrn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        CHANNELDEF_LOG(VelLogError, "DataPointType misses a URN tag.(", dataPoint.dataPointTypeUrn,
                       ")");
        return result::kDataPointTypeWithoutUrn;
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoDataPointType;

    try {
        dataPoint.typeUrn = dataPoint.dataPointTypeUrn;  // the matched `urn` has the same bytes
        const NodeRef definition = search.definition;
        const NodeRef subtypeUrn = definition.FirstChild(key::kSubtypeUrn);
        dataPoint.subtype = !subtypeUrn || subtypeUrn.Text().empty()
                                ? RequiredText(definition, key::kSubtype)
                                : NameAfterLastDot(subtypeUrn.Text());
        dataPoint.typeDescription = RequiredText(definition, key::kDescription);
        dataPoint.valueTypeUrn = RequiredText(definition, key::kValueTypeUrn);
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
    const DefinitionSearch search = Section(SectionKind::kValueTypes).Find(dataPoint.valueTypeUrn);
    if (search.outcome == DefinitionSearch::Outcome::MissingUrn) {
        CHANNELDEF_LOG(VelLogNotice, "ValueType misses a URN tag.(", dataPoint.valueTypeUrn, ")");
        return result::kValueTypeWithoutUrn;
    }
    if (search.outcome == DefinitionSearch::Outcome::NotFound) return result::kNoValueType;

    try {
        dataPoint.valueUrn = dataPoint.valueTypeUrn;  // the matched `urn` has the same bytes
        dataPoint.valueType = NameAfterLastDot(dataPoint.valueUrn);
        dataPoint.valueDescription = RequiredText(search.definition, key::kDescription);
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
