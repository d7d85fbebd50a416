// The check of a set (Check.h), in order: paths, files, definitions, then one verdict per URN
// asked of the library in merge order (ReadEachChannel), the failing channels' own checks and
// their causes, and the sort causes first. With a memory, kept verdicts are replayed in their
// place among fresh ones, so the report is a whole check's. CheckedSet waits for the byte checks
// first, and after a check that throws starts the next with an empty memory.
#include "Check.h"

#include <utility>

#include "CauseAttribution.h"
#include "DefinitionChecks.h"
#include "FileChecks.h"

namespace channeldef::tool {

namespace {

// What the library decides of every channel URN, asked once of its first definition, in merge
// order: an extracted record's traps, or a failing channel. With `memory`, only the channels
// whose searches a change touched are extracted again; the others are as the last check found
// them, in the same order, so that the report is the one a whole check gives.
class ChannelVerdicts {
public:
    ChannelVerdicts(const DefinitionSet& definitions, DefinitionChecks& checks, Findings& findings,
                    const CheckOptions& options, CheckMemory* memory)
        : m_definitions(definitions),
          m_checks(checks),
          m_findings(findings),
          m_options(options),
          m_memory(memory) {}

    void Run(CheckReport& report, std::vector<FailingChannel>& failing) {
        for (const Definition& channel : m_definitions.Of(Kind::kChannels)) {
            if (channel.HasUrn() && DefinitionSet::ShadowedBy(channel) == nullptr) {
                m_asked.push_back(&channel);
            }
        }
        report.channels = m_asked.size();
        std::vector<std::size_t> fresh;  // of m_asked, to be extracted
        std::vector<std::string> urns;
        m_still.assign(m_asked.size(), nullptr);
        for (std::size_t i = 0; i < m_asked.size(); ++i) {
            // A channel of a changed file is checked again: its places may have moved.
            if (m_memory != nullptr && !m_memory->FileChanged(m_asked[i]->file->Path())) {
                m_still[i] = m_memory->Still(m_asked[i]->Urn());
            }
            if (m_still[i] != nullptr) continue;
            fresh.push_back(i);
            urns.emplace_back(m_asked[i]->Urn());
        }
        // The library's messages are kept only to be quoted: a broken set fails many.
        const WalkOptions walk{m_options.libraryMessages, m_memory != nullptr};
        std::size_t next = 0;  // of m_asked
        ReadEachChannel(m_definitions.Loaded(), urns, walk,
                        [&](std::size_t index, ChannelVerdict& verdict) {
                            for (; next < fresh[index]; ++next) Recall(next, report, failing);
                            Decide(next++, verdict, report, failing);
                        });
        for (; next < m_asked.size(); ++next) Recall(next, report, failing);
        if (m_memory != nullptr) m_memory->Finish();
    }

private:
    void Decide(std::size_t asked, ChannelVerdict& verdict, CheckReport& report,
                std::vector<FailingChannel>& failing) {
        const Definition& channel = *m_asked[asked];
        const std::size_t before = m_findings.Size();
        if (verdict.extracted) {
            m_checks.CheckRecord(channel, verdict.record);  // a host gets it: no error, maybe traps
        } else {
            report.failingChannels.emplace_back(channel.Urn());
            failing.push_back({&channel, verdict.errors});
        }
        if (m_memory == nullptr) return;
        RememberedVerdict remembered{
            verdict.extracted, {}, std::move(verdict.errors), std::move(verdict.lookups)};
        for (std::size_t i = before; i < m_findings.Size(); ++i) {
            remembered.recordDiagnostics.push_back(m_findings.At(i));
        }
        m_memory->Remember(channel.Urn(), std::move(remembered));
    }

    void Recall(std::size_t asked, CheckReport& report, std::vector<FailingChannel>& failing) {
        const Definition& channel = *m_asked[asked];
        const RememberedVerdict& verdict = *m_still[asked];
        if (verdict.extracted) {
            for (const Diagnostic& diagnostic : verdict.recordDiagnostics)
                m_findings.Add(diagnostic);
        } else {
            report.failingChannels.emplace_back(channel.Urn());
            failing.push_back({&channel, verdict.errors});
        }
    }

    const DefinitionSet& m_definitions;
    DefinitionChecks& m_checks;
    Findings& m_findings;
    const CheckOptions& m_options;
    CheckMemory* m_memory;
    std::vector<const Definition*> m_asked;
    std::vector<const RememberedVerdict*> m_still;  // by m_asked: what the memory still holds
};

}  // namespace

CheckReport Check(const DefinitionSet& definitions, const ByteChecks& bytes,
                  const CheckOptions& options, CheckMemory* memory) {
    Findings findings;
    CheckPaths(definitions.Loaded().Discovery(), findings);
    CheckFiles(definitions, bytes, findings);
    DefinitionChecks definitionChecks(definitions, findings);
    definitionChecks.Run();

    CheckReport report;
    std::vector<FailingChannel> failing;
    if (memory != nullptr) memory->Compare(definitions, bytes, options.libraryMessages);
    ChannelVerdicts(definitions, definitionChecks, findings, options, memory).Run(report, failing);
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
    : m_options(options),
      m_memory(options.rechecked ? std::make_unique<CheckMemory>() : nullptr),
      m_host(paths, options.libraryMessages, false, m_bytes.Observer(),
             LoadedDefinitions::Places::kKept, std::move(overlay)) {
    Complete(m_host.Loaded());
}

void CheckedSet::Recheck(LoadedDefinitions::BytesOverlay overlay) {
    m_bytes.StartLoad();
    try {
        m_host.Loaded().Reload(std::move(overlay));
    } catch (...) {
        m_bytes.AbandonLoad();
        throw;
    }
    Complete(m_host.Loaded());
}

// The check of what the host just loaded. A check that fails (memory running out) leaves a
// memory that could be wrong about what changed next, so the next check starts afresh.
void CheckedSet::Complete(LoadedDefinitions& loaded) {
    m_bytes.Wait();
    m_host.TakeEntries();  // loading messages: check reports those problems itself
    m_definitions = std::make_unique<const DefinitionSet>(loaded);
    try {
        m_report = Check(*m_definitions, m_bytes, m_options, m_memory.get());
    } catch (...) {
        if (m_memory) m_memory = std::make_unique<CheckMemory>();
        throw;
    }
}

}  // namespace channeldef::tool
