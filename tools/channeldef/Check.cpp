#include "Check.h"

#include <utility>

#include "CauseAttribution.h"
#include "DefinitionChecks.h"
#include "FileChecks.h"

namespace channeldef::tool {

CheckReport Check(const DefinitionSet& definitions, const ByteChecks& bytes,
                  const AskLibrary& askLibrary, const CheckOptions& options) {
    Findings findings;
    CheckPaths(definitions.Loaded().Discovery(), findings);
    CheckFiles(definitions, bytes, findings);
    DefinitionChecks definitionChecks(definitions, findings);
    definitionChecks.Run();

    // Every channel URN once, as the first definition with it: what the library decides.
    CheckReport report;
    std::vector<FailingChannel> failing;
    ChannelVerdict verdict;
    for (const Definition& channel : definitions.Of(Kind::kChannels)) {
        if (!channel.HasUrn() || DefinitionSet::ShadowedBy(channel) != nullptr) continue;
        ++report.channels;
        askLibrary(std::string(channel.Urn()), verdict);
        if (verdict.extracted) {
            definitionChecks.CheckRecord(channel, verdict.record);  // a host gets it: no error
        } else {
            report.failingChannels.emplace_back(channel.Urn());
            // The library's messages are kept only to be quoted: a broken set fails many.
            failing.push_back({&channel, options.libraryMessages ? std::move(verdict.errors)
                                                                 : std::vector<std::string>()});
        }
    }
    for (const FailingChannel& failed : failing) {
        definitionChecks.CheckFailingChannel(*failed.channel);
    }
    AttributeCauses(definitions, failing, options.libraryMessages, findings);

    report.ioError = findings.IoError();
    report.diagnostics = findings.TakeSorted();
    report.files = definitions.Files().size();
    for (const SourceFile& file : definitions.Files()) {
        const ByteFindings* found = bytes.Of(file.Path());
        if (found != nullptr && found->mentionsSuppression && file.loadedBefore == nullptr) {
            report.suppressingFiles.push_back(file.Path());
        }
    }
    return report;
}

CheckedSet::CheckedSet(const std::string& paths, const CheckOptions& options,
                       LoadedDefinitions::BytesOverlay overlay)
    : m_host(paths, options.libraryMessages, false, m_bytes.Observer(),
             LoadedDefinitions::Places::kKept, std::move(overlay)) {
    m_host.TakeEntries();  // loading messages: check reports those problems itself
    m_definitions = std::make_unique<const DefinitionSet>(m_host.Loaded());
    const AskLibrary askLibrary = [this](const std::string& urn, ChannelVerdict& verdict) {
        verdict.errors.clear();
        verdict.extracted = m_host.Loaded().ExtractChannel(urn, verdict.record) == 0 &&
                            !IsEmptyChannel(verdict.record);
        for (LogEntry& entry : m_host.TakeEntries()) {
            if (entry.level == VelLogError) verdict.errors.push_back(std::move(entry.message));
        }
    };
    m_report = Check(*m_definitions, m_bytes, askLibrary, options);
}

}  // namespace channeldef::tool
