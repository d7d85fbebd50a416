// Which diagnostics a channel that the library cannot extract fails by: its own faults, or those
// of the base channel, data point types and value types it uses, each of which gets a note
// naming the channel. So every failing channel is named by an error, and every report starts
// with causes.
#pragma once

#include <string>
#include <vector>

#include "DefinitionSet.h"
#include "Diagnostics.h"

namespace channeldef::tool {

// A channel that the library cannot extract, with the library's error messages.
struct FailingChannel {
    const Definition* channel;
    std::vector<std::string> errors;
};

// Notes each failing channel under the diagnostics it fails by, adding the reasons found for it
// (Findings::FailChannel) and, where no cause is found, an error of its own. `libraryMessages`:
// the library's messages as notes too.
void AttributeCauses(const DefinitionSet& set, const std::vector<FailingChannel>& failing,
                     bool libraryMessages, Findings& findings);

}  // namespace channeldef::tool
