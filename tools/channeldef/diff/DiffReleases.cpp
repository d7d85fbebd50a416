// The two releases (DiffReleases.h), each a LoadedDefinitions of its own without places: OLD
// loads on a second thread while NEW loads on this one, and what either throws is raised once
// both are done, OLD's first. The log has one sink for both, which shows an entry at a time
// under a mutex. What a release could not read is gathered from its discovery and its files.
#include "DiffReleases.h"

#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "LibraryHost.h"
#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"

namespace channeldef::tool {

namespace {

std::mutex g_logMutex;  // one entry at a time on standard error

void ShowEntry(void* /*context*/, VelLogLevel level, std::string_view message,
               std::string_view function, std::string_view /*file*/, int /*line*/) {
    const std::lock_guard<std::mutex> lock(g_logMutex);
    LibraryHost::Show({level, std::string(message), std::string(function)});
}

std::string PathReason(const FoundPath& path) {
    if (path.status == PathStatus::kFailed) return path.reason;
    if (path.type == boost::filesystem::file_not_found) return "no such file or directory";
    return "neither a directory nor a regular file";
}

std::string FileReason(const ReadFailure& failure) {
    std::string reason = failure.line != 0 ? "line " + std::to_string(failure.line) + ": " : "";
    reason += failure.message;
    if (failure.systemError != 0) reason += std::string(": ") + std::strerror(failure.systemError);
    return reason;
}

void AddUnreadableParts(Side side, const LoadedDefinitions& release,
                        std::vector<Unreadable>& parts) {
    const DiscoveryResult& found = release.Discovery();
    for (const FoundPath& path : found.paths) {
        if (!path.Usable()) parts.push_back({side, "path", path.path, PathReason(path)});
    }
    for (const FoundEntry& entry : found.entries) {
        if (entry.status == EntryStatus::kStatusFailed) {
            parts.push_back({side, "file", entry.path, entry.reason});
        }
    }
    for (const LoadedFile& file : release.Files()) {
        if (file.failure) parts.push_back({side, "file", file.path, FileReason(file.failure)});
    }
}

// Runs `forOld` on a second thread while `forNew` runs on this one; then raises what either
// raised, OLD's first.
void OnBothReleases(const std::function<void()>& forOld, const std::function<void()>& forNew) {
    std::exception_ptr oldFailure;
    std::thread oldThread([&forOld, &oldFailure] {
        try {
            forOld();
        } catch (...) {
            oldFailure = std::current_exception();
        }
    });
    std::exception_ptr newFailure;
    try {
        forNew();
    } catch (...) {
        newFailure = std::current_exception();
    }
    oldThread.join();
    if (oldFailure) std::rethrow_exception(oldFailure);
    if (newFailure) std::rethrow_exception(newFailure);
}

}  // namespace

ReleasesLog::ReleasesLog(bool verbose) {
    VelSysConfig config;
    config.activeLogLevels = verbose ? ~0u : 0u;  // all levels, or none
    InitLogging(&config);
    VelSetLogSink(&ShowEntry, nullptr);
}

ReleasesLog::~ReleasesLog() { VelSetLogSink(nullptr, nullptr); }

Releases LoadReleases(const std::string& oldPaths, const std::string& newPaths) {
    Releases releases;
    // diff names no places in files.
    const auto load = [](const std::string& paths) {
        return std::make_unique<LoadedDefinitions>(paths, LoadedDefinitions::BytesObserver(),
                                                      LoadedDefinitions::Places::kNotKept);
    };
    OnBothReleases([&] { releases.before = load(oldPaths); },
                   [&] { releases.after = load(newPaths); });
    return releases;
}

std::vector<Unreadable> UnreadableParts(const Releases& releases) {
    std::vector<Unreadable> parts;
    AddUnreadableParts(Side::kOld, *releases.before, parts);
    AddUnreadableParts(Side::kNew, *releases.after, parts);
    return parts;
}

}  // namespace channeldef::tool
