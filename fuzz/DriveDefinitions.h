// One fuzzing step, shared by the fuzz target and the regression test that replays its inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace channeldef::fuzz {

// Writes `input` as a definition file into a temporary directory that is configured after one
// holding a sound definition file, loads both through Init, then asks for the structure, the
// data point indices and the three definition texts of every URN found in the definitions (and
// of a null, an empty and an absent URN), refreshes, and asks again, all on a thread with a
// 256 KiB stack. Returns a description of every expectation that did not hold; empty when all
// did.
std::vector<std::string> DriveDefinitions(std::string_view input);

}  // namespace channeldef::fuzz
