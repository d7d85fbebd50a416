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

using Xxh3Function = Xxh3Digest (*)(const void* bytes, std::size_t size,
                                    std::uint64_t seed) noexcept;

constexpr Xxh3Function kDefaultXxh3 = &Xxh3<Xxh3Vectors::kDefault>;

// The fastest variant that the processor and the system run, decided once.
Xxh3Function BestXxh3() noexcept {
#if CHANNELDEF_DIGEST_AVX2
    static const Xxh3Function best =
        __builtin_cpu_supports("avx2") ? &Xxh3<Xxh3Vectors::kAvx2> : kDefaultXxh3;
    return best;
#else
    return kDefaultXxh3;
#endif
}

}  // namespace

ContentDigest DigestOf(std::string_view bytes) { return DigestOf(bytes, DigestForm::kBest); }

ContentDigest DigestOf(std::string_view bytes, DigestForm form) {
    const Xxh3Function xxh3 = form == DigestForm::kBest ? BestXxh3() : kDefaultXxh3;
    const Xxh3Digest hash = xxh3(bytes.data(), bytes.size(), ProcessDigestSeed());
    return {hash.low, hash.high, bytes.size()};
}

}  // namespace channeldef
