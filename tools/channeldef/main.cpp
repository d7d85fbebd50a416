// channeldef: shows people who write definition files what the library makes of them.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "LibraryHost.h"
#include "LspServer.h"
#include "Schema.h"
#include "channeldefinition/IChannelDef.h"

using namespace channeldef::tool;

namespace {

// Turns the arguments of one invocation into a call of one command, and its outcome into the exit
// status. The parser writes through references into this struct and into locals of Run, so these
// must outlive the parse; several commands share a field, which works because a single command is
// accepted per run. Run first looks for the command word itself, then lets CLI11 parse, then
// dispatches on the subcommand that was parsed. Its status passes through WithOutputWritten, which
// replaces it when standard output failed, and main turns an escaped exception into a status.
struct CommandLine {
    std::string paths = ".";
    bool verbose = false;
    bool json = false;
    bool werror = false;
    std::string urn;
    std::string name;
    std::string kindName;
};

// Accepts "channel" and "channels", and so on for each kind.
std::string CheckKind(const std::string& word) {
    // CLI11 takes an empty string from a check as acceptance and any other text as the error to
    // show.
    return KindNamed(word) ? std::string()
                           : "'" + word + "' is no kind: use channels, datapoints or values";
}

// The first word that is not an option or its value, or empty.
std::string CommandWord(int argc, char** argv) {
    // Runs before CLI11 parses, so it must know by itself which options take a separate value: for
    // "-p defs check" it steps over "defs" and returns "check". Another such option before the
    // command needs adding here, or its value would be taken for the command. "--path=defs" is one
    // word and is passed over like a flag.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-p" || word == "--path") {
            ++i;
        } else if (word.empty() || word[0] != '-') {
            return word;
        }
    }
    return {};
}

// Colour only on a terminal, and never when NO_COLOR is set (https://no-color.org).
bool UseColour() {
    // An empty NO_COLOR counts as not set. Only standard output is asked about, so piping it turns
    // colour off even when standard error is still a terminal.
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return (noColour == nullptr || *noColour == '\0') && isatty(STDOUT_FILENO) == 1 &&
           !(term != nullptr && std::string(term) == "dumb");
}

