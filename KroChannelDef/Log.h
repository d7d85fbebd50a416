// The library's one logging helper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ControlCharacters.h"
#include "baseplatform/BasePlatform.h"

namespace channeldef {

struct LogSite {
    std::string_view function;
    std::string_view file;
    int line;
};

namespace detail {

// Appends one piece of a message. A null C string adds nothing and stops the message there.
class MessageBuilder {
public:
    void Add(const char* text) {
        if (text == nullptr) {
            m_stopped = true;
        } else {
            Add(std::string_view(text));
        }
    }
    void Add(std::string_view text) {
        if (!m_stopped) m_text.append(text);
    }
    void Add(const std::string& text) { Add(std::string_view(text)); }
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    void Add(Integer number) {
        if (!m_stopped) m_text.append(std::to_string(number));
    }
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
    bool m_stopped = false;
};

}  // namespace detail

// The message that the log writes for `pieces`.
template <typename... Pieces>
std::string LogText(const Pieces&... pieces) {
    detail::MessageBuilder message;
    (message.Add(pieces), ...);
    return EscapeControlCharacters(message.Take());
}

// Asks the platform whether `level` is active and only then builds the message from `pieces`.
template <typename... Pieces>
void Log(VelLogLevel level, const LogSite& site, const Pieces&... pieces) {
    if (!VelLoggingStateIsActive(level)) return;
    VelLog(level, LogText(pieces...), site.function, site.file, site.line);
}

}  // namespace channeldef

// Logs from the calling operation, under the source name kLogSource of the calling file.
#define CHANNELDEF_LOG(level, ...) \
    ::channeldef::Log((level), ::channeldef::LogSite{__func__, kLogSource, __LINE__}, __VA_ARGS__)

// Logs under an explicit operation name, for code shared by several operations.
#define CHANNELDEF_LOG_AS(function, level, ...) \
    ::channeldef::Log((level), ::channeldef::LogSite{(function), kLogSource, __LINE__}, __VA_ARGS__)
