// Answers one scenario with the library and with the oracle, side by side, and lists where they
// differ: every record, index, text and log entry, after Init, after Refresh and after a second
// Init. Shared by the seeded test and the fuzz target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/differential/RandomDefinitions.h"

namespace differential {

// The differences found, each naming the step and showing both answers; empty when none.
// Files are written below a fresh temporary directory, removed afterwards.
std::vector<std::string> Compare(const Scenario& scenario);

// A scenario made from fuzzed bytes: the input split at each "\n====\n" into up to six files,
// spread over two directories, with a reload that drops the first file and rewrites the second.
Scenario ScenarioFromBytes(std::string_view input);

}  // namespace differential
