// Writes definitions from the store as XML text, byte for byte what Boost's write_xml writes for
// the same tree with indent character ' ', indent count 2 and encoding "utf-8".
#pragma once

#include <string>

#include "DefinitionStore.h"

namespace channeldef {

// The answer of a definition lookup where it stands in the store: a definition under its
// element key, or for an empty URN the whole section, or nothing. Valid until the store changes.
struct DefinitionInPlace {
    enum class Shape { kNothing, kDefinition, kSection };
    Shape shape = Shape::kNothing;
    NodeRef definition;                      // kDefinition
    const MergedSection* section = nullptr;  // the section searched; for kSection the answer
};

// The document whose root holds one element `definitions` that holds the answer, appended to
// `out`: the declaration, then `definitions` with the definition under its element key, or the
// section element with every merged child, or nothing.
void WriteDefinitionsDocument(std::string& out, const KeyTable& keys,
                              const DefinitionInPlace& answer);

}  // namespace channeldef
