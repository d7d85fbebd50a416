// Every JSON document channeldef writes goes through here, so that each is one valid UTF-8
// document whatever bytes the definition files hold.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace channeldef::tool {

using Json = nlohmann::ordered_json;

// `text` as valid UTF-8 that still tells every text apart: each byte that is not part of a
// well-formed UTF-8 sequence as "\xhh" (backslash, x, two lowercase hex digits), as the library
// escapes control bytes in its log, and each backslash as "\\", so that the byte 0xff and the
// four characters "\xff" come out apart. Text with neither comes back unchanged. Reports and
// baselines hold texts in this form.
std::string EscapedText(std::string_view text);

// `text` with only the bytes that are not well-formed UTF-8 written as "\xhh": for texts that
// must pass on exactly when they are well-formed, such as the edits that the language server
// sends. Two texts may come out alike.
std::string ValidUtf8(std::string_view text);

// `document` with every string, keys included, by EscapedText: what channeldef prints.
Json WithEscapedText(const Json& document);
// `document` with every string, keys included, by ValidUtf8: the language server's messages.
Json WithValidUtf8(const Json& document);

// Writes `document` to standard output, indented by 2, with a final newline, by EscapedText.
void PrintJson(const Json& document);
// Writes `document` as PrintJson does, with the array of `count` items that `item` gives in place
// of its last value, kStreamedItems: the items are made and written one at a time, so that a
// document of many is never held whole.
constexpr const char* kStreamedItems = "(items written as they are made)";
void PrintJsonStreamingItems(const Json& document, std::size_t count,
                             const std::function<Json(std::size_t)>& item);
// The same for a document of the tool's own texts (its schema, its help), by ValidUtf8: they are
// UTF-8, and the schema's backslashes must stay as they are for a reader that takes it from there.
void PrintOwnTextJson(const Json& document);

}  // namespace channeldef::tool
