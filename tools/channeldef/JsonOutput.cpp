/*
 * Makes a JSON document printable whatever bytes its strings hold. PrintJson passes the document
 * to WithValidUtf8, which rebuilds it recursively and sends string values and keys through
 * ValidUtf8; only then does dump run, which by default throws on a string that is not valid UTF-8.
 */
#include "JsonOutput.h"

#include <iostream>

#include "ControlCharacters.h"
#include "Utf8.h"

namespace channeldef::tool {

std::string ValidUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length > 0) {
            valid.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        // Just one byte is consumed here, so the scan resumes at the very next byte: a stray FF
        // before "A" yields "\xff" and then an unchanged "A".
        AppendHexEscape(valid, text.front());
        text.remove_prefix(1);
    }
    return valid;
}

Json WithValidUtf8(const Json& document) {
    if (document.is_string()) return ValidUtf8(document.get_ref<const std::string&>());
    if (document.is_array()) {
        Json items = Json::array();
        for (const Json& item : document) items.push_back(WithValidUtf8(item));
        return items;
    }
    if (document.is_object()) {
        Json members = Json::object();
        for (const auto& [key, value] : document.items()) {
            members[ValidUtf8(key)] = WithValidUtf8(value);
        }
        return members;
    }
    return document;
}

void PrintJson(const Json& document) { std::cout << WithValidUtf8(document).dump(2) << '\n'; }

}  // namespace channeldef::tool
