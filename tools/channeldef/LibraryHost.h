// The library as a host sees it: the platform configuration handed over with InitLogging, the
// definitions loaded with Init, queries through IChannelDef, the service ended with Exit. The
// library's log is routed here: shown on standard error as the command wants it, and recorded so
// that a command can quote it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"

class KroChannelDef;

namespace channeldef::tool {

struct LogEntry {
    VelLogLevel level;
    std::string message;
    std::string function;
};

class LibraryHost {
public:
    // verbose: every level of the log is active and shown. Otherwise only errors are active,
    // and they are shown when showErrors is set.
    LibraryHost(const std::string& configurationParameter, bool verbose, bool showErrors);
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    IChannelDef& Service() { return *m_service; }
    // The service object itself, for its printout and its file list.
    KroChannelDef& ServiceObject() { return *m_object; }
    // The definition files that the library found, in loading order.
    std::vector<std::string> DefinitionFiles() const;

    // The configured paths, as the library split the configuration parameter.
    std::vector<std::string> ConfiguredPaths() const;
    // The configured paths that discovery reported as unusable, in configured order.
    std::vector<std::string> UnusablePaths() const;
    // Entries recorded since the last call, and forgets them.
    std::vector<LogEntry> TakeEntries();
    // While false, errors are recorded but not shown (verbose output is always shown).
    void ShowErrors(bool show) { m_showErrors = show; }
    bool ShowsErrors() const { return m_showErrors; }

    // Writes an entry to standard error the way the host shows the library's log.
    static void Show(const LogEntry& entry);

private:
    static void Receive(void* context, VelLogLevel level, std::string_view message,
                        std::string_view function, std::string_view file, int line);

    bool m_verbose;
    bool m_showErrors;
    std::vector<LogEntry> m_entries;
    std::vector<LogEntry> m_discoveryErrors;
    IChannelDef* m_service = nullptr;
    KroChannelDef* m_object = nullptr;
};

// True for the record in the empty channel state: what the library answers when it cannot
// extract a channel.
bool IsEmptyChannel(const Channel& channel);

}  // namespace channeldef::tool
