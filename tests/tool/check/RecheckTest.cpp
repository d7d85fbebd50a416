// A set checked again after changes answers as a whole new check of the same files does: over
// seeded rounds of every kind of edit (definitions added, dropped, moved, renamed URNs, files cut
// short, removed, renamed...), and for buffers given instead of the files, as an editor's.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "Check.h"
#include "support/Definitions.h"
#include "support/TempDir.h"
#include "support/differential/Differential.h"
#include "support/differential/RandomDefinitions.h"

namespace channeldef::tool {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

std::string Shown(const Location& where) {
    return where.file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

// Everything a report says, one line per diagnostic and note.
std::vector<std::string> Said(const CheckReport& report) {
    std::vector<std::string> said{"files " + std::to_string(report.files) + ", channels " +
                                  std::to_string(report.channels) +
                                  (report.ioError ? ", I/O error" : "")};
    for (const std::string& urn : report.failingChannels) said.push_back("fails " + urn);
    for (const std::string& file : report.suppressingFiles) said.push_back("suppressing " + file);
    for (const Diagnostic& diagnostic : report.diagnostics) {
        said.push_back(Shown(diagnostic.where) + " " + std::string(diagnostic.code) + " " +
                       (diagnostic.severity == Severity::Error ? "error " : "warning ") +
                       diagnostic.message + " [" + diagnostic.channel + "] " +
                       diagnostic.Misspelled() + ">" + diagnostic.Suggestion());
        for (const Note& note : diagnostic.Notes()) {
            said.push_back("  " + Shown(note.where) + " " + note.message + " [" + note.channel +
                           "]");
        }
    }
    return said;
}

// The lines where the reports part, rather than both whole.
void ExpectSame(const std::vector<std::string>& rechecked, const std::vector<std::string>& whole) {
    std::size_t first = 0;
    while (first < rechecked.size() && first < whole.size() && rechecked[first] == whole[first]) {
        ++first;
    }
    if (first == rechecked.size() && first == whole.size()) return;
    const auto line = [first](const std::vector<std::string>& said) {
        return first < said.size() ? said[first] : std::string("(end)");
    };
    ADD_FAILURE() << "line " << first << " of " << whole.size()
                  << " differs:\n  rechecked: " << line(rechecked)
                  << "\n  whole:     " << line(whole);
}

CheckOptions Rechecked(bool libraryMessages) {
    CheckOptions options;
    options.libraryMessages = libraryMessages;
    options.rechecked = true;
    return options;
}

TEST(Recheck, AnswersAsAWholeCheckAfterEveryRoundOfEdits) {
    using testing::Test;
    constexpr std::uint32_t kSeeds = 150;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const differential::Scenario scenario =
            differential::RandomDefinitions(seed).MakeScenario();
        const TempDir workspace;
        fs::create_directories(workspace.Path() / "d0");
        fs::create_directories(workspace.Path() / "d1");
        for (const differential::DefinitionFile& file : scenario.files) {
            workspace.Write(file.directory + "/" + file.name, file.content);
        }
        const std::string paths = differential::Parameter(workspace, scenario.configuration);
        CheckOptions whole;
        whole.libraryMessages = seed % 2 == 0;
        CheckedSet rechecked(paths, Rechecked(whole.libraryMessages));
        for (std::size_t round = 0; round < scenario.rounds.size(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round + 1));
            for (const differential::FileChange& change : scenario.rounds[round].changes) {
                differential::Apply(workspace.Path(), change);
            }
            rechecked.Recheck();
            const CheckedSet fresh(paths, whole);
            ExpectSame(Said(rechecked.Report()), Said(fresh.Report()));
            if (Test::HasFailure()) return;
        }
    }
}

// An editor's buffers: a type changes in one file, or lines are put before the channels of
// another, so that only the channels that use what changed are extracted again, and those of a
// file whose lines moved are checked again where they now stand.
TEST(Recheck, AnswersAsAWholeCheckForChangingBuffers) {
    const TempDir dir;
    std::string channels;
    for (int i = 0; i < 400; ++i) {  // enough channels for the walk's worker threads
        const std::string n = std::to_string(i);
        // Every fifth has two data points of one name: a warning about its record, at a place.
        const std::string dataPoints =
            test::DataPointXml("0", i % 2 ? "urn:t1" : "urn:t2", "p") +
            (i % 5 == 0 ? test::DataPointXml("1", "urn:t2", "p") : std::string());
        channels += test::ChannelXml("urn:c" + n, dataPoints,
                                     i % 3 == 1 ? "urn:c" + std::to_string(i - 1) : "");
    }
    const std::string channelFile = test::DefinitionsFile(channels);
    dir.Write("channels.xml", channelFile);
    dir.Write("values.xml", test::DefinitionsFile("", "", test::ValueTypeXml("urn:v")));
    const std::vector<std::string> typeVersions{
        test::DefinitionsFile("", test::DataPointTypeXml("urn:t1", "urn:v") +
                                      test::DataPointTypeXml("urn:t2", "urn:v")),
        test::DefinitionsFile("", test::DataPointTypeXml("urn:t1", "urn:none") +
                                      test::DataPointTypeXml("urn:t2", "urn:v")),
        test::DefinitionsFile("", test::DataPointTypeXml("urn:t2", "urn:v")),
        test::DefinitionsFile("", test::DataPointTypeXml("urn:t1", "urn:v") +
                                      "<dataPoint><description>no urn</description></dataPoint>"),
        "<definitions><dataPoints><dataPoint>",
    };
    const std::vector<std::string> channelVersions{
        channelFile, "<!-- two lines\n     before -->\n" + channelFile,
        channelFile + "<!-- after -->\n"};
    dir.Write("types.xml", typeVersions[0]);
    std::string types;
    std::string channelBuffer;
    const LoadedDefinitions::BytesOverlay overlay = [&](const std::string& file,
                                                        std::string& bytes) {
        if (file == dir / "types.xml") bytes = types;
        if (file == dir / "channels.xml") bytes = channelBuffer;
        return file == dir / "types.xml" || file == dir / "channels.xml";
    };
    CheckedSet rechecked(dir.Str(), Rechecked(false));
    const std::vector<std::pair<std::size_t, std::size_t>> versions{
        {1, 0}, {2, 0}, {0, 1}, {0, 2}, {3, 1}, {4, 0}, {0, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (const auto& [typeVersion, channelVersion] : versions) {
        SCOPED_TRACE(std::to_string(typeVersion) + ", " + std::to_string(channelVersion));
        types = typeVersions[typeVersion];
        channelBuffer = channelVersions[channelVersion];
        rechecked.Recheck(overlay);
        const CheckedSet fresh(dir.Str(), CheckOptions{}, overlay);
        ExpectSame(Said(rechecked.Report()), Said(fresh.Report()));
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace channeldef::tool
