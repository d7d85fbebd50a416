// The library's one logging helper.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

inline bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace detail

// `text` with each control character written as a C escape (\t, \n, \r, else \xhh), so that one
// entry stays one line of a line-based log and no escape sequence reaches a terminal. Paths and
// URNs come from outside; texts without control characters are returned unchanged.
inline std::string EscapeControlCharacters(std::string text) {
    const auto first = std::find_if(text.begin(), text.end(), detail::IsControlCharacter);
    if (first == text.end()) return text;
    constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped(text.begin(), first);
    for (auto at = first; at != text.end(); ++at) {
        const char c = *at;
        if (!detail::IsControlCharacter(c)) {
            escaped.push_back(c);
        } else if (c == '\t') {
            escaped.append("\\t");
        } else if (c == '\n') {
            escaped.append("\\n");
        } else if (c == '\r') {
            escaped.append("\\r");
        } else {
            const auto byte = static_cast<unsigned char>(c);
            escaped.append({'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xf]});
        }
    }
    return escaped;
}

// Asks the platform whether `level` is active and only then builds the message from `pieces`.
template <typename... Pieces>
void Log(VelLogLevel level, const LogSite& site, const Pieces&... pieces) {
    if (!VelLoggingStateIsActive(level)) return;
    detail::MessageBuilder message;
    (message.Add(pieces), ...);
    VelLog(level, EscapeControlCharacters(message.Take()), site.function, site.file, site.line);
}

}  // namespace channeldef

// Logs from the calling operation, under the source name kLogSource of the calling file.
#define CHANNELDEF_LOG(level, ...) \
    ::channeldef::Log((level), ::channeldef::LogSite{__func__, kLogSource, __LINE__}, __VA_ARGS__)

// Logs under an explicit operation name, for code shared by several operations.
#define CHANNELDEF_LOG_AS(function, level, ...) \
    ::channeldef::Log((level), ::channeldef::LogSite{(function), kLogSource, __LINE__}, __VA_ARGS__)
