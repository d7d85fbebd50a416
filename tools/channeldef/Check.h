// Validation of a whole definition set: every problem of the files, one diagnostic each. Whether
// a channel can be extracted is asked of the library itself, so that check never disagrees with
// a host; the reading of the files only says where and why. A channel that fails because of
// another fault is a note under that fault, so every report starts with causes.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "DefinitionSet.h"
#include "channeldefinition/Channel.h"

namespace channeldef::tool {

enum class Severity { Error, Warning };

struct Note {
    Location where;
    std::string message;
    std::string channel;  // URN of a channel that fails because of the diagnostic; or empty
};

struct Diagnostic {
    Location where;
    Severity severity;
    std::string code;  // stable name of the kind of problem, such as "duplicate-urn"
    std::string message;
    std::string channel;  // URN of the channel it concerns; empty when none
    std::vector<Note> notes;
};

// What the library makes of one channel URN.
struct ChannelVerdict {
    std::optional<Channel> record;    // the record a host gets; none when extraction fails
    std::vector<std::string> errors;  // the library's error messages when it fails
};

using AskLibrary = std::function<ChannelVerdict(const std::string& urn)>;

struct CheckOptions {
    bool libraryMessages = false;            // quote the library's own error messages in notes
    std::vector<std::string> unusablePaths;  // configured paths that discovery cannot use
    std::vector<std::string> configuredPaths;
};

struct CheckReport {
    std::vector<Diagnostic> diagnostics;  // causes first: files, value types, types, channels
    std::size_t files = 0;
    std::size_t channels = 0;                  // channel URNs asked of the library
    std::vector<std::string> failingChannels;  // those that the library cannot extract

    std::size_t Count(Severity severity) const;
    // A file that could not be read at all.
    bool HasIoError() const;
};

CheckReport Check(const DefinitionSet& definitions, const AskLibrary& askLibrary,
                  const CheckOptions& options);

// "FILE:LINE:COLUMN: error: message" and a line for each note.
std::string FormatDiagnostic(const Diagnostic& diagnostic, bool colour);

nlohmann::ordered_json ToJson(const CheckReport& report, const DefinitionSet& definitions);

}  // namespace channeldef::tool
