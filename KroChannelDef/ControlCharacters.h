// Control characters of texts from outside (paths, URNs, names) written so that they cannot break
// a line-based log or reach a terminal: for the library's log and for tools that print such texts.
#pragma once

#include <algorithm>
#include <string>

namespace channeldef {

// Appends `byte` as "\xhh", two lowercase hex digits: how a byte that cannot stand as it is
// gets written, in the log and in a tool's output.
inline void AppendHexEscape(std::string& out, char byte) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    const auto value = static_cast<unsigned char>(byte);
    out.append({'\\', 'x', kHexDigits[value >> 4], kHexDigits[value & 0xf]});
}

inline bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Appends a backslash as "\\", for an escaping in which a backslash never starts an escape
// that it did not write.
inline void AppendEscapedBackslash(std::string& out) { out.append("\\\\"); }

// Whether an escaping writes backslashes as they are, as the log does, or as "\\", as tools do
// so that "\x1b" in a text is never taken for the escape of a byte 0x1b.
enum class Backslashes { kKept, kEscaped };

// `text` with each control character written as a C escape (\t, \n, \r, else \xhh), so that one
// entry stays one line of a line-based log and no escape sequence reaches a terminal. Paths and
// URNs come from outside; texts without control characters (nor, with kEscaped, backslashes)
// are returned unchanged.
inline std::string EscapeControlCharacters(std::string text,
                                           Backslashes backslashes = Backslashes::kKept) {
    const auto escapedHere = [backslashes](char c) {
        return IsControlCharacter(c) || (c == '\\' && backslashes == Backslashes::kEscaped);
    };
    const auto first = std::find_if(text.begin(), text.end(), escapedHere);
    if (first == text.end()) return text;
    std::string escaped(text.begin(), first);
    for (auto at = first; at != text.end(); ++at) {
        const char c = *at;
        if (!escapedHere(c)) {
            escaped.push_back(c);
        } else if (c == '\\') {
            AppendEscapedBackslash(escaped);
        } else if (c == '\t') {
            escaped.append("\\t");
        } else if (c == '\n') {
            escaped.append("\\n");
        } else if (c == '\r') {
            escaped.append("\\r");
        } else {
            AppendHexEscape(escaped, c);
        }
    }
    return escaped;
}

}  // namespace channeldef
