// Texts of the files as channeldef names their characters. Which bytes are UTF-8 follows the
// core's rule (Utf8SequenceLength), by which it also counts columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TextPosition.h"

namespace channeldef::tool {

// "U+0001": a character by its code point, as diagnostics name it.
std::string CodePointText(unsigned long code);

}  // namespace channeldef::tool
