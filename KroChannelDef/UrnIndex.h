// The URN index of one merged section: URN to the first definition with it in merge order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace channeldef {

// Open addressing with linear probing in one array of 12-byte slots. A slot names its
// definition by file block and node, and the URN text is read from there, so that a lookup
// touches the slot, then the definition it returns: this matters once a section outgrows the
// processor's caches.
class UrnIndex {
public:
    struct Entry {
        std::uint32_t block = 0;
        std::uint32_t node = 0;
    };
    struct Match {
        Entry entry;
        // A definition without `urn` was indexed before this one.
        bool afterDefinitionWithoutUrn = false;
    };

    void Clear();
    // Room for `more` further URNs, so that the next `more` inserts cannot fail.
    void Reserve(std::size_t more);
    // Adds the URN unless it is there already: the earlier definition stays. `urnOf(entry)`
    // gives the URN of an indexed entry. Call Reserve first.
    template <typename UrnOf>
    void Insert(std::string_view urn, Entry entry, bool afterDefinitionWithoutUrn,
                const UrnOf& urnOf) noexcept;
    template <typename UrnOf>
    std::optional<Match> Find(std::string_view urn, const UrnOf& urnOf) const;

    // For fetching ahead: the hash of a URN, the slot a lookup of it reads first, and the first
    // entry of its probe run with the same hash, found without reading any URN text.
    static std::uint32_t HashOf(std::string_view urn) { return Hash(urn); }
    const void* HomeSlot(std::uint32_t hash) const {
        return m_slots.empty() ? nullptr : &m_slots[hash & (m_slots.size() - 1)];
    }
    std::optional<Entry> EntryWithHash(std::uint32_t hash) const;

    std::size_t Size() const { return m_used; }
    std::size_t HeldBytes() const { return m_slots.capacity() * sizeof(Slot); }

private:
    static constexpr std::uint32_t kFree = static_cast<std::uint32_t>(-1);
    static constexpr std::uint32_t kAfterWithoutUrn = 0x80000000u;

    struct Slot {
        std::uint32_t tag = 0;  // the URN's hash, bit 31: afterDefinitionWithoutUrn
        Entry entry{0, kFree};  // a free slot has no node
    };

    static std::uint32_t Hash(std::string_view urn) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>()(urn)) & ~kAfterWithoutUrn;
    }
    static bool IsFree(const Slot& slot) { return slot.entry.node == kFree; }
    // The slot holding the URN, or the free slot where it would go; there always is one.
    template <typename UrnOf>
    std::size_t SlotOf(std::string_view urn, std::uint32_t hash, const UrnOf& urnOf) const {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (IsFree(slot)) return at;
            if ((slot.tag & ~kAfterWithoutUrn) == hash && urnOf(slot.entry) == urn) return at;
        }
    }
    void Rehash(std::size_t slots);

    std::vector<Slot> m_slots;  // a power of two in size, at most three quarters used
    std::size_t m_used = 0;
};

template <typename UrnOf>
void UrnIndex::Insert(std::string_view urn, Entry entry, bool afterDefinitionWithoutUrn,
                      const UrnOf& urnOf) noexcept {
    const std::uint32_t hash = Hash(urn);
    Slot& slot = m_slots[SlotOf(urn, hash, urnOf)];
    if (!IsFree(slot)) return;
    slot = Slot{hash | (afterDefinitionWithoutUrn ? kAfterWithoutUrn : 0), entry};
    ++m_used;
}

template <typename UrnOf>
std::optional<UrnIndex::Match> UrnIndex::Find(std::string_view urn, const UrnOf& urnOf) const {
    if (m_slots.empty()) return std::nullopt;
    const Slot& slot = m_slots[SlotOf(urn, Hash(urn), urnOf)];
    if (IsFree(slot)) return std::nullopt;
    return Match{slot.entry, (slot.tag & kAfterWithoutUrn) != 0};
}

}  // namespace channeldef
