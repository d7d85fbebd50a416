// Finds the first byte of a small set in a text many bytes at a time: 16 with SSE2 (x86-64) or
// NEON, 8 with plain 64-bit words elsewhere. The build picks one at compile time; defining
// CHANNELDEF_PORTABLE_BYTE_SEARCH picks the plain words on any machine. Every load lies inside
// [at, end): the last bytes before `end` are looked at one by one, so that nothing past the text
// is read, whatever its alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(CHANNELDEF_PORTABLE_BYTE_SEARCH) && defined(__SSE2__)
#include <emmintrin.h>
#define CHANNELDEF_BYTE_SEARCH_SSE2 1
#elif !defined(CHANNELDEF_PORTABLE_BYTE_SEARCH) && defined(__ARM_NEON)
#include <arm_neon.h>
#define CHANNELDEF_BYTE_SEARCH_NEON 1
#endif

namespace channeldef::bytesearch {

// The searches run once or twice per name and text: a call would cost more than a short run.
#define CHANNELDEF_BYTE_SEARCH_INLINE inline __attribute__((always_inline))

// The byte sets, each with its test of one byte and of a word of eight, whose result has the high
// bit of each byte of the set set and no other bit. The word tests carry nothing from one byte to
// the next, so they hold whatever the byte order.
namespace word {

constexpr std::uint64_t kLow = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

constexpr std::uint64_t Bytes(unsigned char c) { return kLow * c; }
// High bit of each byte below `bound` (at most 0x80).
constexpr std::uint64_t Below(std::uint64_t w, unsigned char bound) {
    return ~(((w & kLow7) + Bytes(static_cast<unsigned char>(0x80 - bound))) | w) & kHigh;
}
constexpr std::uint64_t Equal(std::uint64_t w, unsigned char c) { return Below(w ^ Bytes(c), 1); }

}  // namespace word

// Where character data stops being kept as it is: NUL, white space, '<' and '&'; the other
// control characters come along and are told apart by the caller.
struct DataStops {
    static constexpr bool Has(unsigned char c) { return c <= 0x20 || c == '<' || c == '&'; }
    static constexpr std::uint64_t Word(std::uint64_t w) {
        return word::Below(w, 0x21) | word::Equal(w, '<') | word::Equal(w, '&');
    }
};

// What ends a run of white space: any other byte.
struct NotSpace {
    static constexpr bool Has(unsigned char c) {
        return c != ' ' && c != '\n' && c != '\t' && c != '\r';
    }
    static constexpr std::uint64_t Word(std::uint64_t w) {
        return ~(word::Equal(w, ' ') | word::Equal(w, '\n') | word::Equal(w, '\t') |
                 word::Equal(w, '\r')) &
               word::kHigh;
    }
};

// What ends an attribute value kept as it is: its quote, '&' or NUL.
template <char kQuote>
struct ValueStops {
    static constexpr bool Has(unsigned char c) { return c == kQuote || c == '&' || c == '\0'; }
    static constexpr std::uint64_t Word(std::uint64_t w) {
        return word::Equal(w, static_cast<unsigned char>(kQuote)) | word::Equal(w, '&') |
               word::Equal(w, 0);
    }
};

// What a written text or attribute value cannot hold as it is: the five bytes written as
// entities.
struct MarkupBytes {
    static constexpr bool Has(unsigned char c) {
        return c == '<' || c == '>' || c == '&' || c == '"' || c == '\'';
    }
    static constexpr std::uint64_t Word(std::uint64_t w) {
        return word::Equal(w, '<') | word::Equal(w, '>') | word::Equal(w, '&') |
               word::Equal(w, '"') | word::Equal(w, '\'');
    }
};

// The bytes of the characters beyond ASCII: where a run of ASCII ends.
struct WideBytes {
    static constexpr bool Has(unsigned char c) { return c >= 0x80; }
    static constexpr std::uint64_t Word(std::uint64_t w) { return w & word::kHigh; }
};

// What a count of lines and characters must look at: the bytes of line ends, and those of the
// characters beyond ASCII; every other byte is a column.
struct LineEndsOrWide {
    static constexpr bool Has(unsigned char c) {
        return c == '\n' || c == '\r' || WideBytes::Has(c);
    }
    static constexpr std::uint64_t Word(std::uint64_t w) {
        return word::Equal(w, '\n') | word::Equal(w, '\r') | WideBytes::Word(w);
    }
};

#if defined(CHANNELDEF_BYTE_SEARCH_SSE2)
using Vector = __m128i;
inline Vector Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline Vector Equal(Vector v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline Vector AtMost(Vector v, char c) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(c)), v);
}
inline Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
inline Vector Not(Vector v) { return _mm_xor_si128(v, _mm_set1_epi8(-1)); }
// One bit per byte, the first byte lowest; 0 when no byte is set.
inline unsigned Mask(Vector v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline std::size_t FirstOf(unsigned mask) { return static_cast<std::size_t>(__builtin_ctz(mask)); }
// The mask without its first byte.
inline unsigned WithoutFirst(unsigned mask) { return mask & (mask - 1); }
#elif defined(CHANNELDEF_BYTE_SEARCH_NEON)
using Vector = uint8x16_t;
inline Vector Load(const char* at) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(at)); }
inline Vector Equal(Vector v, char c) {
    return vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(c)));
}
inline Vector AtMost(Vector v, char c) {
    return vcleq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(c)));
}
inline Vector Or(Vector a, Vector b) { return vorrq_u8(a, b); }
inline Vector Not(Vector v) { return vmvnq_u8(v); }
// Four bits per byte, the first byte lowest; 0 when no byte is set.
inline std::uint64_t Mask(Vector v) {
    const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(v), 4);
    return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0);
}
inline std::size_t FirstOf(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_ctzll(mask)) / 4;
}
inline std::uint64_t WithoutFirst(std::uint64_t mask) {
    return mask & ~(0xFULL << (4 * FirstOf(mask)));
}
#endif

