// The escaping of texts in the JSON documents that channeldef writes, and their output.
#include "JsonOutput.h"

#include <algorithm>
#include <iostream>

#include "ControlCharacters.h"
#include "Utf8.h"

namespace channeldef::tool {

namespace {

// Walks the text one UTF-8 sequence at a time. A length of 0 marks a byte that starts no
// well-formed sequence; that byte alone is escaped and the search resumes at the next one, so "a",
// 0xFF, "b" becomes a\xffb.
std::string WellFormed(std::string_view text, Backslashes backslashes) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            // Tested before the backslash, and `front` is valid because the loop runs only while
            // text is left.
            AppendHexEscape(valid, text.front());
        } else if (text.front() == '\\' && backslashes == Backslashes::kEscaped) {
            AppendEscapedBackslash(valid);
        } else {
            valid.append(text.substr(0, length));
        }
        // At least one byte must go in each round; removing 0 after a malformed byte would loop
        // forever.
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return valid;
}

// Rebuilds the document recursively instead of changing it. Numbers, booleans and null hold no
// text and are copied as they are.
Json WithEveryString(const Json& document, Backslashes backslashes) {
    if (document.is_string()) {
        return WellFormed(document.get_ref<const std::string&>(), backslashes);
    }
    if (document.is_array()) {
        Json items = Json::array();
        for (const Json& item : document) items.push_back(WithEveryString(item, backslashes));
        return items;
    }
    if (document.is_object()) {
        Json members = Json::object();
        for (const auto& [key, value] : document.items()) {
            // Keys need the same treatment as values, since dump throws on invalid UTF-8 in
            // either.
            members[WellFormed(key, backslashes)] = WithEveryString(value, backslashes);
        }
        return members;
    }
    return document;
}

}  // namespace

std::string EscapedText(std::string_view text) { return WellFormed(text, Backslashes::kEscaped); }

std::string ValidUtf8(std::string_view text) { return WellFormed(text, Backslashes::kKept); }

Json WithEscapedText(const Json& document) {
    return WithEveryString(document, Backslashes::kEscaped);
}

Json WithValidUtf8(const Json& document) { return WithEveryString(document, Backslashes::kKept); }

// The conversion must precede dump, which by default throws on a string that is not valid UTF-8.
void PrintJson(const Json& document) { std::cout << WithEscapedText(document).dump(2) << '\n'; }

void PrintOwnTextJson(const Json& document) {
    std::cout << WithValidUtf8(document).dump(2) << '\n';
}

}  // namespace channeldef::tool
