// XXH3-128 as the digest takes it, compiled in from xxHash's header once for the build's default
// instruction set and, on x86-64, once more with AVX2 for the processors that have it. Both give
// the same hash; these files include nothing else, so that no code of another file is ever
// compiled for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace channeldef {

struct Xxh3Digest {
    std::uint64_t low;
    std::uint64_t high;
};

Xxh3Digest Xxh3Default(const void* bytes, std::size_t size, std::uint64_t seed) noexcept;
#if CHANNELDEF_DIGEST_AVX2
Xxh3Digest Xxh3Avx2(const void* bytes, std::size_t size, std::uint64_t seed) noexcept;
#endif

}  // namespace channeldef
