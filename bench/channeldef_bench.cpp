// Benchmarks of loading and lookups on generated definition sets, with the ratios that the
// library's performance targets are stated in, printed after the runs. Not part of the tests.
//
//   channeldef_bench [--set=small|medium|large] [--sets-dir=DIR] [--scales=N,...]
//                    [--hardening] [--tool=CHANNELDEF [--host=HOST]] [Google Benchmark options]
//
// The sets are generated into DIR (default: a temporary directory, removed afterwards). The
// hardening rows (many tiny files, many distinct names, colliding URNs, very large texts) run
// at reduced sizes unless --hardening asks for the full ones, whose inputs take minutes to
// write: a million files, a 100 MB file and a 300 MB text.
//
// --tool runs the rows of the command-line tool instead: the commands of the binary given,
// each against the example host (examples/host, built with the benchmark; --host names another)
// run as a whole process on the same set, its check of a large single file against a small one,
// and its language server's diagnostics after a change of one file, on the example device and
// on the set against a check of it.
//
// CHANNELDEF_BENCH_EMULATOR, when set, is the emulator that starts the benchmark's own child
// processes: scripts/bench-armhf.sh sets it to qemu-arm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <locale>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if CHANNELDEF_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include "DefinitionReader.h"
#include "DefinitionSetGenerator.h"
#include "Discovery.h"
#include "KroChannelDef.h"
#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"
#include "support/Service.h"
#include "support/TreeAdapters.h"

extern char** environ;

namespace fs = boost::filesystem;
using boost::property_tree::ptree;
using channeldef::bench::DefinitionSet;
using channeldef::bench::DefinitionSetParameters;
using channeldef::test::ChannelsHolder;
using channeldef::test::DataPointTypesHolder;
using channeldef::test::Service;
using channeldef::test::ValueTypesHolder;

// The heap that operator new hands out while a HeapCounting is alive, and its peak: the memory
// rows of the hardening inputs. Off, the count costs one relaxed load per allocation.
namespace heap {

std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void Added(void* memory) {
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(memory));
    const std::int64_t live = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void Removed(void* memory) {
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)),
                     std::memory_order_relaxed);
}

// Counts from zero while alive.
class HeapCounting {
public:
    HeapCounting() {
        g_live = 0;
        g_peak = 0;
        g_counting = true;
    }
    ~HeapCounting() { g_counting = false; }
    HeapCounting(const HeapCounting&) = delete;
    HeapCounting& operator=(const HeapCounting&) = delete;

    std::int64_t Live() const { return g_live.load(); }
    std::int64_t Peak() const { return g_peak.load(); }
};

void* Allocate(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    if (g_counting.load(std::memory_order_relaxed)) Added(memory);
    return memory;
}

void Release(void* memory) noexcept {
    if (memory != nullptr && g_counting.load(std::memory_order_relaxed)) Removed(memory);
    std::free(memory);
}

}  // namespace heap

// The replaceable forms that the others call.
void* operator new(std::size_t size) { return heap::Allocate(size); }
void* operator new[](std::size_t size) { return heap::Allocate(size); }
void operator delete(void* memory) noexcept { heap::Release(memory); }
void operator delete[](void* memory) noexcept { heap::Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { heap::Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { heap::Release(memory); }

namespace {

constexpr const char* kChildOption = "--loading-child=";
constexpr const char* kMeasuringOption = "--measuring-child";
constexpr const char* kPinnedMeasuringOption = "--measuring-child-on-cpus=";
constexpr const char* kSelf = "/proc/self/exe";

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

const SetSize kSizes[] = {
    {"small", {20, 200, 50, 1000, 50, 1, 1}, 200, 14, 100},
    {"medium", {200, 2000, 50, 10000, 200, 1, 1}, 2000, 40, 300},
    {"large", {1000, 10000, 50, 50000, 1000, 1, 1}, 2000, 100, 730},
};
const int kScalingTypeCounts[] = {100, 10000, 100000};

struct SetOnDisk {
    DefinitionSetParameters parameters;
    fs::path directory;
    DefinitionSet set;
    Service loaded;  // made by the first benchmark that queries a loaded set
};

std::string Describe(const DefinitionSetParameters& p) {
    std::ostringstream text;
    text << p.files << ' ' << p.channels << ' ' << p.dataPointsPerChannel << ' ' << p.dataPointTypes
         << ' ' << p.valueTypes << ' ' << p.baseDepth << ' ' << p.seed;
    return text.str();
}

// A set generated before into the same directory with the same parameters, whose stamp file
// holds them and the set's size: generating the large sets takes longer than loading them.
bool ReuseSet(const DefinitionSetParameters& parameters, const fs::path& directory,
              DefinitionSet& set) {
    std::ifstream stamp((directory / "set-parameters.txt").string());
    std::string described;
    if (!std::getline(stamp, described) || described != Describe(parameters)) return false;
    return static_cast<bool>(stamp >> set.bytes);
}

SetOnDisk Generate(const std::string& label, const DefinitionSetParameters& parameters,
                   const fs::path& directory) {
    DefinitionSet reused;
    if (ReuseSet(parameters, directory, reused)) {
        std::fprintf(stderr, "reusing %s: %.1f MB in %s\n", label.c_str(), reused.bytes / 1e6,
                     directory.string().c_str());
        return SetOnDisk{parameters, directory, std::move(reused), nullptr};
    }
    fs::remove_all(directory);
    fs::create_directories(directory);
    const auto start = std::chrono::steady_clock::now();
    DefinitionSet set = channeldef::bench::GenerateDefinitionSet(parameters, directory);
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

Service Load(const SetOnDisk& set) { return Service(Init(set.directory.string().c_str())); }

IChannelDef& Loaded(SetOnDisk& set) {
    if (!set.loaded) set.loaded = Load(set);
    return *set.loaded;
}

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

// ---------------------------------------------------------------------------------------------
// Loading, each run in a fresh process: a host loads once, into a heap that nothing has used
// before, and the peak resident memory of a process can only be measured from its start.

constexpr int kReaderFlags = boost::property_tree::xml_parser::no_comments |
                             boost::property_tree::xml_parser::trim_whitespace;

// The parser that Boost's read_xml wraps, with the flags that read_xml passes it for
// no_comments | trim_whitespace.
namespace bundled = boost::property_tree::detail::rapidxml;
constexpr int kBundledParserFlags =
    bundled::parse_normalize_whitespace | bundled::parse_trim_whitespace;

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
const char* const kLoadingNames[] = {
    "read-xml-keep",       "read-xml-drop",       "init",
    "refresh-unchanged",   "refresh-one-changed", "refresh-one-rewritten",
    "refresh-all-changed", "pugixml-inplace",     "pugixml-minimal",
    "boost-parser-inplace", "pugixml-inplace-kept", "boost-parser-inplace-kept",
    "read-files"};

struct ProcessMemory {
    long residentKb = -1;
    long peakResidentKb = -1;
};

ProcessMemory ReadProcessMemory() {
    ProcessMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) memory.residentKb = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) memory.peakResidentKb = std::atol(line.c_str() + 6);
    }
    return memory;
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The definition files in the order in which the library's discovery finds them.
std::vector<std::string> FilesInListingOrder(const fs::path& directory) {
    std::vector<std::string> files;
    for (fs::directory_iterator entry(directory), end; entry != end; ++entry) {
        if (entry->path().extension() == ".xml") files.push_back(entry->path().string());
    }
    return files;
}

// What a child process measured: the time of the loading and the memory around it.
struct LoadingRun {
    double seconds = 0;
    long beforeKb = 0;
    long peakKb = 0;
    long afterKb = 0;
    std::size_t heapBytes = 0;
};

// The loadings that also run on the multiples of the set (--scales), besides Init and read_xml.
// The parsers keep their documents there, as Init keeps its store, so that their heap shows too.
struct ScaledLoading {
    const char* kind;
    Loading loading;
};
const ScaledLoading kScaledLoadings[] = {
    {"Refresh", Loading::RefreshUnchanged},
#if CHANNELDEF_BENCH_PUGIXML
    {"Pugixml", Loading::PugixmlKept},
#endif
    {"BoostParser", Loading::BundledParserKept},
};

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

std::vector<std::string> FilesOf(const std::vector<std::string>& directories) {
    std::vector<std::string> files;
    for (const std::string& directory : directories) {
        const std::vector<std::string> listed = FilesInListingOrder(directory);
        files.insert(files.end(), listed.begin(), listed.end());
    }
    return files;
}

// Init of each directory, all kept.
[[noreturn]] void RunInitChild(const std::vector<std::string>& directories) {
    MeasureLoading([&directories] {
        return SecondsOf([&directories] {
            for (const std::string& directory : directories) {
                benchmark::DoNotOptimize(Init(directory.c_str()));
            }
        });
    });
}

// The reader alone: every tree kept (as a loaded document keeps them) or each dropped when the
// next file is read.
[[noreturn]] void RunReaderChild(Loading loading, const std::vector<std::string>& directories) {
    const std::vector<std::string> files = FilesOf(directories);
    std::vector<ptree> trees(loading == Loading::ReadXmlKeep ? files.size() : 1);
    MeasureLoading([&files, &trees] {
        return SecondsOf([&files, &trees] {
            for (std::size_t i = 0; i < files.size(); ++i) {
                boost::property_tree::read_xml(files[i], trees[i % trees.size()], kReaderFlags,
                                               std::locale());
            }
        });
    });
}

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
        channeldef::bench::ToggleFirstDescription(files.front());
    } else if (loading == Loading::RefreshOneRewritten) {
        channeldef::bench::RewriteFile(files.front());
    } else if (loading == Loading::RefreshAllChanged) {
        for (const std::string& file : files) channeldef::bench::ToggleFirstDescription(file);
    }
}

// Init (untimed), the row's change (untimed), then Refresh, timed. The memory before is that
// after the change, the peak the one during Refresh alone, when the peak can be reset.
[[noreturn]] void RunRefreshChild(Loading loading, const std::string& directory) {
    const bool peakResets = PeakResetWorks();
    IChannelDef* service = Init(directory.c_str());
    ChangeFiles(loading, directory);
    const bool peakReset = peakResets && ResetPeakResident();
    MeasureLoading([service] { return SecondsOf([service] { service->Refresh(); }); }, peakReset);
}

