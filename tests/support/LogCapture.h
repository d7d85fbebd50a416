// The platform's log in tests: a scoped sink, and the capture that records every entry.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "baseplatform/BasePlatform.h"

namespace channeldef::test {

// Every level of the platform's log active.
constexpr unsigned int kAllLogLevels = 0xF;

struct LogEntry {
    int level;
    std::string message;
    std::string function;
    std::string file;
    int line = 0;

    // The line is left out: tests do not pin the library's source lines.
    bool operator==(const LogEntry& other) const {
        return level == other.level && message == other.message && function == other.function &&
               file == other.file;
    }
};

std::ostream& operator<<(std::ostream& out, const LogEntry& entry);

// A level and message, for asserting log chains where the function name does not matter.
struct LevelMessage {
    int level;
    std::string message;
    bool operator==(const LevelMessage& other) const {
        return level == other.level && message == other.message;
    }
};

std::ostream& operator<<(std::ostream& out, const LevelMessage& entry);

// While alive, every entry of the platform's log goes to `sink`, with `activeLevels` written;
// afterwards the log's configuration is as before and entries go to standard error again. The
// platform keeps one sink, so two scopes must not overlap. The sink runs with allocation
// failures paused (AllocationPause.h): test code is never the allocation that a test fails.
class ScopedLogSink {
public:
    using Sink = std::function<void(const LogEntry&)>;

    explicit ScopedLogSink(Sink sink, unsigned int activeLevels = kAllLogLevels);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    static void Forward(void* context, VelLogLevel level, std::string_view message,
                        std::string_view function, std::string_view file, int line);

    Sink m_sink;
    VelSysConfig m_savedConfig;
};

// Records every entry of the log while alive. A hook sees each entry as it is logged, before
// it is recorded: a test acts there at a chosen moment of loading.
class LogCapture {
public:
    using Hook = std::function<void(const LogEntry&)>;

    explicit LogCapture(unsigned int activeLevels = kAllLogLevels, Hook hook = nullptr);
    explicit LogCapture(Hook hook) : LogCapture(kAllLogLevels, std::move(hook)) {}

    void SetHook(Hook hook) { m_hook = std::move(hook); }
    const std::vector<LogEntry>& Entries() const { return m_entries; }
    // Releases the entries' memory too, so that counts of live allocations leave it out.
    void Clear();

    bool Has(int level, const std::string& message) const;
    bool HasPrefix(int level, std::string_view prefix) const;
    // The messages of level 3 (errors).
    std::vector<std::string> Errors() const;
    std::vector<LevelMessage> LevelMessages() const;
    // Entries of levels other than progress: what a host with progress logging off sees.
    std::vector<LevelMessage> WithoutProgress() const;

private:
    void Record(const LogEntry& entry);

    std::vector<LogEntry> m_entries;
    Hook m_hook;
    ScopedLogSink m_sink;  // last: entries arrive once the rest is built, and stop first
};

}  // namespace channeldef::test
