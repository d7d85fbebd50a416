// An index of texts from files, to the first entry with each text: a merged section's URNs to the
// first definition with it in merge order, and the key table's element names to their keys. And
// the keyed hash of such texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace channeldef {

struct TextHashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-c-d of `text` under `key`, with c rounds per 8-byte block and d final rounds.
template <int kBlockRounds, int kFinalRounds>
std::uint64_t SipHash(const TextHashKey& key, std::string_view text) noexcept;

// The key of this process, drawn from the system's random source on first use.
const TextHashKey& ProcessHashKey() noexcept;

// The hash of URNs and element names. Files choose these texts: under a key they cannot know,
// they cannot choose texts that collide, as they can for an unkeyed hash such as std::hash,
// which would crowd one probe run and make loading and lookups quadratic.
inline std::uint64_t TextHash(std::string_view text) noexcept {
    return SipHash<1, 3>(ProcessHashKey(), text);
}

// TextHash for the standard library's unordered containers of texts from files.
struct TextHasher {
    std::size_t operator()(std::string_view text) const noexcept {
        return static_cast<std::size_t>(TextHash(text));
    }
};

// Open addressing with linear probing in one array of 12-byte slots. A slot names its
// definition by file block and node, and the URN text is read from there, so that a lookup
// touches the slot, then the definition it returns: this matters once a section outgrows the
// processor's caches.
class TextIndex {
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
                const UrnOf& urnOf) noexcept {
        Insert(urn, HashOf(urn), entry, afterDefinitionWithoutUrn, urnOf);
    }
    template <typename UrnOf>
    std::optional<Match> Find(std::string_view urn, const UrnOf& urnOf) const {
        return Find(urn, HashOf(urn), urnOf);
    }
    // The same with the URN's hash, HashOf(urn), computed before.
    template <typename UrnOf>
    void Insert(std::string_view urn, std::uint32_t hash, Entry entry,
                bool afterDefinitionWithoutUrn, const UrnOf& urnOf) noexcept;
    template <typename UrnOf>
    std::optional<Match> Find(std::string_view urn, std::uint32_t hash, const UrnOf& urnOf) const;
    // Insert of the URN of `entry`, whose hash is `hash`: its text, urnOf(entry), is read only
    // when an indexed URN has the same hash.
    template <typename UrnOf>
    void InsertEntry(std::uint32_t hash, Entry entry, bool afterDefinitionWithoutUrn,
                     const UrnOf& urnOf) noexcept {
        Slot& slot =
            m_slots[SlotWhere(hash, [&](Entry indexed) { return urnOf(indexed) == urnOf(entry); })];
        if (!IsFree(slot)) return;
        slot = Slot{hash | (afterDefinitionWithoutUrn ? kAfterWithoutUrn : 0), entry};
        ++m_used;
    }

    // For fetching ahead: the hash of a URN, the slot a lookup of it reads first, and the first
    // entry of its probe run with the same hash, found without reading any URN text.
    static std::uint32_t HashOf(std::string_view urn) { return Hash(urn); }
    const void* HomeSlot(std::uint32_t hash) const {
        return m_slots.empty() ? nullptr : &m_slots[HomeOf(hash)];
    }
    std::optional<Entry> EntryWithHash(std::uint32_t hash) const;

    std::size_t Size() const { return m_used; }
    std::size_t HeldBytes() const { return m_slots.capacity() * sizeof(Slot); }
    // The most slots a lookup can read: the longest run of used slots. For tests.
    std::size_t LongestRun() const;

