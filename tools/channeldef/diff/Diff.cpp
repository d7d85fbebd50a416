// channeldef diff: what a host sees change between two releases of a definition set. Both
// releases are loaded as Init loads them and stay open side by side; the definitions a lookup
// reaches are walked in URN order and compared where they stand in the stores: each definition
// node by node as the text queries write it, and each channel on the records both releases
// extract, without filling either channel cache. Only the changes are kept.
#include "Diff.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CommandOutput.h"
#include "DefinitionSet.h"
#include "DiffReleases.h"
#include "DiffReport.h"
#include "JsonOutput.h"
#include "TextIndex.h"

namespace channeldef::tool {

namespace {

// ---------------------------------------------------------------------------------------------
// The walk

// A definition that the library's URN search reaches.
struct Reached {
    std::string_view urn;
    NodeRef definition;
};

// The reached definitions of a kind, in URN order.
std::vector<Reached> ReachedDefinitions(const DefinitionSet& set, SectionKind kind) {
    std::vector<Reached> reached;
    for (const Definition& definition : set.Of(kind)) {
        if (DefinitionSet::Reached(definition)) {
            reached.push_back({definition.Urn(), definition.node});
        }
    }
    std::sort(reached.begin(), reached.end(),
              [](const Reached& a, const Reached& b) { return a.urn < b.urn; });
    return reached;
}

std::string FieldText(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::to_string(std::get<std::int32_t>(value));
}

// A field change of `record` whose field is read from the element `name`, with these texts.
bool RecordShowsField(const std::vector<RecordChange>& record,
                      const std::optional<std::string>& dataPointIndex, std::string_view name,
                      const std::string& before, const std::string& after) {
    return std::any_of(record.begin(), record.end(), [&](const RecordChange& change) {
        const bool sameOwner = change.dataPoint
                                   ? dataPointIndex == std::to_string(*change.dataPoint)
                                   : !dataPointIndex;
        return change.what == RecordChange::What::kField && sameOwner &&
               kSchemaKeyTexts[change.field] == name && FieldText(change.before) == before &&
               FieldText(change.after) == after;
    });
}

// True when a line of the channel's record already says what `node` changes: the first element
// of a field of the channel, or of a data point at that index, with the record's texts before
// and after; or a data point element that comes or goes with the record's data point at its
// index. A data point's element and its record entry are matched by the index's text.
bool RecordShows(const NodeChange& node, const std::vector<RecordChange>& record) {
    using What = NodeChange::What;
    if (node.attribute || node.what == What::kReordered || node.path.size() < 2) return false;
    const NodeStep& child = node.path[1];
    const bool dataPoint = child.name == kSchemaKeyTexts[key::kDataPoint] && child.index;
    if (node.path.size() == 2 && dataPoint && node.what != What::kText) {
        const auto comes =
            node.what == What::kAdded ? RecordChange::What::kAdded : RecordChange::What::kRemoved;
        return std::any_of(record.begin(), record.end(), [&](const RecordChange& change) {
            return change.what == comes && child.index == std::to_string(*change.dataPoint);
        });
    }
    const NodeStep& field = node.path.back();
    if (field.ordinal != 1 || node.path.size() != (dataPoint ? 3u : 2u)) return false;
    // A field whose element is added or removed reads as empty without it.
    const std::string& before = node.what == What::kAdded ? std::string() : node.before;
    const std::string& after = node.what == What::kRemoved ? std::string() : node.after;
    return RecordShowsField(record, dataPoint ? child.index : std::nullopt, field.name, before,
                            after);
}

// A URN that a lookup reaches in OLD, in NEW or in both.
struct Counterparts {
    const Reached* before = nullptr;
    const Reached* after = nullptr;
};

// The reached definitions of both releases, each in URN order, merged.
std::vector<Counterparts> ByUrn(const std::vector<Reached>& before,
                                const std::vector<Reached>& after) {
    std::vector<Counterparts> merged;
    auto was = before.begin();
    auto is = after.begin();
    while (was != before.end() || is != after.end()) {
        if (is == after.end() || (was != before.end() && was->urn < is->urn)) {
            merged.push_back({&*was++, nullptr});
        } else if (was == before.end() || is->urn < was->urn) {
            merged.push_back({nullptr, &*is++});
        } else {
            merged.push_back({&*was++, &*is++});
        }
    }
    return merged;
}

// A channel's record as one release extracts it.
struct Extraction {
    bool extracted = false;
    Channel record;
};

Extraction Extract(LoadedDefinitions& release, std::string_view urn) {
    Extraction extraction;
    // 0: extracted; else the failure's code, and the record left empty.
    extraction.extracted = release.ExtractChannel(std::string(urn), extraction.record) == 0;
    return extraction;
}

class ReleaseComparison {
public:
    ReleaseComparison(LoadedDefinitions& before, LoadedDefinitions& after)
        : m_before(before), m_after(after), m_beforeSet(before), m_afterSet(after) {}

    DiffReport Run() {
        for (const SectionKind kind : kSectionKinds) CompareKind(kind);
        return std::move(m_report);
    }

private:
    void CompareKind(SectionKind kind) {
        const std::vector<Reached> before = ReachedDefinitions(m_beforeSet, kind);
        const std::vector<Reached> after = ReachedDefinitions(m_afterSet, kind);
        for (const Counterparts& urn : ByUrn(before, after)) Compare(kind, urn);
    }

