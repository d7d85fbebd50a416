// The command line's meaning (CommandLine.h), plain work on the words before any set is loaded.
// list's first word is a kind when it names one, else a path, and an error only when no file or
// directory has that name. AsksForJson reads argv itself, up to "--", because a usage error must
// be a JSON document even when the parse fails.
#include "CommandLine.h"

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "CommandOutput.h"
#include "Commands.h"
#include "JsonOutput.h"

namespace channeldef::tool {

PathsOrError JoinPaths(const std::vector<std::string>& pathOptions,
                       const std::vector<std::string>& commandPaths) {
    for (const std::string& path : commandPaths) {
        if (path.find(';') != std::string::npos) {
            return {{},
                    "path '" + path + "' cannot be passed: the library splits its paths at ';'"};
        }
    }
    std::vector<std::string> all = pathOptions;
    all.insert(all.end(), commandPaths.begin(), commandPaths.end());
    if (all.empty()) return {".", {}};
    std::string parameter = all.front();
    for (std::size_t i = 1; i < all.size(); ++i) parameter += ";" + all[i];
    return {parameter, {}};
}

ListArguments SplitListArguments(const std::vector<std::string>& words) {
    ListArguments arguments;
    if (words.empty()) return arguments;
    arguments.kind = KindNamed(words.front());
    arguments.paths.assign(words.begin() + (arguments.kind ? 1 : 0), words.end());
    boost::system::error_code ignored;
    if (!arguments.kind && !boost::filesystem::exists(words.front(), ignored)) {
        arguments.error = "'" + words.front() +
                          "' is no kind (channels, datapoints or values) and no file or directory";
    }
    return arguments;
}

std::string Enumerated(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

bool AsksForJson(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

int UsageError(const std::string& message, const std::string& command, bool json) {
    if (json) {
        PrintJson(Json{{"error", message}, {"usage", true}});
        return kUsageOrIoError;
    }
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
        std::fprintf(stderr, "channeldef: %s\n", line.c_str());
    }
    const std::string help =
        command.empty() ? "channeldef --help" : "channeldef " + command + " --help";
    std::fprintf(stderr, "channeldef: run '%s' for more information\n", help.c_str());
    return kUsageOrIoError;
}

}  // namespace channeldef::tool
