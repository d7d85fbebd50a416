// channeldef: shows people who write definition files what the library makes of them.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "Commands.h"
#include "LibraryHost.h"

using namespace channeldef::tool;

namespace {

const std::map<std::string, Kind> kDefinitionKinds = {
    {"channel", Kind::Channel}, {"datapoint", Kind::DataPointType}, {"value", Kind::ValueType}};
const std::map<std::string, Kind> kSectionKinds = {
    {"channels", Kind::Channel}, {"datapoints", Kind::DataPointType}, {"values", Kind::ValueType}};

struct CommandLine {
    std::string paths = ".";
    bool verbose = false;
    bool json = false;
    std::string urn;
    std::string name;
    std::string kindName;
};

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    CLI::App app{
        "Shows what the channel definition library makes of definition files: the "
        "channel records, indices and XML texts that a host gets, and every problem "
        "of the files.",
        "channeldef"};
    app.set_version_flag("--version", "channeldef " CHANNELDEF_VERSION);
    app.add_option("-p,--path", line.paths,
                   "Definition directories, separated by ';' exactly as a host passes them")
        ->capture_default_str();
    app.add_flag("-v,--verbose", line.verbose, "Show the library's progress log");
    app.require_subcommand(1);
    app.fallthrough();

    CLI::App* channel = app.add_subcommand("channel",
                                           "Print a channel record as the library "
                                           "resolves it");
    channel->add_option("URN", line.urn, "Channel URN")->required();
    channel->add_flag("--json", line.json, "Print every field of the record as JSON");

    CLI::App* index = app.add_subcommand("index", "Print the index of a channel's data point");
    index->add_option("CHANNEL_URN", line.urn, "Channel URN")->required();
    index->add_option("NAME", line.name, "Data point name")->required();

    CLI::App* xml = app.add_subcommand("xml",
                                       "Print the library's XML text of a definition, or "
                                       "of every definition of a kind without URN");
    xml->add_option("KIND", line.kindName, "channel, datapoint or value")
        ->required()
        ->check(CLI::IsMember(kDefinitionKinds));
    CLI::Option* xmlUrn = xml->add_option("URN", line.urn, "URN of the definition");

    CLI::App* list = app.add_subcommand("list",
                                        "List every definition's URN in merge order, "
                                        "with its file and line");
    CLI::Option* listKind =
        list->add_option("KIND", line.kindName, "channels, datapoints or values")
            ->check(CLI::IsMember(kSectionKinds));

    CLI::App* check = app.add_subcommand("check",
                                         "Report every problem of the definition files; "
                                         "exit 1 on errors");
    check->add_flag("--json", line.json, "Print the diagnostics as JSON");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kSuccess : kUsageError;
    }

    try {
        // check quotes the library's errors in its diagnostics instead of showing them.
        const bool showErrors = !check->parsed();
        LibraryHost host(line.paths, line.verbose, showErrors);
        if (const auto errors = host.DiscoveryErrors(); !errors.empty()) {
            if (!showErrors && !line.verbose) {
                for (const LogEntry& entry : errors) LibraryHost::Show(entry);
            }
            std::fprintf(stderr, "channeldef: cannot use the definition path \"%s\"\n",
                         line.paths.c_str());
            return kUsageError;
        }
        if (channel->parsed()) return RunChannel(host, line.urn, line.json);
        if (index->parsed()) return RunIndex(host, line.urn, line.name);
        if (xml->parsed()) {
            return RunXml(
                host, kDefinitionKinds.at(line.kindName),
                xmlUrn->count() > 0 ? std::optional<std::string>(line.urn) : std::nullopt);
        }
        if (list->parsed()) {
            return RunList(host, listKind->count() > 0
                                     ? std::optional<Kind>(kSectionKinds.at(line.kindName))
                                     : std::nullopt);
        }
        return RunCheck(host, line.json);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "channeldef: %s\n", error.what());
        return kUsageError;
    }
}