bool KeepsDocuments(Loading parser) {
    return parser == Loading::PugixmlKept || parser == Loading::BundledParserKept;
}

// What every reload does before it can tell that a file is unchanged: discovery of the set and
// the library's reading of each file, into one buffer kept from file to file, as a load keeps it.
[[noreturn]] void RunReadingChild(const std::vector<std::string>& directories) {
    const std::list<std::string> paths(directories.begin(), directories.end());
    MeasureLoading(
        [&paths] {
            return SecondsOf([&paths] {
                channeldef::ReadBuffer bytes;  // as a load reads
                const channeldef::DiscoveryResult found = channeldef::DiscoverDefinitionFiles(
                    paths, channeldef::EntriesRecorded::kDefinitionNames);
                for (const std::string& file : found.files) {
                    benchmark::DoNotOptimize(channeldef::ReadDefinitionBytes(file, bytes));
                }
            });
        },
        false);
}

// Parses `text` (NUL-terminated, `size` bytes before the NUL) in place with `parser`, adding the
// time of the parse alone to `seconds`. The document, made before the timing, goes to `kept`, or
// with `kept` null is destroyed after it. False when the parser rejects the text.
bool ParseInPlace(Loading parser, char* text, std::size_t size, double& seconds,
                  std::vector<std::shared_ptr<void>>* kept) {
    if (parser == Loading::BundledParserInPlace || parser == Loading::BundledParserKept) {
        const auto document = std::make_shared<bundled::xml_document<char>>();
        try {
            seconds += SecondsOf([&] { document->parse<kBundledParserFlags>(text); });
        } catch (const bundled::parse_error&) {
            return false;
        }
        if (kept != nullptr) kept->push_back(document);
        return true;
    }
#if CHANNELDEF_BENCH_PUGIXML
    const auto document = std::make_shared<pugi::xml_document>();
    const unsigned flags =
        parser == Loading::PugixmlMinimal ? pugi::parse_minimal : pugi::parse_default;
    pugi::xml_parse_result result;
    seconds += SecondsOf([&] { result = document->load_buffer_inplace(text, size, flags); });
    if (kept != nullptr) kept->push_back(document);
    return static_cast<bool>(result);
#else
    return false;
#endif
}

