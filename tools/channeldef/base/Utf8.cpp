/*
 * Formats a code point in upper-case hex, zero-padded to four digits: 0x1f600 gives U+1F600.
 */
#include "Utf8.h"

#include <array>
#include <cstdio>

namespace channeldef::tool {

std::string CodePointText(unsigned long code) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "U+%04lX", code);
    return text.data();
}

}  // namespace channeldef::tool
