#include "UrnIndex.h"

#include <functional>

namespace channeldef {

namespace {
std::size_t Hash(std::string_view urn) { return std::hash<std::string_view>()(urn); }
}  // namespace

void UrnIndex::Clear() {
    std::vector<Slot>().swap(m_slots);
    m_used = 0;
}

// The slot holding the URN, or the free slot where it would go; there always is a free slot.
std::size_t UrnIndex::SlotOf(std::string_view urn, std::size_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& candidate = m_slots[slot];
        if (IsFree(candidate) || (candidate.hash == hash && candidate.urn == urn)) return slot;
    }
}

void UrnIndex::Grow() {
    std::vector<Slot> old(m_slots.empty() ? 16 : 2 * m_slots.size());
    old.swap(m_slots);
    for (const Slot& slot : old) {
        if (!IsFree(slot)) m_slots[SlotOf(slot.urn, slot.hash)] = slot;
    }
}

void UrnIndex::Insert(std::string_view urn, const IndexedDefinition& definition) {
    if (4 * (m_used + 1) > 3 * m_slots.size()) Grow();
    const std::size_t hash = Hash(urn);
    Slot& slot = m_slots[SlotOf(urn, hash)];
    if (!IsFree(slot)) return;
    slot = Slot{hash, urn, definition};
    ++m_used;
}

const IndexedDefinition* UrnIndex::Find(std::string_view urn) const {
    if (m_slots.empty()) return nullptr;
    const Slot& slot = m_slots[SlotOf(urn, Hash(urn))];
    return IsFree(slot) ? nullptr : &slot.entry;
}

void UrnIndex::Erase(std::string_view urn, std::size_t position) {
    if (m_slots.empty()) return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t hole = SlotOf(urn, Hash(urn));
    if (IsFree(m_slots[hole]) || m_slots[hole].entry.position != position) return;
    // Moves later entries of the probe run into the hole where their own probe run allows it,
    // so that no lookup stops early at a free slot.
    for (std::size_t next = (hole + 1) & mask; !IsFree(m_slots[next]); next = (next + 1) & mask) {
        const std::size_t home = m_slots[next].hash & mask;
        const bool homeBetween =
            hole < next ? hole < home && home <= next : hole < home || home <= next;
        if (!homeBetween) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = Slot();
    --m_used;
}

}  // namespace channeldef
