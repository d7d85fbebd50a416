// The reading of possibly unfinished markup around a place, and what the format allows there.
// PlaceIn (LspMarkup.h) reads the tags from the text's start to the place with a stack of open
// names: an end tag closes the innermost element of its name and all open inside it, so that an
// end tag missing in an unfinished buffer does not throw off the rest. What the format allows
// comes from the schema table, by the path of open names from <definitions>.
#include "LspMarkup.h"

#include <algorithm>

namespace channeldef::tool {

namespace {

std::string_view KeyName(KeyId key) { return kSchemaKeyTexts[key]; }







// Closes the innermost element named `name`, and any left open inside it.
void Close(std::vector<std::string>& open, std::string_view name) {
    const auto found = std::find(open.rbegin(), open.rend(), name);
    if (found != open.rend()) open.erase(std::next(found).base(), open.end());
}

TextSpan Trimmed(std::string_view text, TextSpan span) {
    while (span.begin < span.end && IsXmlSpace(text[span.begin])) ++span.begin;
    while (span.end > span.begin && IsXmlSpace(text[span.end - 1])) --span.end;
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
        if (next == std::string_view::npos || next >= offset) break;
        const std::size_t skipped = PastOtherMarkup(text, next);
        if (skipped != 0) {
            if (skipped == std::string_view::npos || skipped > offset) return place;
            at = skipped;
            continue;
        }
        const TagRead tag = ReadTagAt(text, next);
        if (tag.end == std::string_view::npos || tag.end > offset) {
            // Inside a tag: only a name being typed right after "<" counts.
            const std::size_t nameStart = next + 1;
            const std::string_view typed = text.substr(nameStart, offset - nameStart);
            if (std::all_of(typed.begin(), typed.end(), IsElementNameCharacter)) {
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
        if (span.begin == span.end || offset < span.begin || offset > span.end) {
            span = {offset, offset};  // white space: a text yet to be written
        }
        place.text = span;
    }
    return place;
}


TextSpan ContentOf(std::string_view text, std::size_t start) {
    const TagRead tag = ReadTagAt(text, start);
    if (tag.end == std::string_view::npos || tag.empty) return {start, start};
    return TextFrom(text, tag.end);
}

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
        for (const KeyId key : schema->read) names.push_back(KeyName(key));
    }
    return names;
}

std::optional<UrnRole> UrnRoleOf(const std::vector<std::string>& open) {
    if (open.empty()) return std::nullopt;
    const std::vector<std::string> parent(open.begin(), open.end() - 1);
    const ElementSchema* schema = SchemaOfOpen(parent);
    if (schema == nullptr) return std::nullopt;
    const std::string& name = open.back();
    if (name == KeyName(key::kUrn)) {
        for (const KindSchema& kind : kKindSchemas) {
            if (schema == &kind.definition) return UrnRole{kind.kind, false};
        }
        return std::nullopt;
    }
    for (const ReferenceKey& reference : kReferenceKeys) {
        if (name == KeyName(reference.key) && schema->read.Contains(reference.key)) {
            return UrnRole{reference.referenced, true};
        }
    }
    return std::nullopt;
}

}  // namespace channeldef::tool
