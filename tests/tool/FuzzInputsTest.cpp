// The kept inputs of the tool's fuzz targets, replayed in every build: the language server
// serves each to its end, and the bounded JSON reading agrees with the JSON library on each.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "support/KeptInputs.h"
#include "support/tool/JsonInputOracle.h"
#include "support/tool/LspFuzzInput.h"

namespace {

namespace fs = boost::filesystem;
using channeldef::test::FileBytes;
using channeldef::test::KeptInputsIn;

TEST(ToolFuzzInputs, TheLanguageServerServesEveryKeptInputToItsEnd) {
    const std::vector<fs::path> inputs = KeptInputsIn(CHANNELDEF_SOURCE_DIR "/fuzz/lsp-corpus");
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        const int status = channeldef::test::ServeLspFuzzInput(
            FileBytes(input), CHANNELDEF_SOURCE_DIR "/tests/tool/lsp/defs");
        // 0 after a shutdown request, 1 when the input ends without one.
        EXPECT_TRUE(status == 0 || status == 1) << input.filename().string() << ": " << status;
    }
}

TEST(ToolFuzzInputs, TheBoundedJsonReadingAgreesWithTheJsonLibraryOnEveryKeptInput) {
    const std::vector<fs::path> inputs = KeptInputsIn(CHANNELDEF_SOURCE_DIR "/fuzz/json-corpus");
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        EXPECT_EQ(channeldef::test::JsonInputDisagreement(FileBytes(input)), "")
            << input.filename().string();
    }
}

}  // namespace
