/*
 * Runs the library for the tool and captures what it logs. The constructor sets up logging,
 * installs the sink and only then starts the library; the destructor undoes this in reverse. Log
 * messages reach Receive, which stores them in one list until TakeEntries empties it, so a caller
 * can tie messages to the call that it has just made. Errors from discovery are also kept apart,
 * which lets UnusablePaths work after that list has been taken.
 */
#include "LibraryHost.h"

#include <cstdio>

#include "KroChannelDef.h"

namespace channeldef::tool {

namespace {

// One bit per level, combined into the mask that verbose mode activates; otherwise only the error
// bit is set.
constexpr unsigned int kAllLevels = VelLogLevelBit(VelLogProgress) | VelLogLevelBit(VelLogNotice) |
                                    VelLogLevelBit(VelLogWarning) | VelLogLevelBit(VelLogError);

const char* LevelName(VelLogLevel level) {
    switch (level) {
        case VelLogProgress:
            return "progress";
        case VelLogNotice:
            return "notice";
        case VelLogWarning:
            return "warning";
        case VelLogError:
            return "error";
    }
    return "log";
}

}  // namespace

LibraryHost::LibraryHost(const std::string& configurationParameter, bool verbose, bool showErrors)
    : m_verbose(verbose), m_showErrors(showErrors) {
    VelSysConfig config;
    config.activeLogLevels = verbose ? kAllLevels : VelLogLevelBit(VelLogError);
    InitLogging(&config);
    // Must precede Init, or the messages that discovery logs during Init would be missed. The sink
    // holds `this`, so the object must stay at its address while the sink is installed.
    VelSetLogSink(&LibraryHost::Receive, this);

    m_service = Init(configurationParameter.c_str());
    // Init creates a KroChannelDef; the tool needs its printout and file list.
    m_object = static_cast<KroChannelDef*>(m_service);
    // TakeEntries leaves m_entries empty and the loop runs over the list it returned, so appending
    // to m_entries inside the loop cannot disturb the iteration.
    for (LogEntry& entry : TakeEntries()) {
        if (entry.level == VelLogError && entry.function == "DetermineConfigFiles") {
            // Copied here because the entry is moved into m_entries just below.
            m_discoveryErrors.push_back(entry);
        }
        m_entries.push_back(std::move(entry));
    }
}

LibraryHost::~LibraryHost() {
    // The sink stays until Exit is done, so that messages logged on the way out still find a live
    // host; it is then removed before the object is gone.
    Exit(m_service);
    VelSetLogSink(nullptr, nullptr);
}

std::vector<std::string> LibraryHost::DefinitionFiles() const {
    std::vector<std::string> files;
    for (const auto& path : m_object->FileList()) files.push_back(path.string());
    return files;
}

std::vector<std::string> LibraryHost::ConfiguredPaths() const {
    const auto& paths = m_object->ConfiguredPaths();
    return {paths.begin(), paths.end()};
}

std::vector<std::string> LibraryHost::UnusablePaths() const {
    std::vector<std::string> unusable;
    for (const std::string& path : ConfiguredPaths()) {
        // Discovery's messages quote the path they are about.
        const std::string quoted = "\"" + path + "\"";
        for (const LogEntry& entry : m_discoveryErrors) {
            if (entry.message.find(quoted) != std::string::npos) {
                unusable.push_back(path);
                // One matching message is enough; without the break, a path with two errors would
                // be listed twice.
                break;
            }
        }
    }
    return unusable;
}

std::vector<LogEntry> LibraryHost::TakeEntries() {
    std::vector<LogEntry> entries;
    // The swap hands over the entries without copying and leaves the list empty for the next call.
    entries.swap(m_entries);
    return entries;
}

void LibraryHost::Show(const LogEntry& entry) {
    std::fprintf(stderr, "[%s] %s: %s\n", LevelName(entry.level), entry.function.c_str(),
                 entry.message.c_str());
}

void LibraryHost::Receive(void* context, VelLogLevel level, std::string_view message,
                          std::string_view function, std::string_view /*file*/, int /*line*/) {
    auto& host = *static_cast<LibraryHost*>(context);
    LogEntry entry{level, std::string(message), std::string(function)};
    // Showing comes before the move below, which would leave the entry's texts unspecified.
    // Entries are stored whether shown or not.
    if (host.m_verbose || (level == VelLogError && host.m_showErrors)) Show(entry);
    host.m_entries.push_back(std::move(entry));
}

// Graph uses this beside the return code: an extraction that returns 0 but leaves the record like
// this counts as failed. An index of -1 stands for one that is not set, since 0 is a valid index.
bool IsEmptyChannel(const Channel& channel) {
    return channel.urn.empty() && channel.channelName.empty() && channel.baseTypeUrn.empty() &&
           channel.defaultReadIndex == -1 && channel.defaultWriteIndex == -1 &&
           channel.dataPoints.empty();
}

}  // namespace channeldef::tool
