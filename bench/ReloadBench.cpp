// Reloads: Refresh after no change, one file changed, one file rewritten with the same bytes and
// every file changed, each in a fresh process that loads the set first, paired with Init alone;
// and the discovery and reading of every file that each reload does before it can tell a file
// unchanged. They measure that a reload costs what changed and little more, in time and in the
// peak resident memory during it.
#include <sys/mman.h>

#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <fstream>
#include <list>
#include <map>

#include "BenchSupport.h"
#include "DefinitionReader.h"
#include "Discovery.h"

namespace channeldef::bench {
namespace {

// Resets the peak resident memory (VmHWM) to the resident memory now; false when refused.
bool ResetPeakResident() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5" << std::flush;
    return static_cast<bool>(clearRefs);
}

// Whether the peak can be reset here: a kernel without clear_refs, or an emulator that takes the
// write for its own process or drops it, would leave the peak of a 64 MiB block touched and
// unmapped before.
bool PeakResetWorks() {
    constexpr long kBlockKb = 64 << 10;
    constexpr std::size_t kBlock = std::size_t{kBlockKb} << 10;
    void* block = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    std::memset(block, 1, kBlock);
    benchmark::DoNotOptimize(block);
    munmap(block, kBlock);
    if (!ResetPeakResident()) return false;
    const ProcessMemory now = ReadProcessMemory();
    return now.peakResidentKb >= 0 && now.peakResidentKb < now.residentKb + kBlockKb / 2;
}

// The change of a reload row between its Init and its Refresh. The toggled description keeps the
// file's size; toggling again in the next run restores it, so every run meets changed files.
void ChangeFiles(Loading loading, const std::string& directory) {
    const std::vector<std::string> files = FilesInListingOrder(directory);
    if (files.empty()) return;
    if (loading == Loading::RefreshOneChanged) {
        ToggleFirstDescription(files.front());
    } else if (loading == Loading::RefreshOneRewritten) {
        RewriteFile(files.front());
    } else if (loading == Loading::RefreshAllChanged) {
        for (const std::string& file : files) ToggleFirstDescription(file);
    }
}

// A copy of the set for the rows that change its files, made afresh by the first of them in each
// run of the benchmarks, so that a change an interrupted run left behind reaches no other row.
const fs::path& ChangingCopy(const SetOnDisk& set) {
    static std::map<fs::path, fs::path> copies;
    const auto [copy, made] =
        copies.try_emplace(set.directory, set.directory.string() + "-changing");
    if (made) {
        fs::remove_all(copy->second);
        fs::create_directories(copy->second);
        for (const std::string& file : FilesInListingOrder(set.directory)) {
            fs::copy_file(file, copy->second / fs::path(file).filename());
        }
    }
    return copy->second;
}

// Refresh after the change that `reload` names, each run in a fresh process that loads the set
// with Init first, paired with Init alone. Refresh/Init is the ratio of their times; peak/before
// the peak resident memory during Refresh over the resident memory before it, of the last run.
void ReloadSet(benchmark::State& state, SetOnDisk& set, Loading reload) {
    const fs::path directory =
        reload == Loading::RefreshUnchanged ? set.directory : ChangingCopy(set);
    LoadingRun refresh;
    PairTimes times;
    if (!TimedAgainstInit(state, set, directory, reload, "refresh", refresh, times)) return;
    state.counters["Refresh/Init"] = times.second / times.first;
    state.counters["before_MiB"] = refresh.beforeKb / 1024.0;
    if (refresh.peakKb < 0) return;  // the peak cannot be reset here
    state.counters["peak_MiB"] = refresh.peakKb / 1024.0;
    state.counters["peak/before"] = static_cast<double>(refresh.peakKb) / refresh.beforeKb;
}

// The floor of every reload, discovery and reading each file, in pairs with Init.
void ReadingAgainstInit(benchmark::State& state, SetOnDisk& set) {
    LoadingRun reading;
    PairTimes times;
    if (!TimedAgainstInit(state, set, set.directory, Loading::ReadFiles, "reading", reading,
                          times)) {
        return;
    }
    state.counters["reading/Init"] = times.second / times.first;
}

}  // namespace

// Init (untimed), the row's change (untimed), then Refresh, timed. The memory before is that
// after the change, the peak the one during Refresh alone, when the peak can be reset.
void RunRefreshChild(Loading loading, const std::string& directory) {
    const bool peakResets = PeakResetWorks();
    IChannelDef* service = Init(directory.c_str());
    ChangeFiles(loading, directory);
    const bool peakReset = peakResets && ResetPeakResident();
    MeasureLoading([service] { return SecondsOf([service] { service->Refresh(); }); }, peakReset);
}

// What every reload does before it can tell that a file is unchanged: discovery of the set and
// the library's reading of each file, into one buffer kept from file to file, as a load keeps it.
void RunReadingChild(const std::vector<std::string>& directories) {
    const std::list<std::string> paths(directories.begin(), directories.end());
    MeasureLoading(
        [&paths] {
            return SecondsOf([&paths] {
                ReadBuffer bytes;  // as a load reads
                const DiscoveryResult found =
                    DiscoverDefinitionFiles(paths, EntriesRecorded::kDefinitionNames);
                for (const std::string& file : found.files) {
                    benchmark::DoNotOptimize(ReadDefinitionBytes(file, bytes));
                }
            });
        },
        false);
}

void RegisterReloadRows(SetOnDisk& set) {
    using benchmark::RegisterBenchmark;
    struct ReloadRow {
        const char* name;
        Loading reload;
        std::string what;
        double target;
    };
    const std::string files = Count(set.parameters.files);
    const ReloadRow reloads[] = {
        {"Reload/unchanged", Loading::RefreshUnchanged, "Refresh, nothing changed / Init", 0.10},
        {"Reload/one-changed", Loading::RefreshOneChanged,
         "Refresh after 1 of " + files + " files changed / Init", 0.12},
        {"Reload/one-rewritten", Loading::RefreshOneRewritten,
         "Refresh after 1 of " + files + " files rewritten, same bytes / Init", 0.12},
        {"Reload/all-changed", Loading::RefreshAllChanged,
         "Refresh after all " + files + " files changed / Init", 1.05},
    };
    for (const ReloadRow& row : reloads) {
        RegisterBenchmark(row.name, ReloadSet, std::ref(set), row.reload)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kReloadPairs);
        AddTarget(row.what, row.name, "Refresh/Init", row.target);
    }
    AddTarget("peak RSS during Refresh, nothing changed / RSS before", "Reload/unchanged",
              "peak/before", 1.15);
    RegisterBenchmark("Reload/reading-alone", ReadingAgainstInit, std::ref(set))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kReloadPairs);
    AddTarget("discovery and reading every file, which every reload does / Init",
              "Reload/reading-alone", "reading/Init", 0);
    // What a reload adds to the reads that it cannot leave out.
    AddTargetOfTwoRows("Refresh, nothing changed / discovery and reading every file",
                       {"Reload/unchanged", "refresh_ms"}, {"Reload/reading-alone", "reading_ms"},
                       1.6);
}

}  // namespace channeldef::bench
