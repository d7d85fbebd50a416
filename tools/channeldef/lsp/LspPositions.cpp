// Conversions between byte offsets and the protocol's positions in each encoding.
// Each conversion (LspPositions.h) walks the line's text from its start, one character at a
// time: a sequence beyond U+FFFF is two UTF-16 units, a byte of no well-formed sequence one
// character, as the core counts it; a position past the line's end is clamped to it.
#include "LspPositions.h"

#include <algorithm>

namespace channeldef::tool {

namespace {

// One character at the start of `text` (not empty): its bytes and its units in `encoding`. A
// byte that starts no well-formed sequence is one character, as the core counts it.
struct Character {
    std::size_t bytes;
    std::size_t units;
};

Character FirstCharacter(std::string_view text, PositionEncoding encoding) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return {1, 1};
    switch (encoding) {
        case PositionEncoding::kUtf8:
            return {length, length};
        case PositionEncoding::kUtf16:
            return {length, length == 4 ? 2u : 1u};  // beyond U+FFFF: a surrogate pair
        case PositionEncoding::kUtf32:
            break;
    }
    return {length, 1};
}

}  // namespace

LspPosition LspPositionOf(const LineTable& lines, std::size_t offset, PositionEncoding encoding) {
    const TextPosition place = lines.PositionOf(offset);
    const auto line = static_cast<std::size_t>(place.line - 1);
    std::string_view text = lines.Line(line);
    std::size_t units = 0;
    for (std::size_t at = lines.LineStart(line); at < offset && !text.empty();) {
        const Character character = FirstCharacter(text, encoding);
        units += character.units;
        at += character.bytes;
        text.remove_prefix(character.bytes);
    }
    return {static_cast<int>(line), static_cast<int>(units)};
}

std::size_t OffsetOfLsp(const LineTable& lines, LspPosition position, PositionEncoding encoding) {
    if (position.line < 0) return 0;
    const auto line = static_cast<std::size_t>(position.line);
    if (line >= lines.LineCount()) return lines.LineStart(line);
    const std::string_view text = lines.Line(line);
    std::size_t at = 0;
    for (std::size_t units = 0; at < text.size();) {
        const Character character = FirstCharacter(text.substr(at), encoding);
        if (units + character.units > static_cast<std::size_t>(std::max(position.character, 0))) {
            break;
        }
        units += character.units;
        at += character.bytes;
    }
    return lines.LineStart(line) + at;
}

bool FindOnLine(const LineTable& lines, LspPosition from, std::string_view word,
                PositionEncoding encoding, LspRange& found) {
    if (word.empty() || from.line < 0 || static_cast<std::size_t>(from.line) >= lines.LineCount()) {
        return false;
    }
    const auto line = static_cast<std::size_t>(from.line);
    const std::size_t start = lines.LineStart(line);
    const std::size_t at = OffsetOfLsp(lines, from, encoding) - start;
    const std::size_t begin = lines.Line(line).find(word, at);
    if (begin == std::string_view::npos) return false;
    found = {LspPositionOf(lines, start + begin, encoding),
             LspPositionOf(lines, start + begin + word.size(), encoding)};
    return true;
}

}  // namespace channeldef::tool
