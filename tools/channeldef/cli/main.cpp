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

#include "CommandLine.h"
#include "CommandOutput.h"
#include "Commands.h"
#include "Diff.h"
#include "Graph.h"
#include "JsonOutput.h"
#include "LibraryHost.h"
#include "LspServer.h"
#include "Schema.h"
#include "channeldefinition/IChannelDef.h"

using namespace channeldef::tool;

namespace {

struct CommandLine {
    std::vector<std::string> paths;         // each -p, in order
    std::vector<std::string> commandPaths;  // the paths after the command
    bool verbose = false;
    bool json = false;
    std::string urn;
    std::string name;
    std::string kindName;
};

// Accepts "channel" and "channels", and so on for each kind.
std::string CheckKind(const std::string& word) {
    return KindNamed(word) ? std::string()
                           : "'" + word + "' is no kind: use channels, datapoints or values";
}

// The first word that is not an option or its value, or empty.
std::string CommandWord(int argc, char** argv) {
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

// The commands that help lists; hidden ones have no group.
std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        if (!command->get_group().empty()) names.push_back(command->get_name());
    }
    return names;
}

bool IsCommand(const CLI::App& app, const std::string& word) {
    const auto commands = app.get_subcommands({});
    return std::any_of(commands.begin(), commands.end(),
                       [&word](const CLI::App* command) { return command->get_name() == word; });
}

std::string UnknownCommand(const CLI::App& app, const std::string& word) {
    return "unknown command '" + word + "'; the commands are " + Enumerated(CommandNames(app));
}

// `help` alone: the tool's help; `help COMMAND`: that command's, as `COMMAND --help` shows it.
// With json, the text inside a document.
int RunHelp(const CLI::App& app, const std::string& command, bool json) {
    if (!command.empty() && !IsCommand(app, command)) {
        return UsageError(UnknownCommand(app, command), {}, json);
    }
    // App::help of the tool would show the help of the command parsed, `help` itself.
    const std::string text = command.empty() ? app.get_formatter()->make_help(
                                                   &app, app.get_name(), CLI::AppFormatMode::Normal)
                                             : app.get_subcommand(command)->help(app.get_name());
    if (json) {
        PrintOwnTextJson(Json{{"help", text}});
    } else {
        std::fputs(text.c_str(), stdout);
    }
    return kSuccess;
}

// Colour only on a terminal, and never when NO_COLOR is set (https://no-color.org).
bool UseColour() {
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return (noColour == nullptr || *noColour == '\0') && isatty(STDOUT_FILENO) == 1 &&
           !(term != nullptr && std::string(term) == "dumb");
}

