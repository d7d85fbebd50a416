/*
 * Routes the platform's log into records that tests can query. The platform calls a static
 * function with a context pointer that leads back to the sink object; the text is copied into a
 * LogEntry and handed to a std::function. For LogCapture that function runs the hook and then
 * appends to the list which the queries walk in logging order.
 */
#include "support/LogCapture.h"

#include <algorithm>
#include <utility>

#include "support/AllocationPause.h"

namespace channeldef::test {

std::ostream& operator<<(std::ostream& out, const LogEntry& entry) {
    return out << "[" << entry.level << "] " << entry.file << ":" << entry.line << " "
               << entry.function << ": " << entry.message;
}

std::ostream& operator<<(std::ostream& out, const LevelMessage& entry) {
    return out << "[" << entry.level << "] " << entry.message;
}

ScopedLogSink::ScopedLogSink(Sink sink, unsigned int activeLevels)
    : m_sink(std::move(sink)), m_savedConfig(g_sc) {
    // The constructor's initializers have already copied g_sc, so this write does not reach the
    // saved configuration.
    g_sc.activeLogLevels = activeLevels;
    VelSetLogSink(&ScopedLogSink::Forward, this);
}

ScopedLogSink::~ScopedLogSink() {
    VelSetLogSink(nullptr, nullptr);
    g_sc = m_savedConfig;
}

void ScopedLogSink::Forward(void* context, VelLogLevel level, std::string_view message,
                            std::string_view function, std::string_view file, int line) {
    // Must precede the string copies below, which can allocate; it lasts until the sink returns.
    const AllocationFailurePause pause;
    static_cast<const ScopedLogSink*>(context)->m_sink(
        {level, std::string(message), std::string(function), std::string(file), line});
}

LogCapture::LogCapture(unsigned int activeLevels, Hook hook)
    : m_hook(std::move(hook)),
      m_sink([this](const LogEntry& entry) { Record(entry); }, activeLevels) {}

void LogCapture::Record(const LogEntry& entry) {
    // While the hook runs, the queries do not yet show this entry; if the hook throws, it is never
    // recorded.
    if (m_hook) m_hook(entry);
    m_entries.push_back(entry);
}

// clear() alone would keep the vector's capacity; the temporary takes the buffer and frees it.
void LogCapture::Clear() { std::vector<LogEntry>().swap(m_entries); }

bool LogCapture::Has(int level, const std::string& message) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const LogEntry& entry) {
        return entry.level == level && entry.message == message;
    });
}

bool LogCapture::HasPrefix(int level, std::string_view prefix) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const LogEntry& entry) {
        // substr stops at the message's end, so message "ab" does not match prefix "abc"; an empty
        // prefix matches any entry of the level.
        return entry.level == level &&
               std::string_view(entry.message).substr(0, prefix.size()) == prefix;
    });
}

std::vector<std::string> LogCapture::Errors() const {
    std::vector<std::string> errors;
    for (const LogEntry& entry : m_entries) {
        if (entry.level == VelLogError) errors.push_back(entry.message);
    }
    return errors;
}

std::vector<LevelMessage> LogCapture::LevelMessages() const {
    std::vector<LevelMessage> result;
    for (const LogEntry& entry : m_entries) result.push_back({entry.level, entry.message});
    return result;
}

std::vector<LevelMessage> LogCapture::WithoutProgress() const {
    std::vector<LevelMessage> result;
    for (const LogEntry& entry : m_entries) {
        if (entry.level != VelLogProgress) result.push_back({entry.level, entry.message});
    }
    return result;
}

}  // namespace channeldef::test
