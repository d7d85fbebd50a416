/*
 * Gathers the children of many file sections into one list and answers which definition comes
 * first for a URN. Append moves each child into the list and indexes it at once, so Find works
 * from the indexes without walking the tree. Positions in the list tie the parts together: they
 * order the index entries and locate each child's row of remembered texts. The list, indexes,
 * spans and bytes must therefore grow and shrink in step.
 */
#include "DefinitionSection.h"

#include <algorithm>
#include <utility>

namespace channeldef {

namespace {
const std::string kUrnKey = "urn";
}

const std::string* FirstChildText(const ptree& node, const std::string& key) {
    // The key index yields the first of equal keys in document order: children are only appended.
    const auto child = node.find(key);
    return child == node.not_found() ? nullptr : &child->second.data();
}

DefinitionSection::DefinitionSection(std::string sectionKey, std::string elementKey,
                                     std::vector<std::string> rememberedKeys)
    : m_sectionKey(std::move(sectionKey)),
      m_elementKey(std::move(elementKey)),
      m_rememberedKeys(std::move(rememberedKeys)) {
    Reset();
}

void DefinitionSection::Reset() {
    // The new holder is complete before it replaces the old one, so that running out of memory
    // leaves the old holder with its one child. Swapping keeps the children's addresses.
    ptree holder;
    ptree* list = &holder.push_back(ptree::value_type(m_sectionKey, ptree()))->second;
    m_firstByUrn.Clear();
    m_firstWithoutUrn.reset();
    std::vector<RememberedTexts::Span>().swap(m_rememberedSpans);
    std::vector<char>().swap(m_rememberedBytes);
    m_count = 0;
    m_holder.swap(holder);
    m_list = list;
}

// Takes all children or none: a failure removes those added by this call and rethrows. The removed
// children are not handed back, so fileSection is not restored.
void DefinitionSection::Append(ptree& fileSection) {
    const std::size_t countBefore = m_count;
    try {
        for (auto& child : fileSection) {
            auto& moved = m_list->push_back(ptree::value_type(child.first, ptree()))->second;
            moved.swap(child.second);
            // Counted before indexing, so that the rollback also covers a child whose indexing
            // threw halfway.
            ++m_count;
            IndexLast();
        }
    } catch (...) {
        while (m_count > countBefore) RemoveLast();
        throw;
    }
}

void DefinitionSection::IndexLast() {
    const auto& [key, definition] = m_list->back();
    const bool isDefinition = key == m_elementKey;
    for (const std::string& remembered : m_rememberedKeys) {
        RememberedTexts::Span span;
        const std::string* text = isDefinition ? FirstChildText(definition, remembered) : nullptr;
        if (text != nullptr) {
            // An offset, not a pointer, because later inserts may reallocate the bytes.
            span = {m_rememberedBytes.size(), text->size()};
            m_rememberedBytes.insert(m_rememberedBytes.end(), text->begin(), text->end());
        }
        // Children with another key get a row too; otherwise position times key count would miss
        // the right row.
        m_rememberedSpans.push_back(span);
    }
    if (!isDefinition) return;
    const IndexedDefinition entry{m_count - 1, &definition};
    if (const std::string* urn = FirstChildText(definition, kUrnKey)) {
        m_firstByUrn.Insert(*urn, entry);  // keeps the earlier definition of a URN
    } else if (!m_firstWithoutUrn) {
        m_firstWithoutUrn = entry;
    }
}

void DefinitionSection::RemoveLast() {
    const std::size_t position = m_count - 1;
    const auto& definition = m_list->back().second;
    if (const std::string* urn = FirstChildText(definition, kUrnKey)) {
        m_firstByUrn.Erase(*urn, position);
    }
    if (m_firstWithoutUrn && m_firstWithoutUrn->position == position) m_firstWithoutUrn.reset();
    const std::size_t rowStart = position * m_rememberedKeys.size();
    // The row's first present text has its lowest offset, so cutting there drops the whole row.
    // With two keys and position 3, the row starts at span 6; if only span 7 has text, at offset
    // 40, the bytes shrink to 40.
    for (std::size_t span = rowStart; span < m_rememberedSpans.size(); ++span) {
        if (m_rememberedSpans[span].size != RememberedTexts::kAbsent) {
            m_rememberedBytes.resize(m_rememberedSpans[span].offset);
            break;
        }
    }
    // The row may be incomplete or absent after a failed IndexLast, and resizing must not lengthen
    // the vector.
    m_rememberedSpans.resize(std::min(m_rememberedSpans.size(), rowStart));
    m_list->pop_back();
    --m_count;
}

DefinitionSearch DefinitionSection::Find(std::string_view urn) const {
    const IndexedDefinition* match = m_firstByUrn.Find(urn);
    // A definition without a URN ends the search when it precedes the match: at position 2 it
    // hides a match at 5, but not one at 1.
    if (m_firstWithoutUrn && (match == nullptr || m_firstWithoutUrn->position < match->position)) {
        return {DefinitionSearch::Outcome::MissingUrn, nullptr, {}};
    }
    if (match == nullptr) return {DefinitionSearch::Outcome::NotFound, nullptr, {}};
    const RememberedTexts remembered =
        m_rememberedKeys.empty()
            ? RememberedTexts()
            : RememberedTexts(m_rememberedSpans.data() + match->position * m_rememberedKeys.size(),
                              m_rememberedBytes.data());
    return {DefinitionSearch::Outcome::Found, match->definition, remembered};
}

}  // namespace channeldef
