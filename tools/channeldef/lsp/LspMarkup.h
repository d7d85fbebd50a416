// What surrounds a place in the text of a definition file as an editor holds it, possibly
// unfinished: the elements open there and the text the place is in. Read from the text itself,
// so that it answers for a buffer that does not parse yet. Comments, processing instructions,
// CDATA sections and declarations are skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionSet.h"
#include "MarkupText.h"
#include "SchemaKeys.h"

namespace channeldef::tool {

struct MarkupPlace {
    std::vector<std::string> open;  // the names of the elements open there, outermost first
    // Inside the text of the innermost open element: the text, without leading and trailing
    // white space (at the place itself when it is all white space).
    std::optional<TextSpan> text;
    // Right after "<" and the start of a name being typed: where the name starts.
    std::optional<std::size_t> elementName;
};

// What surrounds byte `offset` of `text`.
MarkupPlace PlaceIn(std::string_view text, std::size_t offset);

// The text inside the element that starts at byte `start`, up to its first child or end tag,
// without white space around it.
TextSpan ContentOf(std::string_view text, std::size_t start);

// The schema of the innermost element of `open` when it is a definition (or a channel's data
// point) where the format places it; null otherwise.
const ElementSchema* SchemaOfOpen(const std::vector<std::string>& open);
// The names of the elements the format allows as children of the innermost element of `open`.
std::vector<std::string_view> ChildrenAllowed(const std::vector<std::string>& open);

// What the text of the innermost element of `open` names: the kind of definition whose URN it
// is, as a definition's own `urn` or as a reference to one.
struct UrnRole {
    Kind kind;
    bool reference;  // a reference such as <baseTypeUrn>, not the definition's own <urn>
};
std::optional<UrnRole> UrnRoleOf(const std::vector<std::string>& open);

}  // namespace channeldef::tool
