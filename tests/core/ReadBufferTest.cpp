// The buffer a load reads files into: page-aligned, terminated, kept from file to file, and
// filled by the reader exactly as a string is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DefinitionReader.h"
#include "ReadBuffer.h"
#include "support/TempDir.h"

namespace {

using channeldef::ReadBuffer;

bool OnPage(const char* bytes) { return reinterpret_cast<std::uintptr_t>(bytes) % 4096 == 0; }

TEST(ReadBuffer, StartsOnAPageEndsWithANulAndKeepsItsBytesWhileItNeedNotGrow) {
    ReadBuffer buffer;
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 200000u}) {
        buffer.resize(size);
        ASSERT_TRUE(OnPage(buffer.data())) << size;
        EXPECT_EQ(buffer.size(), size);
        EXPECT_EQ(buffer.data()[size], '\0') << size;
    }
    std::fill(buffer.data(), buffer.data() + buffer.size(), 'x');
    const auto kept = reinterpret_cast<std::uintptr_t>(buffer.data());
    buffer.resize(100);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()), kept);
    EXPECT_EQ(buffer.View(), std::string(100, 'x'));
    buffer.Release();
    EXPECT_EQ(buffer.size(), 0u);
    buffer.clear();  // a released buffer stays empty
    EXPECT_TRUE(buffer.View().empty());
}

// Into a kept buffer as into a string: the bytes of each file, and nothing after a failure.
TEST(ReadBuffer, TheReaderFillsItAsAString) {
    channeldef::test::TempDir dir;
    dir.Write("large.xml", std::string(300000, 'a') + "<definitions/>");
    dir.Write("small.xml", "<definitions/>");
    dir.Write("empty.xml", "");
    ReadBuffer buffer;
    for (const char* name : {"large.xml", "small.xml", "empty.xml", "missing.xml", "small.xml"}) {
        const std::string file = dir.Str() + "/" + name;
        std::string text;
        const channeldef::ReadFailure expected = channeldef::ReadDefinitionBytes(file, text);
        const channeldef::ReadFailure failure = channeldef::ReadDefinitionBytes(file, buffer);
        EXPECT_EQ(failure.error, expected.error) << name;
        EXPECT_EQ(buffer.View(), text) << name;
        EXPECT_EQ(buffer.data()[buffer.size()], '\0') << name;
    }
}

}  // namespace
