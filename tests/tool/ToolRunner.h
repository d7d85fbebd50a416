// Runs the built channeldef as a process and collects what it writes and how it exits.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/ReadAll.h"

namespace channeldef::test {

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;

    // Standard output split into lines, without their line feeds.
    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The same without the source excerpts that check prints under a diagnostic: the line of
    // the file ("  12 | <text>") and the caret line under it ("     | ^~~~").
    std::vector<std::string> OutLinesWithoutExcerpts() const {
        std::vector<std::string> lines;
        for (std::string& line : OutLines()) {
            const std::size_t bar = line.find(" |");
            const bool excerpt = bar != std::string::npos &&
                                 line.find_first_not_of(" 0123456789") == bar + 1 &&
                                 (line.size() == bar + 2 || line[bar + 2] == ' ');
            if (!excerpt) lines.push_back(std::move(line));
        }
        return lines;
    }
};

// Runs the tool with `arguments` in `workingDirectory`.
inline ToolResult RunTool(const std::vector<std::string>& arguments,
                          const std::string& workingDirectory) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
    // A cross build runs the tool through the same emulator as the tests themselves.
    const std::string emulator = CHANNELDEF_TOOL_EMULATOR;
    std::vector<std::string> argv;
    if (!emulator.empty()) argv.push_back(emulator);
    argv.push_back(CHANNELDEF_TOOL);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (chdir(workingDirectory.c_str()) != 0) _exit(127);
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
    ToolResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}

}  // namespace channeldef::test
