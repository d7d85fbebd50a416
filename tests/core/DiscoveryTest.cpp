// Discovery on its own: what each configured path and each entry of a searched directory turn
// out to be, which names count as definition files, and what the library records of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Discovery.h"
#include "support/TempDir.h"

namespace channeldef {
namespace {

using test::TempDir;
namespace fs = boost::filesystem;

// Entries are compared by their last path element, because the temporary directory has a different
// path on each run.
std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

// The extension is compared as Boost's extension() gives it: from the last "." of the name.
TEST(DiscoveryResult, CountsANameAsADefinitionFileByItsLastExtension) {
    // Case matters, so "a.XML" does not count. Only the last path element is looked at:
    // "dir.xml/a" has its extension on the directory and does not count, while "a.b.xml" does,
    // since the text after its last dot is what matters.
    const std::pair<const char*, bool> cases[] = {
        {"a.xml", true},      {"dir/a.xml", true},  {".xml", true},    {"a.b.xml", true},
        {"a.XML", false},     {"a.xml.bak", false}, {"a.xmll", false}, {"axml", false},
        {"dir.xml/a", false}, {"..", false},        {"dir/..", false}, {"", false},
        {"a.xml/", false},    {"/.xml", true},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(HasDefinitionFileName(path), expected) << path;
    }
}

TEST(DiscoveryResult, RecordsEachPathAndEntryWithWhatItIs) {
    const TempDir dir;
    dir.Write("a.xml", "<definitions/>");
    dir.Write("A.XML", "<definitions/>");
    dir.Write("notes.txt", "");
    fs::create_directory(dir.Path() / "sub.xml");
    // The target is not created, so the directory lists a link that leads to no file. Its name
    // alone would make it a definition file.
    fs::create_symlink(dir.Path() / "gone", dir.Path() / "dangling.xml");
    // This also creates the directory "single" inside the searched one. It turns up there as an
    // entry of its own, but one.xml is found only through its configured path, as the search does
    // not descend.
    const std::string single = dir.Write("single/one.xml", "<definitions/>");

    // The position in this list is what configuredPath refers to: 0 is the searched directory, 1 a
    // path that does not exist, 2 a file named directly and 3 an empty path.
    const std::list<std::string> paths{dir.Str(), dir / "missing", single, ""};
    const DiscoveryResult all = DiscoverDefinitionFiles(paths, EntriesRecorded::kAll);

    ASSERT_EQ(all.paths.size(), 4u);
    EXPECT_EQ(all.paths[0].status, PathStatus::kDirectory);
    EXPECT_EQ(all.paths[1].status, PathStatus::kUnusable);
    EXPECT_EQ(all.paths[1].type, fs::file_not_found);
    EXPECT_EQ(all.paths[2].status, PathStatus::kFile);
    EXPECT_EQ(all.paths[3].status, PathStatus::kUnusable);

    // Collecting the entries in a map makes the comparison independent of the order in which the
    // system lists the directory.
    std::map<std::string, EntryStatus> byName;
    for (const FoundEntry& entry : all.entries) {
        // The file named directly is recorded as an entry too, under configured path 2, and has to
        // be left out here.
        if (entry.configuredPath == 0) byName[Name(entry.path)] = entry.status;
    }
    const std::map<std::string, EntryStatus> expected{
        {"a.xml", EntryStatus::kDefinitionFile},        {"A.XML", EntryStatus::kOtherName},
        {"notes.txt", EntryStatus::kOtherName},         {"sub.xml", EntryStatus::kNotRegularFile},
        {"dangling.xml", EntryStatus::kNotRegularFile}, {"single", EntryStatus::kOtherName}};
    EXPECT_EQ(byName, expected);
    // The files follow the order of the configured paths: first the one found in the directory,
    // then the one named directly.
    EXPECT_EQ(all.files, (std::vector<std::string>{dir / "a.xml", single}));

    // The library records only what it reports: entries named like definition files.
    const DiscoveryResult named = DiscoverDefinitionFiles(paths, EntriesRecorded::kDefinitionNames);
    // Recording fewer entries must not change which files are found.
    EXPECT_EQ(named.files, all.files);
    for (const FoundEntry& entry : named.entries) {
        EXPECT_NE(entry.status, EntryStatus::kOtherName) << entry.path;
    }
    EXPECT_EQ(named.entries.size(), 4u);  // a.xml, sub.xml, dangling.xml, the single file
}

TEST(DiscoveryResult, AnUnlistableDirectoryFailsWithTheSystemsReason) {
    // Root can list a directory whatever its mode, so the search would succeed and the expected
    // failure would not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const TempDir dir;
    dir.Write("locked/a.xml", "<definitions/>");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    // The mode is put back right after the search and before the assertions, so that a failing
    // ASSERT cannot return early and leave a directory behind that resists removal.
    const DiscoveryResult found = DiscoverDefinitionFiles({dir / "locked"}, EntriesRecorded::kAll);
    ::chmod((dir / "locked").c_str(), 0755);
    ASSERT_EQ(found.paths.size(), 1u);
    EXPECT_EQ(found.paths[0].status, PathStatus::kFailed);
    EXPECT_NE(found.paths[0].reason.find("Permission denied"), std::string::npos)
        << found.paths[0].reason;
}

}  // namespace
}  // namespace channeldef
