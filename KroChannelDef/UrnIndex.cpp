/*
 * Keeps the open-addressed table at a power-of-two size with free slots left, so that the probe
 * loops here and in the header's templates end.
 */
#include "UrnIndex.h"

namespace channeldef {

void UrnIndex::Clear() {
    // Swapping with an empty vector gives the memory back, which clear() would keep.
    std::vector<Slot>().swap(m_slots);
    m_used = 0;
}

void UrnIndex::Rehash(std::size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    // Entries are distinct URNs: each goes to the first free slot of its probe run.
    for (const Slot& slot : old) {
        if (IsFree(slot)) continue;
        std::size_t at = (slot.tag & ~kAfterWithoutUrn) & mask;
        while (!IsFree(m_slots[at])) at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

std::optional<UrnIndex::Entry> UrnIndex::EntryWithHash(std::uint32_t hash) const {
    if (m_slots.empty()) return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask; !IsFree(m_slots[at]); at = (at + 1) & mask) {
        if ((m_slots[at].tag & ~kAfterWithoutUrn) == hash) return m_slots[at].entry;
    }
    return std::nullopt;
}

// Grows past three quarters full: 12 entries fit 16 slots, a 13th makes 52 > 48 and doubles them
// to 32.
void UrnIndex::Reserve(std::size_t more) {
    const std::size_t needed = m_used + more;
    std::size_t slots = m_slots.empty() ? 16 : m_slots.size();
    while (4 * needed > 3 * slots) slots *= 2;
    if (slots != m_slots.size()) Rehash(slots);
}

}  // namespace channeldef
