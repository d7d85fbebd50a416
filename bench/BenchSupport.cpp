// What the benchmark's subjects share (BenchSupport.h): the sets and inputs, the counting
// allocator, the child processes and the summary of the targets after the runs.
#include "BenchSupport.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <ostream>
#include <set>
#include <sstream>

// Handed to posix_spawn in Spawn, so that children see the same variables as this process,
// CHANNELDEF_BENCH_EMULATOR among them.
extern char** environ;

namespace channeldef::bench {
namespace {

// Shared by the replaced operators new and delete, which can run on several threads at once, hence
// the atomics.
std::atomic<bool> g_counting{false};
// Signed, because a block allocated before counting began and released during it takes the sum
// below zero.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

// Counts the usable size of the block, not the size asked for: Removed can ask the allocator for
// the same figure again, so no size has to be stored beside the block.
void Added(void* memory) {
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(memory));
    const std::int64_t live = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange loads the current peak into `peak`, and the loop tests again. With live
    // 150 and peak 100, another thread may store 180 first: the exchange fails, `peak` becomes 180
    // and the loop ends without lowering it.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// Has to run before the block is freed, as malloc_usable_size needs a block that is still
// allocated.
void Removed(void* memory) {
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)),
                     std::memory_order_relaxed);
}

}  // namespace

// Starts from zero before the switch goes on, so that no allocation is counted and then wiped. The
// counters are global: a second instance inside the life of a first would reset the first one's
// figures, and its end would stop the counting for both.
HeapCounting::HeapCounting() {
    g_live = 0;
    g_peak = 0;
    g_counting = true;
}
HeapCounting::~HeapCounting() { g_counting = false; }
std::int64_t HeapCounting::Live() const { return g_live.load(); }
std::int64_t HeapCounting::Peak() const { return g_peak.load(); }

namespace {

// malloc(0) may return null, which would read as a failure here, while operator new has to return
// a real pointer; so at least one byte is asked for.
void* Allocate(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    if (g_counting.load(std::memory_order_relaxed)) Added(memory);
    return memory;
}

// Null is kept from Removed, although free accepts it. The size is taken off first, since after
// free it can no longer be asked for.
void Release(void* memory) noexcept {
    if (memory != nullptr && g_counting.load(std::memory_order_relaxed)) Removed(memory);
    std::free(memory);
}

}  // namespace
}  // namespace channeldef::bench

