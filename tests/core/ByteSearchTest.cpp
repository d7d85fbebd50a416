// Each byte search the build can pick finds the same first byte of its set as a look at every
// byte: the plain 64-bit words, which armhf without NEON uses, run here on every machine too. The
// texts put the byte found at every offset of a 16-byte block and near the text's end, where the
// searches change from wide loads to single bytes.
#include <gtest/gtest.h>

#include <string>

#include "ByteSearch.h"

namespace channeldef::bytesearch {
namespace {

template <class Set>
void ExpectSameFirst(const std::string& text, const char* set) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* at = begin; at <= end; ++at) {
        const char* const expected = FindEach<Set>(at, end);
        ASSERT_EQ(FindByWords<Set>(at, end) - begin, expected - begin)
            << set << " from " << at - begin;
        ASSERT_EQ(Find<Set>(at, end) - begin, expected - begin) << set << " from " << at - begin;
    }
}

// Every byte value once in each place of a run of `filler` 40 bytes long.
template <class Set>
void ExpectSameFirstForEveryByte(char filler, const char* set) {
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t place = 0; place < 40; ++place) {
            std::string text(40, filler);
            text[place] = static_cast<char>(byte);
            ExpectSameFirst<Set>(text, set);
        }
    }
}

TEST(ByteSearch, EveryWidthFindsTheFirstByteOfTheSet) {
    ExpectSameFirstForEveryByte<DataStops>('a', "data stops");
    ExpectSameFirstForEveryByte<ValueStops<'"'>>('v', "double-quoted value stops");
    ExpectSameFirstForEveryByte<ValueStops<'\''>>('v', "single-quoted value stops");
    ExpectSameFirstForEveryByte<MarkupBytes>('m', "markup bytes");
    ExpectSameFirstForEveryByte<LineEndsOrWide>('a', "line ends or wide characters");
    ExpectSameFirstForEveryByte<NotSpace>(' ', "not space");
    ExpectSameFirstForEveryByte<NotSpace>('\t', "not space");
}

}  // namespace
}  // namespace channeldef::bytesearch
