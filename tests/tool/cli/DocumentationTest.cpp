// The documentation shows channeldef's commands with their output: each shown output must be
// what the tool prints today.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace channeldef::test {
namespace {

const std::string kSourceDir = CHANNELDEF_SOURCE_DIR;

struct ShownRun {
    int line;  // of the command in the document
    std::vector<std::string> arguments;
    std::string output;
};

// Every "$ channeldef ARGUMENTS" line of a code block, with the block's lines after it.
std::vector<ShownRun> ShownRuns(const std::string& document) {
    const std::string prompt = "$ channeldef ";
    std::ifstream in(kSourceDir + "/" + document);
    std::vector<ShownRun> runs;
    ShownRun* open = nullptr;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            open = nullptr;
        } else if (line.rfind(prompt, 0) == 0) {
            runs.push_back({number, {}, ""});
            open = &runs.back();
            std::istringstream words(line.substr(prompt.size()));
            for (std::string word; words >> word;) open->arguments.push_back(word);
        } else if (open != nullptr) {
            open->output += line + "\n";
        }
    }
    return runs;
}

// The README and every page of docs/. A page added later is checked without being listed here.
std::vector<std::string> Documents() {
    std::vector<std::string> documents;
    for (const auto& entry : std::filesystem::directory_iterator(kSourceDir + "/docs")) {
        if (entry.path().extension() == ".md")
            documents.push_back("docs/" + entry.path().filename().string());
    }
    std::sort(documents.begin(), documents.end());
    documents.insert(documents.begin(), "README.md");
    return documents;
}

TEST(Documentation, ShowsTheRealOutputOfEachCommand) {
    const std::vector<std::string> documents = Documents();
    // These show commands with their output; the test would pass vacuously if they lost them.
    for (const std::string shows :
         {"README.md", "docs/tool.md", "docs/definition-files.md", "docs/check-in-ci.md"}) {
        EXPECT_NE(std::find(documents.begin(), documents.end(), shows), documents.end()) << shows;
        EXPECT_FALSE(ShownRuns(shows).empty()) << shows;
    }
    for (const std::string& document : documents) {
        for (const ShownRun& run : ShownRuns(document)) {
            EXPECT_EQ(RunTool(run.arguments, kSourceDir).out, run.output)
                << document << ":" << run.line;
        }
    }
}

}  // namespace
}  // namespace channeldef::test
