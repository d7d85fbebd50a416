// What a reload may take again: files found by the digest of their bytes, the first of equal
// bytes kept, and nothing taken by a load that scans otherwise.
#include <gtest/gtest.h>

#include <memory>

#include "ContentDigest.h"
#include "ParsedFiles.h"

namespace channeldef {
namespace {

ParsedFile Failed(const char* message) {
    ParsedFile file;
    file.failure = {ReadError::kNotWellFormed, message, 3, 0};
    return file;
}

TEST(ParsedFiles, FindsAFileByItsBytesAndKeepsTheFirstOfEqualBytes) {
    ParsedFiles files;
    const ContentDigest one = DigestOf("<definitions/>");
    const ContentDigest other = DigestOf("<definitions></definitions>");
    EXPECT_EQ(files.Find(one), nullptr);

    files.Add(one, Failed("first"));
    files.Add(one, Failed("second"));  // same bytes: the first stays
    files.Add(other, Failed("other"));
    ASSERT_NE(files.Find(one), nullptr);
    EXPECT_EQ(files.Find(one)->failure.message, "first");
    EXPECT_EQ(files.Find(other)->failure.message, "other");

    ParsedFiles swapped;
    swapped.Swap(files);
    EXPECT_EQ(files.Find(one), nullptr);
    EXPECT_EQ(swapped.Find(one)->failure.message, "first");
    swapped.Clear();
    EXPECT_EQ(swapped.Find(other), nullptr);
}

TEST(ParsedFiles, ServeOnlyALoadThatScansAsTheirs) {
    ParsedFiles files;
    ScanOptions tool;
    tool.wholeDocument = true;
    tool.positions = true;
    EXPECT_TRUE(files.ScannedAs(ScanOptions()));
    EXPECT_FALSE(files.ScannedAs(tool));
    files.ScanAs(tool);
    EXPECT_TRUE(files.ScannedAs(tool));
    ScanOptions withoutPlaces = tool;
    withoutPlaces.positions = false;
    EXPECT_FALSE(files.ScannedAs(withoutPlaces));
    EXPECT_FALSE(files.ScannedAs(ScanOptions()));
}

}  // namespace
}  // namespace channeldef
