// Attribution (CauseAttribution.h): the causes of each channel are found once and kept by
// channel, so that a base's causes serve every channel built on it. They are its own reasons, a
// definition without <urn> that cuts its search off, its failing base's first cause (in a base
// cycle, the cycle's one error), and the errors of its data point types and their value types;
// a channel with none gets channel-fails. Each cause gets a note naming the channel.
#include "CauseAttribution.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "DiagnosticCodes.h"

namespace channeldef::tool {

namespace {

// The definition without <urn> that hides the one searched for, or null.
const Definition* StopOf(const Search& search) {
    return search.beyond != nullptr ? search.stoppedBy : nullptr;
}

class Attribution {
public:
    Attribution(const DefinitionSet& set, const std::vector<FailingChannel>& failing,
                bool libraryMessages, Findings& findings)
        : m_set(set), m_findings(findings), m_libraryMessages(libraryMessages) {
        for (const FailingChannel& channel : failing) m_failing.insert(channel.channel);
    }

    // The diagnostics that `channel` fails by, found once.
    const std::vector<std::size_t>& CausesOf(const Definition& channel) {
        if (const auto known = m_causes.find(&channel); known != m_causes.end()) {
            return known->second;
        }
        std::vector<std::size_t>& causes = m_causes[&channel];  // empty while being found
        std::vector<std::size_t> found = m_findings.AddReasonsOf(channel);
        const bool cycle = std::any_of(found.begin(), found.end(), [this](std::size_t reason) {
            return m_findings.At(reason).code == code::kBaseCycle;
        });
        const Search search = m_set.Find(Kind::kChannels, channel.Urn());
        if (search.found != &channel && search.beyond != nullptr) {
            NoteUse(m_findings.ErrorsOf(search.stoppedBy), channel, channel.Where(),
                    "the search for it ends there", found);
        }
        const NodeRef base = channel.node.FirstChild(ReferenceKeyTo(Kind::kChannels));
        if (!cycle && base && !base.Text().empty()) NoteBase(channel, base, found);
        for (const NodeRef dataPoint : channel.node) {
            if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
            const NodeRef typeUrn = dataPoint.FirstChild(ReferenceKeyTo(Kind::kDataPointTypes));
            if (!typeUrn || typeUrn.Text().empty()) continue;
            NoteUse(TypeErrors(typeUrn.Text()), channel, channel.file->Where(typeUrn),
                    "its data point type is " + std::string(typeUrn.Text()), found);
        }
        if (found.empty()) {
            found.push_back(m_findings.Add(Stage::kChannels, Severity::Error, channel.Where(),
                                           code::kChannelFails, NoCauseMessage(channel),
                                           std::string(channel.Urn())));
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        causes = std::move(found);
        return causes;
    }

private:
    std::string NoCauseMessage(const Definition& channel) const {
        return "the library cannot extract " + channel.Subject() +
               (m_libraryMessages ? std::string() : "; check -v shows the library's messages");
    }

    // A channel that fails by its failing base gets one note: under the base's first fault. A
    // channel of a base cycle gets its note under the cycle's one error.
    void NoteBase(const Definition& channel, NodeRef base, std::vector<std::size_t>& found) {
        if (NoteCycle(channel, base, found)) return;
        const Definition* baseChannel = m_set.Find(Kind::kChannels, base.Text()).found;
        if (baseChannel == nullptr || baseChannel == &channel ||
            m_failing.count(baseChannel) == 0) {
            return;
        }
        const std::vector<std::size_t>& baseCauses = CausesOf(*baseChannel);
        NoteUse({baseCauses.begin(), baseCauses.begin() + (baseCauses.empty() ? 0 : 1)}, channel,
                channel.file->Where(base), "it builds on " + baseChannel->Subject(), found);
    }

    // The cycle's error is a reason of the channel that comes first in merge order
    // (DefinitionChecks::CheckBase).
    bool NoteCycle(const Definition& channel, NodeRef base, std::vector<std::size_t>& found) {
        const Definition* const first = m_set.FirstOfBaseCycle(channel);
        if (first == nullptr) return false;
        std::vector<std::size_t> cycleError;
        for (const std::size_t cause : CausesOf(*first)) {
            if (m_findings.At(cause).code == code::kBaseCycle) cycleError.push_back(cause);
        }
        NoteUse(cycleError, channel, channel.file->Where(base),
                "it is one of the channels of this cycle", found);
        return true;
    }

    // The errors of the data point type `urn` and of the value type that it names.
    std::vector<std::size_t> TypeErrors(std::string_view urn) const {
        const Search type = m_set.Find(Kind::kDataPointTypes, urn);
        std::vector<std::size_t> errors =
            m_findings.ErrorsOf(type.found != nullptr ? type.found : StopOf(type));
        if (type.found == nullptr) return errors;
        const NodeRef valueUrn = type.found->node.FirstChild(ReferenceKeyTo(Kind::kValueTypes));
        if (!valueUrn) return errors;
        const Search value = m_set.Find(Kind::kValueTypes, valueUrn.Text());
        for (const std::size_t error :
             m_findings.ErrorsOf(value.found != nullptr ? value.found : StopOf(value))) {
            errors.push_back(error);
        }
        return errors;
    }

    void NoteUse(const std::vector<std::size_t>& causes, const Definition& channel,
                 const Location& where, const std::string& how, std::vector<std::size_t>& found) {
        for (const std::size_t cause : causes) {
            m_findings.At(cause).EditNotes().push_back(
                {where, channel.Subject() + " fails because of this: " + how,
                 std::string(channel.Urn())});
            found.push_back(cause);
        }
    }

    const DefinitionSet& m_set;
    Findings& m_findings;
    bool m_libraryMessages;
    std::unordered_set<const Definition*> m_failing;
    std::unordered_map<const Definition*, std::vector<std::size_t>> m_causes;
};

}  // namespace

void AttributeCauses(const DefinitionSet& set, const std::vector<FailingChannel>& failing,
                     bool libraryMessages, Findings& findings) {
    Attribution attribution(set, failing, libraryMessages, findings);
    for (const FailingChannel& failed : failing) {
        const std::vector<std::size_t>& causes = attribution.CausesOf(*failed.channel);
        if (!libraryMessages) continue;
        for (const std::size_t cause : causes) {
            for (const std::string& error : failed.errors) {
                findings.At(cause).EditNotes().push_back(
                    {failed.channel->Where(),
                     "the library, reading " + failed.channel->Subject() + ": " + error, ""});
            }
        }
    }
}

}  // namespace channeldef::tool
