// One merged section of the definitions document (channels, data point types or value types)
// with the URN index that answers every lookup of that section.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UrnIndex.h"

namespace channeldef {

using boost::property_tree::ptree;

// The texts of a section's remembered keys for one definition, in the order the section was
// given the keys.
class RememberedTexts {
public:
    struct Span {
        std::size_t offset = 0;
        std::size_t size = kAbsent;
    };
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    RememberedTexts() = default;
    RememberedTexts(const Span* spans, const char* bytes) : m_spans(spans), m_bytes(bytes) {}

    // False when the definition has no child with the key.
    bool Has(std::size_t key) const { return m_spans[key].size != kAbsent; }
    std::string_view Text(std::size_t key) const {
        return {m_bytes + m_spans[key].offset, m_spans[key].size};
    }

private:
    const Span* m_spans = nullptr;
    const char* m_bytes = nullptr;
};

struct DefinitionSearch {
    enum class Outcome {
        Found,       // `definition` is the first definition with the URN in merge order
        MissingUrn,  // a definition without `urn` stands before any match: the search ends there
        NotFound,
    };
    Outcome outcome = Outcome::NotFound;
    const ptree* definition = nullptr;
    // Found: the first texts of the section's remembered keys in the definition, valid until the
    // section changes.
    RememberedTexts remembered;
};

class DefinitionSection {
public:
    // sectionKey: the holder's one child ("channels"); elementKey: the definitions ("channel");
    // rememberedKeys: children whose first text the index keeps a copy of for each definition,
    // side by side, so that a lookup reads them without walking the definition's scattered nodes.
    DefinitionSection(std::string sectionKey, std::string elementKey,
                      std::vector<std::string> rememberedKeys = {});
    DefinitionSection(const DefinitionSection&) = delete;
    DefinitionSection& operator=(const DefinitionSection&) = delete;

    // Holder with its one child, the section element, whose children are the merged definitions.
    const ptree& Holder() const { return m_holder; }
    const ptree& List() const { return *m_list; }
    const std::string& SectionKey() const { return m_sectionKey; }
    const std::string& ElementKey() const { return m_elementKey; }

    // Back to one empty section element, index dropped.
    void Reset();

    // Moves every child of a file's section element (whatever its key) to the end of the list.
    // `fileSection` is left with empty children. Either all children are appended or, when
    // memory runs out, none are and the exception passes on.
    void Append(ptree& fileSection);

    // The first definition of the element key whose first `urn` child has exactly this text,
    // unless a definition without `urn` stands before it.
    DefinitionSearch Find(std::string_view urn) const;

private:
    void IndexLast();
    void RemoveLast();

    ptree m_holder;
    ptree* m_list = nullptr;
    std::string m_sectionKey;
    std::string m_elementKey;
    std::vector<std::string> m_rememberedKeys;
    std::size_t m_count = 0;  // children of the list, whatever their key
    // One row of m_rememberedKeys.size() spans per child of the list, by position, into the
    // copied texts.
    std::vector<RememberedTexts::Span> m_rememberedSpans;
    std::vector<char> m_rememberedBytes;
    // Keys view the `urn` texts inside the list, which stay put until Reset.
    UrnIndex m_firstByUrn;
    std::optional<IndexedDefinition> m_firstWithoutUrn;
};

// Text of the first child with key `key`, or null when there is none.
const std::string* FirstChildText(const ptree& node, const std::string& key);

}  // namespace channeldef
