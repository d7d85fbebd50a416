// Discovery (Discovery.h): each configured path is listed in turn, its definition files kept in
// the order the directory gives them, with the reason for every path or entry left out.
#include "Discovery.h"

#include <boost/filesystem/operations.hpp>
#include <string_view>

namespace channeldef {

namespace fs = boost::filesystem;

namespace {

// The status of a listed entry, or the error its query raised: a link loop, a link into a
// directory that may not be searched. Such an entry must not cost the entries after it.
void ClassifyEntry(const fs::directory_entry& entry, FoundEntry& found) {
    // The name is checked before the status is asked for, so a link loop named "notes.txt" is
    // recorded as kOtherName and never as a failure.
    if (!HasDefinitionFileName(entry.path().native())) {
        found.status = EntryStatus::kOtherName;
        return;
    }
    try {
        found.type = entry.status().type();
        found.status = found.type == fs::regular_file ? EntryStatus::kDefinitionFile
                                                      : EntryStatus::kNotRegularFile;
    } catch (const fs::filesystem_error& error) {
        found.status = EntryStatus::kStatusFailed;
        found.reason = error.what();
    }
}

void SearchDirectory(const fs::path& directory, std::size_t configured, EntriesRecorded recorded,
                     DiscoveryResult& result) {
    // An error while listing leaves this loop for the caller's catch; entries and files recorded
    // up to then stay in the result.
    for (fs::directory_iterator entry(directory), end; entry != end; ++entry) {
        FoundEntry found;
        found.configuredPath = configured;
        ClassifyEntry(*entry, found);
        if (found.status == EntryStatus::kOtherName && recorded != EntriesRecorded::kAll) {
            continue;
        }
        found.path = entry->path().string();
        if (found.status == EntryStatus::kDefinitionFile) result.files.push_back(found.path);
        result.entries.push_back(std::move(found));
    }
}

void SearchPath(const std::string& configured, std::size_t index, EntriesRecorded recorded,
                DiscoveryResult& result) {
    // The caller must have appended this path's record just before. The reference stays valid
    // because nothing below adds to result.paths.
    FoundPath& found = result.paths.back();
    try {
        const fs::path path(configured);
        const fs::file_status status = fs::status(path);
        found.type = status.type();
        if (fs::is_directory(status)) {
            found.status = PathStatus::kDirectory;
            SearchDirectory(path, index, recorded, result);
        } else if (fs::is_regular_file(status)) {
            found.status = PathStatus::kFile;
            // A path that names a file is taken whatever its name; the ".xml" rule applies to
            // directory entries.
            result.files.push_back(configured);
            result.entries.push_back(
                {configured, index, EntryStatus::kDefinitionFile, fs::regular_file, {}});
        } else {
            found.status = PathStatus::kUnusable;
        }
    } catch (const fs::filesystem_error& error) {
        found.status = PathStatus::kFailed;
        found.reason = error.what();
    }
}

}  // namespace

bool HasDefinitionFileName(const std::string& path) {
    const std::string_view text = path;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    const std::string_view name = text.substr(text.rfind('/') + 1);
    if (name == "." || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && name.substr(dot) == ".xml";
}

DiscoveryResult DiscoverDefinitionFiles(const std::list<std::string>& configuredPaths,
                                        EntriesRecorded recorded) {
    DiscoveryResult result;
    std::size_t index = 0;
    for (const std::string& configured : configuredPaths) {
        result.paths.push_back({configured, PathStatus::kUnusable, fs::status_error, {}});
        SearchPath(configured, index++, recorded, result);
    }
    return result;
}

}  // namespace channeldef
