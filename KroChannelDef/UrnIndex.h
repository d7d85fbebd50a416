// The URN index of one merged section: URN to the position of the first definition with it in
// merge order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace channeldef {

// Open addressing with linear probing in one array: a lookup touches one slot and the URN text,
// which matters once a section outgrows the processor's caches. The keys view URN texts owned
// by the store, which must outlive their entries.
class UrnIndex {
public:
    void Clear();
    // Room for `more` further URNs, so that the next `more` inserts cannot fail.
    void Reserve(std::size_t more);
    // Adds the URN unless it is there already: the earlier definition stays. Call Reserve first.
    void Insert(std::string_view urn, std::size_t position) noexcept;
    // The position indexed under the URN.
    std::optional<std::size_t> Find(std::string_view urn) const;
    std::size_t Size() const { return m_used; }
    std::size_t HeldBytes() const { return m_slots.capacity() * sizeof(Slot); }

private:
    // 16 bytes on the device, 24 on x86-64.
    struct Slot {
        const char* urn = nullptr;  // null marks a free slot
        std::uint32_t size = 0;
        std::uint32_t hash = 0;
        std::uint32_t position = 0;
    };

    static std::uint32_t Hash(std::string_view urn);
    std::size_t SlotOf(std::string_view urn, std::uint32_t hash) const;
    void Rehash(std::size_t slots);

    std::vector<Slot> m_slots;  // a power of two in size, at most three quarters used
    std::size_t m_used = 0;
};

}  // namespace channeldef
