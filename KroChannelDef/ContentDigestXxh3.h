// XXH3-128 as the digest takes it, compiled in from xxHash's header: one body
// (ContentDigestXxh3.cpp), compiled once for the build's default instruction set and, on x86-64,
// once more with AVX2 for the processors that have it. Every variant gives the same hash; these
// files include nothing else, so that no code of another file is ever compiled for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace channeldef {

struct Xxh3Digest {
    std::uint64_t low;
    std::uint64_t high;
};

// The vector instructions that a variant of the hash is compiled for: the build's default (SSE2
// on x86-64, NEON where the build has it, else none) or AVX2.
enum class Xxh3Vectors { kDefault, kAvx2 };

// XXH3-128 of the bytes under `seed`, with the instructions of `kVectors`: only the variants
// that the build compiles, declared below, exist.
template <Xxh3Vectors kVectors>
Xxh3Digest Xxh3(const void* bytes, std::size_t size, std::uint64_t seed) noexcept;

template <>
Xxh3Digest Xxh3<Xxh3Vectors::kDefault>(const void* bytes, std::size_t size,
                                       std::uint64_t seed) noexcept;
#if CHANNELDEF_DIGEST_AVX2
template <>
Xxh3Digest Xxh3<Xxh3Vectors::kAvx2>(const void* bytes, std::size_t size,
                                    std::uint64_t seed) noexcept;
#endif

}  // namespace channeldef
