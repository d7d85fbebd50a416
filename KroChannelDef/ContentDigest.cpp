// The digest of a file's bytes (ContentDigest.h), computed with XXH3-128 under a per-process seed.
#include "ContentDigest.h"

#include "ContentDigestXxh3.h"
#include "TextIndex.h"

namespace channeldef {

namespace {

// Derived from the process's hash key: drawn from the system's random source once, never changed.
std::uint64_t ProcessDigestSeed() noexcept {
    const TextHashKey& key = ProcessHashKey();
    return key.k0 ^ (key.k1 * 0x9E3779B97F4A7C15ull);
}

#if CHANNELDEF_DIGEST_AVX2
// Decided once: whether the processor and the system run AVX2 code.
bool UseAvx2() noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

}  // namespace

ContentDigest DigestOf(std::string_view bytes) { return DigestOf(bytes, DigestForm::kBest); }

ContentDigest DigestOf(std::string_view bytes, DigestForm form) {
    const std::uint64_t seed = ProcessDigestSeed();
    Xxh3Digest hash{};
#if CHANNELDEF_DIGEST_AVX2
    if (form == DigestForm::kBest && UseAvx2()) {
        hash = Xxh3Avx2(bytes.data(), bytes.size(), seed);
        return {hash.low, hash.high, bytes.size()};
    }
#else
    (void)form;
#endif
    hash = Xxh3Default(bytes.data(), bytes.size(), seed);
    return {hash.low, hash.high, bytes.size()};
}

}  // namespace channeldef
