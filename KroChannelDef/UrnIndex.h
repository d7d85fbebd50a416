// The URN index of one merged section: URN to the first definition with it in merge order.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string_view>
#include <vector>

namespace channeldef {

// A definition and its position among the children of its section element.
struct IndexedDefinition {
    std::size_t position = 0;
    const boost::property_tree::ptree* definition = nullptr;
};

// Open addressing with linear probing in one array: a lookup touches one slot and the URN text,
// which matters once a section outgrows the processor's caches. The keys view URN texts owned
// by the section, which must outlive their entries.
class UrnIndex {
public:
    void Clear();
    // Adds the URN unless it is there already: the earlier definition stays.
    void Insert(std::string_view urn, const IndexedDefinition& definition);
    // The definition indexed under the URN, or null.
    const IndexedDefinition* Find(std::string_view urn) const;
    // Removes the URN's entry if it is the definition at `position`.
    void Erase(std::string_view urn, std::size_t position);
    std::size_t Size() const { return m_used; }

private:
    struct Slot {
        std::size_t hash = 0;
        std::string_view urn;
        IndexedDefinition entry;  // a null definition marks a free slot
    };

    static bool IsFree(const Slot& slot) { return slot.entry.definition == nullptr; }
    std::size_t SlotOf(std::string_view urn, std::size_t hash) const;
    void Grow();

    std::vector<Slot> m_slots;  // a power of two in size, at most three quarters used
    std::size_t m_used = 0;
};

}  // namespace channeldef
