/*
 * Reads definition text by scanning its tags forward instead of building a tree, so it still gives
 * answers while the user is in the middle of typing. PlaceIn turns an offset into the stack of
 * open element names plus the text or tag name at that offset. SchemaOfOpen maps such a stack to a
 * schema, and ChildrenAllowed and UrnRoleOf build their answers on it. ElementAt and ContentOf
 * start instead from the offset of a known start tag and return spans of the same text.
 */
#include "LspMarkup.h"

#include <algorithm>

namespace channeldef::tool {

namespace {

std::string_view KeyName(KeyId key) { return kSchemaKeyTexts[key]; }

bool IsNameCharacter(char c) {
    return c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != ' ' &&
           c != '\t' && c != '\r' && c != '\n';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the markup that starts with `open` at `at`, past `close`; npos when unfinished.
std::size_t PastClosing(std::string_view text, std::size_t at, std::string_view open,
                        std::string_view close) {
    // The search begins after the opening, so the dashes of "<!-->" cannot serve as the comment's
    // end as well.
    const std::size_t found = text.find(close, at + open.size());
    return found == std::string_view::npos ? found : found + close.size();
}

// Where the markup at "<" `at` that is not an element tag ends, or 0 when it is a tag.
std::size_t PastSkipped(std::string_view text, std::size_t at) {
    // The bare "<!" must be tested last: it is also a prefix of comments and CDATA sections, which
    // would then end at their first ">". Zero can stand for a tag because the end of skipped
    // markup is past its opening, hence never 0.
    const std::string_view rest = text.substr(at);
    if (rest.rfind("<!--", 0) == 0) return PastClosing(text, at, "<!--", "-->");
    if (rest.rfind("<![CDATA[", 0) == 0) return PastClosing(text, at, "<![CDATA[", "]]>");
    if (rest.rfind("<?", 0) == 0) return PastClosing(text, at, "<?", "?>");
    if (rest.rfind("<!", 0) == 0) return PastClosing(text, at, "<!", ">");
    return 0;
}

// One tag at "<" `at`: its name, whether it ends an element or is empty, and where it ends
// (past ">", or npos when unfinished).
struct TagRead {
    // A view into the scanned text, valid only as long as that text.
    std::string_view name;
    bool closing = false;
    bool empty = false;
    std::size_t end = std::string_view::npos;
};

TagRead TagAt(std::string_view text, std::size_t at) {
    TagRead tag;
    std::size_t name = at + 1;
    if (name < text.size() && text[name] == '/') {
        tag.closing = true;
        ++name;
    }
    std::size_t nameEnd = name;
    while (nameEnd < text.size() && IsNameCharacter(text[nameEnd])) ++nameEnd;
    tag.name = text.substr(name, nameEnd - name);
    // Attribute values may hold ">": skip quoted text.
    char quote = 0;
    // In <a b="x>y"> the first ">" is inside quotes and passed over, so the tag ends at the
    // second. A quote that is never closed runs to the end of the text and leaves the end at npos.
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

// Closes the innermost element named `name`, and any left open inside it.
void Close(std::vector<std::string>& open, std::string_view name) {
    const auto found = std::find(open.rbegin(), open.rend(), name);
    // The reverse search finds the innermost match, and std::next(found).base() is the forward
    // iterator to that same element. With a, b, c open, closing b removes b and c and leaves a. A
    // name that is not open changes nothing.
    if (found != open.rend()) open.erase(std::next(found).base(), open.end());
}

TextSpan Trimmed(std::string_view text, TextSpan span) {
    while (span.begin < span.end && IsSpace(text[span.begin])) ++span.begin;
    while (span.end > span.begin && IsSpace(text[span.end - 1])) --span.end;
    return span;
}

// The text from `from` to the next "<" (or the end), without white space around it.
TextSpan TextFrom(std::string_view text, std::size_t from) {
    const std::size_t next = std::min(text.find('<', from), text.size());
    return Trimmed(text, {from, next});
}

}  // namespace

MarkupPlace PlaceIn(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    MarkupPlace place;
    std::size_t at = 0;
    std::size_t textStart = 0;  // where the text after the last tag starts
    while (true) {
        const std::size_t next = text.find('<', at);
        // Markup that starts at or after the offset has no effect on the place, so a cursor just
        // before "<" still belongs to the text in front of it.
        if (next == std::string_view::npos || next >= offset) break;
        const std::size_t skipped = PastSkipped(text, next);
        if (skipped != 0) {
            // Inside a comment or other skipped markup, only the open elements are reported, with
            // neither a text nor an element name.
            if (skipped == std::string_view::npos || skipped > offset) return place;
            at = skipped;
            continue;
        }
        const TagRead tag = TagAt(text, next);
        // An end equal to the offset means that the cursor stands just after ">", which is already
        // outside the tag.
        if (tag.end == std::string_view::npos || tag.end > offset) {
            // Inside a tag: only a name being typed right after "<" counts.
            const std::size_t nameStart = next + 1;
            const std::string_view typed = text.substr(nameStart, offset - nameStart);
            // With the cursor after "<Cha", or directly after "<", the name counts as being typed.
            // A slash or a space before the cursor, as in "</" or "<a ", rules it out.
            if (std::all_of(typed.begin(), typed.end(), IsNameCharacter)) {
                place.elementName = nameStart;
            }
            return place;
        }
        if (tag.closing) {
            Close(place.open, tag.name);
        } else if (!tag.empty) {
            place.open.emplace_back(tag.name);
        }
        at = tag.end;
        textStart = tag.end;
    }
    if (textStart <= offset && !place.open.empty()) {
        TextSpan span = TextFrom(text, textStart);
        // In "<a> 12 </a>" the trimmed text is the span 4 to 6. Offsets 4 to 6 return that span,
        // while offsets 3 and 7 lie in the white space around it and return an empty span at the
        // offset itself.
        if (span.begin == span.end || offset < span.begin || offset > span.end) {
            span = {offset, offset};  // white space: a text yet to be written
        }
        place.text = span;
    }
    return place;
}

// `start` must be the "<" of a start tag. Nesting is counted by depth alone, without comparing
// names: in <a><b/><c></c></a> the depth goes 1, 2, 1, 0, as the empty b does not count. If the
// text ends or breaks off first, the span covers the rest of the text.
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

TextSpan ContentOf(std::string_view text, std::size_t start) {
    const TagRead tag = TagAt(text, start);
    // An empty span at the tag's own start means that there is no content to point at, whereas
    // <a></a> gives an empty span just after its start tag.
    if (tag.end == std::string_view::npos || tag.empty) return {start, start};
    // The span stops at the next "<", so an element with children yields only the text before the
    // first child.
    return TextFrom(text, tag.end);
}

// The stack must match from the root: definitions, section, definition element and, for channels
// only, a data point below it. Shorter, deeper or unknown paths give nullptr.
const ElementSchema* SchemaOfOpen(const std::vector<std::string>& open) {
    if (open.size() < 3 || open[0] != KeyName(key::kDefinitions)) return nullptr;
    for (const KindSchema& schema : kKindSchemas) {
        if (open[1] != KeyName(schema.section) || open[2] != KeyName(schema.definition.element)) {
            continue;
        }
        if (open.size() == 3) return &schema.definition;
        if (schema.kind == Kind::kChannels && open.size() == 4 &&
            open[3] == KeyName(kChannelDataPointSchema.element)) {
            return &kChannelDataPointSchema;
        }
    }
    return nullptr;
}

std::vector<std::string_view> ChildrenAllowed(const std::vector<std::string>& open) {
    std::vector<std::string_view> names;
    if (open.empty()) return {KeyName(key::kDefinitions)};
    if (open.size() == 1 && open[0] == KeyName(key::kDefinitions)) {
        for (const KindSchema& schema : kKindSchemas) names.push_back(KeyName(schema.section));
        return names;
    }
    if (open.size() == 2 && open[0] == KeyName(key::kDefinitions)) {
        for (const KindSchema& schema : kKindSchemas) {
            if (open[1] == KeyName(schema.section)) return {KeyName(schema.definition.element)};
        }
        return names;
    }
    if (const ElementSchema* schema = SchemaOfOpen(open)) {
        // Below the section level, the suggestions are the keys that the element's schema reads. A
        // path without a schema leaves the list empty.
        for (const KeyId key : schema->read) names.push_back(KeyName(key));
    }
    return names;
}

std::optional<UrnRole> UrnRoleOf(const std::vector<std::string>& open) {
    if (open.empty()) return std::nullopt;
    // The last open name is the element in question, so the schema is looked up for the names
    // above it.
    const std::vector<std::string> parent(open.begin(), open.end() - 1);
    const ElementSchema* schema = SchemaOfOpen(parent);
    if (schema == nullptr) return std::nullopt;
    const std::string& name = open.back();
    if (name == KeyName(key::kUrn)) {
        for (const KindSchema& kind : kKindSchemas) {
            // Comparing addresses works because SchemaOfOpen returns pointers into kKindSchemas
            // itself; iterating by value here would never match. The data point schema is no
            // kind's definition, so a URN element directly under a data point has no role.
            if (schema == &kind.definition) return UrnRole{kind.kind, false};
        }
        return std::nullopt;
    }
    for (const ReferenceKey& reference : kReferenceKeys) {
        // The name alone is not enough: the parent's schema must read the key too, or the element
        // has no role there.
        if (name == KeyName(reference.key) && schema->read.Contains(reference.key)) {
            return UrnRole{reference.referenced, true};
        }
    }
    return std::nullopt;
}

}  // namespace channeldef::tool
