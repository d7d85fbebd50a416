// The library against the oracle, and each reload against a freshly loaded object, on seeded
// random definition sets changed in rounds, and on the fuzzing inputs kept in the tree.
// CHANNELDEF_DIFFERENTIAL_SEEDS sets how many seeds run (default 500) and
// CHANNELDEF_DIFFERENTIAL_FIRST_SEED where they start (default 1); scripts/differential-seeds.sh
// runs many seeds in parallel processes.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/BoundedAllocation.h"
#include "support/KeptInputs.h"
#include "support/differential/Differential.h"
#include "support/differential/RandomDefinitions.h"

namespace {

namespace fs = boost::filesystem;

unsigned long Setting(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0' ? fallback : std::strtoul(value, nullptr, 10);
}

std::string Listed(const std::vector<std::string>& differences) {
    std::string text;
    for (const std::string& difference : differences) text += "\n  " + difference;
    return text;
}

// Huge indices ask for more memory than a host has; the bound makes that an exception on both
// sides instead of the end of the process.
std::vector<std::string> CompareBounded(const differential::Scenario& scenario) {
    channeldef::test::AllocationBound bound;
    return differential::Compare(scenario);
}

TEST(Differential, RandomDefinitionSets) {
    const unsigned long first = Setting("CHANNELDEF_DIFFERENTIAL_FIRST_SEED", 1);
    const unsigned long count = Setting("CHANNELDEF_DIFFERENTIAL_SEEDS", 500);
    int failed = 0;
    for (unsigned long seed = first; seed < first + count && failed < 5; ++seed) {
        differential::RandomDefinitions random(static_cast<std::uint32_t>(seed));
        const auto differences = CompareBounded(random.MakeScenario());
        if (!differences.empty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << " (CHANNELDEF_DIFFERENTIAL_FIRST_SEED=" << seed
                          << " CHANNELDEF_DIFFERENTIAL_SEEDS=1):" << Listed(differences);
        }
    }
}

// The steps and reloads of a scenario's rounds, e.g. "refresh[remove write] init d1;d0[]".
std::string RoundsShape(const differential::Scenario& scenario) {
    using differential::FileStep;
    using differential::Reload;
    std::string shape;
    for (const differential::Round& round : scenario.rounds) {
        if (!shape.empty()) shape += " ";
        if (round.reload != Reload::kInit) shape += "refresh";
        if (round.reload == Reload::kRefreshThenInit) shape += "+";
        if (round.reload != Reload::kRefresh) {
            shape += "init ";
            for (std::size_t i = 0; i < round.configuration.size(); ++i)
                shape += (i > 0 ? ";" : "") + round.configuration[i];
        }
        std::string steps;
        for (const differential::FileChange& change : round.changes) {
            static const char* const kNames[] = {"write", "remove", "rename", "swap", "directory"};
            steps +=
                (steps.empty() ? "" : " ") + std::string(kNames[static_cast<int>(change.step)]);
        }
        shape += "[" + steps + "]";
    }
    return shape;
}

// Fuzzed bytes choose the rounds after the "====rounds" line; inputs without it keep the one
// reload they always had, so that the kept inputs mean what they meant.
TEST(Differential, RoundsFromFuzzedBytes) {
    const std::string files = "<definitions/>\n====\n<definitions><channels/></definitions>";
    const std::string rounds = files + "\n====rounds\n";
    const struct {
        const char* name;
        std::string input;
        const char* shape;
    } cases[] = {
        {"without rounds", files, "refresh[remove write] init d1;d0[]"},
        {"one file without rounds", "<definitions/>", "refresh[remove] init d1;d0[]"},
        {"no bytes", rounds, "refresh[]"},
        {"every reload", rounds + "\x11\x12\x13\x14",
         "refresh[] init d0;d1[] init d1;d0[] refresh+init d1;d0[]"},
        {"codes wrap around", rounds + "\x26", "refresh[]"},
        {"at most four rounds", rounds + std::string(6, '\x11'),
         "refresh[] refresh[] refresh[] refresh[]"},
        {"edits before a reload", rounds + std::string("\x0b\x00\x12\x0f\x00\x09\x00\x11", 8),
         "init d0;d1[remove] refresh[write directory]"},
        {"a swap of two files", rounds + std::string("\x0f\x00\x0e\x01", 4),
         "refresh[swap rename]"},
        {"trailing edits and a missing choice", rounds + "\x11\x07", "refresh[] refresh[write]"},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(RoundsShape(differential::ScenarioFromBytes(example.input)), example.shape)
            << example.name;
    }
}

// Each rename lengthens a name; hundreds of them on one file stay within the file system's name
// length, and the run compares as any other.
TEST(Differential, ManyRenamesOfOneFile) {
    std::string rounds = "<definitions><channels/></definitions>\n====rounds\n";
    for (int rename = 0; rename < 300; ++rename) rounds += std::string("\x0e\x00", 2);
    const differential::Scenario scenario = differential::ScenarioFromBytes(rounds + "\x11");
    ASSERT_EQ(RoundsShape(scenario).substr(0, 22), "refresh[rename rename ");
    const auto differences = CompareBounded(scenario);
    EXPECT_TRUE(differences.empty()) << Listed(differences);
}

// The inputs of a folder, or one part of them: the inputs at part, part + parts, ... in name order.
struct InputFolder {
    const char* name;
    const char* path;
    std::size_t part = 0;
    std::size_t parts = 1;
};

void PrintTo(const InputFolder& folder, std::ostream* out) { *out << folder.name; }

class DifferentialInputs : public testing::TestWithParam<InputFolder> {};

TEST_P(DifferentialInputs, AgreeOnEveryInput) {
    const InputFolder& folder = GetParam();
    const std::vector<fs::path> inputs = channeldef::test::KeptInputsIn(folder.path);
    ASSERT_GT(inputs.size(), folder.part) << "no inputs for this part in " << folder.path;
    for (std::size_t i = folder.part; i < inputs.size(); i += folder.parts) {
        const fs::path& input = inputs[i];
        const auto differences =
            CompareBounded(differential::ScenarioFromBytes(channeldef::test::FileBytes(input)));
        EXPECT_TRUE(differences.empty()) << input.filename().string() << ":" << Listed(differences);
    }
}

// The differential fuzz target's own regressions, and the inputs of the other fuzz target. The
// corpus, by far the longest replay, comes in four parts that CTest runs side by side.
INSTANTIATE_TEST_SUITE_P(
    Kept, DifferentialInputs,
    testing::Values(InputFolder{"Regressions", CHANNELDEF_DIFFERENTIAL_INPUTS},
                    InputFolder{"FuzzCorpus1of4", CHANNELDEF_FUZZ_INPUTS "/corpus", 0, 4},
                    InputFolder{"FuzzCorpus2of4", CHANNELDEF_FUZZ_INPUTS "/corpus", 1, 4},
                    InputFolder{"FuzzCorpus3of4", CHANNELDEF_FUZZ_INPUTS "/corpus", 2, 4},
                    InputFolder{"FuzzCorpus4of4", CHANNELDEF_FUZZ_INPUTS "/corpus", 3, 4},
                    InputFolder{"FuzzRegressions", CHANNELDEF_FUZZ_INPUTS "/regressions"}),
    [](const testing::TestParamInfo<InputFolder>& info) { return info.param.name; });

}  // namespace
