// The diagnostics of a checked set as an editor is sent them, in the test process: by document,
// with related places in files, what the quick fixes keep of each, the log lines of those of no
// file, and the limit per document.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Check.h"
#include "FileUri.h"
#include "LspDiagnostics.h"
#include "LspDocuments.h"
#include "SourceText.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using tool::LspRange;

// Checks the set at `paths` with the open buffers in place of their files and turns the result
// into the report. The overlay and the reader come from the same `documents`, so the ranges are
// worked out on the text that was checked; reading the disk instead would shift them wherever a
// buffer differs from its file.
tool::LspDiagnosticsReport DiagnosticsOf(const std::string& paths,
                                         const tool::LspDocuments& documents) {
    tool::CheckOptions options;
    options.rechecked = true;
    tool::CheckedSet set(paths, options, documents.Overlay());
    tool::SourceText source(documents.Reader());
    return tool::DiagnosticsOf(set, documents, source, tool::PositionEncoding::kUtf16);
}

// The first diagnostic with this code, or null. The pointer goes into `list`, so the report must
// outlive it. A diagnostic that has no code does not match.
const tool::LspDiagnostic* WithCode(const std::vector<tool::LspDiagnostic>& list,
                                    const std::string& code) {
    for (const tool::LspDiagnostic& diagnostic : list) {
        if (diagnostic.code == code) return &diagnostic;
    }
    return nullptr;
}

TEST(LspDiagnostics, DiagnosticsGoToTheirDocumentsWithTheirRelatedPlaces) {
    const TempDir dir;
    // Both files define `urn:v`, which makes the URN ambiguous across two documents.
    const std::string a =
        dir.Write("defs/a.xml",
                  "<definitions><values><value><urn>urn:v</urn><description>A</description></value>"
                  "</values></definitions>\n");
    const std::string b =
        dir.Write("defs/b.xml",
                  "<definitions><values><value><urn>urn:v</urn><description>B</description></value>"
                  "</values></definitions>\n");
    tool::LspDocuments documents;
    // The editor's own spelling of a buffer's URI names its diagnostics.
    const std::string bufferUri = "file://localhost" + tool::FileUri(b).substr(7);
    // Takes the place of b.xml: it still defines `urn:v`, and its second line refers to
    // `valuetype.bol`, one letter short of the `valuetype.bool` defined before it.
    documents.Put(bufferUri,
                  "<definitions><values><value><urn>urn:v</urn><description>B</description>"
                  "</value><value><urn>urn:x:valuetype.bool</urn><description>V</description>"
                  "</value></values>\n<dataPoints><dataPoint><urn>urn:t</urn><subtype>s</subtype>"
                  "<description>T</description><valueTypeUrn>urn:x:valuetype.bol</valueTypeUrn>"
                  "</dataPoint></dataPoints></definitions>\n");
    // Paths are joined with a semicolon; the second one does not exist.
    const tool::LspDiagnosticsReport report =
        DiagnosticsOf(dir / "defs" + ";" + (dir / "nowhere"), documents);

    // The unusable path has no file: a line for the log, as check writes it.
    ASSERT_EQ(report.logLines.size(), 1u);
    EXPECT_NE(report.logLines[0].find("[unusable-path]"), std::string::npos) << report.logLines[0];

    // No buffer is open for a.xml, so its diagnostics are filed under the plain URI of its path.
    ASSERT_EQ(report.byUri.count(tool::FileUri(a)), 1u);
    const tool::LspDiagnostic* ambiguous =
        WithCode(report.byUri.at(tool::FileUri(a)), "ambiguous-urn");
    ASSERT_NE(ambiguous, nullptr);
    EXPECT_EQ(ambiguous->severity, tool::LspSeverity::kError);
    EXPECT_EQ(ambiguous->source, "channeldef");
    // The range covers the opening bracket and the element's name: `<definitions>` and `<values>`
    // take 13 + 8 = 21 characters, and `<value` ends at 27.
    EXPECT_EQ(ambiguous->range, (LspRange{{0, 21}, {0, 27}}));
    ASSERT_EQ(ambiguous->relatedInformation.size(), 1u);
    // The related place is in b.xml and carries the editor's `localhost` spelling, not the URI
    // made from the path.
    EXPECT_EQ(ambiguous->relatedInformation[0].location.uri, bufferUri);
    EXPECT_EQ(ambiguous->relatedInformation[0].message, "the other definition");

    // A misspelled reference in the buffer: published with its suggestion for the quick fix.
    ASSERT_EQ(report.byUri.count(bufferUri), 1u);
    const tool::LspDiagnostic* unresolved =
        WithCode(report.byUri.at(bufferUri), "unresolved-reference");
    ASSERT_NE(unresolved, nullptr);
    // Lines count from 0, so this is the text behind the buffer's first line break.
    EXPECT_EQ(unresolved->range.start.line, 1);
    const std::vector<tool::PublishedDiagnostic>& published = report.publishedByUri.at(bufferUri);
    // Below the limit, what is kept for the quick fixes has one entry for each diagnostic sent.
    ASSERT_EQ(published.size(), report.byUri.at(bufferUri).size());
    const auto fix = std::find_if(published.begin(), published.end(), [](const auto& diagnostic) {
        return diagnostic.code == "unresolved-reference";
    });
    ASSERT_NE(fix, published.end());
    EXPECT_EQ(fix->range, unresolved->range);
    EXPECT_EQ(fix->misspelled, "urn:x:valuetype.bol");
    EXPECT_EQ(fix->suggestion, "urn:x:valuetype.bool");
}

