// Places in a text as the language server protocol counts them: lines from 0, characters from 0
// in the units of the negotiated encoding, over the core's LineTable. Every conversion reads the
// line's own text.
#pragma once

#include <cstddef>
#include <string_view>

#include "LspProtocol.h"
#include "TextPosition.h"

namespace channeldef::tool {

// The position of byte `offset` of the text of `lines`; an offset inside a character counts as
// that character.
LspPosition LspPositionOf(const LineTable& lines, std::size_t offset, PositionEncoding encoding);
// The byte offset of `position`, clamped to its line (and to the text).
std::size_t OffsetOfLsp(const LineTable& lines, LspPosition position, PositionEncoding encoding);
// The position of a place as the core gives it (line and column from 1, the column in
// characters; column 0, not known, is the line's start).
inline LspPosition LspPositionOfCore(const LineTable& lines, TextPosition place,
                                     PositionEncoding encoding) {
    return LspPositionOf(lines, lines.OffsetOf(place), encoding);
}

// The range of the first `word` on the line of `from` at or after it, where a quick fix
// replaces a misspelling that a diagnostic at `from` names; false when the word is not there.
bool FindOnLine(const LineTable& lines, LspPosition from, std::string_view word,
                PositionEncoding encoding, LspRange& found);

}  // namespace channeldef::tool