// A parser alone on the bytes of every file, read before the timing. In-place parsing writes into
// its buffer: a parse whose document is dropped gets a fresh copy of the bytes, made untimed, in
// one buffer for all; documents that are kept each keep the bytes they were parsed from.
[[noreturn]] void RunParserChild(Loading parser, const std::vector<std::string>& directories) {
    std::vector<std::string> texts;
    for (const std::string& file : FilesOf(directories)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    std::vector<std::shared_ptr<void>> documents;
    documents.reserve(texts.size());
    MeasureLoading([parser, &texts, &documents] {
        double seconds = 0;
        std::vector<char> buffer;
        for (std::string& text : texts) {
            if (KeepsDocuments(parser)) {
                if (!ParseInPlace(parser, text.data(), text.size(), seconds, &documents)) {
                    return -1.0;
                }
                continue;
            }
            buffer.assign(text.begin(), text.end());
            buffer.push_back('\0');
            if (!ParseInPlace(parser, buffer.data(), text.size(), seconds, nullptr)) return -1.0;
        }
        return seconds;
    });
}

// Child side: does the loading named `mode` once and prints a LoadingRun.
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

// A program and its arguments.
using Command = std::vector<std::string>;

// This program with `option`, for a child process. Where no binfmt handler starts programs of
// another architecture, CHANNELDEF_BENCH_EMULATOR names the emulator (a path, such as that of
// qemu-arm) that the program's own path is given to.
Command SelfCommand(const std::string& option) {
    const char* emulator = std::getenv("CHANNELDEF_BENCH_EMULATOR");
    if (emulator == nullptr || *emulator == '\0') return {kSelf, option};
    return {emulator, fs::read_symlink(kSelf).string(), option};
}

// Starts `command` with its standard output on `output`, and its standard error on `errors`
// unless that is negative; 0 when it cannot start. Descriptors opened with O_CLOEXEC stay out of
// the child.
pid_t Spawn(const Command& command, int output, int errors = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : 0;
}

// Runs `command` in a child process and gives what it printed; false unless it exited with 0.
bool OutputOfChild(const Command& command, std::string& output) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    const pid_t child = Spawn(command, pipeEnds[1]);
    close(pipeEnds[1]);
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    return child != 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool RunInChild(Loading loading, const fs::path& directory, LoadingRun& run) {
    std::string output;
    const std::string option = std::string(kChildOption) + kLoadingNames[static_cast<int>(loading)];
    Command command = SelfCommand(option);
    command.push_back(directory.string());
    return OutputOfChild(command, output) &&
           std::sscanf(output.c_str(), "%lf %ld %ld %ld %zu", &run.seconds, &run.beforeKb,
                       &run.peakKb, &run.afterKb, &run.heapBytes) == 5;
}

// One side of a pair: a run in a child process, false when it failed.
using ChildRun = std::function<bool()>;

ChildRun LoadingInChild(Loading loading, const fs::path& directory, LoadingRun& run) {
    return [loading, &directory, &run] { return RunInChild(loading, directory, run); };
}

// Runs both sides, each in a fresh process, `a` first when `aFirst`. Alternating the order from
// one iteration to the next keeps the drift of a shared machine out of the ratio of the two.
bool RunPairInChildren(const ChildRun& a, const ChildRun& b, bool aFirst) {
    return aFirst ? a() && b() : b() && a();
}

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
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// Keeps this process, and what it starts from now on, to the CPUs of `list` ("0,1").
bool PinToCpus(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream cpus(list);
    for (std::string cpu; std::getline(cpus, cpu, ',');) {
        const int number = std::atoi(cpu.c_str());
        if (number < 0 || number >= CPU_SETSIZE) return false;
        CPU_SET(number, &set);
    }
    return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

// Measuring side: runs `command` with its standard output and error on /dev/null and prints
// its MeasuredRun; with `cpus` ("0,1", else empty) on those CPUs alone, which the command
// inherits. The command starts from this fresh, small process rather than from the benchmark
// because the kernel folds the peak of the process a command is spawned from into the
// command's ru_maxrss, and the benchmark's own peak can be far higher than the command's.
// This process's own 4 MiB or so stay below what the commands measured need themselves.
int RunMeasuringChild(const Command& command, const std::string& cpus) {
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) return 1;
    if (!cpus.empty() && !PinToCpus(cpus)) {
        std::printf("%d 0 0\n", MeasuredRun::kNotPinned);
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = Spawn(command, devNull, devNull);
    int status = MeasuredRun::kNoResult;
    struct rusage usage {};
    if (child != 0 && wait4(child, &status, 0, &usage) != child) status = MeasuredRun::kNoResult;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%d %.6f %ld\n", status, took.count(), usage.ru_maxrss);
    return 0;
}

// The tool exits with 1 for problems or changes found; only a crash or a higher status fails.
constexpr int kToolWorstStatus = 1;
// The example host exits with 1 when it did not find the channel asked for: a failed run.
constexpr int kHostWorstStatus = 0;

bool EndedWell(const MeasuredRun& run, int worstStatus) {
    return run.status >= 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) <= worstStatus;
}

std::string Ending(const MeasuredRun& run) {
    if (run.status == MeasuredRun::kNoResult) return "no result";
    if (run.status == MeasuredRun::kNotPinned) return "could not be kept to its CPUs";
    if (WIFSIGNALED(run.status)) return "killed by signal " + std::to_string(WTERMSIG(run.status));
    return "exit status " + std::to_string(WEXITSTATUS(run.status));
}

// Runs `command` from a measuring process, on the CPUs of `cpus` when not empty; false unless
// it exited with at most `worstStatus`.
bool RunMeasured(const Command& command, const std::string& cpus, int worstStatus,
                 MeasuredRun& run) {
    Command measuring = SelfCommand(cpus.empty() ? std::string(kMeasuringOption)
                                                 : std::string(kPinnedMeasuringOption) + cpus);
    measuring.insert(measuring.end(), command.begin(), command.end());
    std::string output;
    return OutputOfChild(measuring, output) &&
           std::sscanf(output.c_str(), "%d %lf %lf", &run.status, &run.seconds, &run.peakKb) == 3 &&
           EndedWell(run, worstStatus);
}

void SetMemoryCounters(benchmark::State& state, const LoadingRun& run, const SetOnDisk& set) {
    state.counters["set_MB"] = set.set.bytes / 1e6;
    state.counters["heap/bytes"] = static_cast<double>(run.heapBytes) / set.set.bytes;
    state.counters["peak_MiB"] = run.peakKb / 1024.0;
    state.counters["after_MiB"] = run.afterKb / 1024.0;
    state.counters["before_MiB"] = run.beforeKb / 1024.0;
    state.counters["heap_MiB"] = run.heapBytes / (1024.0 * 1024.0);
    state.counters["peak/after"] = static_cast<double>(run.peakKb) / run.afterKb;
}

void LoadSet(benchmark::State& state, SetOnDisk& set, Loading loading) {
    LoadingRun run;
    for (auto _ : state) {
        if (!RunInChild(loading, set.directory, run)) {
            state.SkipWithError("the loading process failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    SetMemoryCounters(state, run, set);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.set.bytes));
}

// Init of `directory`, each run paired with a run of `other` right before or after it, each in a
// fresh process: the load of a shared machine drifts over the seconds between two benchmarks, so
// the ratio of the two is taken pair by pair, in alternating order. Sums the times into `times`
// (Init first) and leaves the last runs in `init` and `run`; false after a failure, reported.
bool PairsWithInit(benchmark::State& state, const fs::path& directory, Loading other,
                   bool timeOther, LoadingRun& init, LoadingRun& run, PairTimes& times) {
    static unsigned pairs = 0;
    for (auto _ : state) {
        if (!RunPairInChildren(LoadingInChild(other, directory, run),
                               LoadingInChild(Loading::Init, directory, init), pairs++ % 2 == 0)) {
            state.SkipWithError("a loading process failed");
            return false;
        }
        state.SetIterationTime(timeOther ? run.seconds : init.seconds);
        times.first += init.seconds;
        times.second += run.seconds;
    }
    return true;
}

// Init, paired with the reader alone (trees kept).
void InitSet(benchmark::State& state, SetOnDisk& set) {
    LoadingRun init;
    LoadingRun reader;
    PairTimes times;
    if (!PairsWithInit(state, set.directory, Loading::ReadXmlKeep, false, init, reader, times)) {
        return;
    }
    SetMemoryCounters(state, init, set);
    state.counters["paired_read_xml_ms"] = 1e3 * times.second / state.iterations();
    state.counters["Init/read_xml"] = times.first / times.second;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.set.bytes));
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

// `other` on `directory` in pairs with Init (PairsWithInit), `other`'s time the iteration's, with
// the set's size and both mean times as counters: init_ms and `name`_ms. Leaves `other`'s last run
// in `last`; false after a failure, reported.
bool TimedAgainstInit(benchmark::State& state, const SetOnDisk& set, const fs::path& directory,
                      Loading other, const std::string& name, LoadingRun& last, PairTimes& times) {
    LoadingRun init;
    if (!PairsWithInit(state, directory, other, true, init, last, times)) return false;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["set_MB"] = set.set.bytes / 1e6;
    state.counters["init_ms"] = 1e3 * times.first / iterations;
    state.counters[name + "_ms"] = 1e3 * times.second / iterations;
    return true;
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

// Init against a general XML parser alone on the same files, in pairs: Init reads the files, the
// parser gets their bytes in memory and keeps or drops its documents as `parser` says.
// Init/`name` is the ratio of their times.
void InitAgainstParser(benchmark::State& state, SetOnDisk& set, Loading parser,
                       const std::string& name) {
    LoadingRun parsed;
    PairTimes times;
    if (!TimedAgainstInit(state, set, set.directory, parser, name, parsed, times)) return;
    state.counters["Init/" + name] = times.first / times.second;
}

// ---------------------------------------------------------------------------------------------
// Channel extraction

std::vector<std::string> ChannelUrns(const SetOnDisk& set) {
    std::vector<std::string> urns;
    for (int channel = 0; channel < set.parameters.channels; ++channel) {
        urns.push_back(channeldef::bench::ChannelUrn(channel));
    }
    return urns;
}

void SetPerDataPoint(benchmark::State& state, const SetOnDisk& set) {
    state.counters["per_dp"] = benchmark::Counter(
        set.parameters.dataPointsPerChannel,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every iteration reads a channel not read before: one iteration per channel of the set, all
// of the same size (base depth 0).
void ColdChannel(benchmark::State& state, SetOnDisk& set) {
    const std::vector<std::string> urns = ChannelUrns(set);
    Service service = Load(set);
    const std::size_t expected = static_cast<std::size_t>(set.parameters.dataPointsPerChannel);
    std::size_t next = 0;
    bool complete = true;
    for (auto _ : state) {
        const Channel* channel = service->GetChannelDefStructure(urns[next++].c_str());
        complete = complete && channel->dataPoints.size() == expected;
    }
    if (!complete) state.SkipWithError("a channel came back without its data points");
    SetPerDataPoint(state, set);
}

// Every channel read once before the timing; the iterations read them again in turn.
void CachedChannel(benchmark::State& state, SetOnDisk& set) {
    const std::vector<std::string> urns = ChannelUrns(set);
    IChannelDef& service = Loaded(set);
    for (const std::string& urn : urns) service.GetChannelDefStructure(urn.c_str());
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.GetChannelDefStructure(urns[next].c_str()));
        if (++next == urns.size()) next = 0;
    }
    SetPerDataPoint(state, set);
}

// ---------------------------------------------------------------------------------------------
// Pairs: the two sides of a target's ratio in alternating batches, so that both meet the same
// load of a shared machine, which drifts over the seconds between two benchmarks.

// One batch of each side, the order alternating from call to call; adds their times to `times`
// and gives the second side's time for the iteration.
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

constexpr int kChannelsPerBatch = 100;

// Cold extraction per data point on the set with few types and on the one with many: each
// iteration extracts the next batch of channels of both (not read before in either).
void ColdChannelPair(benchmark::State& state, SetOnDisk& few, SetOnDisk& many) {
    const std::vector<std::string> urns = ChannelUrns(few);
    Service fewService = Load(few);
    Service manyService = Load(many);
    const auto batch = [&urns](IChannelDef& service, std::size_t start) {
        return [&urns, &service, start] {
            for (std::size_t i = start; i < start + kChannelsPerBatch; ++i) {
                benchmark::DoNotOptimize(service.GetChannelDefStructure(urns[i].c_str()));
            }
        };
    };
    PairTimes times;
    unsigned calls = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        state.SetIterationTime(
            RunPair(calls, batch(*fewService, next), batch(*manyService, next), times));
        next += kChannelsPerBatch;
    }
    const double dataPoints = static_cast<double>(next) * few.parameters.dataPointsPerChannel;
    state.counters["few_per_dp_us"] = 1e6 * times.first / dataPoints;
    state.counters["many_per_dp_us"] = 1e6 * times.second / dataPoints;
    state.counters["many/few"] = times.second / times.first;
}

// Cold extraction against copying the finished records of the same channels (copy and
// destruction, as the record is copied into the channel buffer), batch by batch.
void ColdVsCopyPair(benchmark::State& state, SetOnDisk& set) {
    const std::vector<std::string> urns = ChannelUrns(set);
    std::vector<Channel> finished;
    {
        Service reference = Load(set);
        for (const std::string& urn : urns) {
            finished.push_back(*reference->GetChannelDefStructure(urn.c_str()));
        }
    }
    Service cold = Load(set);
    PairTimes times;
    unsigned calls = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto copying = [&finished, next] {
            for (std::size_t i = next; i < next + kChannelsPerBatch; ++i) {
                Channel copy = finished[i];
                benchmark::DoNotOptimize(copy.dataPoints.data());
            }
        };
        const auto extracting = [&urns, &cold, next] {
            for (std::size_t i = next; i < next + kChannelsPerBatch; ++i) {
                benchmark::DoNotOptimize(cold->GetChannelDefStructure(urns[i].c_str()));
            }
        };
        state.SetIterationTime(RunPair(calls, copying, extracting, times));
        next += kChannelsPerBatch;
    }
    const double dataPoints = static_cast<double>(next) * set.parameters.dataPointsPerChannel;
    state.counters["copy_per_dp_us"] = 1e6 * times.first / dataPoints;
    state.counters["cold_per_dp_us"] = 1e6 * times.second / dataPoints;
    state.counters["cold/copy"] = times.second / times.first;
}

// ---------------------------------------------------------------------------------------------
// Text queries

using TextQuery = void (IChannelDef::*)(const char*, std::string&);

struct TextQueryKind {
    const char* name;
    TextQuery query;
    ptree (*holder)(const ChannelDefinitionParser&);
    const char* elementKey;
};

const TextQueryKind kTextQueries[] = {
    {"GetChannelDef", &IChannelDef::GetChannelDef, &ChannelsHolder, "channel"},
    {"GetDatapointDef", &IChannelDef::GetDatapointDef, &DataPointTypesHolder, "dataPoint"},
    {"GetValueTypeDef", &IChannelDef::GetValueTypeDef, &ValueTypesHolder, "value"},
};

enum class Position { First, Last, WholeSection };

// The URN of the first or last definition of the section in merge order, "" for the section.
std::string UrnAt(IChannelDef& service, const TextQueryKind& kind, Position position) {
    if (position == Position::WholeSection) return std::string();
    const ptree holder = kind.holder(static_cast<KroChannelDef&>(service).Parser());
    const ptree& list = holder.front().second;
    if (position == Position::First) {
        for (const auto& [key, definition] : list) {
            if (key == kind.elementKey) return definition.get<std::string>("urn");
        }
    } else {
        for (auto child = list.rbegin(); child != list.rend(); ++child) {
            if (child->first == kind.elementKey) return child->second.get<std::string>("urn");
        }
    }
    return std::string();
}

void TextQueryAt(benchmark::State& state, SetOnDisk& set, const TextQueryKind& kind,
                 Position position) {
    IChannelDef& service = Loaded(set);
    const std::string urn = UrnAt(service, kind, position);
    std::string text;
    for (auto _ : state) {
        (service.*kind.query)(urn.c_str(), text);
        benchmark::DoNotOptimize(text.data());
    }
    // An answer without a definition is the 54 bytes of an empty `definitions` element.
    if (text.size() <= 54) state.SkipWithError("the query found no definition");
    state.counters["answer_bytes"] = static_cast<double>(text.size());
}

constexpr int kQueriesPerBatch = 200;

// The query for the last definition of the section next to the one for the first.
void TextQueryPair(benchmark::State& state, SetOnDisk& set, const TextQueryKind& kind) {
    IChannelDef& service = Loaded(set);
    const std::string first = UrnAt(service, kind, Position::First);
    const std::string last = UrnAt(service, kind, Position::Last);
    std::string text;
    const auto batch = [&](const std::string& urn) {
        return [&service, &kind, &text, &urn] {
            for (int i = 0; i < kQueriesPerBatch; ++i) {
                (service.*kind.query)(urn.c_str(), text);
                benchmark::DoNotOptimize(text.data());
            }
        };
    };
    PairTimes times;
    unsigned calls = 0;
    for (auto _ : state) {
        state.SetIterationTime(RunPair(calls, batch(first), batch(last), times));
    }
    const double queries = static_cast<double>(state.iterations()) * kQueriesPerBatch;
    state.counters["first_us"] = 1e6 * times.first / queries;
    state.counters["last_us"] = 1e6 * times.second / queries;
    state.counters["last/first"] = times.second / times.first;
}

// The whole data point types section (empty URN) next to Boost's write_xml of the same section
// built as a property tree document beforehand.
void SectionTextPair(benchmark::State& state, SetOnDisk& set) {
    IChannelDef& service = Loaded(set);
    ptree document;
    document.add_child("definitions",
                       DataPointTypesHolder(static_cast<KroChannelDef&>(service).Parser()));
    const auto settings =
        boost::property_tree::xml_parser::xml_writer_make_settings<std::string>(' ', 2, "utf-8");
    std::string fromStore;
    std::string fromTree;
    PairTimes times;
    unsigned calls = 0;
    for (auto _ : state) {
        const auto writeXml = [&] {
            std::ostringstream out;
            boost::property_tree::write_xml(out, document, settings);
            fromTree = out.str();
        };
        const auto query = [&] { service.GetDatapointDef("", fromStore); };
        state.SetIterationTime(RunPair(calls, writeXml, query, times));
    }
    if (fromStore != fromTree) state.SkipWithError("the two texts differ");
    state.counters["answer_bytes"] = static_cast<double>(fromStore.size());
    state.counters["write_xml_ms"] = 1e3 * times.first / state.iterations();
    state.counters["store_ms"] = 1e3 * times.second / state.iterations();
    state.counters["store/write_xml"] = times.second / times.first;
}

// ---------------------------------------------------------------------------------------------
// Hardening: loading and lookups on inputs aimed at their worst cases, each against an input
// that differs only in the size or in the property aimed at, so that a cost that grows faster
// than the input or a hash that files can steer shows as a ratio within one run.

struct HardeningSizes {
    int fewFiles, manyFiles;  // tiny files in one directory
    int fewNames, manyNames;  // distinct element names in one file
    int collidingUrns;        // value types
    int collidingTypes;       // data point types, all in one channel
    int largeFileChannels;    // channels of the generated set in one file, some 12.5 kB each
    std::size_t descriptionBytes;
};
constexpr HardeningSizes kReducedHardening{2000, 20000, 2000, 50000, 10000, 1000, 400, 10 << 20};
constexpr HardeningSizes kFullHardening{10000,  1000000, 20000, 1000000,
                                        100000, 10000,   8000,  300u << 20};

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
    std::ofstream(stamp.string()) << description << '\n' << input.bytes << '\n';
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "wrote %s: %.1f MB (%.1f s)\n", description.c_str(), input.bytes / 1e6,
                 took.count());
    return input;
}

