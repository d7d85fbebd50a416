// Replays the fuzzing step over the seed corpus and over every input that fuzzing once found
// failing, in every build: the inputs stay fixed as regression tests.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "support/DriveDefinitions.h"
#include "support/KeptInputs.h"

namespace {

namespace fs = boost::filesystem;

void ExpectEveryInputDrivenCleanly(const std::string& folder) {
    const std::vector<fs::path> inputs =
        channeldef::test::KeptInputsIn(fs::path(CHANNELDEF_FUZZ_INPUTS) / folder);
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << folder;
    for (const fs::path& input : inputs) {
        const std::vector<std::string> violations =
            channeldef::fuzz::DriveDefinitions(channeldef::test::FileBytes(input));
        EXPECT_TRUE(violations.empty())
            << input.filename().string() << ": " << ::testing::PrintToString(violations);
    }
}

TEST(FuzzInputs, SeedCorpus) { ExpectEveryInputDrivenCleanly("corpus"); }

TEST(FuzzInputs, Regressions) { ExpectEveryInputDrivenCleanly("regressions"); }

}  // namespace
