// Validation of a whole definition set: every problem of the files, one diagnostic each. Whether
// a channel can be extracted is asked of the library itself, so that check never disagrees with
// a host; the reading of the files only says where and why.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DefinitionSet.h"

namespace channeldef::tool {

enum class Severity { Error, Warning };

struct Diagnostic {
    Location where;
    Severity severity;
    std::string code;  // stable name of the kind of problem, such as "duplicate-urn"
    std::string message;
    std::string channel;  // URN of the channel it concerns; empty when none
};

// What the library makes of one channel URN.
struct ChannelVerdict {
    bool extracted;
    std::vector<std::string> errors;  // the library's error messages when it fails
};

using AskLibrary = std::function<ChannelVerdict(const std::string& urn)>;

struct CheckReport {
    std::vector<Diagnostic> diagnostics;  // by file name, then line
    std::size_t files = 0;
    std::size_t channels = 0;  // channel URNs asked of the library

    std::size_t Count(Severity severity) const;
    // A file that could not be read at all.
    bool HasIoError() const;
};

CheckReport Check(const DefinitionSet& definitions, const AskLibrary& askLibrary);

// "FILE:LINE: error: message", without ":LINE" when the line is not known.
std::string FormatDiagnostic(const Diagnostic& diagnostic);

nlohmann::ordered_json ToJson(const CheckReport& report, const DefinitionSet& definitions);

}  // namespace channeldef::tool
