// The one body of XXH3-128 (ContentDigestXxh3.h), for the build's instruction set, or with
// CHANNELDEF_XXH3_AVX2 for AVX2 (this file compiled a second time, with -mavx2). The hash is
// compiled in from the header alone, so that neither the library nor a device needs xxHash's
// shared library.
#include "ContentDigestXxh3.h"

#define XXH_INLINE_ALL
#ifdef CHANNELDEF_XXH3_AVX2
#define XXH_VECTOR XXH_AVX2
#endif
#include <xxhash.h>

namespace channeldef {

namespace {

#ifdef CHANNELDEF_XXH3_AVX2
constexpr Xxh3Vectors kCompiledFor = Xxh3Vectors::kAvx2;
#else
constexpr Xxh3Vectors kCompiledFor = Xxh3Vectors::kDefault;
#endif

}  // namespace

template <>
Xxh3Digest Xxh3<kCompiledFor>(const void* bytes, std::size_t size, std::uint64_t seed) noexcept {
    const XXH128_hash_t hash = XXH3_128bits_withSeed(bytes, size, seed);
    return {hash.low64, hash.high64};
}

}  // namespace channeldef
