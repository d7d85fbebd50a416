// The bytes that are not UTF-8, in the files channeldef checks and in the JSON documents it
// writes, by the core's rule (Utf8SequenceLength), by which it also counts columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TextPosition.h"

namespace channeldef::tool {

// The bytes of a text that belong to no well-formed sequence.
struct Utf8Faults {
    std::size_t count = 0;
    std::size_t first = std::string_view::npos;  // offset of the first one
};
Utf8Faults FindUtf8Faults(std::string_view text);

// "U+0001": a character by its code point, as diagnostics name it.
std::string CodePointText(unsigned long code);

}  // namespace channeldef::tool