private:
    static constexpr std::uint32_t kFree = static_cast<std::uint32_t>(-1);
    static constexpr std::uint32_t kAfterWithoutUrn = 0x80000000u;

    struct Slot {
        std::uint32_t tag = 0;  // the URN's hash, bit 31: afterDefinitionWithoutUrn
        Entry entry{0, kFree};  // a free slot has no node
    };

    static std::uint32_t Hash(std::string_view urn) {
        return static_cast<std::uint32_t>(TextHash(urn)) & ~kAfterWithoutUrn;
    }
    static bool IsFree(const Slot& slot) { return slot.entry.node == kFree; }
    // The slot holding the URN, or the free slot where it would go; there always is one.
    template <typename UrnOf>
    std::size_t SlotOf(std::string_view urn, std::uint32_t hash, const UrnOf& urnOf) const {
        return SlotWhere(hash, [&](Entry entry) { return urnOf(entry) == urn; });
    }
    // The same for a URN of this hash that `isUrn(entry)` recognises.
    template <typename IsUrn>
    std::size_t SlotWhere(std::uint32_t hash, const IsUrn& isUrn) const {
        for (std::size_t at = HomeOf(hash);; at = NextSlot(at)) {
            const Slot& slot = m_slots[at];
            if (IsFree(slot)) return at;
            if ((slot.tag & ~kAfterWithoutUrn) == hash && isUrn(slot.entry)) return at;
        }
    }
    // Where the probe run of a hash starts: its place scaled to the table, which need not be a
    // power of two in size, so that it can grow by half and hold less unused room.
    std::size_t HomeOf(std::uint32_t hash) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * m_slots.size()) >> 31);
    }
    std::size_t NextSlot(std::size_t at) const { return at + 1 == m_slots.size() ? 0 : at + 1; }
    void Rehash(std::size_t slots);

    std::vector<Slot> m_slots;  // at most three quarters used
    std::size_t m_used = 0;
};

namespace sip {

constexpr std::uint64_t Rotate(std::uint64_t v, int bits) {
    return (v << bits) | (v >> (64 - bits));
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = Rotate(v1, 13) ^ v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotate(v1, 17) ^ v2;
        v2 = Rotate(v2, 32);
    }
    template <int kRounds>
    void Absorb(std::uint64_t block) {
        v3 ^= block;
        for (int i = 0; i < kRounds; ++i) Round();
        v0 ^= block;
    }
};

// Eight bytes as a little-endian number, as the function is defined.
inline std::uint64_t LoadLittleEndian(const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

}  // namespace sip

template <int kBlockRounds, int kFinalRounds>
std::uint64_t SipHash(const TextHashKey& key, std::string_view text) noexcept {
    sip::State s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
                 key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    const char* at = text.data();
    const char* const blocksEnd = at + (text.size() & ~std::size_t{7});
    for (; at != blocksEnd; at += 8) s.Absorb<kBlockRounds>(sip::LoadLittleEndian(at));
    // The last block: the remaining bytes, and the length's low byte on top.
    std::uint64_t last = static_cast<std::uint64_t>(text.size() & 0xff) << 56;
    for (std::size_t i = 0; i < (text.size() & 7); ++i) {
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    }
    s.Absorb<kBlockRounds>(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < kFinalRounds; ++i) s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template <typename UrnOf>
void TextIndex::Insert(std::string_view urn, std::uint32_t hash, Entry entry,
                       bool afterDefinitionWithoutUrn, const UrnOf& urnOf) noexcept {
    Slot& slot = m_slots[SlotOf(urn, hash, urnOf)];
    if (!IsFree(slot)) return;
    slot = Slot{hash | (afterDefinitionWithoutUrn ? kAfterWithoutUrn : 0), entry};
    ++m_used;
}

template <typename UrnOf>
std::optional<TextIndex::Match> TextIndex::Find(std::string_view urn, std::uint32_t hash,
                                                const UrnOf& urnOf) const {
    if (m_slots.empty()) return std::nullopt;
    const Slot& slot = m_slots[SlotOf(urn, hash, urnOf)];
    if (IsFree(slot)) return std::nullopt;
    return Match{slot.entry, (slot.tag & kAfterWithoutUrn) != 0};
}

}  // namespace channeldef
