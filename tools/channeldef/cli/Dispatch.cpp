// The command table (Dispatch.h): kCommands gives each command a builder that adds its options
// to a CLI11 subcommand, held in a struct of its own that the returned runner shares. Before the
// parse, the words are read for --json and for the command word, so that an unknown command and
// every other usage error come out as channeldef's own message; Run then calls the one runner
// whose subcommand was parsed.
#include "Dispatch.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

namespace channeldef::tool {

namespace {

// The options of the tool itself, which every command takes before or after its name.
struct ToolOptions {
    std::vector<std::string> paths;  // each -p, in order
    bool verbose = false;
};

// What a parsed command runs with.
struct Invocation {
    const CLI::App& app;      // the whole command line, for help
    const ToolOptions& tool;  // -p and -v
    const std::string& word;  // the command as written, whose help a usage error points to
    bool json;                // --json anywhere: a usage error is a JSON document too
};

// Runs a command once the words are parsed; its exit status.
using Runner = std::function<int(const Invocation&)>;

// Each command's builder adds its options to `command` and returns its runner. The options are
// stored in a struct of the command's own, which the runner holds.
struct CommandEntry {
    const char* name;
    const char* description;
    Runner (*build)(CLI::App& command);
    bool listed = true;  // false: left out of help, for shell completion only
};

// ---------------------------------------------------------------------------------------------
// What several commands share

// Accepts "channel" and "channels", and so on for each kind.
std::string CheckKind(const std::string& word) {
    return KindNamed(word) ? std::string()
                           : "'" + word + "' is no kind: use channels, datapoints or values";
}

// Colour only on a terminal, and never when NO_COLOR is set (https://no-color.org).
bool UseColour() {
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return (noColour == nullptr || *noColour == '\0') && isatty(STDOUT_FILENO) == 1 &&
           !(term != nullptr && std::string(term) == "dumb");
}

// The output options of a command whose --json flag is `json`.
OutputOptions Output(const Invocation& run, bool json) {
    return {json, run.tool.verbose, !json && UseColour()};
}

// The definition files and directories that `command` takes after it, after those of -p.
void AddCommandPaths(CLI::App& command, std::vector<std::string>& paths) {
    command.add_option("PATH", paths, "Definition files or directories, after those of -p");
}

// The configuration parameter of -p alone: no path after the command, so no usage error.
std::string OptionPaths(const ToolOptions& tool) { return JoinPaths(tool.paths, {}).parameter; }

// The library host of a query command on the configuration parameter `paths`. --json keeps
// standard error free of the library's errors; the query commands name places in files in their
// messages, so the places are kept.
LibraryHost QueryHost(const std::string& paths, const Invocation& run, bool json) {
    return LibraryHost(paths, run.tool.verbose, !json, {}, LoadedDefinitions::Places::kKept);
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

// ---------------------------------------------------------------------------------------------
// The commands, one builder each

Runner BuildChannel(CLI::App& command) {
    struct Arguments {
        std::string urn;
        bool json = false;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_option("URN", arguments->urn, "Channel URN")->required();
    command.add_flag("--json", arguments->json, "Print every field of the record as JSON");
    return [arguments](const Invocation& run) {
        LibraryHost host = QueryHost(OptionPaths(run.tool), run, arguments->json);
        return RunChannel(host, arguments->urn, Output(run, arguments->json));
    };
}

Runner BuildIndex(CLI::App& command) {
    struct Arguments {
        std::string urn, name;
        bool json = false;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_option("CHANNEL_URN", arguments->urn, "Channel URN")->required();
    command.add_option("NAME", arguments->name, "Data point name")->required();
    command.add_flag("--json", arguments->json, "Print the answer as JSON");
    return [arguments](const Invocation& run) {
        LibraryHost host = QueryHost(OptionPaths(run.tool), run, arguments->json);
        return RunIndex(host, arguments->urn, arguments->name, Output(run, arguments->json));
    };
}

Runner BuildXml(CLI::App& command) {
    struct Arguments {
        std::string kind, urn;
        const CLI::Option* urnGiven = nullptr;
        bool json = false;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_option("KIND", arguments->kind, "channel, datapoint or value (or plural)")
        ->required()
        ->check(CheckKind);
    arguments->urnGiven = command.add_option("URN", arguments->urn, "URN of the definition");
    command.add_flag("--json", arguments->json, "Print the text inside a JSON document");
    return [arguments](const Invocation& run) {
        LibraryHost host = QueryHost(OptionPaths(run.tool), run, arguments->json);
        const std::optional<std::string> urn = arguments->urnGiven->count() > 0
                                                   ? std::optional<std::string>(arguments->urn)
                                                   : std::nullopt;
        return RunXml(host, *KindNamed(arguments->kind), urn, Output(run, arguments->json));
    };
}

Runner BuildList(CLI::App& command) {
    struct Arguments {
        std::vector<std::string> words;
        bool json = false;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_option("KIND|PATH", arguments->words,
                       "channels, datapoints or values (or singular), then definition files or "
                       "directories after those of -p");
    command.add_flag("--json", arguments->json, "Print the listing as JSON");
    return [arguments](const Invocation& run) {
        const ListArguments words = SplitListArguments(arguments->words);
        if (!words.error.empty()) return UsageError(words.error, run.word, run.json);
        const PathsOrError paths = JoinPaths(run.tool.paths, words.paths);
        if (!paths.error.empty()) return UsageError(paths.error, run.word, run.json);
        LibraryHost host = QueryHost(paths.parameter, run, arguments->json);
        return RunList(host, words.kind, Output(run, arguments->json));
    };
}

Runner BuildCheck(CLI::App& command) {
    struct Arguments {
        std::vector<std::string> paths;
        bool json = false;
        std::string format = "text";
        std::vector<std::string> werrorCodes;
        ReportControl control;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_flag("--json", arguments->json, "Print the diagnostics as one JSON document");
    AddCommandPaths(command, arguments->paths);
    command
        .add_option("--format", arguments->format, "text, json (as --json) or sarif (SARIF 2.1.0)")
        ->check(CLI::IsMember({"text", "json", "sarif"}));
    ReportControl& control = arguments->control;
    // A flag that takes its codes only after '=', so that a path after it stays a path.
    command
        .add_flag("--werror{}", arguments->werrorCodes,
                  "Exit 1 on warnings too; with =CODE[,CODE], report those warnings as errors")
        ->option_text("[=CODE[,CODE]]")
        ->delimiter(',');
    // One value each time, CODE[,CODE]: the paths after it stay paths. Repeated, the codes add up.
    command.add_option("--ignore", control.ignored, "Drop the diagnostics of CODE[,CODE]")
        ->type_name("CODE[,CODE]")
        ->allow_extra_args(false)
        ->delimiter(',')
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command
        .add_option("--baseline", control.baseline,
                    "Report only the findings that the baseline FILE does not list")
        ->type_name("FILE");
    command
        .add_option("--write-baseline", control.writeBaseline,
                    "Write the findings to the baseline FILE, and report them as check does")
        ->type_name("FILE");
    command
        .add_option("--max-errors", control.maxErrors,
                    "Show diagnostics up to the Nth error only (0: all); the exit status stays")
        ->type_name("N");
    return [arguments](const Invocation& run) {
        const PathsOrError paths = JoinPaths(run.tool.paths, arguments->paths);
        if (!paths.error.empty()) return UsageError(paths.error, run.word, run.json);
        ReportControl control = arguments->control;
        // A plain --werror leaves an empty value: every warning fails.
        for (const std::string& code : arguments->werrorCodes) {
            if (code.empty()) {
                control.werror = true;
            } else {
                control.werrorCodes.push_back(code);
            }
        }
        const ReportFormat format = arguments->json || arguments->format == "json"
                                        ? ReportFormat::kJson
                                    : arguments->format == "sarif" ? ReportFormat::kSarif
                                                                   : ReportFormat::kText;
        return RunCheck(paths.parameter, Output(run, arguments->json), format, control);
    };
}

Runner BuildExplain(CLI::App& command) {
    struct Arguments {
        std::string code;
        bool json = false;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_option("CODE", arguments->code, "A code, such as duplicate-urn");
    command.add_flag("--json", arguments->json, "Print the explanation as JSON");
    return [arguments](const Invocation& run) {
        return RunExplain(arguments->code, Output(run, arguments->json));
    };
}

Runner BuildDiff(CLI::App& command) {
    struct Arguments {
        std::string oldPaths, newPaths;
        bool json = false;
    };
    auto arguments = std::make_shared<Arguments>();
    command
        .add_option("OLD", arguments->oldPaths, "Definition directories of the old set, as for -p")
        ->required();
    command
        .add_option("NEW", arguments->newPaths, "Definition directories of the new set, as for -p")
        ->required();
    command.add_flag("--json", arguments->json, "Print the changes as JSON");
    return [arguments](const Invocation& run) {
        return RunDiff(arguments->oldPaths, arguments->newPaths, Output(run, arguments->json));
    };
}

Runner BuildGraph(CLI::App& command) {
    struct Arguments {
        bool types = false;
        bool json = false;
        std::vector<std::string> paths;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_flag("--types", arguments->types,
                     "Show the data point types and value types used too");
    command.add_flag("--json", arguments->json, "Print the nodes and edges as JSON");
    AddCommandPaths(command, arguments->paths);
    return [arguments](const Invocation& run) {
        const PathsOrError paths = JoinPaths(run.tool.paths, arguments->paths);
        if (!paths.error.empty()) return UsageError(paths.error, run.word, run.json);
        // Failing channels are drawn in the graph instead of reported, and the graph shows no
        // places in files.
        LibraryHost host(paths.parameter, run.tool.verbose, false, {},
                         LoadedDefinitions::Places::kNotKept);
        return RunGraph(host, arguments->types, arguments->json);
    };
}

Runner BuildSchema(CLI::App& command) {
    auto json = std::make_shared<bool>(false);
    command.add_flag("--json", *json, "Print the schema text inside a JSON document");
    return [json](const Invocation&) { return RunSchema(kDefinitionSchema, *json); };
}

Runner BuildLsp(CLI::App&) {
    return [](const Invocation&) { return RunLsp(); };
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

Runner BuildHelp(CLI::App& command) {
    struct Arguments {
        std::string command;
        bool json = false;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_option("COMMAND", arguments->command, "The command");
    command.add_flag("--json", arguments->json, "Print the help text inside a JSON document");
    // --json read anywhere on the line, as for usage errors.
    return [arguments](const Invocation& run) {
        return RunHelp(run.app, arguments->command, run.json);
    };
}

// For shell completion: `__complete urns KIND`, `__complete names CHANNEL_URN`,
// `__complete codes`.
Runner BuildCompletion(CLI::App& command) {
    struct Arguments {
        std::string subject, argument;
    };
    auto arguments = std::make_shared<Arguments>();
    command.add_option("SUBJECT", arguments->subject)
        ->required()
        ->check(CLI::IsMember({"urns", "names", "codes"}));
    command.add_option("ARGUMENT", arguments->argument);
    return [arguments](const Invocation& run) {
        if (arguments->subject == "codes") return RunCodeCompletion();
        // Nothing but the words: no log, no errors, no places.
        LibraryHost host(OptionPaths(run.tool), false, false, {},
                         LoadedDefinitions::Places::kNotKept);
        return RunCompletion(host, arguments->subject, arguments->argument);
    };
}

// In the order that help lists them.
const CommandEntry kCommands[] = {
    {"channel", "Print a channel record as the library resolves it", BuildChannel},
    {"index", "Print the index of a channel's data point", BuildIndex},
    {"xml",
     "Print the library's XML text of a definition, or of every definition of a kind without URN",
     BuildXml},
    {"list", "List every definition's URN in merge order, with its file and line", BuildList},
    {"check", "Report every problem of the definition files; exit 1 on errors", BuildCheck},
    {"explain", "Say what a diagnostic code of check means and how to fix it; list the codes",
     BuildExplain},
    {"diff", "Show what a host sees change between two definition sets; exit 1 when any",
     BuildDiff},
    {"graph", "Print base-channel inheritance as a Graphviz graph (dot -Tpng)", BuildGraph},
    {"schema", "Print the XML Schema of definition files, for editors and xmllint", BuildSchema},
    {"lsp", "Serve editors as a language server on standard input and output (LSP)", BuildLsp},
    {"help", "Print the help of the tool or of a command", BuildHelp},
    {"__complete", "Words for shell completion", BuildCompletion, false},
};

// The parser of the whole command line, with each command's runner in the order of kCommands.
// Help that names options as people write them: a flag that takes its codes only after '='
// shows as "--werror[=CODE[,CODE]]", without the parser's marker of its default ("--werror{}").
class ToolFormatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        for (std::size_t open; (open = name.find('{')) != std::string::npos;) {
            const std::size_t close = name.find('}', open);
            name.erase(open, close == std::string::npos ? std::string::npos : close + 1 - open);
        }
        return name;
    }
};

struct Parser {
    ToolOptions tool;
    CLI::App app{
        "Shows what the channel definition library makes of definition files: the "
        "channel records, indices and XML texts that a host gets, and every problem "
        "of the files.",
        "channeldef"};
    std::vector<std::pair<CLI::App*, Runner>> commands;

    Parser() {
        app.formatter(std::make_shared<ToolFormatter>());  // before the commands, which copy it
        app.set_version_flag("--version", "channeldef " CHANNELDEF_VERSION_STRING);
        app.add_option("-p,--path", tool.paths,
                       "Definition directories, separated by ';' exactly as a host passes them "
                       "(default: .); repeated, the lists are joined in order")
            ->allow_extra_args(false);
        app.add_flag("-v,--verbose", tool.verbose,
                     "Show the library's progress log, and its own messages in diagnostics");
        app.require_subcommand(1);
        app.fallthrough();
        app.footer("Exit status: 0, 1, 2 or 3, as EXIT STATUS in channeldef(1) says.");
        for (const CommandEntry& entry : kCommands) {
            CLI::App* command = app.add_subcommand(entry.name, entry.description);
            if (!entry.listed) command->group("");
            commands.emplace_back(command, entry.build(*command));
        }
    }
};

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

}  // namespace

std::vector<std::string> ListedCommands() {
    std::vector<std::string> names;
    for (const CommandEntry& entry : kCommands) {
        if (entry.listed) names.emplace_back(entry.name);
    }
    return names;
}

int Run(int argc, char** argv) {
    Parser parser;
    const bool json = AsksForJson(argc, argv);
    const std::string word = CommandWord(argc, argv);
    if (!word.empty() && !IsCommand(parser.app, word)) {
        return UsageError(UnknownCommand(parser.app, word), {}, json);
    }
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are no errors; CLI11's texts of the others go out as the tool's own.
        if (error.get_exit_code() == 0) return parser.app.exit(error);
        return UsageError(error.what(), word, json);
    }
    const Invocation run{parser.app, parser.tool, word, json};
    for (const auto& [command, runner] : parser.commands) {
        if (command->parsed()) return runner(run);
    }
    // Not reached: require_subcommand(1) fails the parse of a line without a command.
    return UsageError("a command is needed", {}, json);
}

}  // namespace channeldef::tool
