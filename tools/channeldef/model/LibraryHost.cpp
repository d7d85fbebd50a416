// The library host (LibraryHost.h). The log route is a member built before the loaded set and
// destroyed after it, so that InitLogging and the sink are in place for the whole load and
// unhooked only once the set is gone. Every entry is recorded until TakeEntries; it is shown as
// it arrives when verbose, or when it is an error and errors are shown.
#include "LibraryHost.h"

#include <cstdio>
#include <utility>

namespace channeldef::tool {

namespace {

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

LibraryHost::LogRoute::LogRoute(LibraryHost& host, bool verbose) {
    VelSysConfig config;
    config.activeLogLevels = verbose ? kAllLevels : VelLogLevelBit(VelLogError);
    InitLogging(&config);
    VelSetLogSink(&LibraryHost::Receive, &host);
}

LibraryHost::LogRoute::~LogRoute() { VelSetLogSink(nullptr, nullptr); }

LibraryHost::LibraryHost(const std::string& configurationParameter, bool verbose, bool showErrors,
                         LoadedDefinitions::BytesObserver observer,
                         LoadedDefinitions::Places places,
                         LoadedDefinitions::BytesOverlay overlay)
    : m_verbose(verbose),
      m_showErrors(showErrors),
      m_route(*this, verbose),
      m_loaded(configurationParameter, std::move(observer), places, std::move(overlay)) {}

LibraryHost::~LibraryHost() = default;

std::vector<LogEntry> LibraryHost::TakeEntries() {
    std::vector<LogEntry> entries;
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
    if (host.m_verbose || (level == VelLogError && host.m_showErrors)) Show(entry);
    host.m_entries.push_back(std::move(entry));
}

bool IsEmptyChannel(const Channel& channel) {
    return channel.urn.empty() && channel.channelName.empty() && channel.baseTypeUrn.empty() &&
           channel.defaultReadIndex == -1 && channel.defaultWriteIndex == -1 &&
           channel.dataPoints.empty();
}

}  // namespace channeldef::tool
