// The benchmark program: loading and lookups on generated definition sets, with the ratios that
// the library's performance targets are stated in, printed after the runs. Not part of the tests.
// This file reads the options, makes the sets and registers the rows of each subject in order:
// loading and the parsers (LoadingBench.cpp), reloads (ReloadBench.cpp), queries
// (QueryBench.cpp), hardening (HardeningBench.cpp), or instead the tool's (ToolBench.cpp).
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
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <fstream>
#include <sstream>

#include "BenchSupport.h"
#include "baseplatform/BasePlatform.h"

namespace {

using namespace channeldef::bench;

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
    bool fullHardening = false;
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
            fullHardening = true;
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
        RegisterLoadingRows(loading);
        RegisterReloadRows(loading);
        RegisterParserRows(loading);
        RegisterScaleRows(*size, loading, scales, setsDirectory, inputs.multiples);
        RegisterQueryRows(*size, loading, setsDirectory, inputs.scaling);
        RegisterHardeningRows(fullHardening, setsDirectory / "hardening", inputs.prepared);
    } else {
        RegisterToolRows(tool, host, loading, *size, setsDirectory / "tool", inputs.prepared);
    }

    RunBenchmarksWithSummary();
    benchmark::Shutdown();

    loading.loaded.reset();
    for (SetOnDisk& set : inputs.scaling) set.loaded.reset();
    for (SetOnDisk& set : inputs.multiples) set.loaded.reset();
    if (temporary) fs::remove_all(setsDirectory);
    return 0;
}