// Parses the command line and runs the command; its status.
int Run(int argc, char** argv) {
    CommandLine line;
    CLI::App app{
        "Shows what the channel definition library makes of definition files: the "
        "channel records, indices and XML texts that a host gets, and every problem "
        "of the files.",
        "channeldef"};
    app.set_version_flag("--version", "channeldef " CHANNELDEF_VERSION_STRING);
    app.add_option("-p,--path", line.paths,
                   "Definition directories, separated by ';' exactly as a host passes them")
        ->capture_default_str();
    app.add_flag("-v,--verbose", line.verbose,
                 "Show the library's progress log, and its own messages in diagnostics");
    app.require_subcommand(1);
    // Options that a subcommand does not know go up to the app, so that -p and -v also work after
    // the command: "channeldef check -p defs".
    app.fallthrough();
    app.footer("Exit status: 0, 1, 2 or 3, as EXIT STATUS in channeldef(1) says.");

    CLI::App* channel = app.add_subcommand("channel",
                                           "Print a channel record as the library "
                                           "resolves it");
    channel->add_option("URN", line.urn, "Channel URN")->required();
    channel->add_flag("--json", line.json, "Print every field of the record as JSON");

    CLI::App* index = app.add_subcommand("index", "Print the index of a channel's data point");
    index->add_option("CHANNEL_URN", line.urn, "Channel URN")->required();
    index->add_option("NAME", line.name, "Data point name")->required();
    index->add_flag("--json", line.json, "Print the answer as JSON");

    CLI::App* xml = app.add_subcommand("xml",
                                       "Print the library's XML text of a definition, or "
                                       "of every definition of a kind without URN");
    xml->add_option("KIND", line.kindName, "channel, datapoint or value (or plural)")
        ->required()
        ->check(CheckKind);
    // The option is kept so that its count can later tell a URN that was left out from one that
    // was given.
    CLI::Option* xmlUrn = xml->add_option("URN", line.urn, "URN of the definition");
    xml->add_flag("--json", line.json, "Print the text inside a JSON document");

    CLI::App* list = app.add_subcommand("list",
                                        "List every definition's URN in merge order, "
                                        "with its file and line");
    CLI::Option* listKind =
        list->add_option("KIND", line.kindName, "channels, datapoints or values (or singular)")
            ->check(CheckKind);
    list->add_flag("--json", line.json, "Print the listing as JSON");

    CLI::App* check = app.add_subcommand("check",
                                         "Report every problem of the definition files; "
                                         "exit 1 on errors");
    check->add_flag("--json", line.json, "Print the diagnostics as one JSON document");
    check->add_flag("--werror", line.werror, "Exit 1 on warnings too");

    std::string oldPaths, newPaths;
    CLI::App* diff = app.add_subcommand(
        "diff", "Show what a host sees change between two definition sets; exit 1 when any");
    diff->add_option("OLD", oldPaths, "Definition directories of the old set, as for -p")
        ->required();
    diff->add_option("NEW", newPaths, "Definition directories of the new set, as for -p")
        ->required();
    diff->add_flag("--json", line.json, "Print the changes as JSON");

    bool graphTypes = false;
    CLI::App* graph = app.add_subcommand(
        "graph", "Print base-channel inheritance as a Graphviz graph (dot -Tpng)");
    graph->add_flag("--types", graphTypes, "Show the data point types and value types used too");

    CLI::App* schema = app.add_subcommand(
        "schema", "Print the XML Schema of definition files, for editors and xmllint");

    CLI::App* lsp = app.add_subcommand(
        "lsp", "Serve editors as a language server on standard input and output (LSP)");

    const std::string word = CommandWord(argc, argv);
    // "help" is not a registered subcommand, so it must be answered before the test for unknown
    // commands refuses it.
    if (word == "help") {
        std::fputs(app.help().c_str(), stdout);
        return kSuccess;
    }
    // With a filter CLI11 returns the registered subcommands that pass it; without one it would
    // return only those parsed, and nothing is parsed yet.
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    const bool known =
        std::any_of(commands.begin(), commands.end(),
                    [&word](const CLI::App* command) { return command->get_name() == word; });
    // An empty word goes on to the parser, which handles "--help" and "--version" alone and
    // reports a missing command.
    if (!word.empty() && !known) {
        std::fprintf(stderr,
                     "channeldef: unknown command '%s'; the commands are channel, index, xml, "
                     "list, check, diff, graph, schema and lsp (channeldef --help)\n",
                     word.c_str());
        return kUsageError;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for help and version requests; exit prints the text and returns 0 for
        // these. Its various nonzero codes all become kUsageError, to stay within the documented
        // statuses.
        return app.exit(error) == 0 ? kSuccess : kUsageError;
    }

    // The schema is a constant and lsp takes nothing from the command line, so both return before
    // any definitions are loaded for them here.
    if (schema->parsed()) {
        std::fputs(kDefinitionSchema, stdout);
        return kSuccess;
    }

    if (lsp->parsed()) return RunLsp();

    // JSON turns colour off even on a terminal, since escape sequences would spoil the document.
    OutputOptions output{line.json, line.verbose, !line.json && UseColour()};
    // diff and check are handed paths rather than the host, so they must be dispatched before it
    // is constructed.
    if (diff->parsed()) return RunDiff(oldPaths, newPaths, output);
    if (check->parsed()) return RunCheck(line.paths, output, line.werror);
    // --json keeps standard error free of the library's errors; graph shows failing channels in
    // the graph instead.
    const bool showErrors = !graph->parsed() && !line.json;
    // A graph shows no places in files; the other commands name places in their messages.
    LibraryHost host(line.paths, line.verbose, showErrors, {},
                     graph->parsed() ? channeldef::LoadedDefinitions::Places::kNotKept
                                     : channeldef::LoadedDefinitions::Places::kKept);
    if (graph->parsed()) return RunGraph(host, graphTypes);
    if (channel->parsed()) return RunChannel(host, line.urn, output);
    if (index->parsed()) return RunIndex(host, line.urn, line.name, output);
    // KindNamed can be dereferenced because KIND is required and CheckKind let only words through
    // that it knows.
    if (xml->parsed()) {
        return RunXml(host, *KindNamed(line.kindName),
                      xmlUrn->count() > 0 ? std::optional<std::string>(line.urn) : std::nullopt,
                      output);
    }
    // Reached when no other command was parsed, which leaves list. A new command needs its own
    // branch above, or it would run as list.
    return RunList(host, listKind->count() > 0 ? KindNamed(line.kindName) : std::nullopt, output);
}

// The command's status, or an I/O error when its output could not be all written, as to a full
// disk.
int WithOutputWritten(int status) {
    // Buffered output may meet a full disk only at the flush, so flush before judging. The
    // stream's error flag then catches a write that failed earlier, even if this flush succeeds.
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return status;
    // errno is used only when the flush itself just failed; after an earlier failure, later calls
    // may have changed it.
    std::fprintf(stderr, "channeldef: cannot write the output: %s\n",
                 flushed ? "a write failed" : std::strerror(errno));
    return kIoError;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // bad_alloc derives from std::exception, so its handler must come first; it prints a fixed
        // text without formatting. Both handlers fall through to kInternalError.
        return WithOutputWritten(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fputs("channeldef: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "channeldef: internal error: %s\n", error.what());
    }
    return kInternalError;
}
