// The bounds of input JSON (JsonInput.h): before the parser builds anything, one pass over the
// text outside its strings counts the nesting and an upper bound of the values (containers, ','
// and ':'), so that a text that would cost too much stack or memory is refused for the price of
// a scan. What passes is parsed without exceptions, a failure being "not JSON".
#include "JsonInput.h"

namespace channeldef::tool {

namespace {

// One pass over the text outside its strings: the deepest nesting and the number of values,
// counted as the containers plus the separators between and around their members. The count is
// an upper bound, exact for well-formed JSON; the parser itself judges the rest.
JsonInputError Bounds(std::string_view text) {
    const std::size_t valueLimit = kJsonValuesAnySize + text.size() / kJsonBytesPerValue;
    std::size_t depth = 0;
    std::size_t values = 1;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > kDeepestJson) return JsonInputError::kTooDeep;
                ++values;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            case ',':
            case ':':
                ++values;
                break;
            default:
                break;
        }
        if (values > valueLimit) return JsonInputError::kTooManyValues;
    }
    return JsonInputError::kNone;
}

}  // namespace

const char* JsonInputErrorText(JsonInputError error) {
    switch (error) {
        case JsonInputError::kNone:
            return "JSON";
        case JsonInputError::kNotJson:
            return "not JSON";
        case JsonInputError::kTooDeep:
            return "nested deeper than 512 levels";
        case JsonInputError::kTooManyValues:
            return "more values than its size allows";
    }
    return "not JSON";
}

JsonInputError ParseJsonInput(std::string_view text, Json& document) {
    document = nullptr;
    const JsonInputError bounds = Bounds(text);
    if (bounds != JsonInputError::kNone) return bounds;
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return JsonInputError::kNotJson;
    document = std::move(parsed);
    return JsonInputError::kNone;
}

}  // namespace channeldef::tool