#if defined(CHANNELDEF_BYTE_SEARCH_SSE2) || defined(CHANNELDEF_BYTE_SEARCH_NEON)
inline Vector Of(DataStops, Vector v) {
    return Or(AtMost(v, 0x20), Or(Equal(v, '<'), Equal(v, '&')));
}
inline Vector Of(NotSpace, Vector v) {
    return Not(Or(Or(Equal(v, ' '), Equal(v, '\n')), Or(Equal(v, '\t'), Equal(v, '\r'))));
}
template <char kQuote>
Vector Of(ValueStops<kQuote>, Vector v) {
    return Or(Equal(v, kQuote), Or(Equal(v, '&'), Equal(v, '\0')));
}
inline Vector Of(WideBytes, Vector v) { return Not(AtMost(v, 0x7F)); }
inline Vector Of(LineEndsOrWide, Vector v) {
    return Or(Or(Equal(v, '\n'), Equal(v, '\r')), Of(WideBytes{}, v));
}
inline Vector Of(MarkupBytes, Vector v) {
    return Or(Or(Equal(v, '<'), Equal(v, '>')),
              Or(Equal(v, '&'), Or(Equal(v, '"'), Equal(v, '\''))));
}
#endif

// The first position in [at, end) whose byte is of `Set`, one byte at a time, or `end`.
template <class Set>
CHANNELDEF_BYTE_SEARCH_INLINE const char* FindEach(const char* at, const char* end) {
    while (at < end && !Set::Has(static_cast<unsigned char>(*at))) ++at;
    return at;
}

// The same, eight bytes at a time while eight remain.
template <class Set>
CHANNELDEF_BYTE_SEARCH_INLINE const char* FindByWords(const char* at, const char* end) {
    for (; end - at >= 8; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        if (Set::Word(w) != 0) break;
    }
    return FindEach<Set>(at, end);
}

// The same, with the widest search the build has.
template <class Set>
CHANNELDEF_BYTE_SEARCH_INLINE const char* Find(const char* at, const char* end) {
#if defined(CHANNELDEF_BYTE_SEARCH_SSE2) || defined(CHANNELDEF_BYTE_SEARCH_NEON)
    for (; end - at >= 16; at += 16) {
        const auto mask = Mask(Of(Set{}, Load(at)));
        if (mask != 0) return at + FirstOf(mask);
    }
    return FindEach<Set>(at, end);
#else
    return FindByWords<Set>(at, end);
#endif
}

// Calls `each` with the place of every byte of `Set` in [at, end), in order: for sets whose bytes
// are many, where finding them one search at a time would cost a search each.
template <class Set, class Each>
CHANNELDEF_BYTE_SEARCH_INLINE void ForEach(const char* at, const char* end, Each&& each) {
#if defined(CHANNELDEF_BYTE_SEARCH_SSE2) || defined(CHANNELDEF_BYTE_SEARCH_NEON)
    for (; end - at >= 16; at += 16) {
        for (auto mask = Mask(Of(Set{}, Load(at))); mask != 0; mask = WithoutFirst(mask)) {
            each(at + FirstOf(mask));
        }
    }
#endif
    for (; at < end; ++at) {
        at = FindByWords<Set>(at, end);
        if (at == end) return;
        each(at);
    }
}

}  // namespace channeldef::bytesearch
