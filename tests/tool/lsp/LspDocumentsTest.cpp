// The editor's buffers over the files on disk: URIs and the paths they name, and the buffers
// read, and loaded, in place of their files.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "FileUri.h"
#include "LoadedDefinitions.h"
#include "LspDocuments.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

TEST(LspDocuments, UrisAndPathsMapBothWays) {
    EXPECT_EQ(tool::PathOfFileUri("file:///a%20b/%C3%A9.xml"), "/a b/é.xml");
    EXPECT_EQ(tool::PathOfFileUri("file://localhost/a.xml"), "/a.xml");
    EXPECT_EQ(tool::PathOfFileUri("FILE:///a%2"), "/a%2");
    EXPECT_EQ(tool::PathOfFileUri("untitled:Untitled-1"), "");
    EXPECT_EQ(tool::PathOfFileUri("file://elsewhere/a.xml"), "");
    EXPECT_EQ(tool::PathOfFileUri("file:"), "");
    EXPECT_EQ(tool::FileUri("/a b/é#.xml"), "file:///a%20b/%C3%A9%23.xml");

    // A buffer is found under the path as discovery names its file.
    tool::LspDocuments documents;
    EXPECT_EQ(documents.UriOf("/x/./y//z.xml"), "file:///x/y/z.xml");
    documents.Put("file:///d/a.xml", "given");
    const auto overlay = documents.Overlay();
    std::string bytes;
    EXPECT_TRUE(overlay("/d//a.xml", bytes));
    EXPECT_EQ(bytes, "given");
    EXPECT_FALSE(overlay("/d/b.xml", bytes));
}

// A buffer keeps the URI the editor gave it, which names it in what is sent back; one that names
// no file is not kept; a closed one gives the file its own text again.
TEST(LspDocuments, BuffersAreKeptByTheirFilesAndNamedAsTheEditorNamesThem) {
    const TempDir dir;
    const std::string path = dir.Write("a.xml", "on disk");
    const std::string spelled = "file://localhost" + tool::FileUri(path).substr(7);
    tool::LspDocuments documents;
    EXPECT_FALSE(documents.Overlay());  // no buffers: nothing to load in place of a file
    documents.Put("untitled:1", "lost");
    documents.Put(spelled, "in the editor");
    EXPECT_EQ(documents.OpenUris(), (std::vector<std::string>{spelled}));
    EXPECT_EQ(documents.UriOf(path), spelled);
    ASSERT_NE(documents.Buffer(tool::FileUri(path)), nullptr);
    EXPECT_EQ(*documents.Buffer(tool::FileUri(path)), "in the editor");
    EXPECT_EQ(documents.Reader()(path), std::optional<std::string>("in the editor"));
    EXPECT_EQ(documents.Reader()(dir / "missing.xml"), std::nullopt);

    documents.Close(tool::FileUri(path));
    EXPECT_EQ(documents.Buffer(spelled), nullptr);
    EXPECT_EQ(documents.UriOf(path), tool::FileUri(path));
    EXPECT_EQ(documents.Reader()(path), std::optional<std::string>("on disk"));
}

// The set loaded with the buffers: a file with a buffer is read as the buffer, not from disk;
// the others as they are on disk.
TEST(LspDocuments, TheSetIsLoadedWithTheBuffersInPlaceOfTheirFiles) {
    const TempDir dir;
    const std::string a = dir.Write("a.xml",
                                    "<definitions>\n  <values>\n    "
                                    "<value><urn>urn:v</urn><description>V</description></value>\n"
                                    "  </values>\n</definitions>\n");
    dir.Write("b.xml",
              "<definitions><values><value><urn>urn:b</urn><description>B</description>"
              "</value></values></definitions>");
    tool::LspDocuments documents;
    documents.Put(tool::FileUri(a),
                  "<definitions><values><value><urn>urn:given</urn><description>G</description>"
                  "</value></values></definitions>");
    LoadedDefinitions loaded(dir.Str(), {}, LoadedDefinitions::Places::kKept, documents.Overlay());
    const auto valueText = [&](const char* urn) {
        std::string text;
        loaded.Service().GetValueTypeDef(urn, text);
        return text;
    };
    EXPECT_NE(valueText("urn:given").find("<description>G</description>"), std::string::npos);
    // The file's own contents are not read.
    EXPECT_EQ(valueText("urn:v").find("urn:v"), std::string::npos);
    EXPECT_NE(valueText("urn:b").find("<urn>urn:b</urn>"), std::string::npos);
}

}  // namespace
}  // namespace channeldef::test