PreparedInput PrepareOneFile(const fs::path& directory, const std::string& description, int items,
                             const std::function<std::string()>& text) {
    return PrepareInput(directory, description, items, [&text](const fs::path& at) {
        const std::string contents = text();
        channeldef::bench::WriteFile(at / "definitions.xml", contents);
        return static_cast<std::uintmax_t>(contents.size());
    });
}

// A generated set as one input, its description the label and the parameters.
PreparedInput PrepareGeneratedSet(const fs::path& directory, const std::string& label,
                                  const DefinitionSetParameters& parameters) {
    return PrepareInput(directory, label + " " + Describe(parameters), parameters.files,
                        [&parameters](const fs::path& at) {
                            return channeldef::bench::GenerateDefinitionSet(parameters, at).bytes;
                        });
}

// Distinct std::hash values among the URNs: 1 when they all collide.
std::size_t DistinctStdHashes(const std::vector<std::string>& urns) {
    std::set<std::size_t> hashes;
    for (const std::string& urn : urns) hashes.insert(std::hash<std::string_view>()(urn));
    return hashes.size();
}

// Init of two inputs, each run in a fresh process, the order alternating: the time per item of
// the second against the first.
void InitPerItemPair(benchmark::State& state, const PreparedInput& first,
                     const PreparedInput& second, const std::string& ratioName) {
    LoadingRun firstRun;
    LoadingRun secondRun;
    double firstSeconds = 0;
    double secondSeconds = 0;
    unsigned calls = 0;
    for (auto _ : state) {
        const bool ran = RunPairInChildren(
            LoadingInChild(Loading::Init, first.directory, firstRun),
            LoadingInChild(Loading::Init, second.directory, secondRun), calls++ % 2 == 0);
        if (!ran) {
            state.SkipWithError("a loading process failed");
            return;
        }
        state.SetIterationTime(secondRun.seconds);
        firstSeconds += firstRun.seconds;
        secondSeconds += secondRun.seconds;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["first_items"] = first.items;
    state.counters["second_items"] = second.items;
    state.counters["first_per_item_us"] = 1e6 * firstSeconds / iterations / first.items;
    state.counters["second_per_item_us"] = 1e6 * secondSeconds / iterations / second.items;
    state.counters["second_heap/bytes"] = static_cast<double>(secondRun.heapBytes) / second.bytes;
    state.counters[ratioName] = (secondSeconds / second.items) / (firstSeconds / first.items);
}

// The first read of the one channel of each input, both loaded afresh for every iteration.
void FirstChannelReadPair(benchmark::State& state, const PreparedInput& control,
                          const PreparedInput& colliding, std::size_t colliderHashes) {
    const std::string urn = "urn:bench:hostile.channel";
    const std::size_t expected = static_cast<std::size_t>(control.items);
    bool complete = true;
    PairTimes times;
    unsigned calls = 0;
    for (auto _ : state) {
        Service controlService(Init(control.directory.string().c_str()));
        Service collidingService(Init(colliding.directory.string().c_str()));
        const auto firstRead = [&](IChannelDef& service) {
            return [&] {
                const Channel* channel = service.GetChannelDefStructure(urn.c_str());
                complete = complete && channel != nullptr && channel->dataPoints.size() == expected;
            };
        };
        state.SetIterationTime(
            RunPair(calls, firstRead(*controlService), firstRead(*collidingService), times));
    }
    if (!complete) state.SkipWithError("a channel came back without its data points");
    state.counters["data_points"] = control.items;
    state.counters["std_hashes"] = static_cast<double>(colliderHashes);
    state.counters["control_ms"] = 1e3 * times.first / state.iterations();
    state.counters["colliding_ms"] = 1e3 * times.second / state.iterations();
    state.counters["colliding/control"] = times.second / times.first;
}

// The heap at its peak during Init of one large file, against the file and what Init keeps.
void InitPeakHeap(benchmark::State& state, const PreparedInput& input) {
    std::int64_t peak = 0;
    std::int64_t held = 0;
    for (auto _ : state) {
        heap::HeapCounting counting;
        Service service(Init(input.directory.string().c_str()));
        peak = counting.Peak();
        held = counting.Live();
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = input.bytes / 1e6;
    state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
    state.counters["peak/(file+held)"] = static_cast<double>(peak) / (input.bytes + held);
}

// The heap at its peak during the text query of a value type with a very long description,
// against the answer.
void ValueTypeTextPeakHeap(benchmark::State& state, const PreparedInput& input,
                           const std::string& urn) {
    Service service(Init(input.directory.string().c_str()));
    std::int64_t peak = 0;
    std::size_t answer = 0;
    for (auto _ : state) {
        std::string text;
        {
            heap::HeapCounting counting;
            service->GetValueTypeDef(urn.c_str(), text);
            peak = counting.Peak();
        }
        answer = text.size();
    }
    if (answer < input.bytes / 2) state.SkipWithError("the query found no long description");
    state.counters["answer_MB"] = answer / 1e6;
    state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["peak/answer"] = static_cast<double>(peak) / answer;
}

// The targets of the rows registered with their inputs (hardening, tool), as the summary prints
// them.
struct TargetCounter {
    std::string what;
    std::string benchmark;
    std::string counter;
    double target;
};
std::vector<TargetCounter> g_targets;
// Targets whose rows cannot run here, each with the reason, printed instead of a figure.
std::vector<std::pair<std::string, std::string>> g_skippedTargets;

std::string Count(long long n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

// Writes the inputs and registers the rows, which refer to the inputs where `inputs` holds them.
void RegisterHardening(const HardeningSizes& sizes, const fs::path& directory,
                       std::deque<PreparedInput>& inputs) {
    using namespace channeldef::bench;
    using benchmark::RegisterBenchmark;
    const auto tiny = [&](int files) {
        return PrepareInput(directory / ("tiny-files-" + std::to_string(files)),
                            "tiny files " + std::to_string(files), files,
                            [files](const fs::path& at) { return WriteTinyFiles(at, files); });
    };
    const PreparedInput& fewFiles = inputs.emplace_back(tiny(sizes.fewFiles));
    const PreparedInput& manyFiles = inputs.emplace_back(tiny(sizes.manyFiles));
    const auto names = [&](int count) {
        return PrepareOneFile(directory / ("names-" + std::to_string(count)),
                              "distinct names " + std::to_string(count), count,
                              [count] { return DistinctNamesFile(count); });
    };
    const PreparedInput& fewNames = inputs.emplace_back(names(sizes.fewNames));
    const PreparedInput& manyNames = inputs.emplace_back(names(sizes.manyNames));

    const std::vector<std::string> colliding =
        UrnsCollidingUnderStdHash("urn:bench:value:", sizes.collidingUrns, 3);
    const std::size_t collidingHashes = DistinctStdHashes(colliding);
    const auto values = [&](const std::string& label, const std::vector<std::string>& urns) {
        return PrepareOneFile(
            directory / ("values-" + label), label + " value types " + std::to_string(urns.size()),
            static_cast<int>(urns.size()), [&urns] { return ValueTypesFile(urns); });
    };
    const PreparedInput& controlValues = inputs.emplace_back(
        values("control", RandomUrns("urn:bench:value:", sizes.collidingUrns, 4)));
    const PreparedInput& collidingValues = inputs.emplace_back(values("colliding", colliding));

    const std::vector<std::string> collidingTypes =
        UrnsCollidingUnderStdHash("urn:bench:types:", sizes.collidingTypes, 5);
    const std::size_t collidingTypeHashes = DistinctStdHashes(collidingTypes);
    const auto types = [&](const std::string& label, const std::vector<std::string>& urns) {
        return PrepareOneFile(directory / ("types-" + label),
                              label + " data point types " + std::to_string(urns.size()),
                              static_cast<int>(urns.size()), [&urns] {
                                  return ChannelOfTypesFile("urn:bench:hostile.channel", urns);
                              });
    };
    const PreparedInput& controlTypes = inputs.emplace_back(
        types("control", RandomUrns("urn:bench:types:", sizes.collidingTypes, 6)));
    const PreparedInput& collidingTypeInput =
        inputs.emplace_back(types("colliding", collidingTypes));

    const DefinitionSetParameters oneFile{1, sizes.largeFileChannels, 50, 10000, 1000, 1, 1};
    const PreparedInput& largeFile = inputs.emplace_back(
        PrepareGeneratedSet(directory / "one-large-file", "one large file", oneFile));
    const std::string longUrn = "urn:bench:value.long-description";
    const PreparedInput& longDescription = inputs.emplace_back(
        PrepareOneFile(directory / "long-description",
                       "long description " + std::to_string(sizes.descriptionBytes), 1,
                       [&] { return LongDescriptionFile(longUrn, sizes.descriptionBytes); }));

    const auto perItemRow = [](const char* name, const PreparedInput& first,
                               const PreparedInput& second, const std::string& ratio) {
        RegisterBenchmark(name, InitPerItemPair, std::cref(first), std::cref(second), ratio)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(4);
    };
    perItemRow("Pair/Hardening/Init/tiny-files", fewFiles, manyFiles, "many/few");
    g_targets.push_back(
        {"Init per file, " + Count(sizes.manyFiles) + " / " + Count(sizes.fewFiles) + " files",
         "Pair/Hardening/Init/tiny-files", "many/few", 1.5});
    perItemRow("Pair/Hardening/Init/distinct-names", fewNames, manyNames, "many/few");
    g_targets.push_back(
        {"Init per name, " + Count(sizes.manyNames) + " / " + Count(sizes.fewNames) + " names",
         "Pair/Hardening/Init/distinct-names", "many/few", 1.5});
    perItemRow("Pair/Hardening/Init/colliding-value-urns", controlValues, collidingValues,
               "colliding/control");
    g_targets.push_back({"Init, " + Count(sizes.collidingUrns) + " colliding / random value URNs" +
                             (collidingHashes == 1 ? "" : " (NOT colliding here)"),
                         "Pair/Hardening/Init/colliding-value-urns", "colliding/control", 1.5});
    RegisterBenchmark("Pair/Hardening/FirstRead/colliding-types", FirstChannelReadPair,
                      std::cref(controlTypes), std::cref(collidingTypeInput), collidingTypeHashes)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(6);
    g_targets.push_back({"1st read, " + Count(sizes.collidingTypes) +
                             " colliding / random type URNs" +
                             (collidingTypeHashes == 1 ? "" : " (NOT colliding here)"),
                         "Pair/Hardening/FirstRead/colliding-types", "colliding/control", 1.5});
    RegisterBenchmark("Hardening/PeakHeap/Init-one-large-file", InitPeakHeap, std::cref(largeFile))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    g_targets.push_back({"peak heap in Init of one file / (file + held)",
                         "Hardening/PeakHeap/Init-one-large-file", "peak/(file+held)", 2.0});
    RegisterBenchmark("Hardening/PeakHeap/GetValueTypeDef-long-description", ValueTypeTextPeakHeap,
                      std::cref(longDescription), longUrn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    g_targets.push_back({"peak heap of a text with a " +
                             Count(static_cast<long long>(sizes.descriptionBytes >> 20)) +
                             " MiB description / answer",
                         "Hardening/PeakHeap/GetValueTypeDef-long-description", "peak/answer",
                         1.5});
}

// ---------------------------------------------------------------------------------------------
// The command-line tool against the example host (examples/host: Init, one channel and its
// text, Exit), each a whole process as a host on the device is: each command of the tool in a
// fresh process, paired with a fresh run of the host on the same set. Both start from a
// measuring process (RunMeasuringChild), which times them from start to exit and takes their
// peak resident memory from wait4. A row's ratios are the medians of those of its pairs.

constexpr int kToolPairs = 5;

// One side of a row's pairs: its commands, run one after another, each in a fresh process, and
// what each run of the side measured, the times and the peaks of its commands summed.
struct Side {
    const char* label;
    std::vector<Command> commands;
    int worstStatus;  // the highest exit status that counts as a result
    std::vector<MeasuredRun> runs;
};

// One run of `side` on the CPUs of `cpus` (all when empty); false, with the failed command's
// run in `run`, after a command failed.
bool RunSide(const Side& side, const std::string& cpus, MeasuredRun& run) {
    MeasuredRun summed;
    for (const Command& command : side.commands) {
        MeasuredRun one;
        if (!RunMeasured(command, cpus, side.worstStatus, one)) {
            run = one;
            return false;
        }
        summed.status = one.status;
        summed.seconds += one.seconds;
        summed.peakKb += one.peakKb;
    }
    run = summed;
    return true;
}

// One pair an iteration, the order alternating; false after a side failed, which it reports.
bool MeasurePairs(benchmark::State& state, Side& first, Side& second,
                  const std::string& cpus = std::string()) {
    unsigned pairs = 0;
    for (auto _ : state) {
        MeasuredRun a;
        MeasuredRun b;
        const ChildRun runFirst = [&first, &cpus, &a] { return RunSide(first, cpus, a); };
        const ChildRun runSecond = [&second, &cpus, &b] { return RunSide(second, cpus, b); };
        if (!RunPairInChildren(runFirst, runSecond, pairs++ % 2 == 0)) {
            const std::string failure = std::string(first.label) + ": " + Ending(a) + ", " +
                                        second.label + ": " + Ending(b);
            state.SkipWithError(failure.c_str());
            return false;
        }
        state.SetIterationTime(b.seconds);
        first.runs.push_back(a);
        second.runs.push_back(b);
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double MedianOf(const Side& side, double MeasuredRun::*measure) {
    std::vector<double> values;
    for (const MeasuredRun& run : side.runs) values.push_back(run.*measure);
    return Median(values);
}

// The median over the pairs of `top`'s measure / `bottom`'s.
double MedianRatio(const Side& top, const Side& bottom, double MeasuredRun::*measure) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < top.runs.size(); ++i) {
        ratios.push_back(top.runs[i].*measure / bottom.runs[i].*measure);
    }
    return Median(ratios);
}

// The example host on `directory`, asking for a channel that every set of the rows defines.
Command HostCommand(const std::string& host, const fs::path& directory) {
    return {host, directory.string(), channeldef::bench::ChannelUrn(0)};
}

// A row of the tool against the host: the tool's command, the host runs that stand for it, the
// CPUs that both are kept to (all when empty), and why the row cannot run, when it cannot.
struct HostRow {
    Command tool;
    std::vector<Command> host;
    std::string cpus;
    std::string unfit;
};

void ToolAgainstHost(benchmark::State& state, const HostRow& row) {
    if (!row.unfit.empty()) {
        state.SkipWithError(row.unfit.c_str());
        return;
    }
    Side host{"host", row.host, kHostWorstStatus, {}};
    Side command{"tool", {row.tool}, kToolWorstStatus, {}};
    if (!MeasurePairs(state, host, command, row.cpus)) return;
    state.counters["host_ms"] = 1e3 * MedianOf(host, &MeasuredRun::seconds);
    state.counters["tool_ms"] = 1e3 * MedianOf(command, &MeasuredRun::seconds);
    state.counters["host_peak_MiB"] = MedianOf(host, &MeasuredRun::peakKb) / 1024;
    state.counters["tool_peak_MiB"] = MedianOf(command, &MeasuredRun::peakKb) / 1024;
    state.counters["tool/host"] = MedianRatio(command, host, &MeasuredRun::seconds);
    state.counters["peak_tool/host"] = MedianRatio(command, host, &MeasuredRun::peakKb);
}

// What `channeldef check --json` reports of a set: the files it read, and the file and code of
// each diagnostic. The report is written with two spaces an indentation level, so a diagnostic's
// own keys are the ones at the third level.
struct CheckReport {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> diagnostics;  // file, code
};

// The JSON string that starts at `at` (its opening quote), undecoded.
std::string QuotedAt(const std::string& line, std::size_t at) {
    const std::size_t end = line.rfind('"');
    return at == std::string::npos || end <= at ? std::string() : line.substr(at + 1, end - at - 1);
}

bool ReadCheckReport(const std::string& tool, const fs::path& directory, CheckReport& report) {
    std::string output;
    if (!OutputOfChild({tool, "-p", directory.string(), "check", "--json"}, output)) return false;
    std::istringstream lines(output);
    bool inFiles = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "  \"files\": [") {
            inFiles = true;
        } else if (inFiles && line.rfind("  ]", 0) == 0) {
            inFiles = false;
        } else if (inFiles) {
            report.files.push_back(QuotedAt(line, line.find('"')));
        } else if (line.rfind("      \"file\": \"", 0) == 0) {
            report.diagnostics.emplace_back(QuotedAt(line, line.find('"', 13)), std::string());
        } else if (line.rfind("      \"code\": \"", 0) == 0 && !report.diagnostics.empty()) {
            report.diagnostics.back().second = QuotedAt(line, line.find('"', 13));
        }
    }
    return !report.files.empty();
}

// Why the set at `directory` does not fit a row that needs it free of diagnostics (`code`
// empty) or with exactly one diagnostic of `code` in every file; empty when it fits.
std::string UnfitSet(const std::string& tool, const fs::path& directory, const std::string& code) {
    CheckReport report;
    if (!ReadCheckReport(tool, directory, report)) {
        return "channeldef check --json of " + directory.string() + " failed";
    }
    if (code.empty()) {
        if (report.diagnostics.empty()) return std::string();
        return "the set is not free of diagnostics: " + std::to_string(report.diagnostics.size()) +
               ", the first " + report.diagnostics.front().second + " in " +
               report.diagnostics.front().first;
    }
    std::map<std::string, int> perFile;
    for (const auto& [file, found] : report.diagnostics) {
        if (found != code) return "a diagnostic other than " + code + ": " + found + " in " + file;
        ++perFile[file];
    }
    for (const std::string& file : report.files) {
        if (perFile[file] != 1) {
            return std::to_string(perFile[file]) + " diagnostics instead of one in " + file;
        }
    }
    if (perFile.size() != report.files.size()) return "a diagnostic in a file not read";
    return std::string();
}

// The tool's check of a larger single file against a smaller one, per byte of each.
void ToolPerByte(benchmark::State& state, const Command& smallerCheck, const Command& largerCheck,
                 double smallerBytes, double largerBytes) {
    Side smaller{"smaller file", {smallerCheck}, kToolWorstStatus, {}};
    Side larger{"larger file", {largerCheck}, kToolWorstStatus, {}};
    if (!MeasurePairs(state, smaller, larger)) return;
    state.counters["smaller_MB"] = smallerBytes / 1e6;
    state.counters["larger_MB"] = largerBytes / 1e6;
    state.counters["smaller_ms"] = 1e3 * MedianOf(smaller, &MeasuredRun::seconds);
    state.counters["larger_ms"] = 1e3 * MedianOf(larger, &MeasuredRun::seconds);
    state.counters["per_byte_larger/smaller"] =
        MedianRatio(larger, smaller, &MeasuredRun::seconds) * smallerBytes / largerBytes;
}

// How many times `needle` occurs in what `command` prints, counted as the output comes; -1 when
// the command cannot start.
long OccurrencesInOutput(const Command& command, std::string_view needle) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    const pid_t child = Spawn(command, pipeEnds[1]);
    close(pipeEnds[1]);
    long count = 0;
    std::string window;  // the end of the last read that may start an occurrence, then a read
    char buffer[64 * 1024];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        window.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t at = window.find(needle); at != std::string::npos;
             at = window.find(needle, at + needle.size())) {
            ++count;
        }
        window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
    }
    close(pipeEnds[0]);
    int status = 0;
    return child != 0 && waitpid(child, &status, 0) == child ? count : -1;
}

