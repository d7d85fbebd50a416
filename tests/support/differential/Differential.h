// Answers one scenario with the library and with the oracle, side by side, and lists where they
// differ: every record, index, text, log entry and address, after Init and after each reload of
// its rounds. After each reload a fresh object loads the same files, and the reloaded object must
// answer and log as it does. Shared by the seeded test and the fuzz target.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempDir.h"
#include "support/differential/RandomDefinitions.h"

namespace differential {

// The configuration parameter of `pieces`, each a path below `workspace` ("" an empty piece).
std::string Parameter(const channeldef::test::TempDir& workspace,
                      const std::vector<std::string>& pieces);

// Makes one change of a round below `workspace`, where the scenario's files are.
void Apply(const boost::filesystem::path& workspace, const FileChange& change);

// The differences found, each naming the step and showing both answers; empty when none.
// Files are written below a fresh temporary directory, removed afterwards.
std::vector<std::string> Compare(const Scenario& scenario);

// A scenario made from fuzzed bytes: the input split at each "\n====\n" into up to six files,
// spread over two directories. The bytes after a line "====rounds" choose up to four rounds of
// edits and reloads; without that line, one Refresh drops the first file and rewrites the second
// with its bytes, then an Init takes the directories in the other order.
Scenario ScenarioFromBytes(std::string_view input);

}  // namespace differential
