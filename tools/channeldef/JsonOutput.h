// Every JSON document channeldef writes goes through here, so that each is one valid UTF-8
// document whatever bytes the definition files hold.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace channeldef::tool {

using Json = nlohmann::ordered_json;

// `text` with every byte that is not part of a well-formed UTF-8 sequence written as "\xHH"
// (backslash, x, two lowercase hex digits), as the library escapes control bytes in its log.
// Well-formed text comes back unchanged.
std::string ValidUtf8(std::string_view text);

// `document` with every string, keys included, made valid UTF-8 by ValidUtf8.
Json WithValidUtf8(const Json& document);

// Writes `document` to standard output, indented by 2, with a final newline.
void PrintJson(const Json& document);

}  // namespace channeldef::tool
