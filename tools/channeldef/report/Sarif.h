// check's report as a SARIF 2.1.0 log, the format that code scanning services read: one run,
// with a rule per diagnostic code and a result per diagnostic.
#pragma once

#include <string>

#include "Diagnostics.h"
#include "JsonOutput.h"

namespace channeldef::tool {

// The base URI id of relative paths: results name files relative to the directory check ran
// in, which a code scanning service takes as the checkout's root.
constexpr const char* kSarifSourceRoot = "SRCROOT";

// Writes the log of `report`, its results one at a time; relative paths are relative to
// `workingDirectory` (absolute).
void PrintSarif(const CheckReport& report, const std::string& workingDirectory);

}  // namespace channeldef::tool
