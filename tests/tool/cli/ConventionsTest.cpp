// Conventions of a command-line tool: colour only on a terminal and without NO_COLOR, a man page
// that covers every command, bash, zsh and fish completion of commands, kinds, paths and URNs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Dispatch.h"
#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

const std::string kSourceDir = CHANNELDEF_SOURCE_DIR;
const std::string kTool = CHANNELDEF_TOOL;

// Standard output of a shell command.
std::string Shell(const std::string& command) {
    std::string out;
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
    ASSERT_NE(list, std::string::npos) << help.out;
    std::istringstream lines(help.out.substr(list));
    std::vector<std::string> commands;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        commands.push_back(command);
    }
    // Every command that the dispatcher runs, and nothing else, in the order of its table.
    EXPECT_EQ(commands, tool::ListedCommands()) << help.out;
    for (const std::string& command : commands) {
        const bool described = page.str().find("\n.B " + command + "\n") != std::string::npos ||
                               page.str().find("\n.BI " + command + " ") != std::string::npos;
        EXPECT_TRUE(described) << command;
    }
    for (const char* option :
         {"\\-\\-path", "\\-\\-verbose", "\\-\\-json", "\\-\\-werror", "\\-\\-types", "NO_COLOR"}) {
        EXPECT_NE(page.str().find(option), std::string::npos) << option;
    }
    if (std::system("command -v groff >/dev/null 2>&1") == 0) {
        const std::string lint =
            "groff -man -Tutf8 -ww -z '" + kSourceDir + "/share/man/man1/channeldef.1' 2>&1";
        EXPECT_EQ(Shell(lint), "");
    }
}

// A command line that a shell completes, and the words it offers: sorted, unquoted, without a
// directory's final '/', and without the part of the word before its last ':', '=' or ',',
// which bash leaves in place up to its last ':' or '='.
struct CompletionCase {
    std::string line;
    std::string replies;  // one a line
};

const std::vector<CompletionCase> kCompletionCases = {
    {"channeldef ch", "channel\ncheck\n"},
    {"channeldef list v", "value\nvalues\n"},
    {"channeldef list ", "channel\nchannels\ndatapoint\ndatapoints\nvalue\nvalues\nwith space\n"},
    {"channeldef check --w", "--werror\n--write-baseline\n"},
    {"channeldef graph --j", "--json\n"},
    {"channeldef schema --j", "--json\n"},
    {"channeldef help ch", "channel\ncheck\n"},
    {"channeldef check wi", "with space\n"},
    {"channeldef -p \"with sp", "with space\n"},
    {"channeldef --path=wi", "with space\n"},
    {"channeldef -p with\\ space channel urn:example:channel.p", "channel.pump\n"},
    {"channeldef -p nowhere -p \"with space\" xml value urn:example:valuetype.f",
     "valuetype.float32\n"},
    {"channeldef -p \"with space\" index urn:example:channel.pump ", "fault\nspeed\nstate\n"},
    {"channeldef --path=\"with space\" index urn:example:channel.pump sp", "speed\n"},
    {"channeldef index urn:example:channel.pump ", ""},  // no definitions here
    {"channeldef l", "list\nlsp\n"},
    {"channeldef help ex", "explain\n"},
    {"channeldef lsp --j", ""},
    {"channeldef explain cannot-", "cannot-open\ncannot-read\n"},
    {"channeldef check --f", "--format\n"},
    {"channeldef check --format=s", "sarif\n"},
    {"channeldef check --format j", "json\n"},
    {"channeldef check --ignore bad-", "bad-integer\n"},
    {"channeldef check --ignore=duplicate-u", "duplicate-urn\n"},
    {"channeldef check --werror=duplicate-urn,base-", "base-cycle\n"},  // after a comma
    {"channeldef check --baseline .b", ".baseline.json\n"},  // any file, not only definitions
    {"channeldef check --write-baseline=.b", ".baseline.json\n"},
    {"channeldef check --max-errors ", ""},
};

std::string SingleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The part of `reply` after the part of `word` that it repeats: the longest piece of the word
// that starts at its beginning or after a ':', '=' or ',', and ends at the last of them. Shells
// repeat different pieces: zsh none after a ',', bash all after the last ':' or '='.
std::string WithoutKeptPart(const std::string& word, const std::string& reply) {
    const std::size_t end = word.find_last_of(":=,");
    if (end == std::string::npos) return reply;
    for (std::size_t begin = 0; begin <= end; begin = word.find_first_of(":=,", begin) + 1) {
        const std::string kept = word.substr(begin, end + 1 - begin);
        if (reply.rfind(kept, 0) == 0) return reply.substr(kept.size());
    }
    return reply;
}

