// What the benchmark's subjects share: the generated sets and the inputs written for the rows,
// timing in pairs, the heap counting of the allocator, the child processes that loadings and
// whole commands run in, and the targets that the summary after the runs prints. The subjects'
// rows are registered by channeldef_bench.cpp from the Register... functions at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DefinitionSetGenerator.h"
#include "support/Service.h"

namespace channeldef::bench {

namespace fs = boost::filesystem;

// ---------------------------------------------------------------------------------------------
// The heap that operator new hands out while a HeapCounting is alive, and its peak: the memory
// rows of the hardening inputs. Off, the count costs one relaxed load per allocation.

class HeapCounting {
public:
    // Counts from zero while alive.
    HeapCounting();
    ~HeapCounting();
    HeapCounting(const HeapCounting&) = delete;
    HeapCounting& operator=(const HeapCounting&) = delete;

    std::int64_t Live() const;
    std::int64_t Peak() const;
};

// ---------------------------------------------------------------------------------------------
// Sets

struct SetSize {
    const char* name;
    DefinitionSetParameters loading;  // the set for loading, memory and text queries
    int scalingChannels;              // channels of the sets that differ in their type count
    // Channels of the two single files of the tool's per-byte row, some 16.4 kB each: 0.2 and
    // 1.6 MB with small, 1.6 and 12 MB with large.
    int smallerFileChannels;
    int largerFileChannels;
};

// small, medium and large.
extern const SetSize kSizes[3];

struct SetOnDisk {
    DefinitionSetParameters parameters;
    fs::path directory;
    DefinitionSet set;
    test::Service loaded;  // made by the first benchmark that queries a loaded set
};

std::string Describe(const DefinitionSetParameters& parameters);

// The set with `parameters` in `directory`, generated unless an earlier run left it there.
SetOnDisk Generate(const std::string& label, const DefinitionSetParameters& parameters,
                   const fs::path& directory);

test::Service Load(const SetOnDisk& set);
// The set loaded once for all the rows that query it.
IChannelDef& Loaded(SetOnDisk& set);

// The definition files in the order in which the library's discovery finds them.
std::vector<std::string> FilesInListingOrder(const fs::path& directory);
// The same for each directory, one after another.
std::vector<std::string> FilesOf(const std::vector<std::string>& directories);

// One input in a directory of its own: its files, their bytes and the number of items (files,
// names, URNs) that a per-item ratio divides by.
struct PreparedInput {
    fs::path directory;
    std::uintmax_t bytes = 0;
    int items = 0;
};

// Writes the input with `write` unless an earlier run left it there under the same
// description, as the stamp file records: a million files take a while.
PreparedInput PrepareInput(const fs::path& directory, const std::string& description, int items,
                           const std::function<std::uintmax_t(const fs::path&)>& write);
// An input of one file, definitions.xml, holding `text()`.
PreparedInput PrepareOneFile(const fs::path& directory, const std::string& description, int items,
                             const std::function<std::string()>& text);
// A generated set as one input, its description the label and the parameters.
PreparedInput PrepareGeneratedSet(const fs::path& directory, const std::string& label,
                                  const DefinitionSetParameters& parameters);

// The sets and inputs that the registered rows refer to, alive until the run ends.
struct RowInputs {
    std::vector<SetOnDisk> multiples;
    std::vector<SetOnDisk> scaling;
    std::deque<PreparedInput> prepared;
};

// ---------------------------------------------------------------------------------------------
// Timing

using Clock = std::chrono::steady_clock;

template <typename Work>
double SecondsOf(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The summed times of the two sides of a row's pairs.
struct PairTimes {
    double first = 0;
    double second = 0;
};

// The two sides of a target's ratio in alternating batches, so that both meet the same load of a
// shared machine, which drifts over the seconds between two benchmarks: one batch of each side,
// the order alternating from call to call; adds their times to `times` and gives the second
// side's time for the iteration.
template <typename First, typename Second>
double RunPair(unsigned& calls, First&& first, Second&& second, PairTimes& times) {
    double firstSeconds = 0;
    double secondSeconds = 0;
    if (calls++ % 2 == 0) {
        firstSeconds = SecondsOf(first);
        secondSeconds = SecondsOf(second);
    } else {
        secondSeconds = SecondsOf(second);
        firstSeconds = SecondsOf(first);
    }
    times.first += firstSeconds;
    times.second += secondSeconds;
    return secondSeconds;
}

// ---------------------------------------------------------------------------------------------
// Child processes. Each loading runs in a fresh process: a host loads once, into a heap that
// nothing has used before, and the peak resident memory of a process can only be measured from
// its start.

// What a loading child does. Refresh...: Init, then the change that names it (untimed), then
// Refresh; the parsers: each file's bytes, already in memory, parsed in place, each document
// dropped after its parse or, ...Kept, all kept until the process ends, as Init keeps its store.
enum class Loading {
    ReadXmlKeep,
    ReadXmlDrop,
    Init,
    RefreshUnchanged,
    RefreshOneChanged,
    RefreshOneRewritten,
    RefreshAllChanged,
    PugixmlInPlace,
    PugixmlMinimal,
    BundledParserInPlace,
    PugixmlKept,
    BundledParserKept,
    ReadFiles,
};

// What a child process measured: the time of the loading and the memory around it.
struct LoadingRun {
    double seconds = 0;
    long beforeKb = 0;
    long peakKb = 0;
    long afterKb = 0;
    std::size_t heapBytes = 0;
};

struct ProcessMemory {
    long residentKb = -1;
    long peakResidentKb = -1;
};

ProcessMemory ReadProcessMemory();
std::size_t HeapInUse();

// Child side: measures `load`, which gives its own time (negative when it failed), with the memory
// around it, prints the LoadingRun and ends the process. The memory goes with the process;
// destroying what was loaded first would only take time. `peakKnown` false prints the peak as -1.
template <typename Load>
[[noreturn]] void MeasureLoading(Load&& load, bool peakKnown = true) {
    const ProcessMemory before = ReadProcessMemory();
    const std::size_t heapBefore = HeapInUse();
    const double seconds = load();
    const ProcessMemory after = ReadProcessMemory();
    if (seconds < 0) std::_Exit(1);
    const std::size_t heapAfter = HeapInUse();
    std::printf("%.6f %ld %ld %ld %zu\n", seconds, before.residentKb,
                peakKnown ? after.peakResidentKb : -1L, after.residentKb,
                heapAfter > heapBefore ? heapAfter - heapBefore : 0);
    std::fflush(stdout);
    std::_Exit(0);
}

// The child sides of the loadings, each with the rows that run it: Init, the reader and the
// parsers in LoadingBench.cpp, Refresh and the reading alone in ReloadBench.cpp.
[[noreturn]] void RunInitChild(const std::vector<std::string>& directories);
[[noreturn]] void RunReaderChild(Loading loading, const std::vector<std::string>& directories);
[[noreturn]] void RunParserChild(Loading parser, const std::vector<std::string>& directories);
[[noreturn]] void RunRefreshChild(Loading loading, const std::string& directory);
[[noreturn]] void RunReadingChild(const std::vector<std::string>& directories);

// The option that makes this program a loading child, and the options of a measuring process,
// all unpinned or kept to the CPUs that follow.
extern const char* const kChildOption;
extern const char* const kMeasuringOption;
extern const char* const kPinnedMeasuringOption;

// Child side: does the loading named `mode` once and prints a LoadingRun.
int RunLoadingChild(const std::string& mode, const std::vector<std::string>& directories);

// A program and its arguments.
using Command = std::vector<std::string>;

// Starts `command` with its standard output on `output`, and its standard error on `errors`
// unless that is negative; 0 when it cannot start. Descriptors opened with O_CLOEXEC stay out of
// the child.
pid_t Spawn(const Command& command, int output, int errors = -1);
// Runs `command` in a child process and gives what it printed; false unless it exited with 0.
bool OutputOfChild(const Command& command, std::string& output);

// One loading in a child process; false when it failed.
bool RunInChild(Loading loading, const fs::path& directory, LoadingRun& run);

// One side of a pair: a run in a child process, false when it failed.
using ChildRun = std::function<bool()>;

ChildRun LoadingInChild(Loading loading, const fs::path& directory, LoadingRun& run);

// Runs both sides, each in a fresh process, `a` first when `aFirst`. Alternating the order from
// one iteration to the next keeps the drift of a shared machine out of the ratio of the two.
bool RunPairInChildren(const ChildRun& a, const ChildRun& b, bool aFirst);

// Init of `directory`, each run paired with a run of `other` right before or after it, each in a
// fresh process: the load of a shared machine drifts over the seconds between two benchmarks, so
// the ratio of the two is taken pair by pair, in alternating order. Sums the times into `times`
// (Init first) and leaves the last runs in `init` and `run`; false after a failure, reported.
bool PairsWithInit(benchmark::State& state, const fs::path& directory, Loading other,
                   bool timeOther, LoadingRun& init, LoadingRun& run, PairTimes& times);

// `other` on `directory` in pairs with Init (PairsWithInit), `other`'s time the iteration's, with
// the set's size and both mean times as counters: init_ms and `name`_ms. Leaves `other`'s last run
// in `last`; false after a failure, reported.
bool TimedAgainstInit(benchmark::State& state, const SetOnDisk& set, const fs::path& directory,
                      Loading other, const std::string& name, LoadingRun& last, PairTimes& times);

// Pairs an iteration of the reload and parser rows: each pair loads the set three times or more.
constexpr int kReloadPairs = 4;

// What a measuring process saw of the command it ran: the wait status, the wall time from
// start to end and the peak resident memory (wait4's ru_maxrss).
struct MeasuredRun {
    static constexpr int kNoResult = -1;
    static constexpr int kNotPinned = -2;
    int status = kNoResult;
    double seconds = 0;
    double peakKb = 0;
};

// The CPUs this process may run on, in increasing order.
std::vector<int> AllowedCpus();

// Measuring side: runs `command` with its standard output and error on /dev/null and prints
// its MeasuredRun; with `cpus` ("0,1", else empty) on those CPUs alone, which the command
// inherits. The command starts from this fresh, small process rather than from the benchmark
// because the kernel folds the peak of the process a command is spawned from into the
// command's ru_maxrss, and the benchmark's own peak can be far higher than the command's.
// This process's own 4 MiB or so stay below what the commands measured need themselves.
int RunMeasuringChild(const Command& command, const std::string& cpus);

// How a measured run ended, for the error of a row.
std::string Ending(const MeasuredRun& run);

// Runs `command` from a measuring process, on the CPUs of `cpus` when not empty; false unless
// it exited with at most `worstStatus`.
bool RunMeasured(const Command& command, const std::string& cpus, int worstStatus,
                 MeasuredRun& run);

// ---------------------------------------------------------------------------------------------
// Targets, printed after the runs from medians when there are repetitions, else from the last
// runs, in the order in which the rows added them. A target of 0 shows the ratio for comparison.

// A counter of the row `benchmark`; the reason instead when the row failed.
void AddTarget(const std::string& what, const std::string& benchmark, const std::string& counter,
               double target);
// A counter of one row over a counter of another, when both rows ran.
void AddTargetOfTwoRows(const std::string& what,
                        const std::pair<std::string, std::string>& numerator,
                        const std::pair<std::string, std::string>& denominator, double target);
// A target whose row cannot run here, with the reason, printed after the others.
void AddSkippedTarget(const std::string& what, const std::string& why);
// A row whose set size, time and heap the summary lists after the targets.
void ListRowFigures(const std::string& benchmark);
// A ratio of two rows run separately, time per data point for the extractions and time per
// iteration else, listed last for comparison with the paired ratios.
void AddSeparateRatio(const std::string& what, const std::string& numerator,
                      const std::string& denominator);

// Runs the benchmarks that the command line selects, with the summary after them.
void RunBenchmarksWithSummary();

// `n` with a comma every three digits.
std::string Count(long long n);

// ---------------------------------------------------------------------------------------------
// The rows of each subject, registered by channeldef_bench.cpp in this order.

// LoadingBench.cpp: Init and Boost's read_xml of the set, each in a fresh process.
void RegisterLoadingRows(SetOnDisk& set);
// ReloadBench.cpp: Refresh after each kind of change, against Init.
void RegisterReloadRows(SetOnDisk& set);
// LoadingBench.cpp: Init against general XML parsers alone on the same bytes.
void RegisterParserRows(SetOnDisk& set);
// LoadingBench.cpp: Init, Refresh and the parsers on multiples of the set.
void RegisterScaleRows(const SetSize& size, SetOnDisk& set, const std::vector<int>& scales,
                       const fs::path& setsDirectory, std::vector<SetOnDisk>& multiples);
// QueryBench.cpp: channel extraction and the text queries.
void RegisterQueryRows(const SetSize& size, SetOnDisk& set, const fs::path& setsDirectory,
                       std::vector<SetOnDisk>& scaling);
// HardeningBench.cpp: loading and lookups on inputs aimed at their worst cases, at reduced sizes
// unless `fullSizes`.
void RegisterHardeningRows(bool fullSizes, const fs::path& directory,
                           std::deque<PreparedInput>& inputs);
// ToolBench.cpp: the command-line tool against the example host, each a whole process.
void RegisterToolRows(const std::string& tool, const std::string& host, const SetOnDisk& set,
                      const SetSize& size, const fs::path& directory,
                      std::deque<PreparedInput>& inputs);

}  // namespace channeldef::bench