// The tool's check of a file of many diagnostics against one of half as many: the peak memory
// that each further diagnostic costs, its record, its message and its share of the set's
// channels included.
void ToolPerDiagnostic(benchmark::State& state, const Command& fewerCheck, const Command& moreCheck,
                       long fewerDiagnostics, long moreDiagnostics) {
    Side fewer{"fewer diagnostics", {fewerCheck}, kToolWorstStatus, {}};
    Side more{"more diagnostics", {moreCheck}, kToolWorstStatus, {}};
    if (fewerDiagnostics <= 0 || moreDiagnostics <= fewerDiagnostics) {
        state.SkipWithError("the files' diagnostics could not be counted");
        return;
    }
    if (!MeasurePairs(state, fewer, more)) return;
    const double fewerPeak = MedianOf(fewer, &MeasuredRun::peakKb) * 1024;
    const double morePeak = MedianOf(more, &MeasuredRun::peakKb) * 1024;
    state.counters["diagnostics"] = static_cast<double>(moreDiagnostics);
    state.counters["more_peak_MiB"] = morePeak / (1024.0 * 1024.0);
    state.counters["more_ms"] = 1e3 * MedianOf(more, &MeasuredRun::seconds);
    state.counters["peak_B_per_diagnostic"] =
        (morePeak - fewerPeak) / static_cast<double>(moreDiagnostics - fewerDiagnostics);
}

