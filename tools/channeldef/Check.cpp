/*
 * Builds one sorted report from a loaded definition set, and pairs that with loading the set. The
 * paths, files and definitions are checked first, then the library is asked about the channels,
 * and failures are traced to causes last. These steps add to one Findings, which is emptied into
 * the report at the end.
 */
#include "Check.h"

#include <utility>

#include "CauseAttribution.h"
#include "DefinitionChecks.h"
#include "FileChecks.h"

namespace channeldef::tool {

CheckReport Check(const DefinitionSet& definitions, const ByteChecks& bytes,
                  const CheckOptions& options) {
    Findings findings;
    CheckPaths(definitions.Loaded().Discovery(), findings);
    CheckFiles(definitions, bytes, findings);
    DefinitionChecks definitionChecks(definitions, findings);
    definitionChecks.Run();

    // Every channel URN once, as the first definition with it: what the library decides.
    CheckReport report;
    // Filled in step with urns, so that the index handed to the callback below finds the
    // definition of the channel asked about.
    std::vector<const Definition*> asked;
    std::vector<std::string> urns;
    for (const Definition& channel : definitions.Of(Kind::kChannels)) {
        if (!channel.HasUrn() || DefinitionSet::ShadowedBy(channel) != nullptr) continue;
        asked.push_back(&channel);
        urns.emplace_back(channel.Urn());
    }
    report.channels = asked.size();
    std::vector<FailingChannel> failing;
    // The library's messages are kept only to be quoted: a broken set fails many.
    ReadEachChannel(definitions.Loaded(), urns, options.libraryMessages,
                    [&](std::size_t index, ChannelVerdict& verdict) {
                        const Definition& channel = *asked[index];
                        if (verdict.extracted) {
                            // A host gets it: no error, but maybe traps.
                            definitionChecks.CheckRecord(channel, verdict.record);
                        } else {
                            report.failingChannels.emplace_back(channel.Urn());
                            failing.push_back({&channel, std::move(verdict.errors)});
                        }
                    });
    // Runs once the library has answered for the whole set, so that AttributeCauses gets the
    // failures together.
    for (const FailingChannel& failed : failing) {
        definitionChecks.CheckFailingChannel(*failed.channel);
    }
    AttributeCauses(definitions, failing, options.libraryMessages, findings);

    report.ioError = findings.IoError();
    report.diagnostics = findings.TakeSorted();
    report.files = definitions.Files().size();
    for (const SourceFile& file : definitions.Files()) {
        const ByteFindings* found = bytes.Of(file.Path());
        // ByteChecks keeps one result per path, so a repeated load of a file finds the same one;
        // the loadedBefore test keeps its path from being listed twice.
        if (found != nullptr && found->mentionsSuppression && file.loadedBefore == nullptr) {
            report.suppressingFiles.push_back(file.Path());
        }
    }
    return report;
}

// The observer refers to m_bytes and fills it while m_host loads, so m_bytes must be constructed
// before m_host, and Check can run only after loading.
CheckedSet::CheckedSet(const std::string& paths, const CheckOptions& options,
                       LoadedDefinitions::BytesOverlay overlay)
    : m_host(paths, options.libraryMessages, false, m_bytes.Observer(),
             LoadedDefinitions::Places::kKept, std::move(overlay)) {
    m_host.TakeEntries();  // loading messages: check reports those problems itself
    m_definitions = std::make_unique<const DefinitionSet>(m_host.Loaded());
    m_report = Check(*m_definitions, m_bytes, options);
}

}  // namespace channeldef::tool
