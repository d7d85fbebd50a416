// The commands of channeldef, each on a loaded library host.
#pragma once

#include <optional>
#include <string>

#include "DefinitionSet.h"
#include "LibraryHost.h"

namespace channeldef::tool {

enum ExitCode : int {
    kSuccess = 0,
    kFailure = 1,     // the library cannot answer, or check found errors
    kUsageError = 2,  // wrong command line, unusable paths or unreadable files
};

// The channel record, in the library's printout or as JSON.
int RunChannel(LibraryHost& host, const std::string& urn, bool json);
// The index of a channel's data point, found by name.
int RunIndex(LibraryHost& host, const std::string& channelUrn, const std::string& name);
// The library's XML text of one definition, or of the whole section without a URN.
int RunXml(LibraryHost& host, Kind kind, const std::optional<std::string>& urn);
// Every definition's URN in merge order, with its file and line; none: all three kinds.
int RunList(LibraryHost& host, const std::optional<Kind>& kind);
// Every problem of the definition set, as text or JSON.
int RunCheck(LibraryHost& host, bool json);

}  // namespace channeldef::tool
