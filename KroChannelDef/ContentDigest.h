// A 128-bit digest of a file's bytes, by which a reload recognises a file it has read before
// without keeping the bytes themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace channeldef {

// The bytes are taken in 64-byte stripes into eight 64-bit lanes. Each step of a lane is a
// bijection of the lane for given bytes, and every 8-byte word is also added unchanged to a
// neighbouring lane, so texts of the same size that differ in one word always leave different
// lane states; such an edit can match only through the final fold to 128 bits. Other edits
// match by chance with odds of about 2^-128. The digest is not a defence against someone who
// builds colliding files on purpose: whoever can write definition files decides the
// definitions anyway.
struct ContentDigest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t size = 0;

    bool operator==(const ContentDigest& other) const {
        return low == other.low && high == other.high && size == other.size;
    }
    bool operator!=(const ContentDigest& other) const { return !(*this == other); }
};

// On x86-64 the stripes are taken four lanes at a time with AVX2 where the processor has it,
// else two with SSE2; the digest is the same as the plain form's, which other processors use.
ContentDigest DigestOf(std::string_view bytes);

// Each way of taking the stripes, for tests: on a processor without it, a form gives the plain
// form's digest the plain way.
enum class DigestForm { kPlain, kSse2, kAvx2 };
ContentDigest DigestOf(std::string_view bytes, DigestForm form);

struct ContentDigestHash {
    std::size_t operator()(const ContentDigest& digest) const {
        return static_cast<std::size_t>(digest.low);
    }
};

}  // namespace channeldef
