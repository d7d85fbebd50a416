// The changes between two releases, definition by definition, and how channeldef diff writes
// them: as lines of text, or as one JSON document.
#pragma once

#include <string>
#include <vector>

#include "DiffRecord.h"
#include "DiffTree.h"
#include "JsonOutput.h"
#include "SchemaKeys.h"

namespace channeldef::tool {

// What changed for one URN that a lookup reaches in OLD, in NEW or in both.
struct DefinitionChange {
    enum class What {
        kAdded,
        kRemoved,
        kChanged,
        kFails,     // a channel that extracted in OLD and fails in NEW
        kExtracts,  // a channel that failed in OLD and extracts in NEW
    };
    SectionKind kind = SectionKind::kChannels;
    std::string urn;
    What what = What::kChanged;
    std::vector<RecordChange> record;    // a channel that extracts in both releases
    std::vector<NodeChange> definition;  // what its XML text shows
};

enum class Side { kOld, kNew };

// A part of a release that the library cannot read: a configured path it cannot use, or a file
// it cannot read or parse.
struct Unreadable {
    Side side = Side::kOld;
    std::string what;  // "path" or "file"
    std::string path;
    std::string reason;  // the system's or the reader's words
};

struct DiffReport {
    std::vector<DefinitionChange> changes;  // by kind, then by URN
    SightingLog sightings;
};

// One line per change, a channel's own changes indented below it.
void PrintReport(const DiffReport& report);

// {"old", "new", "changes": [...]}: see the shape in the command's documentation.
Json ReportJson(const DiffReport& report, const std::string& oldPaths, const std::string& newPaths);

// One line on standard error per part.
void PrintUnreadable(const std::vector<Unreadable>& parts);
// {"old", "new", "error", "unreadable": [...]}.
Json UnreadableJson(const std::vector<Unreadable>& parts, const std::string& oldPaths,
                    const std::string& newPaths);

}  // namespace channeldef::tool
