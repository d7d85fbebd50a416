// channeldef diff: what two releases of a definition set show a host differently.
#pragma once

#include <string>

#include "CommandOutput.h"

namespace channeldef::tool {

// Loads both releases and prints their changes; kSuccess: nothing changed, kFailure: something
// did, kUsageOrIoError: a release cannot be read.
int RunDiff(const std::string& oldPaths, const std::string& newPaths, const OutputOptions& output);

}  // namespace channeldef::tool
