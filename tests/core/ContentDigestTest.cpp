// The digest by which reloads recognise bytes read before: any change of a byte, and any change
// of the size, gives another digest.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "ContentDigest.h"

namespace {

using channeldef::ContentDigest;
using channeldef::DigestOf;

std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> Parts(const ContentDigest& digest) {
    return {digest.low, digest.high, digest.size};
}

// Sizes around the 32-byte stripes and their partial tails; every bit of every byte.
TEST(ContentDigest, EveryFlippedBitChangesTheDigest) {
    for (std::size_t size : {1u, 7u, 8u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
        const ContentDigest original = DigestOf(bytes);
        std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> seen{Parts(original)};
        for (std::size_t at = 0; at < size; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string changed = bytes;
                changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
                const ContentDigest digest = DigestOf(changed);
                EXPECT_NE(digest, original) << "size " << size << ", byte " << at;
                // Both halves change, so neither alone decides.
                EXPECT_NE(digest.low, original.low);
                EXPECT_NE(digest.high, original.high);
                seen.insert(Parts(digest));
            }
        }
        EXPECT_EQ(seen.size(), 1 + 8 * size) << "two changes gave one digest, size " << size;
    }
}

// The vector forms give the plain form's digest, lane for lane.
TEST(ContentDigest, EveryFormGivesThePlainDigest) {
    using channeldef::DigestForm;
    std::string bytes;
    for (std::size_t i = 0; i < 5000; ++i) {
        bytes += static_cast<char>((i * 131) ^ (i >> 3));
        if (i % 97 != 0 && i < 4900) continue;
        const ContentDigest plain = DigestOf(bytes, DigestForm::kPlain);
        EXPECT_EQ(DigestOf(bytes, DigestForm::kSse2), plain) << bytes.size();
        EXPECT_EQ(DigestOf(bytes, DigestForm::kAvx2), plain) << bytes.size();
        EXPECT_EQ(DigestOf(bytes), plain) << bytes.size();
    }
}

TEST(ContentDigest, EqualBytesGiveEqualDigestsAndZeroPaddingIsNotTheSameText) {
    EXPECT_EQ(DigestOf("<definitions/>"), DigestOf(std::string("<definitions/>")));
    EXPECT_NE(DigestOf(""), DigestOf(std::string(1, '\0')));
    EXPECT_NE(DigestOf(std::string(31, '\0')), DigestOf(std::string(32, '\0')));
    EXPECT_NE(DigestOf("abc"), DigestOf(std::string("abc\0", 4)));
}

}  // namespace
