#include "UrnIndex.h"

#include <functional>

namespace channeldef {

std::uint32_t UrnIndex::Hash(std::string_view urn) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>()(urn));
}

void UrnIndex::Clear() {
    std::vector<Slot>().swap(m_slots);
    m_used = 0;
}

// The slot holding the URN, or the free slot where it would go; there always is a free slot.
std::size_t UrnIndex::SlotOf(std::string_view urn, std::uint32_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& candidate = m_slots[slot];
        if (candidate.urn == nullptr) return slot;
        if (candidate.hash == hash && std::string_view(candidate.urn, candidate.size) == urn) {
            return slot;
        }
    }
}

void UrnIndex::Rehash(std::size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    for (const Slot& slot : old) {
        if (slot.urn != nullptr) m_slots[SlotOf({slot.urn, slot.size}, slot.hash)] = slot;
    }
}

void UrnIndex::Reserve(std::size_t more) {
    const std::size_t needed = m_used + more;
    std::size_t slots = m_slots.empty() ? 16 : m_slots.size();
    while (4 * needed > 3 * slots) slots *= 2;
    if (slots != m_slots.size()) Rehash(slots);
}

void UrnIndex::Insert(std::string_view urn, std::size_t position) noexcept {
    const std::uint32_t hash = Hash(urn);
    Slot& slot = m_slots[SlotOf(urn, hash)];
    if (slot.urn != nullptr) return;
    // A URN's bytes may be empty but still have an address inside the store's texts.
    slot = Slot{urn.data() != nullptr ? urn.data() : "", static_cast<std::uint32_t>(urn.size()),
                hash, static_cast<std::uint32_t>(position)};
    ++m_used;
}

std::optional<std::size_t> UrnIndex::Find(std::string_view urn) const {
    if (m_slots.empty()) return std::nullopt;
    const Slot& slot = m_slots[SlotOf(urn, Hash(urn))];
    if (slot.urn == nullptr) return std::nullopt;
    return slot.position;
}

}  // namespace channeldef
