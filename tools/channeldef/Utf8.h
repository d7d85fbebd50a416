// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing beyond U+10FFFF), the
// one rule by which channeldef tells bytes that are not UTF-8: in the files it checks, and in the
// JSON documents it writes.
#pragma once

#include <cstddef>
#include <string_view>

namespace channeldef::tool {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty), or 0 when its
// first byte starts none.
std::size_t Utf8SequenceLength(std::string_view text);

// The bytes of a text that belong to no well-formed sequence.
struct Utf8Faults {
    std::size_t count = 0;
    std::size_t first = std::string_view::npos;  // offset of the first one
};
Utf8Faults FindUtf8Faults(std::string_view text);

}  // namespace channeldef::tool
