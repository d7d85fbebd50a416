// A hint to the processor to start fetching memory that is about to be read, so that the reads
// of a batch wait for memory together rather than one after another. A hint only: it changes no
// value, never faults, whatever the address, and costs next to nothing where it is ignored.
#pragma once

#include <cstddef>

namespace channeldef {

// The bytes between two lines fetched by PrefetchLines: a cache line of the processors the
// library runs on, or half of one.
constexpr std::size_t kPrefetchStride = 64;

// Starts fetching the cache line that holds `address`.
inline void PrefetchLine(const void* address) { __builtin_prefetch(address); }

// Starts fetching `lines` lines from `address` on, kPrefetchStride bytes apart.
inline void PrefetchLines(const void* address, int lines) {
    const char* const start = static_cast<const char*>(address);
    for (int line = 0; line < lines; ++line) PrefetchLine(start + kPrefetchStride * line);
}

}  // namespace channeldef