    void Compare(SectionKind kind, const Counterparts& urn) {
        using What = DefinitionChange::What;
        if (urn.after == nullptr) {
            return Add({kind, std::string(urn.before->urn), What::kRemoved, {}, {}});
        }
        if (urn.before == nullptr) {
            return Add({kind, std::string(urn.after->urn), What::kAdded, {}, {}});
        }
        DefinitionChange change{kind, std::string(urn.after->urn), What::kChanged, {}, {}};
        change.definition = CompareDefinitions(urn.before->definition, m_before.Store().Keys(),
                                               urn.after->definition, m_after.Store().Keys());
        // A channel built from the same definitions in both releases has the same record.
        if (kind == SectionKind::kChannels && !SameRecordSources(kind, urn.after->urn)) {
            CompareChannelRecords(Extract(m_before, urn.before->urn),
                                  Extract(m_after, urn.after->urn), change);
        }
        const bool same =
            change.what == What::kChanged && change.record.empty() && change.definition.empty();
        if (!same) Add(std::move(change));
    }

    void CompareChannelRecords(const Extraction& was, const Extraction& is,
                               DefinitionChange& change) {
        if (was.extracted && is.extracted) {
            change.record = CompareRecords(was.record, is.record, m_report.sightings);
            auto& nodes = change.definition;
            nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                       [&change](const NodeChange& node) {
                                           return RecordShows(node, change.record);
                                       }),
                        nodes.end());
        } else if (was.extracted != is.extracted) {
            change.what =
                was.extracted ? DefinitionChange::What::kFails : DefinitionChange::What::kExtracts;
        }
    }

    void Add(DefinitionChange&& change) { m_report.changes.push_back(std::move(change)); }

    // True when both releases' searches for `urn` of `kind` end alike and find the same
    // definition, and the same holds for everything a record is built from it: a channel's base
    // chain and the data point types of its data points, a type's value type. Extraction reads
    // nothing else, so both releases then extract the same record, or both fail.
    bool SameRecordSources(SectionKind kind, std::string_view urn) {
        auto& known = m_sameSources[static_cast<std::size_t>(kind)];
        if (const auto found = known.find(urn); found != known.end()) return found->second;
        // A base chain that comes back here: a cycle whose definitions are the same fails in
        // both releases.
        known.emplace(urn, true);
        const bool same = FindSameSources(kind, urn);
        known[urn] = same;
        return same;
    }

    bool FindSameSources(SectionKind kind, std::string_view urn) {
        const DefinitionSearch was = m_before.Store().Section(kind).Find(urn);
        const DefinitionSearch is = m_after.Store().Section(kind).Find(urn);
        if (was.outcome != is.outcome) return false;
        if (was.outcome != DefinitionSearch::Outcome::Found) return true;
        if (!SameDefinition(was.definition, m_before.Store().Keys(), is.definition,
                            m_after.Store().Keys())) {
            return false;
        }
        // The reference of `holder` to a definition of kind `of`.
        const auto sameReference = [this](NodeRef holder, SectionKind of) {
            const NodeRef reference = holder.FirstChild(ReferenceKeyTo(of));
            return !reference || reference.Text().empty() ||
                   SameRecordSources(of, reference.Text());
        };
        switch (kind) {
            case SectionKind::kValueTypes:
                return true;
            case SectionKind::kDataPointTypes:
                return sameReference(was.definition, SectionKind::kValueTypes);
            case SectionKind::kChannels:
                break;
        }
        if (!sameReference(was.definition, SectionKind::kChannels)) {
            return false;
        }
        for (const NodeRef child : was.definition) {
            if (child.Key() == key::kDataPoint &&
                !sameReference(child, SectionKind::kDataPointTypes)) {
                return false;
            }
        }
        return true;
    }

    LoadedDefinitions& m_before;
    LoadedDefinitions& m_after;
    const DefinitionSet m_beforeSet;  // what a lookup of each URN finds, in each release
    const DefinitionSet m_afterSet;
    DiffReport m_report;
    std::array<std::unordered_map<std::string_view, bool, TextHasher>, kSectionCount> m_sameSources;
};

}  // namespace

int RunDiff(const std::string& oldPaths, const std::string& newPaths, const OutputOptions& output) {
    const ReleasesLog log(output.verbose);
    const Releases releases = LoadReleases(oldPaths, newPaths);
    const std::vector<Unreadable> unreadable = UnreadableParts(releases);
    if (!unreadable.empty()) {
        PrintUnreadable(unreadable);
        if (output.json) PrintJson(UnreadableJson(unreadable, oldPaths, newPaths));
        return kUsageOrIoError;
    }

    const DiffReport report = ReleaseComparison(*releases.before, *releases.after).Run();
    if (output.json) {
        PrintJson(ReportJson(report, oldPaths, newPaths));
    } else {
        PrintReport(report);
    }
    return report.changes.empty() ? kSuccess : kFailure;
}

}  // namespace channeldef::tool
