// Conventions of a command-line tool: colour only on a terminal and without NO_COLOR, a man page
// that covers every command, bash completion of commands, kinds and URNs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

// Both paths come from the build as macros. The tests paste them between single quotes into shell
// commands, so neither may contain a single quote.
const std::string kSourceDir = CHANNELDEF_SOURCE_DIR;
const std::string kTool = CHANNELDEF_TOOL;

// Standard output of a shell command.
std::string Shell(const std::string& command) {
    std::string out;
    // A pipe that can't be opened gives the same empty string as a command that prints nothing,
    // and the exit status is dropped, so callers judge by the text alone.
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

bool HostRunsTheTool() { return std::string(CHANNELDEF_TOOL_EMULATOR).empty(); }

TEST(Colour, OnlyOnATerminalAndWithoutNoColor) {
    if (!HostRunsTheTool() || std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs script (util-linux) and a tool that runs here";
    }
    const std::string check = "'" + kTool + "' -p examples/broken check";
    // script runs the tool on a pseudo terminal.
    const std::string onTerminal =
        "cd '" + kSourceDir + "' && script -qec \"" + check + "\" /dev/null";
    // NO_COLOR set but empty must count as not set, so colour is expected here. The explicit
    // export also overrides a value inherited from the environment of the test run.
    EXPECT_NE(Shell("export NO_COLOR=; " + onTerminal).find("\033[1;31merror:"), std::string::npos);
    EXPECT_EQ(Shell("export NO_COLOR=1; " + onTerminal).find('\033'), std::string::npos);
    EXPECT_EQ(RunTool({"-p", "broken", "check"}, kSourceDir + "/examples").out.find('\033'),
              std::string::npos);
}

TEST(ManPage, DescribesEveryCommandAndOption) {
    std::ifstream in(kSourceDir + "/share/man/man1/channeldef.1");
    std::ostringstream page;
    page << in.rdbuf();
    const ToolResult help = RunTool({"--help"}, kSourceDir);
    // The commands are the lines of the help's list of subcommands.
    const std::size_t list = help.out.find("Subcommands:\n");
    // Must stop the test here: substr below throws when given npos.
    ASSERT_NE(list, std::string::npos) << help.out;
    std::istringstream lines(help.out.substr(list));
    std::vector<std::string> commands;
    std::string line;
    // Drops the "Subcommands:" heading, so that the loop starts at the first command and ends at
    // the first empty line.
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        commands.push_back(command);
    }
    // Without a lower bound, a changed help layout could leave the list empty and the loop below
    // would pass with nothing checked.
    EXPECT_GE(commands.size(), 8u) << help.out;
    for (const std::string& command : commands) {
        // The newline or space after the name keeps a command from being found inside a longer
        // one: ".B check" must end its line, while ".BI check " goes on with arguments.
        const bool described = page.str().find("\n.B " + command + "\n") != std::string::npos ||
                               page.str().find("\n.BI " + command + " ") != std::string::npos;
        EXPECT_TRUE(described) << command;
    }
    // The page source writes a hyphen as \-, so "\\-\\-path" looks for \-\-path.
    for (const char* option :
         {"\\-\\-path", "\\-\\-verbose", "\\-\\-json", "\\-\\-werror", "\\-\\-types", "NO_COLOR"}) {
        EXPECT_NE(page.str().find(option), std::string::npos) << option;
    }
    if (std::system("command -v groff >/dev/null 2>&1") == 0) {
        // With -z groff prints no page, and 2>&1 brings its warnings into the captured text, so an
        // empty result means no warnings.
        const std::string lint =
            "groff -man -Tutf8 -ww -z '" + kSourceDir + "/share/man/man1/channeldef.1' 2>&1";
        EXPECT_EQ(Shell(lint), "");
    }
}

TEST(Completion, CompletesCommandsKindsAndUrns) {
    if (!HostRunsTheTool()) GTEST_SKIP() << "the completion runs the tool";
    struct Case {
        std::string line;
        std::string replies;  // sorted, one a line
    };
    const std::vector<Case> cases = {
        {"channeldef ch", "channel\ncheck\n"},
        {"channeldef list v", "value\nvalues\n"},
        {"channeldef check --w", "--werror\n"},
        {"channeldef -p examples/definitions channel urn:example:channel.p", "channel.pump\n"},
        {"channeldef -p examples/definitions xml value urn:example:valuetype.f",
         "valuetype.float32\n"},
        {"channeldef -p examples/definitions index urn:example:channel.pump ", ""},
    };
    const std::string script = kSourceDir + "/share/bash-completion/completions/channeldef";
    // Put first in PATH, so that the name channeldef finds the tool under test before an installed
    // one.
    const std::string toolDir = kTool.substr(0, kTool.rfind('/'));
    for (const Case& c : cases) {
        // The line as bash hands it over, and the replies; bash leaves out the part of a word
        // before its last colon.
        const std::string command = "cd '" + kSourceDir + "' && PATH='" + toolDir +
                                    "':$PATH bash -c 'source \"" + script +
                                    "\"; COMP_LINE=\"$0\"; COMP_POINT=${#COMP_LINE}; _channeldef; "
                                    "printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' '" +
                                    c.line + "'";
        // The case's line reaches bash as $0, and COMP_POINT is its length, so completion happens
        // at the end of the line.
        std::string replies = Shell(command);
        // With no replies, printf still prints its format once, which gives a lone newline.
        if (replies == "\n") replies.clear();
        EXPECT_EQ(replies, c.replies) << c.line;
    }
}

}  // namespace
}  // namespace channeldef::test
