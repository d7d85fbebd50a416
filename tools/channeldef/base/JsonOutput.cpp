// The escaping of texts in the JSON documents that channeldef writes, and their output.
// Both escapings (JsonOutput.h) are one walk by the core's UTF-8 rule, told apart only by what
// they do with a backslash; a document is rebuilt with every string and key passed through it.
// A streamed document is dumped with kStreamedItems as its last value and written around it,
// each item dumped and indented in its place, as a dump of the whole would lay it out.
#include "JsonOutput.h"

#include <algorithm>
#include <iostream>

#include "ControlCharacters.h"
#include "Utf8.h"

namespace channeldef::tool {

namespace {

std::string WellFormed(std::string_view text, Backslashes backslashes) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            AppendHexEscape(valid, text.front());
        } else if (text.front() == '\\' && backslashes == Backslashes::kEscaped) {
            AppendEscapedBackslash(valid);
        } else {
            valid.append(text.substr(0, length));
        }
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return valid;
}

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

void PrintJson(const Json& document) { std::cout << WithEscapedText(document).dump(2) << '\n'; }

namespace {

// `text` with `indent` spaces after each line feed: a dumped value as it stands that deep.
void PutIndented(const std::string& text, std::size_t indent) {
    const std::string margin(indent, ' ');
    std::size_t from = 0;
    for (std::size_t feed = text.find('\n'); feed != std::string::npos;
         from = feed + 1, feed = text.find('\n', from)) {
        std::cout.write(text.data() + from, static_cast<std::streamsize>(feed + 1 - from));
        std::cout << margin;
    }
    std::cout.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
}

}  // namespace

void PrintJsonStreamingItems(const Json& document, std::size_t count,
                             const std::function<Json(std::size_t)>& item) {
    const std::string text = WithEscapedText(document).dump(2);
    // The last value of the dump: only closing brackets follow it, so no text of the files
    // can come after it and be taken for it.
    const std::string placeholder = Json(kStreamedItems).dump();
    const std::size_t at = text.rfind(placeholder);
    const std::size_t lineStart = text.rfind('\n', at) + 1;
    const std::size_t indent = text.find_first_not_of(' ', lineStart) - lineStart;
    std::cout.write(text.data(), static_cast<std::streamsize>(at));
    if (count == 0) {
        std::cout << "[]";
    } else {
        const std::string margin(indent + 2, ' ');
        std::cout << "[\n";
        for (std::size_t i = 0; i < count; ++i) {
            std::cout << margin;
            PutIndented(WithEscapedText(item(i)).dump(2), indent + 2);
            std::cout << (i + 1 < count ? ",\n" : "\n");
        }
        std::cout << std::string(indent, ' ') << ']';
    }
    std::cout << text.substr(at + placeholder.size()) << '\n';
}

void PrintOwnTextJson(const Json& document) {
    std::cout << WithValidUtf8(document).dump(2) << '\n';
}

}  // namespace channeldef::tool
