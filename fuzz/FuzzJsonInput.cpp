// libFuzzer target: the tool's bounded reading of outside JSON against the JSON library's own
// parse. Text within the bounds parses to the same value or fails as the library fails; text
// beyond them is refused before anything is built. Any difference ends the run with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "JsonInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using channeldef::tool::Json;
    using channeldef::tool::JsonInputError;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json bounded;
    const JsonInputError error = channeldef::tool::ParseJsonInput(text, bounded);
    if (error == JsonInputError::kTooDeep || error == JsonInputError::kTooManyValues) {
        if (!bounded.is_null()) std::abort();
        return 0;
    }
    const Json parsed = Json::parse(text, nullptr, false);
    if (error == JsonInputError::kNotJson ? !parsed.is_discarded() : parsed != bounded) {
        std::fprintf(stderr, "bounded reading: %s, the library's parse: %s\n",
                     channeldef::tool::JsonInputErrorText(error),
                     parsed.is_discarded() ? "not JSON" : parsed.dump().c_str());
        std::abort();
    }
    return 0;
}
