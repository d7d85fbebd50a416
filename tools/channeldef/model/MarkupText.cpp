// The tool's reading of raw markup (MarkupText.h). What is not a tag is skipped by the core
// reader's own PastOtherMarkup, so that both agree where a comment or a document type ends;
// tags are read here, quoted values skipped for the '>' they may hold and a '<' inside a tag
// taken for the tag unfinished. An element ends by counting nesting, never by matching names.
#include "MarkupText.h"

#include "DefinitionReader.h"

namespace channeldef::tool {

bool IsTagNameCharacter(char c) {
    return c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != ' ' &&
           c != '\t' && c != '\r' && c != '\n';
}

// As the reader's nesting scan skips it: a document type's internal subset may hold '>'.
std::size_t PastSkipped(std::string_view text, std::size_t at) {
    return PastOtherMarkup(text, at);
}

TagRead TagAt(std::string_view text, std::size_t at) {
    TagRead tag;
    std::size_t name = at + 1;
    if (name < text.size() && text[name] == '/') {
        tag.closing = true;
        ++name;
    }
    std::size_t nameEnd = name;
    while (nameEnd < text.size() && IsTagNameCharacter(text[nameEnd])) ++nameEnd;
    tag.name = text.substr(name, nameEnd - name);
    // Attribute values may hold ">": skip quoted text.
    char quote = 0;
    for (std::size_t i = nameEnd; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            tag.empty = i > at && text[i - 1] == '/';
            tag.end = i + 1;
            break;
        } else if (c == '<') {
            break;  // an unfinished tag
        }
    }
    return tag;
}

TextSpan ElementAt(std::string_view text, std::size_t start) {
    const TagRead first = TagAt(text, start);
    if (first.end == std::string_view::npos) return {start, text.size()};
    if (first.empty) return {start, first.end};
    int depth = 1;
    std::size_t at = first.end;
    while (true) {
        const std::size_t next = text.find('<', at);
        if (next == std::string_view::npos) return {start, text.size()};
        const std::size_t skipped = PastSkipped(text, next);
        if (skipped == std::string_view::npos) return {start, text.size()};
        if (skipped != 0) {
            at = skipped;
            continue;
        }
        const TagRead tag = TagAt(text, next);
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
        const std::size_t skipped = PastSkipped(text, at);
        if (skipped == std::string_view::npos) return skipped;
        if (skipped == 0) return TagAt(text, at).closing ? std::string_view::npos : at;
        at = skipped;
    }
    return std::string_view::npos;
}

}  // namespace channeldef::tool
