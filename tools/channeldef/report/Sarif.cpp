// The SARIF log (Sarif.h): the rules are the whole table of codes and each result points at its
// rule by index; relative paths take the SRCROOT base, the working directory. A note with a file
// becomes a related location, one without is added to the message. The results are streamed
// (PrintJsonStreamingItems), one made at a time, as many as the report shows.
#include "Sarif.h"

#include <utility>

#include "DiagnosticCodes.h"
#include "FileUri.h"
#include "channeldefinition/IChannelDef.h"

namespace channeldef::tool {

namespace {

// SARIF's levels "error" and "warning" are check's severity names.
const char* Level(Severity severity) { return SeverityName(severity); }

Json ArtifactLocation(const std::string& path) {
    Json location = {{"uri", FileUri(path)}};
    if (path.front() != '/') location["uriBaseId"] = kSarifSourceRoot;
    return location;
}

// The physical location of `where` (which names a file), with the region that is known.
Json PhysicalLocation(const Location& where, const Location& end) {
    Json physical = {{"artifactLocation", ArtifactLocation(where.file)}};
    if (where.line == 0) return physical;
    Json region = {{"startLine", where.line}};
    if (where.column != 0) region["startColumn"] = where.column;
    // An empty range would show nothing; without an end it is the rest of the line.
    const bool ends =
        end.line > where.line || (end.line == where.line && end.column > where.column);
    if (ends && where.column != 0) {
        region["endLine"] = end.line;
        region["endColumn"] = end.column;
    }
    physical["region"] = std::move(region);
    return physical;
}

Json Message(const std::string& text) { return {{"text", text}}; }

Json Rule(const DiagnosticCode& code) {
    const std::string help(code.help);
    return {{"id", std::string(code.code)},
            {"shortDescription", Message(std::string(code.title))},
            {"fullDescription", Message(help)},
            {"help", {{"text", help}, {"markdown", help}}},
            {"defaultConfiguration", {{"level", Level(code.severity)}}}};
}

Json Result(const Diagnostic& diagnostic) {
    std::string text = diagnostic.message;
    Json related = Json::array();
    for (const Note& note : diagnostic.Notes()) {
        if (note.where.file.empty()) {
            text += "\nnote: " + note.message;  // no place to show it at
            continue;
        }
        related.push_back({{"id", related.size()},
                           {"physicalLocation", PhysicalLocation(note.where, {})},
                           {"message", Message(note.message)}});
    }
    Json result = {{"ruleId", diagnostic.code}};
    const std::vector<DiagnosticCode>& codes = DiagnosticCodes();
    if (const DiagnosticCode* code = FindDiagnosticCode(diagnostic.code)) {
        result["ruleIndex"] = code - codes.data();
    }
    result["level"] = Level(diagnostic.severity);
    result["message"] = Message(text);
    Json locations = Json::array();
    if (!diagnostic.where.file.empty()) {
        locations.push_back(
            {{"physicalLocation", PhysicalLocation(diagnostic.where, EndOf(diagnostic))}});
    }
    result["locations"] = std::move(locations);
    if (!related.empty()) result["relatedLocations"] = std::move(related);
    if (!diagnostic.channel.empty()) result["properties"] = {{"channel", diagnostic.channel}};
    return result;
}

}  // namespace

void PrintSarif(const CheckReport& report, const std::string& workingDirectory) {
    Json rules = Json::array();
    for (const DiagnosticCode& code : DiagnosticCodes()) rules.push_back(Rule(code));
    const std::string root =
        workingDirectory.back() == '/' ? workingDirectory : workingDirectory + "/";
    Json run = {{"tool",
                 {{"driver",
                   {{"name", "channeldef"},
                    {"version", CHANNELDEF_VERSION_STRING},
                    {"rules", std::move(rules)}}}}},
                {"invocations", Json::array({{{"executionSuccessful", !report.ioError}}})},
                {"originalUriBaseIds", {{kSarifSourceRoot, {{"uri", FileUri(root)}}}}},
                {"columnKind", "unicodeCodePoints"},
                {"results", kStreamedItems}};
    const Json log = {{"$schema",
                       "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
                       "sarif-schema-2.1.0.json"},
                      {"version", "2.1.0"},
                      {"runs", Json::array({std::move(run)})}};
    PrintJsonStreamingItems(log, ShownCount(report),
                            [&report](std::size_t i) { return Result(report.diagnostics[i]); });
}

}  // namespace channeldef::tool
