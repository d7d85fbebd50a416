/*
 * Rewrites texts for messages one UTF-8 sequence at a time: a character in the table of invisible
 * ranges becomes its code point in angle brackets, and the rest is copied. URNs, tags and schema
 * keys all go through that walk. They add only the quotes of an empty URN or the brackets of a
 * tag.
 */
#include "ShownText.h"

#include <algorithm>
#include <iterator>

#include "TextPosition.h"
#include "Utf8.h"

namespace channeldef::tool {

namespace {

// The code point of a well-formed UTF-8 sequence.
char32_t CodePoint(std::string_view sequence) {
    const auto byte = [sequence](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 1) return byte(0);
    // The mask drops the length bits of the lead byte: for E2 80 8B, 0xe2 & 0x0f is 2, and the two
    // continuation bytes make it 0x200b.
    char32_t point = byte(0) & (0x7fu >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) point = (point << 6) | (byte(i) & 0x3fu);
    return point;
}

// Characters that show as nothing, as blank, or not at all: controls, spaces other than the
// plain one, joiners, direction marks and other format characters, variation selectors.
bool IsInvisible(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    // Both ends are inclusive; the plain space, 0x20, falls between the first two ranges.
    static constexpr Range kInvisible[] = {
        {0x0000, 0x001f},   {0x007f, 0x00a0}, {0x00ad, 0x00ad},   {0x034f, 0x034f},
        {0x061c, 0x061c},   {0x115f, 0x1160}, {0x17b4, 0x17b5},   {0x180b, 0x180f},
        {0x2000, 0x200f},   {0x2028, 0x202f}, {0x205f, 0x206f},   {0x2800, 0x2800},
        {0x3000, 0x3000},   {0x3164, 0x3164}, {0xfe00, 0xfe0f},   {0xfeff, 0xfeff},
        {0xffa0, 0xffa0},   {0xfff9, 0xfffb}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
        {0xe0000, 0xe0fff},
    };
    return std::any_of(std::begin(kInvisible), std::end(kInvisible),
                       [c](const Range& range) { return c >= range.first && c <= range.last; });
}

}  // namespace

std::string Escaped(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        // A byte of no well-formed sequence has length 0; counting it as one keeps the loop
        // moving.
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(text));
        const std::string_view character = text.substr(0, length);
        const bool wellFormed = Utf8SequenceLength(text) != 0;
        if (wellFormed && IsInvisible(CodePoint(character))) {
            shown += "<" + CodePointText(CodePoint(character)) + ">";
        } else {
            // Malformed bytes come here too, unchanged, since CodePoint takes only well-formed
            // sequences.
            shown += character;
        }
        text.remove_prefix(length);
    }
    return shown;
}

std::string Shown(std::string_view urn) { return urn.empty() ? "\"\"" : Escaped(urn); }

std::string Tag(std::string_view name) { return "<" + Escaped(name) + ">"; }

std::string KeyTag(KeyId key) { return Tag(kSchemaKeyTexts[key]); }

}  // namespace channeldef::tool