// A file of `channels` channels that have a URN and nothing else: several diagnostics each.
std::string KeylessChannelsFile(int channels) {
    std::string text = "<definitions><channels>\n";
    for (int i = 0; i < channels; ++i) {
        text += "<channel><urn>urn:load:c" + std::to_string(i) + "</urn></channel>\n";
    }
    return text + "</channels></definitions>\n";
}

// A single file with the make-up of the set `like`: its types and value types in proportion to
// `channels`.
DefinitionSetParameters OneFileLike(const DefinitionSetParameters& like, int channels) {
    const auto inProportion = [&like, channels](int count) {
        return std::max(1,
                        static_cast<int>(static_cast<long long>(count) * channels / like.channels));
    };
    DefinitionSetParameters file = like;
    file.files = 1;
    file.channels = channels;
    file.dataPointTypes = inProportion(like.dataPointTypes);
    file.valueTypes = inProportion(like.valueTypes);
    return file;
}

// Writes the edited copy of the set, the copy with a warning in every file and the single files,
// and registers the rows, which refer to the inputs where `inputs` holds them. For the diff, the
// other side is the host on the set and the host on the edited copy, one after the other: their
// times and their peaks summed, since the diff holds both sets at once.
void RegisterLspRows(const std::string& tool, const SetOnDisk& set);

void RegisterToolRows(const std::string& tool, const std::string& host, const SetOnDisk& set,
                      const SetSize& size, const fs::path& directory,
                      std::deque<PreparedInput>& inputs) {
    using benchmark::RegisterBenchmark;
    benchmark::AddCustomContext("tool_rows", "median of " + std::to_string(kToolPairs) +
                                                 " pairs of processes, in alternating order");
    benchmark::AddCustomContext("example_host", host);
    const std::string name = size.name;
    const PreparedInput& copy = inputs.emplace_back(
        PrepareInput(directory / (name + "-edited"), "edited copy of " + Describe(set.parameters),
                     set.parameters.files, [&set](const fs::path& at) {
                         return channeldef::bench::WriteEditedCopy(set.directory, at);
                     }));
    const PreparedInput& warned = inputs.emplace_back(
        PrepareInput(directory / (name + "-warning-per-file"),
                     "copy with a non-boolean flag per file of " + Describe(set.parameters),
                     set.parameters.files, [&set](const fs::path& at) {
                         return channeldef::bench::WriteCopyWithFlagWarnings(set.directory, at);
                     }));
    const auto againstHost = [](const std::string& row, const HostRow& hostRow) {
        RegisterBenchmark(("Tool/" + row).c_str(), ToolAgainstHost, hostRow)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kToolPairs);
    };
    const auto checkOf = [&tool](const fs::path& at) {
        return Command{tool, "-p", at.string(), "check"};
    };
    const std::string path = set.directory.string();
    const std::vector<Command> hostOnSet{HostCommand(host, set.directory)};
    const std::string unfitClean = UnfitSet(tool, set.directory, "");
    againstHost("check", {checkOf(set.directory), hostOnSet, "", unfitClean});
    g_targets.push_back({"channeldef check / example host: time, no diagnostics, all CPUs",
                         "Tool/check", "tool/host", 2.0});
    g_targets.push_back({"channeldef check / example host: peak memory, no diagnostics",
                         "Tool/check", "peak_tool/host", 2.0});

    // Two CPUs, both processes kept to the same two: a device has few cores.
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() >= 2) {
        const std::string list = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
        againstHost("check-2-cpus", {checkOf(set.directory), hostOnSet, list, unfitClean});
        g_targets.push_back({"channeldef check / example host: time, both on CPUs " + list,
                             "Tool/check-2-cpus", "tool/host", 3.0});
    } else {
        const std::string why = "skipped: the benchmark may run on " + std::to_string(cpus.size()) +
                                " CPU, the row needs 2";
        std::fprintf(stderr, "Tool/check-2-cpus %s\n", why.c_str());
        g_skippedTargets.emplace_back("channeldef check / example host: time, both on 2 CPUs", why);
    }

    againstHost("check-warnings", {checkOf(warned.directory),
                                   {HostCommand(host, warned.directory)},
                                   "",
                                   UnfitSet(tool, warned.directory, "non-boolean-flag")});
    g_targets.push_back({"channeldef check / example host: time, a warning in every file",
                         "Tool/check-warnings", "tool/host", 2.5});
    g_targets.push_back({"channeldef check / example host: peak memory, a warning in every file",
                         "Tool/check-warnings", "peak_tool/host", 2.0});

    againstHost("list", {{tool, "-p", path, "list"}, hostOnSet, "", ""});
    againstHost("graph", {{tool, "-p", path, "graph", "--types"}, hostOnSet, "", ""});
    againstHost("diff", {{tool, "diff", path, copy.directory.string()},
                         {HostCommand(host, set.directory), HostCommand(host, copy.directory)},
                         "",
                         ""});
    g_targets.push_back({"channeldef list / example host: time", "Tool/list", "tool/host", 3});
    g_targets.push_back(
        {"channeldef graph --types / example host: time", "Tool/graph", "tool/host", 3});
    g_targets.push_back(
        {"channeldef diff / the example host on each set: time", "Tool/diff", "tool/host", 3});
    g_targets.push_back({"channeldef diff / the same, the two peaks summed: peak memory",
                         "Tool/diff", "peak_tool/host", 3});

    const auto oneFile = [&](int channels) {
        return PrepareGeneratedSet(directory / ("one-file-" + std::to_string(channels)), "one file",
                                   OneFileLike(size.loading, channels));
    };
    const PreparedInput& smaller = inputs.emplace_back(oneFile(size.smallerFileChannels));
    const PreparedInput& larger = inputs.emplace_back(oneFile(size.largerFileChannels));
    const auto check = [&checkOf](const PreparedInput& input) { return checkOf(input.directory); };
    RegisterBenchmark("Tool/check-per-byte", ToolPerByte, check(smaller), check(larger),
                      static_cast<double>(smaller.bytes), static_cast<double>(larger.bytes))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kToolPairs);
    char what[96];
    std::snprintf(what, sizeof what, "channeldef check per byte, %.1f / %.1f MB file",
                  larger.bytes / 1e6, smaller.bytes / 1e6);
    g_targets.push_back({what, "Tool/check-per-byte", "per_byte_larger/smaller", 1.5});

    const auto keyless = [&](int channels) {
        return PrepareOneFile(directory / ("keyless-" + std::to_string(channels)),
                              "keyless channels " + std::to_string(channels), channels,
                              [channels] { return KeylessChannelsFile(channels); });
    };
    const PreparedInput& fewer = inputs.emplace_back(keyless(64 * size.largerFileChannels));
    const PreparedInput& more = inputs.emplace_back(keyless(128 * size.largerFileChannels));
    const auto diagnosticsOf = [&tool](const PreparedInput& input) {
        return OccurrencesInOutput({tool, "-p", input.directory.string(), "check", "--json"},
                                   "\"code\": \"");
    };
    RegisterBenchmark("Tool/check-per-diagnostic", ToolPerDiagnostic, check(fewer), check(more),
                      diagnosticsOf(fewer), diagnosticsOf(more))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kToolPairs);
    g_targets.push_back(
        {"channeldef check: peak bytes per diagnostic (record, message, share of "
         "the set)",
         "Tool/check-per-diagnostic", "peak_B_per_diagnostic", 400});
    RegisterLspRows(tool, set);
}

// ---------------------------------------------------------------------------------------------
// channeldef lsp as an editor drives it: one server on pipes with one file of the set open, the
// time from a didChange of that file until the server has checked the new state (the answer to a
// request sent right after it), against a fresh `channeldef check` of the same set.

// Text as a JSON string, quotes included.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