// The definition files and directories that `command` takes after it, after those of -p.
void AddCommandPaths(CLI::App& command, std::vector<std::string>& paths) {
    command.add_option("PATH", paths, "Definition files or directories, after those of -p");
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
                   "Definition directories, separated by ';' exactly as a host passes them "
                   "(default: .); repeated, the lists are joined in order")
        ->allow_extra_args(false);
    app.add_flag("-v,--verbose", line.verbose,
                 "Show the library's progress log, and its own messages in diagnostics");
    app.require_subcommand(1);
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
    CLI::Option* xmlUrn = xml->add_option("URN", line.urn, "URN of the definition");
    xml->add_flag("--json", line.json, "Print the text inside a JSON document");

    CLI::App* list = app.add_subcommand("list",
                                        "List every definition's URN in merge order, "
                                        "with its file and line");
    std::vector<std::string> listWords;
    list->add_option("KIND|PATH", listWords,
                     "channels, datapoints or values (or singular), then definition files or "
                     "directories after those of -p");
    list->add_flag("--json", line.json, "Print the listing as JSON");

    CLI::App* check = app.add_subcommand("check",
                                         "Report every problem of the definition files; "
                                         "exit 1 on errors");
    check->add_flag("--json", line.json, "Print the diagnostics as one JSON document");
    AddCommandPaths(*check, line.commandPaths);
    std::string checkFormat = "text";
    check->add_option("--format", checkFormat, "text, json (as --json) or sarif (SARIF 2.1.0)")
        ->check(CLI::IsMember({"text", "json", "sarif"}));
    ReportControl control;
    std::vector<std::string> werrorCodes;
    // A flag that takes its codes only after '=', so that a path after it stays a path.
    check
        ->add_flag("--werror{}", werrorCodes,
                   "Exit 1 on warnings too; with =CODE[,CODE], report those warnings as errors")
        ->delimiter(',');
    check->add_option("--ignore", control.ignored, "Drop the diagnostics of CODE[,CODE]")
        ->delimiter(',')
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    check->add_option("--baseline", control.baseline,
                      "Report only the findings that the baseline FILE does not list");
    check->add_option("--write-baseline", control.writeBaseline,
                      "Write the findings to the baseline FILE");
    check->add_option("--max-errors", control.maxErrors,
                      "Show diagnostics up to the Nth error only; the exit status stays");

    std::string explainCode;
    CLI::App* explain = app.add_subcommand(
        "explain", "Say what a diagnostic code of check means and how to fix it; list the codes");
    explain->add_option("CODE", explainCode, "A code, such as duplicate-urn");
    explain->add_flag("--json", line.json, "Print the explanation as JSON");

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
    graph->add_flag("--json", line.json, "Print the nodes and edges as JSON");
    AddCommandPaths(*graph, line.commandPaths);

    CLI::App* schema = app.add_subcommand(
        "schema", "Print the XML Schema of definition files, for editors and xmllint");
    schema->add_flag("--json", line.json, "Print the schema text inside a JSON document");

    CLI::App* lsp = app.add_subcommand(
        "lsp", "Serve editors as a language server on standard input and output (LSP)");

    std::string helpCommand;
    CLI::App* help = app.add_subcommand("help", "Print the help of the tool or of a command");
    help->add_option("COMMAND", helpCommand, "The command");
    help->add_flag("--json", line.json, "Print the help text inside a JSON document");

    // For shell completion: `__complete urns KIND`, `__complete names CHANNEL_URN`,
    // `__complete codes`.
    std::string completionSubject, completionArgument;
    CLI::App* complete = app.add_subcommand("__complete", "Words for shell completion");
    complete->group("");
    complete->add_option("SUBJECT", completionSubject)
        ->required()
        ->check(CLI::IsMember({"urns", "names", "codes"}));
    complete->add_option("ARGUMENT", completionArgument);

    const bool json = AsksForJson(argc, argv);
    const std::string word = CommandWord(argc, argv);
    if (!word.empty() && !IsCommand(app, word)) {
        return UsageError(UnknownCommand(app, word), {}, json);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are no errors; CLI11's texts of the others go out as the tool's own.
        if (error.get_exit_code() == 0) return app.exit(error);
        return UsageError(error.what(), word, json);
    }

    if (help->parsed()) return RunHelp(app, helpCommand, json);
    if (schema->parsed()) return RunSchema(kDefinitionSchema, line.json);

    const ListArguments listArguments = SplitListArguments(listWords);
    if (!listArguments.error.empty()) return UsageError(listArguments.error, word, json);
    if (list->parsed()) line.commandPaths = listArguments.paths;
    const PathsOrError paths = JoinPaths(line.paths, line.commandPaths);
    if (!paths.error.empty()) return UsageError(paths.error, word, json);

    if (lsp->parsed()) return RunLsp();
    if (complete->parsed() && completionSubject == "codes") return RunCodeCompletion();

    OutputOptions output{line.json, line.verbose, !line.json && UseColour()};
    if (diff->parsed()) return RunDiff(oldPaths, newPaths, output);
    if (explain->parsed()) return RunExplain(explainCode, output);
    if (check->parsed()) {
        // A plain --werror leaves an empty value: every warning fails.
        for (const std::string& code : werrorCodes) {
            if (code.empty()) {
                control.werror = true;
            } else {
                control.werrorCodes.push_back(code);
            }
        }
        const ReportFormat format = line.json || checkFormat == "json" ? ReportFormat::kJson
                                    : checkFormat == "sarif"           ? ReportFormat::kSarif
                                                                       : ReportFormat::kText;
        return RunCheck(paths.parameter, output, format, control);
    }
    // --json keeps standard error free of the library's errors; graph shows failing channels in
    // the graph instead, and completion shows nothing but its words. Neither shows places in
    // files; the other commands name places in their messages.
    const bool showErrors = !graph->parsed() && !complete->parsed() && !line.json;
    const bool placesShown = !graph->parsed() && !complete->parsed();
    LibraryHost host(paths.parameter, line.verbose && !complete->parsed(), showErrors, {},
                     placesShown ? channeldef::LoadedDefinitions::Places::kKept
                                 : channeldef::LoadedDefinitions::Places::kNotKept);
    if (complete->parsed()) return RunCompletion(host, completionSubject, completionArgument);
    if (graph->parsed()) return RunGraph(host, graphTypes, line.json);
    if (channel->parsed()) return RunChannel(host, line.urn, output);
    if (index->parsed()) return RunIndex(host, line.urn, line.name, output);
    if (xml->parsed()) {
        return RunXml(host, *KindNamed(line.kindName),
                      xmlUrn->count() > 0 ? std::optional<std::string>(line.urn) : std::nullopt,
                      output);
    }
    return RunList(host, listArguments.kind, output);
}

// The command's status, or an I/O error when its output could not be all written, as to a full
// disk.
int WithOutputWritten(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return status;
    std::fprintf(stderr, "channeldef: cannot write the output: %s\n",
                 flushed ? "a write failed" : std::strerror(errno));
    return kUsageOrIoError;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return WithOutputWritten(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fputs("channeldef: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "channeldef: internal error: %s\n", error.what());
    }
    return kInternalError;
}
