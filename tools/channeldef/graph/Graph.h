// channeldef graph: base-channel inheritance, and optionally type usage, of a loaded set.
#pragma once

#include "LibraryHost.h"

namespace channeldef::tool {

// Base channels, and with `types` the data point types and value types they use, as DOT or,
// with `json`, as lists of nodes and edges, on standard output; the exit status.
int RunGraph(LibraryHost& host, bool types, bool json);

}  // namespace channeldef::tool
