/*
 * Finds malformed bytes by skipping ASCII runs and whole sequences, and formats code points for
 * messages.
 */
#include "Utf8.h"

#include <array>
#include <cstdio>

namespace channeldef::tool {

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
        // The old count is tested, so only the first fault sets the offset.
        if (faults.count++ == 0) faults.first = at;
        ++at;
    }
    return faults;
}

std::string CodePointText(unsigned long code) {
    std::array<char, 16> text{};
    // Pads to four digits: 1 gives U+0001, 0x1F600 gives U+1F600.
    std::snprintf(text.data(), text.size(), "U+%04lX", code);
    return text.data();
}

}  // namespace channeldef::tool
