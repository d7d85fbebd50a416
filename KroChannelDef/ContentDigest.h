// A 128-bit digest of a file's bytes, by which a reload recognises a file it has read before
// without keeping the bytes themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace channeldef {

// XXH3-128 of the bytes under a seed drawn once per process, with the size beside it. XXH3 mixes
// every 8-byte word with the part of its secret at the word's position, so moving bytes changes
// the digest as much as changing them does; under a seed that files cannot know, two different
// texts give the same digest with odds of about 2^-128 per pair, by the hash's design and its
// measured collision rates (it is not a cryptographic hash, and none is needed: whoever can
// write definition files decides the definitions anyway).
struct ContentDigest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t size = 0;

    bool operator==(const ContentDigest& other) const {
        return low == other.low && high == other.high && size == other.size;
    }
    bool operator!=(const ContentDigest& other) const { return !(*this == other); }
};

ContentDigest DigestOf(std::string_view bytes);

// How the hash is computed, for tests: kBest takes AVX2 on x86-64 processors that have it,
// kDefault the build's instruction set; both give the same digest.
enum class DigestForm { kBest, kDefault };
ContentDigest DigestOf(std::string_view bytes, DigestForm form);

struct ContentDigestHash {
    std::size_t operator()(const ContentDigest& digest) const {
        return static_cast<std::size_t>(digest.low);
    }
};

}  // namespace channeldef
