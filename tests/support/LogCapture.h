// Records every log entry of the library while alive, with all levels active.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "baseplatform/BasePlatform.h"

namespace channeldef::test {

struct LogEntry {
    int level;
    std::string message;
    std::string function;
    std::string file;

    bool operator==(const LogEntry& other) const {
        return level == other.level && message == other.message && function == other.function &&
               file == other.file;
    }
};

inline std::ostream& operator<<(std::ostream& out, const LogEntry& entry) {
    return out << "[" << entry.level << "] " << entry.file << " " << entry.function << ": "
               << entry.message;
}

// A level and message, for asserting log chains where the function name does not matter.
struct LevelMessage {
    int level;
    std::string message;
    bool operator==(const LevelMessage& other) const {
        return level == other.level && message == other.message;
    }
};

inline std::ostream& operator<<(std::ostream& out, const LevelMessage& entry) {
    return out << "[" << entry.level << "] " << entry.message;
}

class LogCapture {
public:
    explicit LogCapture(unsigned int activeLevels = 0xF) : m_savedConfig(g_sc) {
        g_sc.activeLogLevels = activeLevels;
        VelSetLogSink(&LogCapture::Record, this);
    }
    ~LogCapture() {
        VelSetLogSink(nullptr, nullptr);
        g_sc = m_savedConfig;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

    std::vector<LevelMessage> LevelMessages() const {
        std::vector<LevelMessage> result;
        for (const LogEntry& entry : m_entries) result.push_back({entry.level, entry.message});
        return result;
    }
    // Entries of levels other than progress: what a host with progress logging off sees.
    std::vector<LevelMessage> WithoutProgress() const {
        std::vector<LevelMessage> result;
        for (const LogEntry& entry : m_entries) {
            if (entry.level != 0) result.push_back({entry.level, entry.message});
        }
        return result;
    }

private:
    static void Record(void* context, VelLogLevel level, std::string_view message,
                       std::string_view function, std::string_view file, int /*line*/) {
        static_cast<LogCapture*>(context)->m_entries.push_back(
            {level, std::string(message), std::string(function), std::string(file)});
    }

    VelSysConfig m_savedConfig;
    std::vector<LogEntry> m_entries;
};

}  // namespace channeldef::test
