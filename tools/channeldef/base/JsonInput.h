// JSON that channeldef reads from outside (language server messages, baselines). A document is
// parsed only when its nesting and its number of values stay within bounds: the JSON type copies
// and compares values recursively, so depth must be bounded for the stack, and each value costs
// tens of bytes, so their number must be bounded for memory to stay a small multiple of the text.
#pragma once

#include <cstddef>
#include <string_view>

#include "JsonOutput.h"

namespace channeldef::tool {

// The deepest nesting of arrays and objects accepted.
constexpr std::size_t kDeepestJson = 512;
// Values that any text may hold whatever its size; beyond them, one per this many bytes.
constexpr std::size_t kJsonValuesAnySize = 4096;
constexpr std::size_t kJsonBytesPerValue = 16;

enum class JsonInputError { kNone, kNotJson, kTooDeep, kTooManyValues };

// "not JSON", "nested deeper than 512 levels", "more values than its size allows".
const char* JsonInputErrorText(JsonInputError error);

// Parses `text` into `document` when it is JSON within the bounds; else leaves `document` null.
JsonInputError ParseJsonInput(std::string_view text, Json& document);

}  // namespace channeldef::tool
