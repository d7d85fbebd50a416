// One fuzzing step, shared by the fuzz target and the regression test that replays its inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace channeldef::fuzz {

// Splits `input` at "<!--next file-->" into up to six definition files in two temporary
// directories, configured after one holding a sound definition file, and loads them through
// Init. Then asks for the structure, the data point indices and the three definition texts of
// every URN found in the definitions (and of a null, an empty and an absent URN), refreshes and
// asks again; rotates, removes and adds files and refreshes; calls Init again on the same object
// with empty, repeated and missing paths; each reload must answer what a fresh object answers,
// and the channel cache must keep its records. Last, one allocation chosen by a hash of the input
// fails while one file is merged: each section's merge must be undone or kept whole and the URN
// lookups must agree with a walk over the merged definitions. All of it runs on a thread with a
// 256 KiB stack. Returns a description of every expectation that did not hold; empty when all did.
std::vector<std::string> DriveDefinitions(std::string_view input);

}  // namespace channeldef::fuzz
