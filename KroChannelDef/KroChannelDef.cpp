// The service object (KroChannelDef.h): configuration, discovery, loading and the host's queries,
// with the log entries hosts know. A reload that fails leaves the last complete load answering.
#include "KroChannelDef.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "Discovery.h"
#include "Log.h"
#include "channeldefinition/ChannelDefinition.h"

namespace fs = boost::filesystem;

namespace {

constexpr std::string_view kLogSource = "KroChannelDef";

using DefinitionLookup =
    channeldef::DefinitionInPlace (ChannelDefinitionParser::*)(const std::string&);

// The messages of discovery for one configured path, in the order found.
void LogDiscovery(const channeldef::DiscoveryResult& found, std::size_t index,
                  std::size_t& nextEntry) {
    using channeldef::EntryStatus;
    using channeldef::PathStatus;
    const channeldef::FoundPath& path = found.paths[index];
    CHANNELDEF_LOG_AS("DetermineConfigFiles", VelLogProgress,
                      "Will read channel configurations from path \"", path.path, "\"");
    // `nextEntry` carries on from call to call: entries stand in the order of the paths, so each
    // call takes just the run that belongs to `index`, and the calls must come in rising order
    // from 0. With entries for paths 0, 0 and 2, the call for 0 stops at the third entry, the call
    // for 1 logs none, and the call for 2 takes the last.
    for (; nextEntry < found.entries.size() && found.entries[nextEntry].configuredPath == index;
         ++nextEntry) {
        const channeldef::FoundEntry& entry = found.entries[nextEntry];
        // Entries with another name or that are no regular file pass without a message; the
        // recorder, if set, still gets them.
        if (entry.status == EntryStatus::kDefinitionFile) {
            CHANNELDEF_LOG_AS("DetermineConfigFiles", VelLogProgress, "XML file found: \"",
                              entry.path, "\"");
        } else if (entry.status == EntryStatus::kStatusFailed) {
            CHANNELDEF_LOG_AS("DetermineConfigFiles", VelLogError, entry.reason);
        }
    }
    // The path's own error comes after its entries, since a listing that breaks off keeps those
    // found before it failed.
    if (path.status == PathStatus::kUnusable) {
        CHANNELDEF_LOG_AS("DetermineConfigFiles", VelLogError, "Channel definition path \"",
                          path.path,
                          "\" does not exist or is neither a regular file nor a directory");
    } else if (path.status == PathStatus::kFailed) {
        CHANNELDEF_LOG_AS("DetermineConfigFiles", VelLogError, path.reason);
    }
}

// Discovery and loading of `service`, whose file list is `fileList`, complete together: when
// memory runs out on the way, the file list of the last complete load comes back with its
// definitions (loading keeps them) and the exception passes on.
void ReloadOrKeep(KroChannelDef& service, std::vector<fs::path>& fileList) {
    // Moved rather than copied, so that keeping the old list needs no memory. `fileList` must be
    // the service's own list, the one that DetermineConfigFiles clears and fills.
    std::vector<fs::path> previousFiles = std::move(fileList);
    try {
        service.DetermineConfigFiles();
        service.ReadConfigFiles();
    } catch (...) {
        // By now ReadConfigFiles, if it was reached, has abandoned its reload, so the old list and
        // the old definitions match again.
        fileList = std::move(previousFiles);
        throw;
    }
}

// The three text queries: the lookup's answer wrapped in `definitions`, written as XML text.
// The caller's string changes only once the whole text exists.
void WriteDefinitionText(ChannelDefinitionParser& parser, DefinitionLookup lookup,
                         std::string_view function, const char* pszURN, std::string& definition) {
    CHANNELDEF_LOG_AS(function, VelLogNotice, "Enter. pszURN = ", pszURN);
    // A null URN becomes the empty one, for which the lookup answers with the whole section.
    const std::string urn = pszURN == nullptr ? std::string() : std::string(pszURN);

    std::string text;
    // The answer points into the store and holds only until the store changes, so it is written
    // out at once. A URN that is not found is no error: the text is then a document with an empty
    // `definitions`.
    channeldef::WriteDefinitionsDocument(text, parser.Store().Keys(), (parser.*lookup)(urn));
    definition = std::move(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

extern "C" {

int InitLogging(void* sysConfig) {
    // The cast checks nothing: `sysConfig` must really point to a VelSysConfig. With null the
    // current settings stay.
    if (sysConfig != nullptr) g_sc = *static_cast<const VelSysConfig*>(sysConfig);
    return 1;
}

IChannelDef* Init(const char* pszConfigurationParameter) {
    // Owned until loading is done, so that an exception out of loading does not leak the object.
    auto channelDef = std::make_unique<KroChannelDef>();
    // The result needs no check, because Init either returns kLoaded or throws.
    channelDef->Init(pszConfigurationParameter);
    // From here on the caller owns the object and gives it back through Exit.
    return channelDef.release();
}

// The destructor is virtual, so deleting through the interface destroys the whole service; a null
// pointer does nothing.
int Exit(IChannelDef* channelDef) {
    delete channelDef;
    return 1;
}

}  // extern "C"

IChannelDef::~IChannelDef() = default;

int IChannelDef::GetOperations(const std::string& /*name*/, unsigned short /*flags*/) {
    return 255;
}

// ---------------------------------------------------------------------------------------------
// Service object, discovery and loading

KroChannelDef::KroChannelDef() = default;

KroChannelDef::~KroChannelDef() = default;

// Returns kLoaded even when a path is missing or no file is found: such findings go to the log and
// the recorder, and only an exception tells the caller that loading failed.
int KroChannelDef::Init(const char* pszConfigurationParameter) {
    CHANNELDEF_LOG(VelLogProgress,
                   "Enter. pszConfigurationParameter = ", pszConfigurationParameter);
    std::list<std::string> paths;
    if (pszConfigurationParameter != nullptr) {
        // Empty parts are kept as paths: "a;;b" gives "a", "" and "b", and an empty parameter
        // gives one empty path. A null parameter gives no paths at all, so the load that follows
        // has no files.
        boost::split(paths, pszConfigurationParameter, boost::is_any_of(";"),
                     boost::token_compress_off);
    }
    // After the swap `paths` holds the previous configuration, ready for the handler below to swap
    // back without allocating.
    m_configuredPaths.swap(paths);
    try {
        ReloadOrKeep(*this, m_fileList);
    } catch (...) {
        // Without this a later Refresh would search the paths whose load failed, while the
        // definitions still come from the earlier ones.
        m_configuredPaths.swap(paths);
        throw;
    }
    return channeldef::kLoaded;
}

// Searches the paths of the last Init that succeeded again, so files added or removed since then
// count. Before such an Init there are no paths and nothing is read.
int KroChannelDef::Refresh() {
    ReloadOrKeep(*this, m_fileList);
    return channeldef::kLoaded;
}

void KroChannelDef::DetermineConfigFiles() {
    // The old list is gone from here on, even if discovery then throws; ReloadOrKeep holds it for
    // Init and Refresh.
    m_fileList.clear();
    // Only a recorder needs the entries with other names. The log is the same either way, as
    // LogDiscovery writes nothing for them.
    channeldef::DiscoveryResult found = channeldef::DiscoverDefinitionFiles(
        m_configuredPaths, m_recorder != nullptr ? channeldef::EntriesRecorded::kAll
                                                   : channeldef::EntriesRecorded::kDefinitionNames);
    std::size_t nextEntry = 0;
    for (std::size_t index = 0; index < found.paths.size(); ++index) {
        LogDiscovery(found, index, nextEntry);
    }
    m_fileList.reserve(found.files.size());
    // The names may be moved out of `found.files`, so what the recorder gets below is sure to name
    // the files only in its paths and entries.
    for (std::string& file : found.files) m_fileList.emplace_back(std::move(file));
    if (m_recorder != nullptr) m_recorder->Discovered(std::move(found));
}

// The new document is built beside the old one and takes its place only once every file is
// read: an exception that ends the loop (exhausted memory) leaves the old one answering.
void KroChannelDef::ReadConfigFiles() {
    // The parser's calls belong in this order: begin, parse each file, finish merging, then finish
    // or abandon the reload.
    m_parser.BeginReload();
    try {
        for (const fs::path& file : m_fileList) {
            CHANNELDEF_LOG(VelLogProgress, "Will parse channel configuration file \"",
                           file.string(), "\"");
            // The outcome is not looked at here: unless Parse throws, the next file follows. Files
            // are parsed in the order of the list.
            m_parser.Parse(file.string());
        }
        // Stands inside the try block so that an exception from merging abandons the reload too.
        m_parser.FinishMerging();
    } catch (...) {
        m_parser.AbandonReload();
        throw;
    }
    m_parser.FinishReload();
}

// ---------------------------------------------------------------------------------------------
// Structure queries

Channel* KroChannelDef::GetChannelDefStructure(const char* pszURN) {
    CHANNELDEF_LOG(VelLogProgress, "Enter. pszURN = ", pszURN);
    // A null URN is passed on as it is, not turned into an empty one as in the text queries.
    return m_parser.ReadChannel(pszURN);
}

// The channel is settled before the name: a null name gives kNoSuchDataPoint only when the channel
// exists, otherwise the answer is kNoChannelRecord.
int KroChannelDef::GetDataPointIndex(const char* pszChannelURN, const char* pszDataPointName) {
    if (pszChannelURN == nullptr) return channeldef::kNoChannelRecord;
    const Channel* channel = GetChannelDefStructure(pszChannelURN);
    if (channel == nullptr) return channeldef::kNoChannelRecord;
    if (pszDataPointName == nullptr) return channeldef::kNoSuchDataPoint;
    const std::string_view name(pszDataPointName);
    for (const DataPoint& dataPoint : channel->dataPoints) {
        // The answer is the index stored in the record, not the position in the list: a match in
        // third place whose index is 7 gives 7. Names must match exactly, and of equal names the
        // first wins.
        if (dataPoint.dataPointName == name) return dataPoint.index;
    }
    return channeldef::kNoSuchDataPoint;
}

// ---------------------------------------------------------------------------------------------
// Text queries

void KroChannelDef::GetChannelDef(const char* pszURN, std::string& definition) {
    // The query's name goes along because the shared helper writes the log entry on its behalf.
    WriteDefinitionText(m_parser, &ChannelDefinitionParser::FindChannelDefinition, "GetChannelDef",
                        pszURN, definition);
}

void KroChannelDef::GetDatapointDef(const char* pszURN, std::string& definition) {
    WriteDefinitionText(m_parser, &ChannelDefinitionParser::FindDataPointTypeDefinition,
                        "GetDatapointDef", pszURN, definition);
}

void KroChannelDef::GetValueTypeDef(const char* pszURN, std::string& definition) {
    WriteDefinitionText(m_parser, &ChannelDefinitionParser::FindValueTypeDefinition,
                        "GetValueTypeDef", pszURN, definition);
}

// ---------------------------------------------------------------------------------------------
// Printout

void KroChannelDef::PrintChannel(const Channel* channel) {
    std::printf("Content of the copy of read channel:\n");
    std::printf(" Channel URN:               %s\n", channel->urn.c_str());
    std::printf("         Name:              %s\n", channel->channelName.c_str());
    std::printf("         BaseTypeURN:       %s\n", channel->baseTypeUrn.c_str());
    std::printf("         DefaultReadIndex:  %d\n", channel->defaultReadIndex);
    std::printf("         DefaultWriteIndex: %d\n", channel->defaultWriteIndex);
    // The data point type and the value type are printed from fields of the data point itself, so
    // no further lookup takes place and a type used by two data points appears twice.
    for (const DataPoint& dataPoint : channel->dataPoints) {
        std::printf("   DataPoint Index:            %d\n", dataPoint.index);
        std::printf("             DataPointTypeURN: %s\n", dataPoint.dataPointTypeUrn.c_str());
        std::printf("             DataPointName:    %s\n", dataPoint.dataPointName.c_str());
        std::printf("             Read:             %s\n", dataPoint.read.c_str());
        std::printf("             Write:            %s\n", dataPoint.write.c_str());
        std::printf("             Event:            %s\n", dataPoint.event.c_str());
        std::printf("     DataPointType URN:               %s\n", dataPoint.typeUrn.c_str());
        std::printf("                   Subtype:           %s\n", dataPoint.subtype.c_str());
        std::printf("                   Description:       %s\n",
                    dataPoint.typeDescription.c_str());
        std::printf("                   ValueTypeURN:      %s\n", dataPoint.valueTypeUrn.c_str());
        std::printf("     ValueType     URN: %s\n", dataPoint.valueUrn.c_str());
        std::printf("                   ValueType: %s\n", dataPoint.valueType.c_str());
        std::printf("                   Description: %s\n", dataPoint.valueDescription.c_str());
    }
}
