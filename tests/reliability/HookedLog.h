// Records the library's log entries, all levels active, and can act on each entry as it is
// logged: a test uses that to change files at a chosen moment of loading.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "baseplatform/BasePlatform.h"
#include "support/LogCapture.h"

namespace channeldef::test {

class HookedLog {
public:
    using Hook = std::function<void(const LogEntry&)>;

    explicit HookedLog(Hook hook = nullptr) : m_savedConfig(g_sc), m_hook(std::move(hook)) {
        g_sc.activeLogLevels = 0xF;
        VelSetLogSink(&HookedLog::Record, this);
    }
    ~HookedLog() {
        VelSetLogSink(nullptr, nullptr);
        g_sc = m_savedConfig;
    }
    HookedLog(const HookedLog&) = delete;
    HookedLog& operator=(const HookedLog&) = delete;

    void SetHook(Hook hook) { m_hook = std::move(hook); }
    const std::vector<LogEntry>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

    bool Has(int level, const std::string& message) const {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const LogEntry& entry) {
            return entry.level == level && entry.message == message;
        });
    }
    // Entries of level 3 (errors).
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const LogEntry& entry : m_entries) {
            if (entry.level == 3) errors.push_back(entry.message);
        }
        return errors;
    }

private:
    static void Record(void* context, VelLogLevel level, std::string_view message,
                       std::string_view function, std::string_view file, int /*line*/) {
        auto* log = static_cast<HookedLog*>(context);
        LogEntry entry{level, std::string(message), std::string(function), std::string(file)};
        if (log->m_hook) log->m_hook(entry);
        log->m_entries.push_back(std::move(entry));
    }

    VelSysConfig m_savedConfig;
    Hook m_hook;
    std::vector<LogEntry> m_entries;
};

}  // namespace channeldef::test