// The replies as the table writes them; `raw` is one reply a line, as the shell gave them.
std::string Normalised(const std::string& line, const std::string& raw) {
    const std::string word = line.substr(line.rfind(' ') + 1);
    std::set<std::string> replies;
    std::istringstream in(raw);
    for (std::string reply; std::getline(in, reply);) {
        reply = reply.substr(0, reply.find('\t'));  // fish: the word, a tab, its description
        std::string unquoted;
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (reply[i] == '\\' && i + 1 < reply.size()) ++i;
            unquoted += reply[i];
        }
        if (!unquoted.empty() && unquoted.back() == '/') unquoted.pop_back();
        unquoted = WithoutKeptPart(word, unquoted);
        if (!unquoted.empty()) replies.insert(unquoted);
    }
    std::string text;
    for (const std::string& reply : replies) text += reply + "\n";
    return text;
}

// Runs every case through `shell`, a shell command that prints the replies for the line in $1,
// in a directory that holds the example definitions below "with space".
void ExpectCompletions(const std::string& shell) {
    TempDir dir;
    for (const char* file : {"channels.xml", "data-point-types.xml", "value-types.xml"}) {
        std::ifstream in(kSourceDir + "/examples/definitions/" + file);
        std::ostringstream text;
        text << in.rdbuf();
        dir.Write(std::string("with space/") + file, text.str());
    }
    dir.Write(".baseline.json", "{}\n");  // hidden: no command's list of files shows it
    const std::string toolDir = kTool.substr(0, kTool.rfind('/'));
    for (const CompletionCase& c : kCompletionCases) {
        const std::string command = "cd " + SingleQuoted(dir.Str()) +
                                    " && PATH=" + SingleQuoted(toolDir) + ":\"$PATH\" sh -c " +
                                    SingleQuoted(shell) + " sh " + SingleQuoted(c.line);
        EXPECT_EQ(Normalised(c.line, Shell(command)), c.replies) << c.line;
    }
}

bool Installed(const char* shell) {
    return std::system(("command -v " + std::string(shell) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Completion, BashCompletesCommandsKindsPathsUrnsAndNames) {
    if (!HostRunsTheTool()) GTEST_SKIP() << "the completion runs the tool";
    const std::string script = kSourceDir + "/share/bash-completion/completions/channeldef";
    EXPECT_EQ(std::system(("bash -n " + SingleQuoted(script)).c_str()), 0);
    // The line as bash hands it over, to the function that complete -F names.
    ExpectCompletions("bash -c 'source " + script +
                      "; COMP_LINE=$0; COMP_POINT=${#COMP_LINE}; _channeldef; "
                      "printf \"%s\\n\" \"${COMPREPLY[@]}\"' \"$1\"");
}

TEST(Completion, ZshCompletesAsBashDoes) {
    const std::string functions = kSourceDir + "/share/zsh/site-functions";
    if (!Installed("zsh")) GTEST_SKIP() << "zsh is not installed";
    EXPECT_EQ(std::system(("zsh -n " + SingleQuoted(functions + "/_channeldef")).c_str()), 0);
    if (!HostRunsTheTool()) GTEST_SKIP() << "the completion runs the tool";
    // zsh's own completion system, driven on a pseudo terminal.
    ExpectCompletions("zsh -f " + kSourceDir + "/tests/tool/cli/zsh-completion.zsh " + functions +
                      " \"$1\"");
}

TEST(Completion, FishCompletesAsBashDoes) {
    const std::string script = kSourceDir + "/share/fish/vendor_completions.d/channeldef.fish";
    if (!Installed("fish")) GTEST_SKIP() << "fish is not installed";
    EXPECT_EQ(std::system(("fish --no-config -n " + SingleQuoted(script)).c_str()), 0);
    if (!HostRunsTheTool()) GTEST_SKIP() << "the completion runs the tool";
    ExpectCompletions("fish --no-config -c 'source " + script + "; complete -C $argv[1]' \"$1\"");
}

}  // namespace
}  // namespace channeldef::test
