#include "JsonOutput.h"

#include <cstdint>
#include <iostream>

namespace channeldef::tool {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing beyond U+10FFFF).
std::size_t SequenceLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = SequenceLength(text);
        if (length > 0) {
            valid.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        const auto byte = static_cast<std::uint8_t>(text.front());
        valid.append({'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xf]});
        text.remove_prefix(1);
    }
    return valid;
}

Json WithValidUtf8(const Json& document) {
    if (document.is_string()) return ValidUtf8(document.get_ref<const std::string&>());
    if (document.is_array()) {
        Json items = Json::array();
        for (const Json& item : document) items.push_back(WithValidUtf8(item));
        return items;
    }
    if (document.is_object()) {
        Json members = Json::object();
        for (const auto& [key, value] : document.items()) {
            members[ValidUtf8(key)] = WithValidUtf8(value);
        }
        return members;
    }
    return document;
}

void PrintJson(const Json& document) { std::cout << WithValidUtf8(document).dump(2) << '\n'; }

}  // namespace channeldef::tool
