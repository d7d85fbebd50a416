#include "Utf8.h"

#include <cstdint>
#include <cstring>

namespace channeldef::tool {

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
