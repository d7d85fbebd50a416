// The library as a host sees it, loaded for channeldef: the platform configuration handed over
// with InitLogging, the definition set loaded as Init loads it and kept open for the tool,
// queries through IChannelDef. The library's log is routed here: shown on standard error as the
// command wants it, and recorded so that a command can quote it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "LoadedDefinitions.h"
#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"

namespace channeldef::tool {

struct LogEntry {
    VelLogLevel level;
    std::string message;
    std::string function;
};

class LibraryHost {
public:
    // verbose: every level of the log is active and shown. Otherwise only errors are active,
    // and they are shown when showErrors is set. `observer` sees each file's bytes as read;
    // `places`: whether the nodes' places in their files are kept; `overlay`: files read from
    // bytes given instead of the disk.
    LibraryHost(const std::string& configurationParameter, bool verbose, bool showErrors,
                LoadedDefinitions::BytesObserver observer = {},
                LoadedDefinitions::Places places = LoadedDefinitions::Places::kKept,
                LoadedDefinitions::BytesOverlay overlay = {});
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    IChannelDef& Service() { return m_loaded.Service(); }
    LoadedDefinitions& Loaded() { return m_loaded; }
    const LoadedDefinitions& Loaded() const { return m_loaded; }

    // Entries recorded since the last call, and forgets them.
    std::vector<LogEntry> TakeEntries();
    // While false, errors are recorded but not shown (verbose output is always shown).
    void ShowErrors(bool show) { m_showErrors = show; }
    bool ShowsErrors() const { return m_showErrors; }

    // Writes an entry to standard error the way the host shows the library's log.
    static void Show(const LogEntry& entry);

private:
    // Routes the log here before the set is loaded, and away when the host ends.
    struct LogRoute {
        LogRoute(LibraryHost& host, bool verbose);
        ~LogRoute();
    };
    static void Receive(void* context, VelLogLevel level, std::string_view message,
                        std::string_view function, std::string_view file, int line);

    bool m_verbose;
    bool m_showErrors;
    std::vector<LogEntry> m_entries;
    LogRoute m_route;
    LoadedDefinitions m_loaded;
};

// True for the record in the empty channel state: what the library answers when it cannot
// extract a channel.
bool IsEmptyChannel(const Channel& channel);

}  // namespace channeldef::tool
