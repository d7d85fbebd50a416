// The digest by which reloads recognise bytes read before: any change of a byte, any move of
// bytes and any change of the size gives another digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ContentDigest.h"

namespace {

using channeldef::ContentDigest;
using channeldef::DigestOf;

using DigestParts = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

DigestParts Parts(const ContentDigest& digest) { return {digest.low, digest.high, digest.size}; }

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Sizes around XXH3's size classes (16, 128, 240 bytes, 64-byte stripes, 1 KiB blocks); every
// bit of every byte.
TEST(ContentDigest, EveryFlippedBitChangesTheDigest) {
    for (std::size_t size : {1u, 7u, 8u, 16u, 17u, 63u, 64u, 65u, 128u, 129u, 240u, 241u, 1100u}) {
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        const ContentDigest original = DigestOf(bytes);
        std::set<DigestParts> seen{Parts(original)};
        for (std::size_t at = 0; at < size; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string changed = bytes;
                changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
                const ContentDigest digest = DigestOf(changed);
                // Both halves change, so neither alone decides.
                EXPECT_NE(digest.low, original.low) << "size " << size << ", byte " << at;
                EXPECT_NE(digest.high, original.high) << "size " << size << ", byte " << at;
                seen.insert(Parts(digest));
            }
        }
        EXPECT_EQ(seen.size(), 1 + 8 * size) << "two changes gave one digest, size " << size;
    }
}

// Two runs of bytes swapped: words, halves and whole 64-byte stripes (and lines of a text of
// 64-byte lines) at every alignment, at distances that are multiples of the stripe and of the
// 1 KiB block as well as others. A sum of words that ignores their places matches on these.
TEST(ContentDigest, SwappedRunsChangeTheDigestAtEveryAlignment) {
    const std::string bytes = RandomBytes(3 * 1024 + 100, 7);
    std::set<DigestParts> seen{Parts(DigestOf(bytes))};
    std::size_t swaps = 0;
    for (std::size_t length : {1u, 8u, 16u, 32u, 64u}) {
        for (std::size_t distance : {64u, 128u, 192u, 1024u, 2048u, 72u, 1000u}) {
            if (distance < length) continue;
            for (std::size_t at = 0; at < 64; ++at) {
                std::string swapped = bytes;
                std::swap_ranges(swapped.begin() + at, swapped.begin() + at + length,
                                 swapped.begin() + at + distance);
                if (swapped == bytes) continue;  // two equal runs: nothing moved
                seen.insert(Parts(DigestOf(swapped)));
                ++swaps;
            }
        }
    }
    EXPECT_EQ(seen.size(), 1 + swaps);
}

// Two definition files that a sum of words gives one digest: 63-character lines and a newline,
// two URNs of the same length swapped between a definition and a comment.
TEST(ContentDigest, TwoWordsSwappedBetweenPaddedLinesGiveAnotherDigest) {
    const auto line = [](std::string text) {
        text.resize(63, ' ');
        return text + '\n';
    };
    const auto file = [&](const std::string& urn, const std::string& comment) {
        // Both URNs start at the same 8-byte-aligned column of their lines.
        return line("<definitions><channels><channel>") +
               line("       <urn>u:t:" + urn + "</urn>") +
               line("       <!-- u:t:" + comment + " -->") +
               line("</channel></channels></definitions>");
    };
    EXPECT_NE(DigestOf(file("pump0001", "pump0002")), DigestOf(file("pump0002", "pump0001")));
}

// Every order of eight 1 KiB blocks, and many orders of the sixteen 64-byte stripes of a block.
TEST(ContentDigest, PermutedBlocksAndStripesGiveDistinctDigests) {
    const auto digestsOfOrders = [](std::size_t pieces, std::size_t pieceSize, std::size_t orders) {
        const std::string bytes = RandomBytes(pieces * pieceSize, static_cast<unsigned>(pieceSize));
        std::vector<std::size_t> order(pieces);
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 random(11);
        std::set<std::vector<std::size_t>> ordersSeen;
        std::set<DigestParts> digests;
        for (std::size_t round = 0; round < orders; ++round) {
            if (orders < 40320) {
                std::shuffle(order.begin(), order.end(), random);
            } else if (round > 0) {
                std::next_permutation(order.begin(), order.end());
            }
            if (!ordersSeen.insert(order).second) continue;
            std::string permuted;
            for (std::size_t piece : order) permuted.append(bytes, piece * pieceSize, pieceSize);
            digests.insert(Parts(DigestOf(permuted)));
        }
        return std::make_pair(ordersSeen.size(), digests.size());
    };
    const auto [blockOrders, blockDigests] = digestsOfOrders(8, 1024, 40320);
    EXPECT_EQ(blockOrders, 40320u);
    EXPECT_EQ(blockDigests, blockOrders);
    const auto [stripeOrders, stripeDigests] = digestsOfOrders(16, 64, 20000);
    EXPECT_EQ(stripeDigests, stripeOrders);
}

// AVX2, where the processor has it, gives the digest of the build's own instruction set.
TEST(ContentDigest, EveryFormGivesTheSameDigest) {
    const std::string bytes = RandomBytes(5000, 3);
    for (std::size_t size = 0; size <= bytes.size(); size += size < 300 ? 1 : 97) {
        const std::string_view text(bytes.data(), size);
        EXPECT_EQ(DigestOf(text, channeldef::DigestForm::kBest),
                  DigestOf(text, channeldef::DigestForm::kDefault))
            << size;
    }
}

TEST(ContentDigest, EqualBytesGiveEqualDigestsAndZeroPaddingIsNotTheSameText) {
    EXPECT_EQ(DigestOf("<definitions/>"), DigestOf(std::string("<definitions/>")));
    EXPECT_NE(DigestOf(""), DigestOf(std::string(1, '\0')));
    EXPECT_NE(DigestOf(std::string(31, '\0')), DigestOf(std::string(32, '\0')));
    EXPECT_NE(DigestOf("abc"), DigestOf(std::string("abc\0", 4)));
}

}  // namespace
