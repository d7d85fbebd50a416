#include "ContentDigest.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace channeldef {

namespace {

// Odd 64-bit constants with well-spread bits; multiplying by an odd constant is a bijection.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;
constexpr std::uint32_t kScrambleFactor = 0x9E3779B1U;

constexpr std::size_t kLanes = 8;
constexpr std::size_t kStripe = kLanes * sizeof(std::uint64_t);
// Stripes between two scrambles of the lanes, which spread the high bits downwards.
constexpr std::size_t kStripesPerScramble = 16;

using Lanes = std::array<std::uint64_t, kLanes>;

constexpr Lanes kStart = {kPrime3, kPrime1, kPrime2, kPrime4, kPrime5, kPrime2 ^ kPrime3,
                          kPrime1 ^ kPrime4, kPrime5 ^ kPrime1};
// Mixed into the words before they are multiplied, and into the lanes when scrambled.
constexpr Lanes kWordKeys = {0xBE4BA423396CFEB8ULL, 0x1CAD21F72C81017CULL, 0xDB979083E96DD4DEULL,
                             0x1F67B3B7A4A44072ULL, 0x78E5C0CC4EE679CBULL, 0x2172FFCC7DD05A82ULL,
                             0x8E2443F7744608B8ULL, 0x4C263A81E69035E0ULL};
constexpr Lanes kScrambleKeys = {0xCB00C391BB52283CULL, 0xA32E531B8B65D088ULL,
                                 0x4EF90DA297486471ULL, 0xD8ACDEA946EF1938ULL,
                                 0x3F349CE33F76FAA8ULL, 0x1D4F0BC7C7BBDCF9ULL,
                                 0x3159B4CD4BE0518AULL, 0x647378D9C97E9FC8ULL};

std::uint64_t RotateLeft(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

// The digest is compared only within one process, so the words are read in the machine's order.
std::uint64_t WordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

void TakeStripe(Lanes& lanes, const char* stripe) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        const std::uint64_t word = WordAt(stripe + lane * sizeof(std::uint64_t));
        const std::uint64_t keyed = word ^ kWordKeys[lane];
        lanes[lane ^ 1] += word;
        lanes[lane] += static_cast<std::uint64_t>(static_cast<std::uint32_t>(keyed)) *
                       static_cast<std::uint32_t>(keyed >> 32);
    }
}

void Scramble(Lanes& lanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        std::uint64_t value = lanes[lane];
        value ^= value >> 47;
        value ^= kScrambleKeys[lane];
        lanes[lane] = value * kScrambleFactor;
    }
}

// Takes the whole stripes of `count` blocks of kStripesPerScramble, or fewer at the end.
void TakeStripesPlain(Lanes& lanes, const char* at, std::size_t stripes) {
    for (std::size_t stripe = 0; stripe < stripes; ++stripe, at += kStripe) {
        TakeStripe(lanes, at);
        if (stripe % kStripesPerScramble == kStripesPerScramble - 1) Scramble(lanes);
    }
}

#if defined(__SSE2__)
// The same steps, two lanes to a register: the word of lane i is added to lane i ^ 1 by
// swapping the register's halves, and the 32 x 32-bit products come from _mm_mul_epu32.
void TakeStripesSse2(Lanes& lanes, const char* at, std::size_t stripes) {
    constexpr std::size_t kRegisters = kLanes / 2;
    __m128i acc[kRegisters];
    __m128i wordKeys[kRegisters];
    __m128i scrambleKeys[kRegisters];
    for (std::size_t r = 0; r < kRegisters; ++r) {
        acc[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&lanes[2 * r]));
        wordKeys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kWordKeys[2 * r]));
        scrambleKeys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kScrambleKeys[2 * r]));
    }
    const __m128i factor = _mm_set1_epi32(static_cast<int>(kScrambleFactor));
    for (std::size_t stripe = 0; stripe < stripes; ++stripe, at += kStripe) {
        for (std::size_t r = 0; r < kRegisters; ++r) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * r));
            const __m128i keyed = _mm_xor_si128(words, wordKeys[r]);
            const __m128i highHalves = _mm_shuffle_epi32(keyed, _MM_SHUFFLE(0, 3, 0, 1));
            const __m128i products = _mm_mul_epu32(keyed, highHalves);
            const __m128i swapped = _mm_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2));
            acc[r] = _mm_add_epi64(acc[r], _mm_add_epi64(products, swapped));
        }
        if (stripe % kStripesPerScramble != kStripesPerScramble - 1) continue;
        for (std::size_t r = 0; r < kRegisters; ++r) {
            __m128i value = _mm_xor_si128(acc[r], _mm_srli_epi64(acc[r], 47));
            value = _mm_xor_si128(value, scrambleKeys[r]);
            const __m128i low = _mm_mul_epu32(value, factor);
            const __m128i high =
                _mm_mul_epu32(_mm_shuffle_epi32(value, _MM_SHUFFLE(0, 3, 0, 1)), factor);
            acc[r] = _mm_add_epi64(low, _mm_slli_epi64(high, 32));
        }
    }
    for (std::size_t r = 0; r < kRegisters; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&lanes[2 * r]), acc[r]);
    }
}
#endif