// The replaceable forms that the others call.
void* operator new(std::size_t size) { return channeldef::bench::Allocate(size); }
void* operator new[](std::size_t size) { return channeldef::bench::Allocate(size); }
void operator delete(void* memory) noexcept { channeldef::bench::Release(memory); }
void operator delete[](void* memory) noexcept { channeldef::bench::Release(memory); }
// The size given here is not used: Removed takes the allocator's own figure, which matches what
// Added counted.
void operator delete(void* memory, std::size_t) noexcept { channeldef::bench::Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { channeldef::bench::Release(memory); }

namespace channeldef::bench {

// ---------------------------------------------------------------------------------------------
// Sets

const SetSize kSizes[3] = {
    {"small", {20, 200, 50, 1000, 50, 1, 1}, 200, 14, 100},
    {"medium", {200, 2000, 50, 10000, 200, 1, 1}, 2000, 40, 300},
    {"large", {1000, 10000, 50, 50000, 1000, 1, 1}, 2000, 100, 730},
};

// The text by which a stored set is recognised. It has to stay on one line, as the stamp is read
// back by line, and a parameter left out of it would let a set made with another value be reused.
std::string Describe(const DefinitionSetParameters& p) {
    std::ostringstream text;
    text << p.files << ' ' << p.channels << ' ' << p.dataPointsPerChannel << ' ' << p.dataPointTypes
         << ' ' << p.valueTypes << ' ' << p.baseDepth << ' ' << p.seed;
    return text.str();
}

namespace {

// A set generated before into the same directory with the same parameters, whose stamp file
// holds them and the set's size: generating the large sets takes longer than loading them.
bool ReuseSet(const DefinitionSetParameters& parameters, const fs::path& directory,
              DefinitionSet& set) {
    std::ifstream stamp((directory / "set-parameters.txt").string());
    std::string described;
    // A missing stamp fails at getline, and different parameters fail the comparison; both lead to
    // a new set.
    if (!std::getline(stamp, described) || described != Describe(parameters)) return false;
    // A stamp that ends before the size fails this read, so such a set is generated again. Of the
    // whole set only `bytes` is restored; its other members stay as default construction left
    // them.
    return static_cast<bool>(stamp >> set.bytes);
}

}  // namespace

SetOnDisk Generate(const std::string& label, const DefinitionSetParameters& parameters,
                   const fs::path& directory) {
    DefinitionSet reused;
    if (ReuseSet(parameters, directory, reused)) {
        std::fprintf(stderr, "reusing %s: %.1f MB in %s\n", label.c_str(), reused.bytes / 1e6,
                     directory.string().c_str());
        return SetOnDisk{parameters, directory, std::move(reused), nullptr};
    }
    // Files left from other parameters would otherwise be loaded together with the new ones.
    fs::remove_all(directory);
    fs::create_directories(directory);
    const auto start = std::chrono::steady_clock::now();
    DefinitionSet set = GenerateDefinitionSet(parameters, directory);
    // The stamp is written after the set, so a run that stops during generation leaves a directory
    // without one, and the next run starts over instead of reusing half a set.
    std::ofstream((directory / "set-parameters.txt").string()) << Describe(parameters) << '\n'
                                                               << set.bytes << '\n';
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr,
                 "generated %s: %d files, %.1f MB, %d channels x %d data points, %d types, "
                 "%d value types, base depth %d (%.1f s)\n",
                 label.c_str(), parameters.files, set.bytes / 1e6, parameters.channels,
                 parameters.dataPointsPerChannel, parameters.dataPointTypes, parameters.valueTypes,
                 parameters.baseDepth, took.count());
    return SetOnDisk{parameters, directory, std::move(set), nullptr};
}

// Makes a new service from the directory at each call; Loaded is the form that keeps one.
test::Service Load(const SetOnDisk& set) {
    return test::Service(Init(set.directory.string().c_str()));
}

// Loads at the first call and keeps the service in `set`, so later calls cost nothing and return
// the same object. The reference depends on `set.loaded`, so `set` has to outlive its use.
IChannelDef& Loaded(SetOnDisk& set) {
    if (!set.loaded) set.loaded = Load(set);
    return *set.loaded;
}

// Takes the files as the directory iterator gives them, without sorting and without entering
// subdirectories. The extension has to be exactly ".xml", in lower case.
std::vector<std::string> FilesInListingOrder(const fs::path& directory) {
    std::vector<std::string> files;
    for (fs::directory_iterator entry(directory), end; entry != end; ++entry) {
        if (entry->path().extension() == ".xml") files.push_back(entry->path().string());
    }
    return files;
}

// Keeps the directories in the order given and the files of each in listing order.
std::vector<std::string> FilesOf(const std::vector<std::string>& directories) {
    std::vector<std::string> files;
    for (const std::string& directory : directories) {
        const std::vector<std::string> listed = FilesInListingOrder(directory);
        files.insert(files.end(), listed.begin(), listed.end());
    }
    return files;
}

// Uses the same stamp scheme as Generate for inputs of other kinds. `write` fills the emptied
// directory and returns the bytes it wrote; it is not called when the stamp matches. `description`
// has to be a single line that changes whenever the contents would, because nothing else tells an
// old input from a wanted one. `items` is taken from the caller and not stored.
PreparedInput PrepareInput(const fs::path& directory, const std::string& description, int items,
                           const std::function<std::uintmax_t(const fs::path&)>& write) {
    PreparedInput input{directory, 0, items};
    const fs::path stamp = directory / "input.txt";
    std::ifstream stamped(stamp.string());
    std::string described;
    if (std::getline(stamped, described) && described == description && stamped >> input.bytes) {
        std::fprintf(stderr, "reusing %s: %.1f MB\n", description.c_str(), input.bytes / 1e6);
        return input;
    }
    fs::remove_all(directory);
    fs::create_directories(directory);
    const auto start = std::chrono::steady_clock::now();
    input.bytes = write(directory);
    // Written last, so that an input cut short has no stamp and is written again.
    std::ofstream(stamp.string()) << description << '\n' << input.bytes << '\n';
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "wrote %s: %.1f MB (%.1f s)\n", description.c_str(), input.bytes / 1e6,
                 took.count());
    return input;
}

