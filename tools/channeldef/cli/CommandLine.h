// What channeldef's command line means beyond CLI11's parsing: the configuration parameter
// built from -p and from paths after the command, the arguments of list, and usage errors.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DefinitionSet.h"

namespace channeldef::tool {

// A configuration parameter, or why the command line cannot give one.
struct PathsOrError {
    std::string parameter;
    std::string error;  // empty when `parameter` holds
};

// What a host would pass for the -p values in their order followed by the paths after the
// command: all joined with ';', or "." when there are none. A -p value is a ';'-separated list
// already; a path after the command is one path, so one holding ';' is an error: the library
// would split it in two.
PathsOrError JoinPaths(const std::vector<std::string>& pathOptions,
                       const std::vector<std::string>& commandPaths);

// list's words: a kind first when the first word names one, then paths.
struct ListArguments {
    std::optional<Kind> kind;
    std::vector<std::string> paths;
    std::string error;  // a first word that names no kind and no file: a mistyped kind
};
ListArguments SplitListArguments(const std::vector<std::string>& words);

// "a", "a and b", "a, b and c".
std::string Enumerated(const std::vector<std::string>& words);

// Whether --json is among the arguments: usage errors are then a JSON document too.
bool AsksForJson(int argc, char** argv);

// Reports a wrong command line and returns kUsageOrIoError. As text on standard error, every line
// starting with "channeldef: " and then where help is (`command`'s help when one is named); with
// `json`, one document {"error": message, "usage": true} on standard output instead.
int UsageError(const std::string& message, const std::string& command, bool json);

}  // namespace channeldef::tool