#if defined(__x86_64__)
// The same with AVX2, four lanes to a register, on processors that have it; the shuffles work
// within each 128-bit half, as the SSE2 form's do.
__attribute__((target("avx2"))) void TakeStripesAvx2(Lanes& lanes, const char* at,
                                                      std::size_t stripes) {
    constexpr std::size_t kRegisters = kLanes / 4;
    __m256i acc[kRegisters];
    __m256i wordKeys[kRegisters];
    __m256i scrambleKeys[kRegisters];
    for (std::size_t r = 0; r < kRegisters; ++r) {
        acc[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&lanes[4 * r]));
        wordKeys[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&kWordKeys[4 * r]));
        scrambleKeys[r] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&kScrambleKeys[4 * r]));
    }
    const __m256i factor = _mm256_set1_epi32(static_cast<int>(kScrambleFactor));
    for (std::size_t stripe = 0; stripe < stripes; ++stripe, at += kStripe) {
        for (std::size_t r = 0; r < kRegisters; ++r) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * r));
            const __m256i keyed = _mm256_xor_si256(words, wordKeys[r]);
            const __m256i highHalves = _mm256_shuffle_epi32(keyed, _MM_SHUFFLE(0, 3, 0, 1));
            const __m256i products = _mm256_mul_epu32(keyed, highHalves);
            const __m256i swapped = _mm256_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2));
            acc[r] = _mm256_add_epi64(acc[r], _mm256_add_epi64(products, swapped));
        }
        if (stripe % kStripesPerScramble != kStripesPerScramble - 1) continue;
        for (std::size_t r = 0; r < kRegisters; ++r) {
            __m256i value = _mm256_xor_si256(acc[r], _mm256_srli_epi64(acc[r], 47));
            value = _mm256_xor_si256(value, scrambleKeys[r]);
            const __m256i low = _mm256_mul_epu32(value, factor);
            const __m256i high =
                _mm256_mul_epu32(_mm256_shuffle_epi32(value, _MM_SHUFFLE(0, 3, 0, 1)), factor);
            acc[r] = _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
        }
    }
    for (std::size_t r = 0; r < kRegisters; ++r) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&lanes[4 * r]), acc[r]);
    }
}
#endif

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
    return RotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t Avalanche(std::uint64_t value) {
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    value *= kPrime3;
    value ^= value >> 32;
    return value;
}

// Folds the lanes into one word, lane by lane from `first` on in steps of `step` (odd, so that
// every lane is taken), with the weights `rotations`: the two halves of the digest are two
// different folds.
std::uint64_t Fold(const Lanes& lanes, std::size_t first, std::size_t step,
                   const std::array<int, kLanes>& rotations, std::uint64_t multiplier,
                   std::uint64_t addend) {
    std::uint64_t folded = 0;
    for (std::size_t i = 0; i < kLanes; ++i) {
        folded += RotateLeft(lanes[(first + i * step) % kLanes], rotations[i]);
    }
    for (std::size_t i = 0; i < kLanes; ++i) {
        folded ^= Round(0, lanes[(first + i * step) % kLanes]);
        folded = folded * multiplier + addend;
    }
    return folded;
}

using StripeTaker = void (*)(Lanes&, const char*, std::size_t);

ContentDigest Digest(std::string_view bytes, StripeTaker takeStripes) {
    Lanes lanes = kStart;
    const std::size_t stripes = bytes.size() / kStripe;
    takeStripes(lanes, bytes.data(), stripes);
    // The last partial stripe, padded with zeros; the size tells the padding from real zeros.
    if (const std::size_t rest = bytes.size() % kStripe; rest > 0) {
        char stripe[kStripe] = {};
        std::memcpy(stripe, bytes.data() + stripes * kStripe, rest);
        TakeStripe(lanes, stripe);
    }
    const auto size = static_cast<std::uint64_t>(bytes.size());
    ContentDigest digest;
    digest.low =
        Avalanche(Fold(lanes, 0, 1, {1, 7, 12, 18, 23, 29, 34, 41}, kPrime1, kPrime4) + size);
    digest.high = Avalanche(Fold(lanes, 7, 3, {3, 11, 17, 23, 37, 43, 51, 59}, kPrime2, kPrime5) ^
                            (size * kPrime3));
    digest.size = size;
    return digest;
}

}  // namespace

ContentDigest DigestOf(std::string_view bytes, [[maybe_unused]] DigestForm form) {
#if defined(__x86_64__)
    if (form == DigestForm::kAvx2 && __builtin_cpu_supports("avx2")) {
        return Digest(bytes, TakeStripesAvx2);
    }
#endif
#if defined(__SSE2__)
    if (form == DigestForm::kSse2) return Digest(bytes, TakeStripesSse2);
#endif
    return Digest(bytes, TakeStripesPlain);
}

ContentDigest DigestOf(std::string_view bytes) {
#if defined(__x86_64__)
    // Reads a word that the C runtime filled in at start-up; cheaper than a file's digest.
    return DigestOf(bytes, __builtin_cpu_supports("avx2") ? DigestForm::kAvx2 : DigestForm::kSse2);
#else
    return DigestOf(bytes, DigestForm::kPlain);
#endif
}

}  // namespace channeldef