class LspDriver {
public:
    // Starts the server with `paths` as its definition paths.
    LspDriver(const std::string& tool, const std::string& paths) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const char* arguments[] = {tool.c_str(), "lsp", nullptr};
        if (posix_spawn(&m_child, tool.c_str(), &actions, nullptr,
                        const_cast<char* const*>(arguments), environ) != 0) {
            m_child = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
        Send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},)"
             R"("initializationOptions":{"paths":)" +
             JsonString(paths) + "}}}");
        m_ready = m_child != 0 && WaitFor("\"id\":1,\"result\"");
        Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    }
    ~LspDriver() {
        Send(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
        Send(R"({"jsonrpc":"2.0","method":"exit"})");
        if (m_input >= 0) close(m_input);
        if (m_output >= 0) close(m_output);
        if (m_child != 0) waitpid(m_child, nullptr, 0);
    }
    LspDriver(const LspDriver&) = delete;
    LspDriver& operator=(const LspDriver&) = delete;

    // Opens `file` with its contents and waits until the server has checked the set with it.
    bool Open(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        m_uri = "file://" + fs::absolute(file).lexically_normal().string();
        m_text = text.str();
        Send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
             R"({"uri":)" +
             JsonString(m_uri) + R"(,"languageId":"xml","version":1,"text":)" + JsonString(m_text) +
             "}}}");
        return m_ready && WaitForCheck();
    }
    // Changes the open file, every other time by a comment at its end; the seconds until the
    // server has checked the new state, or a negative number when it does not answer.
    double Change() {
        ++m_version;
        const std::string text = m_version % 2 == 0 ? m_text : m_text + "<!-- edited -->\n";
        const std::string message =
            R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
            R"({"uri":)" +
            JsonString(m_uri) + ",\"version\":" + std::to_string(m_version) +
            R"(},"contentChanges":[{"text":)" + JsonString(text) + "}]}}";
        const auto start = std::chrono::steady_clock::now();
        Send(message);
        if (!WaitForCheck()) return -1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count();
    }

private:
    void Send(const std::string& body) {
        if (m_input < 0) return;
        const std::string framed =
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        for (std::size_t written = 0; written < framed.size();) {
            const ssize_t put = write(m_input, framed.data() + written, framed.size() - written);
            if (put <= 0) return;
            written += static_cast<std::size_t>(put);
        }
    }
    // Reads messages until one holds `text`; false when the output ends first.
    bool WaitFor(const std::string& text) {
        while (true) {
            const std::size_t header = m_buffer.find("\r\n\r\n");
            if (header != std::string::npos) {
                const std::size_t length =
                    std::strtoull(m_buffer.c_str() + m_buffer.find(':') + 1, nullptr, 10);
                if (m_buffer.size() >= header + 4 + length) {
                    const bool found =
                        m_buffer.substr(header + 4, length).find(text) != std::string::npos;
                    m_buffer.erase(0, header + 4 + length);
                    if (found) return true;
                    continue;
                }
            }
            char chunk[65536];
            const ssize_t got = read(m_output, chunk, sizeof chunk);
            if (got <= 0) return false;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // The server publishes a file's diagnostics only when they changed, so the end of a check is
    // told by the answer to a request sent right after the change: the server checks the state
    // that the changes left before it answers a request about a document.
    bool WaitForCheck() {
        const int id = m_nextId++;
        Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"textDocument/documentSymbol","params":{"textDocument":{"uri":)" +
             JsonString(m_uri) + "}}}");
        return WaitFor("\"id\":" + std::to_string(id) + ",\"result\"");
    }

    pid_t m_child = 0;
    int m_input = -1;
    int m_output = -1;
    bool m_ready = false;
    std::string m_buffer;
    std::string m_uri;
    std::string m_text;
    int m_version = 1;
    int m_nextId = 3;  // 1 and 2: initialize and shutdown
};

// The first definition file of `directory` in name order.
std::string FirstDefinitionFile(const fs::path& directory) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".xml") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files.empty() ? std::string() : files.front();
}

// Changes of one file until its diagnostics, each paired with a fresh `channeldef check` of the
// set when `againstCheck`, in alternating order.
void LspChange(benchmark::State& state, const std::string& tool, const fs::path& directory,
               bool againstCheck) {
    LspDriver editor(tool, directory.string());
    if (!editor.Open(FirstDefinitionFile(directory))) {
        state.SkipWithError("the server gave no diagnostics for the opened file");
        return;
    }
    std::vector<double> changes;
    std::vector<double> ratios;
    std::vector<double> checks;
    const Command check{tool, "-p", directory.string(), "check"};
    for (auto _ : state) {
        MeasuredRun checked;
        const bool checkFirst = changes.size() % 2 == 1;
        if (againstCheck && checkFirst && !RunMeasured(check, "", kToolWorstStatus, checked)) break;
        const double change = editor.Change();
        if (againstCheck && !checkFirst && !RunMeasured(check, "", kToolWorstStatus, checked)) {
            break;
        }
        if (change < 0) {
            state.SkipWithError("the server gave no diagnostics after a change");
            return;
        }
        state.SetIterationTime(change);
        changes.push_back(change);
        if (againstCheck) {
            checks.push_back(checked.seconds);
            ratios.push_back(change / checked.seconds);
        }
    }
    if (changes.size() < static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("channeldef check failed");
        return;
    }
    state.counters["change_ms"] = 1e3 * Median(changes);
    state.counters["change/50ms"] = 1e3 * Median(changes) / 50;
    if (!againstCheck) return;
    state.counters["check_ms"] = 1e3 * Median(checks);
    state.counters["change/check"] = Median(ratios);
}

void RegisterLspRows(const std::string& tool, const SetOnDisk& set) {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("Tool/lsp-change-examples", LspChange, tool,
                      fs::path(CHANNELDEF_EXAMPLES) / "definitions", false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(4 * kToolPairs);
    RegisterBenchmark("Tool/lsp-change", LspChange, tool, set.directory, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kToolPairs);
    g_targets.push_back({"channeldef lsp change to diagnostics, examples / 50 ms",
                         "Tool/lsp-change-examples", "change/50ms", 1});
    g_targets.push_back({"channeldef lsp change to diagnostics / channeldef check: time",
                         "Tool/lsp-change", "change/check", 0.2});
}

// ---------------------------------------------------------------------------------------------
// Summary: the ratios of the targets, from medians when there are repetitions

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs and files get plain text.
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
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
        Counter(out, "memory held after Init per byte of files", "Init", "heap/bytes", 0.5);
        Counter(out, "Init / read_xml (trees kept)", "Init", "Init/read_xml", 0.35);
        Counter(out, "cold extraction / copying the record, 100 types", "Pair/ColdChannel/copy:100",
                "cold/copy", 2);
        Counter(out, "cold extraction per data point, 100,000 / 100 types",
                "Pair/ColdChannel/types:100000:100", "many/few", 1.5);
        for (const TextQueryKind& kind : kTextQueries) {
            Counter(out, std::string(kind.name) + " last / first",
                    std::string("Pair/TextQuery/") + kind.name, "last/first", 1.5);
        }
        Counter(out, "whole data point types text / write_xml of it",
                "Pair/TextQuery/GetDatapointDef/section", "store/write_xml", 0.25);
        Counter(out, "peak RSS during Init / RSS after Init", "Init", "peak/after", 1.2);
        for (const TargetCounter& line : g_targets) {
            Counter(out, line.what, line.benchmark, line.counter, line.target);
        }
        for (const auto& [what, why] : g_skippedTargets) out << "  " << what << ": " << why << "\n";
        // What a reload adds to the reads that it cannot leave out.
        CounterRatio(out, "Refresh, nothing changed / discovery and reading every file",
                     {"Reload/unchanged", "refresh_ms"}, {"Reload/reading-alone", "reading_ms"},
                     1.6);
        for (const auto& [name, run] : m_medians.empty() ? m_last : m_medians) {
            if (name.rfind("Scale/", 0) != 0) continue;
            char text[160];
            std::snprintf(text, sizeof text, "  %-40s %8.1f MB  %9.1f ms  %8.1f MiB heap\n",
                          name.c_str(), run.counters.at("set_MB").value, run.GetAdjustedRealTime(),
                          run.counters.at("heap_MiB").value);
            if (name.find("/Init/") != std::string::npos || name.find("/ReadXml/") != name.npos) {
                out << text;
            }
        }

        if (Find("Init") == nullptr) return;  // a run of the tool rows alone
        out << "\nThe same from separate benchmarks (" << of << "):\n";
        Ratio(out, "Init / read_xml (trees kept)", "Init", "ReadXml/keep", 0);
        Ratio(out, "Init / read_xml (trees dropped)", "Init", "ReadXml/drop", 0);
        Ratio(out, "cold extraction per data point, 100,000 / 100 types",
              "ColdChannel/types:100000", "ColdChannel/types:100", 0);
        Ratio(out, "cold extraction per data point, 10,000 / 100 types", "ColdChannel/types:10000",
              "ColdChannel/types:100", 0);
        for (const TextQueryKind& kind : kTextQueries) {
            const std::string base = std::string("TextQuery/") + kind.name;
            Ratio(out, std::string(kind.name) + " last / first", base + "/last", base + "/first",
                  0);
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
               const std::string& denominator, double target) const {
        const Run* top = Find(numerator);
        const Run* bottom = Find(denominator);
        if (top == nullptr || bottom == nullptr) return;
        // Time per data point for the extractions, else time per iteration.
        const auto value = [](const Run& run) {
            const auto perDataPoint = run.counters.find("per_dp");
            return perDataPoint != run.counters.end()
                       ? static_cast<double>(perDataPoint->second)
                       : run.GetAdjustedRealTime() /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
        };
        Line(out, what, value(*top) / value(*bottom), target);
    }

    // A counter of one row against a counter of another, when both rows ran.
    void CounterRatio(std::ostream& out, const std::string& what,
                      const std::pair<std::string, std::string>& numerator,
                      const std::pair<std::string, std::string>& denominator, double target) const {
        const Run* top = Find(numerator.first);
        const Run* bottom = Find(denominator.first);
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

// ---------------------------------------------------------------------------------------------

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Pairs an iteration of the reload and parser rows: each pair loads the set three times or more.
constexpr int kReloadPairs = 4;

// The reload rows and those of Init against general XML parsers, with their targets.
void RegisterReloadAndParserRows(SetOnDisk& set) {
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
        g_targets.push_back({row.what, row.name, "Refresh/Init", row.target});
    }
    g_targets.push_back({"peak RSS during Refresh, nothing changed / RSS before",
                         "Reload/unchanged", "peak/before", 1.15});
    RegisterBenchmark("Reload/reading-alone", ReadingAgainstInit, std::ref(set))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kReloadPairs);
    g_targets.push_back({"discovery and reading every file, which every reload does / Init",
                         "Reload/reading-alone", "reading/Init", 0});

    struct ParserRow {
        const char* name;
        Loading parser;
        const char* counter;
        const char* what;
        double target;  // 0: for comparison only
    };
    const ParserRow parsers[] = {
#if CHANNELDEF_BENCH_PUGIXML
        {"Parsers/pugixml-inplace-kept", Loading::PugixmlKept, "pugixml_kept",
         "Init / pugixml's in-place parse, documents kept (default flags)", 1.0},
        {"Parsers/pugixml-inplace", Loading::PugixmlInPlace, "pugixml",
         "Init / pugixml's in-place parse, each document dropped (default flags)", 0},
        {"Parsers/pugixml-minimal-inplace", Loading::PugixmlMinimal, "pugixml_minimal",
         "Init / pugixml's in-place parse, each document dropped (parse_minimal)", 0},
#endif
        {"Parsers/boost-bundled-inplace-kept", Loading::BundledParserKept, "boost_parser_kept",
         "Init / Boost's bundled parser in place, documents kept, read_xml's flags", 0.8},
        {"Parsers/boost-bundled-inplace", Loading::BundledParserInPlace, "boost_parser",
         "Init / Boost's bundled parser in place, each document dropped", 0},
    };
    for (const ParserRow& row : parsers) {
        RegisterBenchmark(row.name, InitAgainstParser, std::ref(set), row.parser, row.counter)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kReloadPairs);
        g_targets.push_back({row.what, row.name, std::string("Init/") + row.counter, row.target});
    }
}

