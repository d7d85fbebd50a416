// How the lookups read the text of an integer key: as a property tree converts its data to a
// 32-bit integer, with the stream translator in the global locale. One rule for the library and
// for the tools that say which keys it cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace channeldef {

// The value of `text` as a 32-bit integer, or none when the conversion fails: a sign and digits
// in the classic locale, whatever the stream conversion of the global locale accepts otherwise.
std::optional<std::int32_t> IntegerOf(std::string_view text);

}  // namespace channeldef
