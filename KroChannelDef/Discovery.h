// Discovery of the definition files: which entries of the configured paths are read, in the
// order read, and what was found on the way, for the library's log and for tools that explain
// a set to the people who write it.
#pragma once

#include <boost/filesystem/file_status.hpp>
#include <cstddef>
#include <list>
#include <string>
#include <vector>

namespace channeldef {

// What a configured path turned out to be.
enum class PathStatus {
    kDirectory,  // its entries were searched
    kFile,       // a regular file (or a link to one): taken as one definition file
    kUnusable,   // missing, or neither a regular file nor a directory (see `type`)
    kFailed,     // its status or its listing raised a file system error (see `reason`)
};

struct FoundPath {
    std::string path;
    PathStatus status = PathStatus::kUnusable;
    boost::filesystem::file_type type = boost::filesystem::status_error;
    std::string reason;  // the system's message, for kFailed

    // Discovery could search it or take it as a file.
    bool Usable() const { return status == PathStatus::kDirectory || status == PathStatus::kFile; }
};

// What one entry of a searched directory, or a path taken as a file, turned out to be.
enum class EntryStatus {
    kDefinitionFile,  // read, in the order of the file list
    kOtherName,       // its name does not end in ".xml"
    kNotRegularFile,  // named like a definition file, but not a regular file (see `type`)
    kStatusFailed,    // named like a definition file, its status raised an error (`reason`)
};

struct FoundEntry {
    std::string path;
    std::size_t configuredPath = 0;  // index into DiscoveryResult::paths
    EntryStatus status = EntryStatus::kOtherName;
    boost::filesystem::file_type type = boost::filesystem::status_unknown;
    std::string reason;
};

struct DiscoveryResult {
    std::vector<FoundPath> paths;     // in configured order
    std::vector<FoundEntry> entries;  // by path, each directory in its listing order
    std::vector<std::string> files;   // the file list: the definition files in reading order
};

// Which entries a discovery records besides the definition files.
enum class EntriesRecorded {
    kDefinitionNames,  // only entries named like definition files: what the library reports
    kAll,              // every entry, also kOtherName ones: for tools
};

// True when a file name ends in ".xml" exactly as Boost's extension() compares it: from the
// name's last "." on, where "." and ".." have none. Read off the text, without allocating.
bool HasDefinitionFileName(const std::string& path);

// Searches each configured path in order: a directory's entries that are regular files (or
// links to one) named like definition files, or a path that names such a file itself. File
// system errors are recorded, never raised; only exhausted memory passes out.
DiscoveryResult DiscoverDefinitionFiles(const std::list<std::string>& configuredPaths,
                                        EntriesRecorded recorded);

}  // namespace channeldef