// The sets and inputs that the registered rows refer to, alive until the run ends.
struct RowInputs {
    std::vector<SetOnDisk> multiples;
    std::vector<SetOnDisk> scaling;
    std::deque<PreparedInput> prepared;
};

// Generates the further sets and inputs of the library's rows and registers the rows.
void RegisterLibraryRows(const SetSize& size, SetOnDisk& loading, const std::vector<int>& scales,
                         const HardeningSizes& hardening, const fs::path& setsDirectory,
                         RowInputs& inputs) {
    // The multiples of the loading set; the set itself stands for 1.
    std::vector<SetOnDisk>& multiples = inputs.multiples;
    multiples.reserve(scales.size());
    for (const int scale : scales) {
        if (scale == 1) {
            multiples.push_back(
                SetOnDisk{loading.parameters, loading.directory, loading.set, nullptr});
            continue;
        }
        DefinitionSetParameters parameters = size.loading;
        parameters.files *= scale;
        parameters.channels *= scale;
        parameters.dataPointTypes *= scale;
        parameters.valueTypes *= scale;
        const std::string label = std::string(size.name) + "-x" + std::to_string(scale);
        multiples.push_back(Generate(label, parameters, setsDirectory / label));
    }
    std::vector<SetOnDisk>& scaling = inputs.scaling;
    scaling.reserve(std::size(kScalingTypeCounts));
    for (const int types : kScalingTypeCounts) {
        const DefinitionSetParameters parameters{20, size.scalingChannels, 50, types, 100, 0, 2};
        const std::string label = "types-" + std::to_string(types);
        scaling.push_back(Generate(label, parameters, setsDirectory / label));
    }

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("ReadXml/keep", LoadSet, std::ref(loading), Loading::ReadXmlKeep)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    RegisterBenchmark("ReadXml/drop", LoadSet, std::ref(loading), Loading::ReadXmlDrop)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    RegisterBenchmark("Init", InitSet, std::ref(loading))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    RegisterReloadAndParserRows(loading);
    for (std::size_t i = 0; i < multiples.size(); ++i) {
        const std::string scale = "x" + std::to_string(scales[i]);
        RegisterBenchmark(("Scale/ReadXml/" + scale).c_str(), LoadSet, std::ref(multiples[i]),
                          Loading::ReadXmlKeep)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        RegisterBenchmark(("Scale/Init/" + scale).c_str(), LoadSet, std::ref(multiples[i]),
                          Loading::Init)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        for (const ScaledLoading& scaled : kScaledLoadings) {
            RegisterBenchmark(("Scale/" + std::string(scaled.kind) + "/" + scale).c_str(), LoadSet,
                              std::ref(multiples[i]), scaled.loading)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    for (SetOnDisk& set : scaling) {
        const std::string types = std::to_string(set.parameters.dataPointTypes);
        RegisterBenchmark(("ColdChannel/types:" + types).c_str(), ColdChannel, std::ref(set))
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->Iterations(set.parameters.channels);
        RegisterBenchmark(("CachedChannel/types:" + types).c_str(), CachedChannel, std::ref(set))
            ->Unit(benchmark::kNanosecond)
            ->UseRealTime();
    }
    for (const TextQueryKind& kind : kTextQueries) {
        const std::string base = std::string("TextQuery/") + kind.name;
        RegisterBenchmark((base + "/first").c_str(), TextQueryAt, std::ref(loading), kind,
                          Position::First)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        RegisterBenchmark((base + "/last").c_str(), TextQueryAt, std::ref(loading), kind,
                          Position::Last)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    RegisterBenchmark("Pair/ColdChannel/types:100000:100", ColdChannelPair,
                      std::ref(scaling.front()), std::ref(scaling.back()))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(scaling.front().parameters.channels / kChannelsPerBatch);
    RegisterBenchmark("Pair/ColdChannel/copy:100", ColdVsCopyPair, std::ref(scaling.front()))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(scaling.front().parameters.channels / kChannelsPerBatch);
    for (const TextQueryKind& kind : kTextQueries) {
        RegisterBenchmark((std::string("Pair/TextQuery/") + kind.name).c_str(), TextQueryPair,
                          std::ref(loading), kind)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    RegisterBenchmark("Pair/TextQuery/GetDatapointDef/section", SectionTextPair, std::ref(loading))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    // Whole sections, to show what the answer's size costs; the channels section is left out
    // (some 150 MB of text for the large set).
    for (const TextQueryKind& kind : {kTextQueries[1], kTextQueries[2]}) {
        RegisterBenchmark((std::string("TextQuery/") + kind.name + "/section").c_str(), TextQueryAt,
                          std::ref(loading), kind, Position::WholeSection)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    RegisterHardening(hardening, setsDirectory / "hardening", inputs.prepared);
}

int main(int argc, char** argv) {
    // Only errors reach the log: hosts run with progress logging off, and the text queries'
    // entry messages would otherwise be timed with them.
    VelSysConfig logging;
    logging.activeLogLevels = VelLogLevelBit(VelLogError);
    InitLogging(&logging);

    if (argc >= 3 && StartsWith(argv[1], kChildOption)) {
        return RunLoadingChild(argv[1] + std::strlen(kChildOption), Command(argv + 2, argv + argc));
    }
    if (argc >= 3 && std::strcmp(argv[1], kMeasuringOption) == 0) {
        return RunMeasuringChild(Command(argv + 2, argv + argc), "");
    }
    if (argc >= 3 && StartsWith(argv[1], kPinnedMeasuringOption)) {
        return RunMeasuringChild(Command(argv + 2, argv + argc),
                                 argv[1] + std::strlen(kPinnedMeasuringOption));
    }

    benchmark::Initialize(&argc, argv);
    const SetSize* size = &kSizes[2];
    fs::path setsDirectory;
    std::vector<int> scales;  // multiples of the set for the loading benchmarks on their own
    const HardeningSizes* hardening = &kReducedHardening;
    std::string tool;  // the command-line tool, whose rows then run instead of the library's
    std::string host = CHANNELDEF_EXAMPLE_HOST;  // what the tool's rows compare with
    for (int i = 1; i < argc; ++i) {
        if (StartsWith(argv[i], "--set=")) {
            size = nullptr;
            for (const SetSize& known : kSizes) {
                if (std::strcmp(argv[i] + 6, known.name) == 0) size = &known;
            }
        } else if (StartsWith(argv[i], "--sets-dir=")) {
            setsDirectory = argv[i] + 11;
        } else if (std::strcmp(argv[i], "--hardening") == 0) {
            hardening = &kFullHardening;
        } else if (StartsWith(argv[i], "--tool=")) {
            tool = argv[i] + 7;
            if (access(tool.c_str(), X_OK) != 0) {
                std::fprintf(stderr, "%s: no program to run at %s\n", argv[0], tool.c_str());
                return 2;
            }
        } else if (StartsWith(argv[i], "--host=")) {
            host = argv[i] + 7;
        } else if (StartsWith(argv[i], "--scales=")) {
            std::istringstream list(argv[i] + 9);
            for (std::string scale; std::getline(list, scale, ',');) {
                scales.push_back(std::atoi(scale.c_str()));
            }
        } else {
            size = nullptr;
        }
        if (size == nullptr) {
            std::fprintf(stderr,
                         "usage: %s [--set=small|medium|large] [--sets-dir=DIR] "
                         "[--scales=N,...] [--hardening] [--tool=CHANNELDEF [--host=HOST]] "
                         "[benchmark options]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!tool.empty() && access(host.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s: no example host to run at %s\n", argv[0], host.c_str());
        return 2;
    }
    const bool temporary = setsDirectory.empty();
    if (temporary) {
        setsDirectory = fs::temp_directory_path() / fs::unique_path("channeldef-bench-%%%%%%%%");
    }

    benchmark::AddCustomContext("cpu_model", CpuModel());
    benchmark::AddCustomContext("online_cpus", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    benchmark::AddCustomContext("definition_set", size->name);
    if (!tool.empty()) benchmark::AddCustomContext("tool", tool);

    SetOnDisk loading =
        Generate(std::string(size->name), size->loading, setsDirectory / size->name);
    RowInputs inputs;
    if (tool.empty()) {
        RegisterLibraryRows(*size, loading, scales, *hardening, setsDirectory, inputs);
    } else {
        RegisterToolRows(tool, host, loading, *size, setsDirectory / "tool", inputs.prepared);
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    loading.loaded.reset();
    for (SetOnDisk& set : inputs.scaling) set.loaded.reset();
    for (SetOnDisk& set : inputs.multiples) set.loaded.reset();
    if (temporary) fs::remove_all(setsDirectory);
    return 0;
}
