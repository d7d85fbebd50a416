// The two releases that channeldef diff compares, each loaded as Init loads it. They are separate
// service objects, which the library lets two threads use at once: each release is loaded on a
// thread of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LoadedDefinitions.h"
#include "DiffReport.h"

namespace channeldef::tool {

// The library's log while the releases are in use: nothing, or with `verbose` every level on
// standard error as the tool shows it, one entry at a time from either thread. The tool's
// LibraryHost routes the log of one service on one thread; diff uses none.
class ReleasesLog {
public:
    explicit ReleasesLog(bool verbose);
    ~ReleasesLog();
    ReleasesLog(const ReleasesLog&) = delete;
    ReleasesLog& operator=(const ReleasesLog&) = delete;
};

struct Releases {
    std::unique_ptr<LoadedDefinitions> before;
    std::unique_ptr<LoadedDefinitions> after;
};

// Loads both at once, while a ReleasesLog is alive.
Releases LoadReleases(const std::string& oldPaths, const std::string& newPaths);

// What either release could not read: every path it cannot use, every definition file whose
// status or contents it cannot read. A release read in part would show what it missed as
// removed.
std::vector<Unreadable> UnreadableParts(const Releases& releases);

}  // namespace channeldef::tool
