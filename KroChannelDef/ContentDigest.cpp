#include "ContentDigest.h"

#include "UrnIndex.h"

// The hash is compiled into the library from the header alone, so that neither the library nor
// a device needs xxHash's shared library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace channeldef {

namespace {

// Derived from the process's hash key: drawn from the system's random source once, never changed.
XXH64_hash_t ProcessDigestSeed() noexcept {
    const TextHashKey& key = ProcessHashKey();
    return key.k0 ^ (key.k1 * 0x9E3779B97F4A7C15ull);
}

}  // namespace

ContentDigest DigestOf(std::string_view bytes) {
    const XXH128_hash_t hash =
        XXH3_128bits_withSeed(bytes.data(), bytes.size(), ProcessDigestSeed());
    return {hash.low64, hash.high64, bytes.size()};
}

}  // namespace channeldef