// `text` is called from within PrepareInput and only when the file has to be written, so a reused
// input costs no building of its contents. The lambda may hold `text` by reference because
// PrepareInput calls it before it returns.
PreparedInput PrepareOneFile(const fs::path& directory, const std::string& description, int items,
                             const std::function<std::string()>& text) {
    return PrepareInput(directory, description, items, [&text](const fs::path& at) {
        const std::string contents = text();
        WriteFile(at / "definitions.xml", contents);
        return static_cast<std::uintmax_t>(contents.size());
    });
}

// The label is part of the description, so a changed label also makes the set anew, even with
// equal parameters.
PreparedInput PrepareGeneratedSet(const fs::path& directory, const std::string& label,
                                  const DefinitionSetParameters& parameters) {
    return PrepareInput(
        directory, label + " " + Describe(parameters), parameters.files,
        [&parameters](const fs::path& at) { return GenerateDefinitionSet(parameters, at).bytes; });
}

// ---------------------------------------------------------------------------------------------
// Child processes

const char* const kChildOption = "--loading-child=";
// RunMeasured chooses between these two: the second carries the CPU list behind its equals sign,
// as in "--measuring-child-on-cpus=0,1".
const char* const kMeasuringOption = "--measuring-child";
const char* const kPinnedMeasuringOption = "--measuring-child-on-cpus=";

namespace {

// The link names the program of the process that opens it, so a spawned child runs this same
// executable, wherever it lies.
constexpr const char* kSelf = "/proc/self/exe";

// Indexed by the value of Loading: RunInChild turns the enumerator into a name here and
// RunLoadingChild turns the position back into the enumerator. A new entry has to stand at the
// same place in both lists, or the child measures another way of loading than the one asked for.
const char* const kLoadingNames[] = {"read-xml-keep",
                                     "read-xml-drop",
                                     "init",
                                     "refresh-unchanged",
                                     "refresh-one-changed",
                                     "refresh-one-rewritten",
                                     "refresh-all-changed",
                                     "pugixml-inplace",
                                     "pugixml-minimal",
                                     "boost-parser-inplace",
                                     "pugixml-inplace-kept",
                                     "boost-parser-inplace-kept",
                                     "read-files"};

// This program with `option`, for a child process. Where no binfmt handler starts programs of
// another architecture, CHANNELDEF_BENCH_EMULATOR names the emulator (a path, such as that of
// qemu-arm) that the program's own path is given to.
Command SelfCommand(const std::string& option) {
    const char* emulator = std::getenv("CHANNELDEF_BENCH_EMULATOR");
    if (emulator == nullptr || *emulator == '\0') return {kSelf, option};
    // The link is resolved here, as inside the emulator's process it would name the emulator and
    // not this program.
    return {emulator, fs::read_symlink(kSelf).string(), option};
}

}  // namespace

ProcessMemory ReadProcessMemory() {
    ProcessMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the six characters of the label, and atol skips the blanks and stops
        // at the unit: "VmRSS:   1234 kB" gives 1234.
        if (line.rfind("VmRSS:", 0) == 0) memory.residentKb = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) memory.peakResidentKb = std::atol(line.c_str() + 6);
    }
    return memory;
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so the
    // sum covers both.
    return info.uordblks + info.hblkhd;
}

