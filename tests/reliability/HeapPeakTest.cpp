// The heap that reading a definition file takes, counted allocation by allocation: loading a large
// file peaks at no more than twice the file and what the loaded definitions hold afterwards, a
// file is read into one buffer of its size that the scan never allocates again, and a file beyond
// the largest one read is refused by its size, without a buffer for it. A text query needs little
// more than its answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "DefinitionReader.h"
#include "FailingAllocator.h"
#include "KroChannelDef.h"
#include "channeldefinition/ChannelDefinition.h"
#include "support/Definitions.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

// A definitions file of a few megabytes, shaped like the generated sets: indented, every channel
// with data points, every data point type with its value type.
std::string LargeDefinitions(int channels) {
    std::string channelXml;
    std::string typeXml;
    std::string valueXml;
    for (int c = 0; c < channels; ++c) {
        const std::string n = std::to_string(c);
        std::string dataPoints;
        for (int d = 0; d < 4; ++d) {
            dataPoints += "  " + DataPointXml(std::to_string(d), "urn:heap:dpt.t" + n,
                                              "dp" + std::to_string(d));
        }
        channelXml += "  " + ChannelXml("urn:heap:channel.c" + n, dataPoints);
        typeXml += "  " + DataPointTypeXml("urn:heap:dpt.t" + n, "urn:heap:value.v" + n);
        valueXml += "  " + ValueTypeXml("urn:heap:value.v" + n);
    }
    return DefinitionsFile(channelXml, typeXml, valueXml);
}

TEST(HeapPeak, LoadingALargeFilePeaksAtTwiceTheFileAndWhatItHoldsAfterwards) {
    const TempDir dir;
    const std::string text = LargeDefinitions(8000);
    dir.Write("definitions.xml", text);
    ASSERT_GT(text.size(), std::size_t{4} << 20);

    const std::size_t before = LiveBytes();
    ResetPeakLiveBytes();
    IChannelDef* service = Init(dir.Str().c_str());
    const std::size_t peak = PeakLiveBytes() - before;
    const std::size_t held = LiveBytes() - before;
    ASSERT_NE(service, nullptr);
    std::string definition;
    service->GetValueTypeDef("urn:heap:value.v7999", definition);
    EXPECT_NE(definition.find("urn:heap:value.v7999"), std::string::npos);

    RecordProperty("file_bytes", std::to_string(text.size()));
    RecordProperty("peak_bytes", std::to_string(peak));
    RecordProperty("held_bytes", std::to_string(held));
    EXPECT_LE(peak, 2 * (text.size() + held))
        << "file " << text.size() << " bytes, held after loading " << held << " bytes";
    Exit(service);
}

TEST(HeapPeak, AFileIsReadIntoOneBufferOfItsSizeThatTheScanKeeps) {
    const TempDir dir;
    const std::string text = LargeDefinitions(1000);
    const std::string path = dir.Write("definitions.xml", text);

    const std::size_t before = LiveBytes();
    ResetPeakLiveBytes();
    std::string bytes;
    ASSERT_FALSE(ReadDefinitionBytes(path, bytes));
    EXPECT_LE(PeakLiveBytes() - before, text.size() + (std::size_t{64} << 10));
    ASSERT_EQ(bytes, text);

    const char* const buffer = bytes.data();
    KeyTable keys;
    FileSections file;
    ASSERT_FALSE(ParseDefinitionBytes(bytes, keys, file));
    EXPECT_EQ(bytes.data(), buffer) << "the buffer was allocated again";
    EXPECT_NE(file.sections[static_cast<std::size_t>(SectionKind::kValueTypes)], kNoNode);
}

// A sparse file of `size` bytes, or an empty path when the file system cannot make one.
std::string SparseFile(const TempDir& dir, std::uint64_t size) {
    const std::string path = dir / "sparse.xml";
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0) return "";
    const bool made = ::ftruncate(descriptor, static_cast<off_t>(size)) == 0;
    ::close(descriptor);
    return made ? path : "";
}

TEST(HeapPeak, AFileBeyondTheLargestReadIsRefusedBeforeABufferIsTaken) {
    const TempDir dir;
    // 1 TiB where files may be that large, else the largest size a file can report.
    const std::uint64_t size = sizeof(off_t) >= 8
                                   ? std::uint64_t{1} << 40
                                   : static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    ASSERT_GT(size, std::min<std::uint64_t>(kLargestDefinitionFile, std::string().max_size()));
    const std::string path = SparseFile(dir, size);
    if (path.empty()) GTEST_SKIP() << "no sparse file of " << size << " bytes here";

    const std::size_t before = LiveBytes();
    ResetPeakLiveBytes();
    std::string bytes;
    const ReadFailure failure = ReadDefinitionBytes(path, bytes);
    EXPECT_EQ(failure.error, ReadError::kTooLarge) << "a file of " << size << " bytes was read";
    EXPECT_EQ(ReadFailureText(failure, path), path + ": file too large");
    EXPECT_LT(PeakLiveBytes() - before, std::size_t{64} << 10);
}

// A description of megabytes, every character that the writer turns into an entity among them.
TEST(HeapPeak, ATextQueryNeedsLittleMoreThanItsAnswer) {
    std::string description;
    while (description.size() < (std::size_t{8} << 20)) {
        description += "speed &lt;in&gt; &quot;rpm&quot; &amp; &apos;more&apos; of text ";
    }
    const std::string urn = "urn:heap:valuetype.large";
    const TempDir dir;
    dir.Write("large.xml", DefinitionsFile("", "", ValueTypeXml(urn, description)));
    KroChannelDef service;
    service.Init(dir.Str().c_str());

    std::string answer;
    const std::size_t before = LiveBytes();
    ResetPeakLiveBytes();
    service.GetValueTypeDef(urn.c_str(), answer);
    const std::size_t peak = PeakLiveBytes() - before;
    ASSERT_GT(answer.size(), std::size_t{8} << 20);
    EXPECT_LE(peak, answer.size() + answer.size() / 2);
}

}  // namespace
}  // namespace channeldef::test
