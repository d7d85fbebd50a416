// The definitions that the extraction of a channel looks up, by URN: the channels of its base
// chain as far as the extraction follows it, the data point types that their data points name,
// and the value types that those types name. A tool that knows which URNs a change touched
// extracts again only the channels that look one of them up.
#pragma once

#include <string_view>
#include <unordered_set>

#include "DefinitionStore.h"
#include "SchemaKeys.h"
#include "TextIndex.h"

namespace channeldef {

// Calls visit(kind, urn) for each search that the extraction of the channel `urn` may make, a
// search that finds nothing included; some more at times, never fewer.
template <typename Visit>
void ForEachLookup(const DefinitionStore& store, std::string_view urn, Visit&& visit) {
    const MergedSection& channels = store.Section(SectionKind::kChannels);
    const MergedSection& types = store.Section(SectionKind::kDataPointTypes);
    std::unordered_set<std::string_view, TextHasher> onChain;
    for (std::string_view requested = urn;;) {
        visit(SectionKind::kChannels, requested);
        if (!onChain.insert(requested).second) return;  // a cycle ends the chain
        const DefinitionSearch channel = channels.Find(requested);
        if (channel.outcome != DefinitionSearch::Outcome::Found) return;
        for (const NodeRef dataPoint : channel.definition) {
            if (dataPoint.Key() != key::kDataPoint) continue;
            const std::string_view typeUrn = dataPoint.ChildText(key::kDataPointTypeUrn);
            if (typeUrn.empty()) continue;
            visit(SectionKind::kDataPointTypes, typeUrn);
            const DefinitionSearch type = types.Find(typeUrn);
            if (type.outcome != DefinitionSearch::Outcome::Found) continue;
            if (const NodeRef valueUrn = type.definition.FirstChild(key::kValueTypeUrn)) {
                visit(SectionKind::kValueTypes, valueUrn.Text());
            }
        }
        const NodeRef base = channel.definition.FirstChild(key::kBaseTypeUrn);
        if (!base || base.Text().empty()) return;
        requested = base.Text();
    }
}

}  // namespace channeldef
