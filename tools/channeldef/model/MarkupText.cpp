// The tool's reading of raw markup (MarkupText.h), on the core reader's own rules: what is not a
// tag is skipped by PastOtherMarkup, so that both agree where a comment or a document type ends,
// and tags are read by ReadTagAt, with the reader's names. An element ends by counting nesting,
// never by matching names.
#include "MarkupText.h"

#include "DefinitionReader.h"

namespace channeldef::tool {

TextSpan ElementAt(std::string_view text, std::size_t start) {
    const TagRead first = ReadTagAt(text, start);
    if (first.end == std::string_view::npos) return {start, text.size()};
    if (first.empty) return {start, first.end};
    int depth = 1;
    std::size_t at = first.end;
    while (true) {
        const std::size_t next = text.find('<', at);
        if (next == std::string_view::npos) return {start, text.size()};
        const std::size_t skipped = PastOtherMarkup(text, next);
        if (skipped == std::string_view::npos) return {start, text.size()};
        if (skipped != 0) {
            at = skipped;
            continue;
        }
        const TagRead tag = ReadTagAt(text, next);
        if (tag.end == std::string_view::npos) return {start, text.size()};
        if (tag.closing) {
            if (--depth == 0) return {start, tag.end};
        } else if (!tag.empty) {
            ++depth;
        }
        at = tag.end;
    }
}

std::size_t NextElementStart(std::string_view text, std::size_t at) {
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::size_t skipped = PastOtherMarkup(text, at);
        if (skipped == std::string_view::npos) return skipped;
        if (skipped == 0) return ReadTagAt(text, at).closing ? std::string_view::npos : at;
        at = skipped;
    }
    return std::string_view::npos;
}

}  // namespace channeldef::tool
