// Hardening: loading and lookups on inputs aimed at their worst cases (many tiny files, many
// distinct names, URNs that collide under std::hash, one large file, a very long text), each
// against an input that differs only in the size or in the property aimed at, so that a cost
// that grows faster than the input, or a hash that files can steer, shows as a ratio within one
// run; and the heap at its peak on the large inputs, from the counting allocator.
#include <set>
#include <string_view>

#include "BenchSupport.h"

namespace channeldef::bench {
namespace {

using test::Service;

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
        HeapCounting counting;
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
            HeapCounting counting;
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

}  // namespace

// Writes the inputs and registers the rows, which refer to the inputs where `inputs` holds them.
void RegisterHardeningRows(bool fullSizes, const fs::path& directory,
                           std::deque<PreparedInput>& inputs) {
    using benchmark::RegisterBenchmark;
    const HardeningSizes& sizes = fullSizes ? kFullHardening : kReducedHardening;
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
    AddTarget("Init per file, " + Count(sizes.manyFiles) + " / " + Count(sizes.fewFiles) + " files",
              "Pair/Hardening/Init/tiny-files", "many/few", 1.5);
    perItemRow("Pair/Hardening/Init/distinct-names", fewNames, manyNames, "many/few");
    AddTarget("Init per name, " + Count(sizes.manyNames) + " / " + Count(sizes.fewNames) + " names",
              "Pair/Hardening/Init/distinct-names", "many/few", 1.5);
    perItemRow("Pair/Hardening/Init/colliding-value-urns", controlValues, collidingValues,
               "colliding/control");
    AddTarget("Init, " + Count(sizes.collidingUrns) + " colliding / random value URNs" +
                  (collidingHashes == 1 ? "" : " (NOT colliding here)"),
              "Pair/Hardening/Init/colliding-value-urns", "colliding/control", 1.5);
    RegisterBenchmark("Pair/Hardening/FirstRead/colliding-types", FirstChannelReadPair,
                      std::cref(controlTypes), std::cref(collidingTypeInput), collidingTypeHashes)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(6);
    AddTarget("1st read, " + Count(sizes.collidingTypes) + " colliding / random type URNs" +
                  (collidingTypeHashes == 1 ? "" : " (NOT colliding here)"),
              "Pair/Hardening/FirstRead/colliding-types", "colliding/control", 1.5);
    RegisterBenchmark("Hardening/PeakHeap/Init-one-large-file", InitPeakHeap, std::cref(largeFile))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    AddTarget("peak heap in Init of one file / (file + held)",
              "Hardening/PeakHeap/Init-one-large-file", "peak/(file+held)", 2.0);
    RegisterBenchmark("Hardening/PeakHeap/GetValueTypeDef-long-description", ValueTypeTextPeakHeap,
                      std::cref(longDescription), longUrn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    AddTarget("peak heap of a text with a " +
                  Count(static_cast<long long>(sizes.descriptionBytes >> 20)) +
                  " MiB description / answer",
              "Hardening/PeakHeap/GetValueTypeDef-long-description", "peak/answer", 1.5);
}

}  // namespace channeldef::bench
