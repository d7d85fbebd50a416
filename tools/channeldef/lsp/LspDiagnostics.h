// The diagnostics of a checked set as an editor is sent them: the report as check gives it, by
// document, with their places in the documents' texts as the editor has them. A document gets at
// most kPublishedPerDocument, and then one more that counts the rest; diagnostics of no file
// become lines for the log. Each published diagnostic is also kept as the quick fixes need it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Check.h"
#include "LspDocuments.h"
#include "LspLanguage.h"
#include "LspProtocol.h"
#include "SourceText.h"

namespace channeldef::tool {

// The diagnostics published for one file at most; one more then says how many are not shown.
// A file with a problem on every line would otherwise take the editor's memory and the pipe.
constexpr std::size_t kPublishedPerDocument = 1000;

struct LspDiagnosticsReport {
    std::vector<std::string> logLines;  // in the report's order
    std::map<std::string, std::vector<LspDiagnostic>> byUri;
    std::map<std::string, std::vector<PublishedDiagnostic>> publishedByUri;
};

// `source`: the texts of the files as `documents` has them, which the set was checked on.
LspDiagnosticsReport DiagnosticsOf(CheckedSet& set, const LspDocuments& documents,
                                   SourceText& source, PositionEncoding encoding);

}  // namespace channeldef::tool
