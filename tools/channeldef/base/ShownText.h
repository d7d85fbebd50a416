// Texts of the files as messages show them. Every text that a message quotes passes through
// Escaped, so that a message stays on one line and two texts that look alike can be told apart.
#pragma once

#include <string>
#include <string_view>

#include "SchemaKeys.h"

namespace channeldef::tool {

// `text` with each invisible or control character as its code point, such as <U+200B> or
// <U+000A>.
std::string Escaped(std::string_view text);
// A URN as messages show it: escaped, and the empty URN as "".
std::string Shown(std::string_view urn);
// The same for a URN held by a JSON value, which converts to std::string only.
inline std::string Shown(const std::string& urn) { return Shown(std::string_view(urn)); }

// "<name>", the name escaped.
std::string Tag(std::string_view name);
// The tag of a schema key: "<urn>".
std::string KeyTag(KeyId key);

}  // namespace channeldef::tool
