// The bounded reading of outside JSON held to the JSON library's own parse: within the bounds,
// the same value or the same failure; beyond them, nothing built. For the fuzz target
// fuzz_json_input and the replay of its kept inputs.
#pragma once

#include <string>
#include <string_view>

#include "JsonInput.h"

namespace channeldef::test {

// Empty when the two readings of `text` agree, else what each gave.
inline std::string JsonInputDisagreement(std::string_view text) {
    using tool::Json;
    using tool::JsonInputError;
    Json bounded;
    const JsonInputError error = tool::ParseJsonInput(text, bounded);
    if (error == JsonInputError::kTooDeep || error == JsonInputError::kTooManyValues) {
        return bounded.is_null() ? "" : "refused, yet a value was built";
    }
    const Json parsed = Json::parse(text, nullptr, false);
    const bool agree =
        error == JsonInputError::kNotJson ? parsed.is_discarded() : parsed == bounded;
    if (agree) return "";
    return std::string("bounded reading: ") + tool::JsonInputErrorText(error) +
           ", the library's parse: " + (parsed.is_discarded() ? "not JSON" : parsed.dump());
}

}  // namespace channeldef::test
