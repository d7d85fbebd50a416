// Replays the fuzzing step over the seed corpus and over every input that fuzzing once found
// failing, in every build: the inputs stay fixed as regression tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DriveDefinitions.h"

namespace {

namespace fs = boost::filesystem;

std::vector<fs::path> InputsIn(const std::string& folder) {
    std::vector<fs::path> inputs;
    for (fs::directory_iterator entry(fs::path(CHANNELDEF_FUZZ_INPUTS) / folder), end; entry != end;
         ++entry) {
        if (fs::is_regular_file(entry->status())) inputs.push_back(entry->path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectEveryInputDrivenCleanly(const std::string& folder) {
    const std::vector<fs::path> inputs = InputsIn(folder);
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << folder;
    for (const fs::path& input : inputs) {
        const std::vector<std::string> violations =
            channeldef::fuzz::DriveDefinitions(Contents(input));
        EXPECT_TRUE(violations.empty())
            << input.filename().string() << ": " << ::testing::PrintToString(violations);
    }
}

TEST(FuzzInputs, SeedCorpus) { ExpectEveryInputDrivenCleanly("corpus"); }

TEST(FuzzInputs, Regressions) { ExpectEveryInputDrivenCleanly("regressions"); }

}  // namespace
