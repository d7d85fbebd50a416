// The index of texts (TextIndex.h): open addressing over keyed hashes of the texts, with the first
// entry of each text kept, so that a lookup of a URN finds what a search in merge order finds.
#include "TextIndex.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace channeldef {

namespace {

// The kernel's random source without blocking: early after boot it fails instead of waiting for
// its pool, and /dev/urandom answers then.
bool FillFromGetrandom(unsigned char* bytes, std::size_t count) {
#ifdef SYS_getrandom
    constexpr unsigned kNonBlocking = 1;  // GRND_NONBLOCK
    while (count > 0) {
        const long got = syscall(SYS_getrandom, bytes, count, kNonBlocking);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
#else
    (void)bytes;
    (void)count;
    return false;
#endif
}

bool FillFromUrandom(unsigned char* bytes, std::size_t count) {
    const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (device < 0) return false;
    while (count > 0) {
        const ssize_t got = read(device, bytes, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    close(device);
    return count == 0;
}

std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Without a random source, a key that still differs from process to process and from run to
// run: the clocks, the process id and where the system placed the stack and the code.
TextHashKey FallbackKey() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec sinceBoot{};
    clock_gettime(CLOCK_MONOTONIC, &sinceBoot);
    const int onStack = 0;
    std::uint64_t seed = Mix(static_cast<std::uint64_t>(now.tv_sec) * 1000000007ull +
                             static_cast<std::uint64_t>(now.tv_nsec));
    seed = Mix(seed ^ (static_cast<std::uint64_t>(sinceBoot.tv_sec) << 32) ^
               static_cast<std::uint64_t>(sinceBoot.tv_nsec));
    seed = Mix(seed ^ static_cast<std::uint64_t>(getpid()));
    seed = Mix(seed ^ reinterpret_cast<std::uintptr_t>(&onStack));
    const std::uint64_t k0 = Mix(seed ^ reinterpret_cast<std::uintptr_t>(&FallbackKey));
    return {k0, Mix(k0 ^ 0x9E3779B97F4A7C15ull)};
}

TextHashKey DrawKey() noexcept {
    const int savedErrno = errno;  // hosts should not see the attempts' errors
    unsigned char bytes[2 * sizeof(std::uint64_t)];
    TextHashKey key;
    if (FillFromGetrandom(bytes, sizeof bytes) || FillFromUrandom(bytes, sizeof bytes)) {
        std::memcpy(&key.k0, bytes, sizeof key.k0);
        std::memcpy(&key.k1, bytes + sizeof key.k0, sizeof key.k1);
    } else {
        key = FallbackKey();
    }
    errno = savedErrno;
    return key;
}

}  // namespace

// Drawn once, under the thread-safe initialisation of a local static; never changed after, so
// that service objects share nothing mutable.
const TextHashKey& ProcessHashKey() noexcept {
    static const TextHashKey key = DrawKey();
    return key;
}

void TextIndex::Clear() {
    std::vector<Slot>().swap(m_slots);
    m_used = 0;
}

void TextIndex::Rehash(std::size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    // Entries are distinct URNs: each goes to the first free slot of its probe run.
    for (const Slot& slot : old) {
        if (IsFree(slot)) continue;
        std::size_t at = HomeOf(slot.tag & ~kAfterWithoutUrn);
        while (!IsFree(m_slots[at])) at = NextSlot(at);
        m_slots[at] = slot;
    }
}

std::optional<TextIndex::Entry> TextIndex::EntryWithHash(std::uint32_t hash) const {
    if (m_slots.empty()) return std::nullopt;
    for (std::size_t at = HomeOf(hash); !IsFree(m_slots[at]); at = NextSlot(at)) {
        if ((m_slots[at].tag & ~kAfterWithoutUrn) == hash) return m_slots[at].entry;
    }
    return std::nullopt;
}

std::size_t TextIndex::LongestRun() const {
    // Counted from a free slot, so that a run across the end of the table counts once.
    std::size_t start = 0;
    while (start < m_slots.size() && !IsFree(m_slots[start])) ++start;
    if (start == m_slots.size()) return m_slots.size();
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t i = 1; i <= m_slots.size(); ++i) {
        run = IsFree(m_slots[(start + i) % m_slots.size()]) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

void TextIndex::Reserve(std::size_t more) {
    const std::size_t needed = m_used + more;
    std::size_t slots = m_slots.empty() ? 16 : m_slots.size();
    // Growing by half keeps the copies of rehashing linear in all.
    while (4 * needed > 3 * slots) slots += slots / 2;
    if (slots != m_slots.size()) Rehash(slots);
}

}  // namespace channeldef