// Runs in the child that RunInChild starts. An unknown mode gives status 2, which OutputOfChild
// takes as a failure. No case has a break, so a child function that returned would run on into the
// next case's.
int RunLoadingChild(const std::string& mode, const std::vector<std::string>& directories) {
    const auto named = std::find(std::begin(kLoadingNames), std::end(kLoadingNames), mode);
    if (named == std::end(kLoadingNames)) return 2;
    const auto loading = static_cast<Loading>(named - std::begin(kLoadingNames));
    switch (loading) {
        case Loading::Init:
            RunInitChild(directories);
        case Loading::ReadXmlKeep:
        case Loading::ReadXmlDrop:
            RunReaderChild(loading, directories);
        case Loading::RefreshUnchanged:
        case Loading::RefreshOneChanged:
        case Loading::RefreshOneRewritten:
        case Loading::RefreshAllChanged:
            // The refresh modes work on the first directory alone, so the list must not be empty.
            RunRefreshChild(loading, directories.front());
        case Loading::PugixmlInPlace:
        case Loading::PugixmlMinimal:
        case Loading::BundledParserInPlace:
        case Loading::PugixmlKept:
        case Loading::BundledParserKept:
            RunParserChild(loading, directories);
        case Loading::ReadFiles:
            RunReadingChild(directories);
    }
    return 2;
}

// Returns the child's id, or 0 when it could not be started. `output` becomes the child's standard
// output; with `errors` below 0 the child keeps this process's standard error. The command's first
// string has to be a path, as posix_spawn does not search PATH.
pid_t Spawn(const Command& command, int output, int errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        // posix_spawn wants pointers to non-const characters but does not write through them. They
        // point into `command`, which outlives the call.
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : 0;
}