// `count` channels without their keys: five errors each.
std::string KeylessChannels(int count) {
    std::string text = "<definitions>\n  <channels>\n";
    for (int i = 0; i < count; ++i) {
        // Each channel has its own URN, so no ambiguity errors are added to the five.
        text += "    <channel><urn>urn:c:" + std::to_string(i) + "</urn></channel>\n";
    }
    return text + "  </channels>\n</definitions>\n";
}

TEST(LspDiagnostics, ADocumentGetsAtMostTheLimitAndOneMoreThatCountsTheRest) {
    const TempDir dir;
    const struct {
        int channels;
        // 200 channels give exactly 1000 errors, which fit without a counting entry. 201 give
        // 1005, so 1000 are sent and one entry stands for the other 5; 300 give 1500, and it
        // stands for 500.
        std::size_t sent;  // with the one that counts the rest
    } cases[] = {{200, 1000}, {201, 1001}, {300, 1001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        // The same file is written over in each round, and DiagnosticsOf loads the set anew.
        const std::string path = dir.Write("defs/channels.xml", KeylessChannels(c.channels));
        const tool::LspDiagnosticsReport report = DiagnosticsOf(dir / "defs", tool::LspDocuments());
        const std::vector<tool::LspDiagnostic>& list = report.byUri.at(tool::FileUri(path));
        ASSERT_EQ(list.size(), c.sent);
        // The counting entry is left out of what the quick fixes keep, so this stays at 1000 even
        // when 1001 are sent.
        EXPECT_EQ(report.publishedByUri.at(tool::FileUri(path)).size(), std::size_t{1000});
        if (c.sent == 1000) {
            // At exactly the limit the last entry is an ordinary error with its code.
            EXPECT_TRUE(list.back().code);
            continue;
        }
        const tool::LspDiagnostic& more = list.back();
        // The counting entry belongs to no single finding: it has no code and sits at the start of
        // the document.
        EXPECT_FALSE(more.code);
        EXPECT_EQ(more.range.start, (tool::LspPosition{0, 0}));
        EXPECT_EQ(more.severity, tool::LspSeverity::kError);
        // `rfind` from position 0 yields 0 only if the message begins with the text, such as `5
        // more diagnostics` for 201 channels.
        EXPECT_EQ(
            more.message.rfind(std::to_string(c.channels * 5 - 1000) + " more diagnostics", 0), 0u)
            << more.message;
    }
}

}  // namespace
}  // namespace channeldef::test
