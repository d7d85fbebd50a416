// The query commands of channeldef, each on a loaded library host, and check, explain, schema
// and the words for shell completion. diff, graph and lsp have libraries of their own.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "CommandOutput.h"
#include "DefinitionSet.h"
#include "LibraryHost.h"
#include "ReportControl.h"

namespace channeldef::tool {

// The channel record, in the library's printout or as JSON.
int RunChannel(LibraryHost& host, const std::string& urn, const OutputOptions& output);
// The index of a channel's data point, found by name.
int RunIndex(LibraryHost& host, const std::string& channelUrn, const std::string& name,
             const OutputOptions& output);
// The library's XML text of one definition, or of the whole section without a URN.
int RunXml(LibraryHost& host, Kind kind, const std::optional<std::string>& urn,
           const OutputOptions& output);
// Every definition's URN in merge order, with its file and line; none: all three kinds.
int RunList(LibraryHost& host, const std::optional<Kind>& kind, const OutputOptions& output);
// How check writes its report: text for people, JSON for scripts, SARIF for code scanning.
enum class ReportFormat { kText, kJson, kSarif };

// Every problem of the definition set at `paths` in `format`, as `control` selects them.
int RunCheck(const std::string& paths, const OutputOptions& output, ReportFormat format,
             const ReportControl& control);

// What diagnostic `code` means (title and help), or the list of codes when it is empty.
int RunExplain(const std::string& code, const OutputOptions& output);

// The schema text of definition files, as it is or inside a JSON document.
int RunSchema(const char* schema, bool json);

// Words for shell completion, one a line: for "urns" the URNs that lookups of the kind named by
// `argument` reach, for "names" the data point names of the channel record of `argument`.
int RunCompletion(LibraryHost& host, const std::string& subject, const std::string& argument);
// The diagnostic codes of check, one a line, for `__complete codes`: no definitions are loaded.
int RunCodeCompletion();

// Every field of the records, in their declaration order.
nlohmann::ordered_json ToJson(const DataPoint& dataPoint);
nlohmann::ordered_json ToJson(const Channel& channel);

// The library's text query of `kind` for `pszURN` (null: the whole section).
std::string DefinitionText(IChannelDef& service, Kind kind, const char* pszURN);

// A kind named on the command line, singular or plural: "channel", "datapoints", "values".
std::optional<Kind> KindNamed(const std::string& word);

}  // namespace channeldef::tool