bool OutputOfChild(const Command& command, std::string& output) {
    int pipeEnds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copy that Spawn makes as
    // its standard output stays open across the start.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    const pid_t child = Spawn(command, pipeEnds[1]);
    // While this process held a writing end, the read loop would never see the end of the output.
    // If the spawn failed, no writer is left and the loop ends at once.
    close(pipeEnds[1]);
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    // Waiting comes after the reading: a child with more output than the pipe holds would block on
    // writing while this process waited for its end.
    return child != 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool RunInChild(Loading loading, const fs::path& directory, LoadingRun& run) {
    std::string output;
    const std::string option = std::string(kChildOption) + kLoadingNames[static_cast<int>(loading)];
    Command command = SelfCommand(option);
    command.push_back(directory.string());
    // The child has to print these five numbers in this order; fewer count as a failed run.
    return OutputOfChild(command, output) &&
           std::sscanf(output.c_str(), "%lf %ld %ld %ld %zu", &run.seconds, &run.beforeKb,
                       &run.peakKb, &run.afterKb, &run.heapBytes) == 5;
}

ChildRun LoadingInChild(Loading loading, const fs::path& directory, LoadingRun& run) {
    // `directory` and `run` are held by reference, so both have to live until the returned
    // function has been called.
    return [loading, &directory, &run] { return RunInChild(loading, directory, run); };
}

bool RunPairInChildren(const ChildRun& a, const ChildRun& b, bool aFirst) {
    // The second run is not started when the first fails.
    return aFirst ? a() && b() : b() && a();
}

bool PairsWithInit(benchmark::State& state, const fs::path& directory, Loading other,
                   bool timeOther, LoadingRun& init, LoadingRun& run, PairTimes& times) {
    // Static, so that the alternation carries on from one benchmark or repetition to the next:
    // pair 0 runs `other` first, pair 1 runs Init first. Neither side then keeps the advantage of
    // running after the other.
    static unsigned pairs = 0;
    for (auto _ : state) {
        if (!RunPairInChildren(LoadingInChild(other, directory, run),
                               LoadingInChild(Loading::Init, directory, init), pairs++ % 2 == 0)) {
            state.SkipWithError("a loading process failed");
            return false;
        }
        // The time comes from the child's own report, not from the benchmark loop's clock, which
        // would include starting both processes.
        state.SetIterationTime(timeOther ? run.seconds : init.seconds);
        // Sums over the iterations, Init in `first` and the other loading in `second`, while
        // `init` and `run` keep the last pair alone.
        times.first += init.seconds;
        times.second += run.seconds;
    }
    return true;
}

bool TimedAgainstInit(benchmark::State& state, const SetOnDisk& set, const fs::path& directory,
                      Loading other, const std::string& name, LoadingRun& last, PairTimes& times) {
    LoadingRun init;
    if (!PairsWithInit(state, directory, other, true, init, last, times)) return false;
    // `times` has to be zero on entry: it is added to, but divided by this state's iterations
    // only. Two iterations with 0.5 s of Init in all give an init_ms of 250.
    const double iterations = static_cast<double>(state.iterations());
    state.counters["set_MB"] = set.set.bytes / 1e6;
    state.counters["init_ms"] = 1e3 * times.first / iterations;
    state.counters[name + "_ms"] = 1e3 * times.second / iterations;
    return true;
}

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // An empty list means that the CPUs could not be asked for.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

namespace {

// Keeps this process, and what it starts from now on, to the CPUs of `list` ("0,1").
bool PinToCpus(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream cpus(list);
    for (std::string cpu; std::getline(cpus, cpu, ',');) {
        const int number = std::atoi(cpu.c_str());
        // CPU_SET must not be given a number outside the fixed size of the set.
        if (number < 0 || number >= CPU_SETSIZE) return false;
        CPU_SET(number, &set);
    }
    // An empty list sets no CPU and is refused here.
    return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

// `status` is a wait status, so a value below 0 is turned away before the macros take it apart. An
// end by signal fails whatever `worstStatus` is; with `worstStatus` 1, exits 0 and 1 pass and 2
// fails.
bool EndedWell(const MeasuredRun& run, int worstStatus) {
    return run.status >= 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) <= worstStatus;
}

}  // namespace

// Starts the command as its own child, so that wait4 reports the resources of that one process,
// and prints status, seconds and peak memory as one line for RunMeasured. It returns 0 even when
// the command fails, because OutputOfChild rejects any other status and the details would be lost.
int RunMeasuringChild(const Command& command, const std::string& cpus) {
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) return 1;
    // Done before the spawn, as the command inherits the CPUs of this process. A failure is passed
    // on as a status of its own, which Ending puts into words.
    if (!cpus.empty() && !PinToCpus(cpus)) {
        std::printf("%d 0 0\n", MeasuredRun::kNotPinned);
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = Spawn(command, devNull, devNull);
    int status = MeasuredRun::kNoResult;
    struct rusage usage {};
    // A failed spawn leaves kNoResult standing; a failed wait sets it again.
    if (child != 0 && wait4(child, &status, 0, &usage) != child) status = MeasuredRun::kNoResult;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%d %.6f %ld\n", status, took.count(), usage.ru_maxrss);
    return 0;
}

// The two special values are tested first, as they are not wait statuses and the macros would
// misread them.
std::string Ending(const MeasuredRun& run) {
    if (run.status == MeasuredRun::kNoResult) return "no result";
    if (run.status == MeasuredRun::kNotPinned) return "could not be kept to its CPUs";
    if (WIFSIGNALED(run.status)) return "killed by signal " + std::to_string(WTERMSIG(run.status));
    return "exit status " + std::to_string(WEXITSTATUS(run.status));
}

bool RunMeasured(const Command& command, const std::string& cpus, int worstStatus,
                 MeasuredRun& run) {
    Command measuring = SelfCommand(cpus.empty() ? std::string(kMeasuringOption)
                                                 : std::string(kPinnedMeasuringOption) + cpus);
    // The command and its arguments follow the option, for the measuring child to start.
    measuring.insert(measuring.end(), command.begin(), command.end());
    std::string output;
    // `run` is filled in before EndedWell judges it, so after a bad ending the caller can still
    // pass it to Ending.
    return OutputOfChild(measuring, output) &&
           std::sscanf(output.c_str(), "%d %lf %lf", &run.status, &run.seconds, &run.peakKb) == 3 &&
           EndedWell(run, worstStatus);
}

// ---------------------------------------------------------------------------------------------
// Targets and the summary

namespace {

// A line of the targets: a counter of `benchmark`, or with `other` not empty that counter over
// the counter `otherCounter` of `other`.
struct TargetLine {
    std::string what;
    std::string benchmark;
    std::string counter;
    std::string other;
    std::string otherCounter;
    // 0 for no target: Line then prints the figure without a verdict.
    double target;
};

// Two rows compared by their times and not by a counter, with no target; both are looked up by
// benchmark name.
struct SeparateRatio {
    std::string what;
    std::string numerator;
    std::string denominator;
};

// Filled by the Add functions and ListRowFigures below, and read in SummaryReporter::Finalize, so
// the calls have to come before the benchmarks end.
std::vector<TargetLine> g_targets;
std::vector<std::pair<std::string, std::string>> g_skippedTargets;
std::set<std::string> g_listedRows;
std::vector<SeparateRatio> g_separateRatios;

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs and files get plain text.
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The name without arguments or repetition suffixes, so that the targets can name a
            // row simply; rows that share it replace one another.
            const std::string& name = run.run_name.function_name;
            if (run.error_occurred) {
                m_errors[name] = run.error_message;
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[name] = run;
            } else if (run.run_type == Run::RT_Iteration) {
                m_last[name] = run;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        const char* of = m_medians.empty() ? "single runs" : "medians of the repetitions";
        out << "\nTargets (the two sides of each ratio run in alternating order; " << of << "):\n";
        for (const TargetLine& line : g_targets) {
            if (line.other.empty()) {
                Counter(out, line.what, line.benchmark, line.counter, line.target);
            } else {
                CounterRatio(out, line.what, {line.benchmark, line.counter},
                             {line.other, line.otherCounter}, line.target);
            }
        }
        for (const auto& [what, why] : g_skippedTargets) out << "  " << what << ": " << why << "\n";
        // As soon as one median exists, the list is taken from the medians alone.
        for (const auto& [name, run] : m_medians.empty() ? m_last : m_medians) {
            if (g_listedRows.count(name) == 0) continue;
            char text[160];
            std::snprintf(text, sizeof text, "  %-40s %8.1f MB  %9.1f ms  %8.1f MiB heap\n",
                          name.c_str(), run.counters.at("set_MB").value, run.GetAdjustedRealTime(),
                          run.counters.at("heap_MiB").value);
            out << text;
        }

        const bool anySeparate = std::any_of(
            g_separateRatios.begin(), g_separateRatios.end(), [this](const SeparateRatio& ratio) {
                return Find(ratio.numerator) != nullptr && Find(ratio.denominator) != nullptr;
            });
        // Leaves out the heading when no ratio has both of its rows.
        if (!anySeparate) return;  // a run of the tool rows alone, or of a few rows
        out << "\nThe same from separate benchmarks (" << of << "):\n";
        for (const SeparateRatio& ratio : g_separateRatios) {
            Ratio(out, ratio.what, ratio.numerator, ratio.denominator);
        }
    }

private:
    // The median of the repetitions, else the last run, of the benchmark registered as `name`.
    const Run* Find(const std::string& name) const {
        for (const auto* runs : {&m_medians, &m_last}) {
            const auto found = runs->find(name);
            if (found != runs->end()) return &found->second;
        }
        return nullptr;
    }

    void Ratio(std::ostream& out, const std::string& what, const std::string& numerator,
               const std::string& denominator) const {
        const Run* top = Find(numerator);
        const Run* bottom = Find(denominator);
        if (top == nullptr || bottom == nullptr) return;
        // Time per data point for the extractions, else time per iteration.
        const auto value = [](const Run& run) {
            // Dividing by the unit's multiplier gives seconds, so rows in different units compare:
            // 5 ms / 1e3 and 5000 us / 1e6 are both 0.005. Both rows of a ratio should have per_dp
            // or neither, as otherwise a time per data point is set against one per iteration.
            const auto perDataPoint = run.counters.find("per_dp");
            return perDataPoint != run.counters.end()
                       ? static_cast<double>(perDataPoint->second)
                       : run.GetAdjustedRealTime() /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
        };
        Line(out, what, value(*top) / value(*bottom), 0);
    }

    // A counter of one row against a counter of another, when both rows ran.
    void CounterRatio(std::ostream& out, const std::string& what,
                      const std::pair<std::string, std::string>& numerator,
                      const std::pair<std::string, std::string>& denominator, double target) const {
        const Run* top = Find(numerator.first);
        const Run* bottom = Find(denominator.first);
        // The counters are checked first, since `at` throws on a missing one; a row filtered out
        // of the run drops its line quietly.
        if (top == nullptr || bottom == nullptr || top->counters.count(numerator.second) == 0 ||
            bottom->counters.count(denominator.second) == 0) {
            return;
        }
        Line(out, what,
             top->counters.at(numerator.second) / bottom->counters.at(denominator.second), target);
    }

    // The row's figure; the reason instead when its benchmark failed.
    void Counter(std::ostream& out, const std::string& what, const std::string& benchmark,
                 const std::string& counter, double target) const {
        // Errors come before figures, so a benchmark that failed in one repetition is shown as
        // failed even if others gave a result.
        const auto error = m_errors.find(benchmark);
        if (error != m_errors.end()) {
            out << "  " << what << ": FAILED (" << error->second << ")\n";
            return;
        }
        const Run* run = Find(benchmark);
        if (run == nullptr || run->counters.count(counter) == 0) return;
        Line(out, what, run->counters.at(counter), target);
    }

    static void Line(std::ostream& out, const std::string& what, double ratio, double target) {
        char text[160];
        if (target > 0) {
            // The verdict uses the unrounded ratio: 0.5504 against a target of 0.55 prints as
            // 0.550x and still says NOT met.
            std::snprintf(text, sizeof text, "  %-72s %6.3fx  (target <= %.2fx: %s)\n",
                          what.c_str(), ratio, target, ratio <= target ? "met" : "NOT met");
        } else {
            std::snprintf(text, sizeof text, "  %-72s %6.3fx\n", what.c_str(), ratio);
        }
        out << text;
    }

    std::map<std::string, Run> m_medians;
    std::map<std::string, Run> m_last;
    std::map<std::string, std::string> m_errors;
};

}  // namespace

