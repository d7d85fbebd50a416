// channeldef diff: what a host sees change between two releases of a definition set. Both
// releases are loaded as Init loads them and stay open side by side; the definitions a lookup
// reaches are walked in URN order and compared where they stand in the stores: each definition
// node by node as the text queries write it, and each channel on the records both releases
// extract, without filling either channel cache. Only the changes are kept.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "DefinitionInspection.h"
#include "DiffReport.h"
#include "JsonOutput.h"
#include "LibraryHost.h"

namespace channeldef::tool {

namespace {

// ---------------------------------------------------------------------------------------------
// What cannot be read

std::string PathReason(const FoundPath& path) {
    if (path.status == PathStatus::kFailed) return path.reason;
    if (path.type == boost::filesystem::file_not_found) return "no such file or directory";
    return "neither a directory nor a regular file";
}

std::string FileReason(const ReadFailure& failure) {
    std::string reason = failure.line != 0 ? "line " + std::to_string(failure.line) + ": " : "";
    reason += failure.message;
    if (failure.systemError != 0) reason += std::string(": ") + std::strerror(failure.systemError);
    return reason;
}

// A release that the library reads only in part shows what it missed as removed: every path it
// cannot use, every definition file whose status or contents it cannot read.
void AddUnreadableParts(Side side, const DefinitionInspection& release,
                        std::vector<Unreadable>& parts) {
    const DiscoveryResult& found = release.Discovery();
    for (const FoundPath& path : found.paths) {
        if (path.status == PathStatus::kUnusable || path.status == PathStatus::kFailed) {
            parts.push_back({side, "path", path.path, PathReason(path)});
        }
    }
    for (const FoundEntry& entry : found.entries) {
        if (entry.status == EntryStatus::kStatusFailed) {
            parts.push_back({side, "file", entry.path, entry.reason});
        }
    }
    for (const InspectedFile& file : release.Files()) {
        if (file.failure) parts.push_back({side, "file", file.path, FileReason(file.failure)});
    }
}

// ---------------------------------------------------------------------------------------------
// The walk

// A definition that the library's URN search reaches.
struct Reached {
    std::string_view urn;
    NodeRef definition;
};

// The reached definitions of a kind, in URN order.
std::vector<Reached> ReachedDefinitions(const DefinitionStore& store, SectionKind kind) {
    const MergedSection& section = store.Section(kind);
    std::vector<Reached> reached;
    for (const NodeRef definition : section) {
        if (definition.Key() != section.ElementKey()) continue;
        const NodeRef urn = definition.FirstChild(key::kUrn);
        if (!urn) continue;
        const DefinitionSearch search = section.Find(urn.Text());
        if (search.outcome == DefinitionSearch::Outcome::Found && search.definition == definition) {
            reached.push_back({urn.Text(), definition});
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

class ReleaseComparison {
public:
    ReleaseComparison(LibraryHost& host, DefinitionInspection& before, DefinitionInspection& after)
        : m_host(host), m_before(before), m_after(after) {}

    DiffReport Run() {
        for (const SectionKind kind : kSectionKinds) CompareKind(kind);
        return std::move(m_report);
    }

private:
    void CompareKind(SectionKind kind) {
        const std::vector<Reached> before = ReachedDefinitions(m_before.Store(), kind);
        const std::vector<Reached> after = ReachedDefinitions(m_after.Store(), kind);
        auto was = before.begin();
        auto is = after.begin();
        while (was != before.end() || is != after.end()) {
            if (is == after.end() || (was != before.end() && was->urn < is->urn)) {
                Add({kind, std::string(was++->urn), DefinitionChange::What::kRemoved, {}, {}});
            } else if (was == before.end() || is->urn < was->urn) {
                Add({kind, std::string(is++->urn), DefinitionChange::What::kAdded, {}, {}});
            } else {
                CompareDefinition(kind, *was++, *is++);
            }
        }
    }

    void CompareDefinition(SectionKind kind, const Reached& before, const Reached& after) {
        DefinitionChange change{
            kind, std::string(after.urn), DefinitionChange::What::kChanged, {}, {}};
        change.definition = CompareDefinitions(before.definition, m_before.Store().Keys(),
                                               after.definition, m_after.Store().Keys());
        if (kind == SectionKind::kChannels) CompareChannelRecords(change);
        const bool same = change.what == DefinitionChange::What::kChanged &&
                          change.record.empty() && change.definition.empty();
        if (!same) Add(std::move(change));
    }

    void CompareChannelRecords(DefinitionChange& change) {
        Channel before;
        Channel after;
        // 0: extracted; else the failure's code, and the record left empty.
        const bool was = m_before.ExtractChannel(change.urn, before) == 0;
        const bool is = m_after.ExtractChannel(change.urn, after) == 0;
        m_host.TakeEntries();  // the library's messages of extracting: the records tell
        if (was && is) {
            change.record = CompareRecords(before, after, m_report.sightings);
            auto& nodes = change.definition;
            nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                       [&change](const NodeChange& node) {
                                           return RecordShows(node, change.record);
                                       }),
                        nodes.end());
        } else if (was != is) {
            change.what = was ? DefinitionChange::What::kFails : DefinitionChange::What::kExtracts;
        }
    }

    void Add(DefinitionChange&& change) { m_report.changes.push_back(std::move(change)); }

    LibraryHost& m_host;
    DefinitionInspection& m_before;
    DefinitionInspection& m_after;
    DiffReport m_report;
};

}  // namespace

int RunDiff(const std::string& oldPaths, const std::string& newPaths, const OutputOptions& output) {
    // One host routes the library's log, so NEW is loaded while OLD's host is alive; errors are
    // not shown: what cannot be read, and what fails, is in the comparison.
    LibraryHost host(oldPaths, output.verbose, false);
    DefinitionInspection newRelease(newPaths);
    host.TakeEntries();
    DefinitionInspection& oldRelease = host.Inspection();

    std::vector<Unreadable> unreadable;
    AddUnreadableParts(Side::kOld, oldRelease, unreadable);
    AddUnreadableParts(Side::kNew, newRelease, unreadable);
    if (!unreadable.empty()) {
        PrintUnreadable(unreadable);
        if (output.json) PrintJson(UnreadableJson(unreadable, oldPaths, newPaths));
        return kUsageError;
    }

    const DiffReport report = ReleaseComparison(host, oldRelease, newRelease).Run();
    if (output.json) {
        PrintJson(ReportJson(report, oldPaths, newPaths));
    } else {
        PrintReport(report);
    }
    return report.changes.empty() ? kSuccess : kFailure;
}

}  // namespace channeldef::tool
