// The checks of channeldef check that come before any definition: the configured paths, the
// directory entries that discovery passed over, and each file as the library read it, its bytes,
// its root element and its sections.
#pragma once

#include "ByteChecks.h"
#include "DefinitionSet.h"
#include "Diagnostics.h"
#include "Discovery.h"

namespace channeldef::tool {

// The configured paths that discovery could not use, and the entries it passed over that look
// like definition files.
void CheckPaths(const DiscoveryResult& discovery, Findings& findings);

// Each file of the file list: how it read, what its bytes show, and its structure down to the
// children of its sections.
void CheckFiles(const DefinitionSet& definitions, const ByteChecks& bytes, Findings& findings);

}  // namespace channeldef::tool