void AddTarget(const std::string& what, const std::string& benchmark, const std::string& counter,
               double target) {
    // The empty `other` marks a line with one row, which Finalize prints through Counter.
    g_targets.push_back({what, benchmark, counter, std::string(), std::string(), target});
}

// Each pair is a benchmark's name and the name of one of its counters.
void AddTargetOfTwoRows(const std::string& what,
                        const std::pair<std::string, std::string>& numerator,
                        const std::pair<std::string, std::string>& denominator, double target) {
    g_targets.push_back(
        {what, numerator.first, numerator.second, denominator.first, denominator.second, target});
}

void AddSkippedTarget(const std::string& what, const std::string& why) {
    g_skippedTargets.emplace_back(what, why);
}

// The row has to set the counters set_MB and heap_MiB, which the summary reads without checking.
void ListRowFigures(const std::string& benchmark) { g_listedRows.insert(benchmark); }

void AddSeparateRatio(const std::string& what, const std::string& numerator,
                      const std::string& denominator) {
    g_separateRatios.push_back({what, numerator, denominator});
}

void RunBenchmarksWithSummary() {
    SummaryReporter reporter;
    // The reporter takes the place of the usual console output, and its Finalize prints the
    // summary once the runs are over.
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

std::string Count(long long n) {
    std::string digits = std::to_string(n);
    // Works from the right, so that an inserted comma does not shift the places still to come:
    // 1234567 becomes 1234,567 at 4 and 1,234,567 at 1. With three digits `at` starts at 0 and
    // nothing is inserted.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

}  // namespace channeldef::bench
