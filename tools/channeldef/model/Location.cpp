/*
 * Renders a location as text, stopping at the first unknown number.
 */
#include "Location.h"

#include "ShownText.h"

namespace channeldef::tool {

std::string ToString(const Location& location) {
    std::string text = Escaped(location.file);
    if (location.line == 0) return text;
    text += ":" + std::to_string(location.line);
    if (location.column == 0) return text;
    return text + ":" + std::to_string(location.column);
}

}  // namespace channeldef::tool
