#include "Utf8.h"

#include <cstdint>
#include <cstring>

namespace channeldef::tool {

std::size_t Utf8SequenceLength(std::string_view text) {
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

namespace {

// The length of the run of ASCII bytes at the start of `text`, eight bytes at a time.
std::size_t AsciiRun(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t at = 0;
    for (std::uint64_t word; at + sizeof word <= text.size(); at += sizeof word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & kHighBits) != 0) break;
    }
    while (at < text.size() && static_cast<std::uint8_t>(text[at]) < 0x80) ++at;
    return at;
}

}  // namespace

Utf8Faults FindUtf8Faults(std::string_view text) {
    Utf8Faults faults;
    std::size_t at = 0;
    while (at < text.size()) {
        at += AsciiRun(text.substr(at));
        if (at == text.size()) break;
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        if (length > 0) {
            at += length;
            continue;
        }
        if (faults.count++ == 0) faults.first = at;
        ++at;
    }
    return faults;
}

}  // namespace channeldef::tool
