#include "Check.h"

#include <algorithm>
#include <boost/filesystem/path.hpp>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "DefinitionReader.h"

namespace channeldef::tool {

namespace {

const std::string kChannelDataPointKey = "dataPoint";

// The keys that the library reads from each kind of element.
const std::vector<std::string> kChannelKeys = {"urn",
                                               "channelName",
                                               "baseTypeUrn",
                                               "defaultReadIndex",
                                               "defaultWriteIndex",
                                               kChannelDataPointKey};
const std::vector<std::string> kChannelDataPointKeys = {
    "index", "dataPointTypeUrn", "dataPointName", "read", "write", "event", "eventAlways"};
const std::vector<std::string> kDataPointTypeKeys = {"urn", "subtypeUrn", "subtype", "description",
                                                     "valueTypeUrn"};
const std::vector<std::string> kValueTypeKeys = {"urn", "description"};

const std::vector<std::string>& KeysOf(Kind kind) {
    switch (kind) {
        case Kind::Channel:
            return kChannelKeys;
        case Kind::DataPointType:
            return kDataPointTypeKeys;
        case Kind::ValueType:
            break;
    }
    return kValueTypeKeys;
}

std::string Tag(std::string_view name) { return "<" + std::string(name) + ">"; }

// The integer conversion of the library: the property tree's stream translation to 32 bits.
std::optional<int32_t> ToInteger(const ptree& key) {
    if (const auto value = key.get_value_optional<int32_t>()) return *value;
    return std::nullopt;
}

std::string AttributeNames(const ptree& attributes) {
    std::string names;
    for (const auto& [name, value] : attributes) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

// "urn:a, urn:b, urn:c and 4 more".
std::string ListOfUrns(const std::vector<std::string>& urns) {
    constexpr std::size_t kShown = 3;
    std::string text;
    for (std::size_t i = 0; i < urns.size() && i < kShown; ++i) {
        if (i > 0) text += ", ";
        text += urns[i];
    }
    if (urns.size() > kShown) text += " and " + std::to_string(urns.size() - kShown) + " more";
    return text;
}

class Checker {
public:
    Checker(const DefinitionSet& definitions, const AskLibrary& askLibrary,
            const CheckOptions& options)
        : m_set(definitions), m_askLibrary(askLibrary), m_options(options) {}

    CheckReport Run() {
        m_stage = kFileStage;
        CheckPaths();
        for (const SourceFile& file : m_set.Files()) CheckFile(file);
        for (const Kind kind : kKinds) {
            m_stage = StageOf(kind);
            CheckUrns(kind);
            for (const Definition& definition : m_set.Of(kind)) {
                if (definition.file->loadedBefore == nullptr) CheckElements(definition);
            }
        }
        m_stage = StageOf(Kind::ValueType);
        for (const Definition& value : m_set.Of(Kind::ValueType)) {
            if (IsUsed(value)) CheckValueType(value);
        }
        m_stage = StageOf(Kind::DataPointType);
        for (const Definition& type : m_set.Of(Kind::DataPointType)) {
            if (IsUsed(type)) CheckDataPointType(type);
        }
        m_stage = StageOf(Kind::Channel);
        for (const Definition& channel : m_set.Of(Kind::Channel)) {
            if (IsUsed(channel)) CheckChannel(channel);
        }
        AskLibraryAboutChannels();

        // Causes first: files, then value types, data point types and channels, each by place.
        std::vector<std::size_t> order(m_report.diagnostics.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            const Diagnostic& x = m_report.diagnostics[a];
            const Diagnostic& y = m_report.diagnostics[b];
            return std::tie(m_stages[a], x.where.file, x.where.line, x.where.column) <
                   std::tie(m_stages[b], y.where.file, y.where.line, y.where.column);
        });
        std::vector<Diagnostic> sorted;
        for (const std::size_t i : order) sorted.push_back(std::move(m_report.diagnostics[i]));
        m_report.diagnostics = std::move(sorted);
        m_report.files = m_set.Files().size();
        return std::move(m_report);
    }

private:
    static constexpr int kFileStage = 0;
    static int StageOf(Kind kind) {
        switch (kind) {
            case Kind::ValueType:
                return 1;
            case Kind::DataPointType:
                return 2;
            case Kind::Channel:
                break;
        }
        return 3;
    }

    std::size_t Add(Location where, Severity severity, std::string code, std::string message,
                    std::string channel = {}) {
        m_report.diagnostics.push_back({std::move(where),
                                        severity,
                                        std::move(code),
                                        std::move(message),
                                        std::move(channel),
                                        {}});
        m_stages.push_back(m_stage);
        return m_report.diagnostics.size() - 1;
    }
    void Warn(Location where, std::string code, std::string message, std::string channel = {}) {
        Add(std::move(where), Severity::Warning, std::move(code), std::move(message),
            std::move(channel));
    }
    std::size_t Fail(Location where, std::string code, std::string message) {
        return Add(std::move(where), Severity::Error, std::move(code), std::move(message));
    }
    // An error of a definition that channels may fail through.
    void FailDefinition(const Definition& definition, Location where, std::string code,
                        std::string message) {
        m_definitionErrors[&definition].push_back(
            Fail(std::move(where), std::move(code), std::move(message)));
    }
    // A reason why a channel fails. Whether it does is the library's word: the reason is
    // reported only when the library cannot extract the channel.
    void FailChannel(const Definition& channel, Location where, std::string code,
                     std::string message) {
        m_channelReasons[*channel.urn].push_back({std::move(where),
                                                  Severity::Error,
                                                  std::move(code),
                                                  std::move(message),
                                                  *channel.urn,
                                                  {}});
    }

    // The definition that lookups of its URN return.
    bool IsUsed(const Definition& definition) const {
        return definition.urn != nullptr &&
               m_set.Find(definition.kind, *definition.urn).found == &definition;
    }

    // ---------------------------------------------------------------------------------------
    // Files and sections

    void CheckPaths() {
        for (const std::string& path : m_options.unusablePaths) {
            if (path.empty()) {
                Warn({}, "empty-path",
                     "the definition path list holds an empty path (a \";\" too many?); the "
                     "library reports it and goes on with the others");
            } else {
                Fail({}, "unusable-path",
                     "the library cannot use the definition path \"" + path +
                         "\" (missing, not a directory or unreadable) and skips it");
            }
        }
        for (const SkippedEntry& entry : SkippedEntries(m_options.configuredPaths)) {
            Warn({entry.path}, "skipped-file",
                 "not a definition file for the library: " + entry.reason + "; it is never read");
        }
        if (m_set.Files().empty()) {
            Warn({}, "empty-set",
                 "the configured paths hold no definition file; a host finds no channel at all");
        }
    }

    void CheckFile(const SourceFile& file) {
        if (file.loadedBefore != nullptr) {
            Warn({file.path}, "loaded-twice",
                 "the file is loaded a second time (its path is configured twice); lookups find "
                 "the definitions of its first load");
            return;
        }
        switch (file.status) {
            case SourceFile::Status::CannotOpen:
                Fail({file.path}, "cannot-open", "cannot open the file");
                return;
            case SourceFile::Status::NotWellFormed:
                Fail({file.path, file.readerLine}, "not-well-formed",
                     "not well-formed XML: " + file.readerMessage +
                         "; the library reads nothing of this file");
                return;
            case SourceFile::Status::NestedTooDeep:
                Fail({file.path, file.readerLine}, "nested-too-deep",
                     "elements nest deeper than " + std::to_string(channeldef::kMaxElementDepth) +
                         " levels here; the library refuses such files to keep within a host's "
                         "stack and reads nothing of this file");
                return;
            case SourceFile::Status::Read:
                break;
        }
        for (const MarkupProblem& problem : file.lines.Problems()) {
            Warn({file.path, problem.where.line, problem.where.column}, "malformed-xml",
                 "not well-formed XML: " + problem.message +
                     "; the library reads the file, but editors and other XML tools reject it");
        }
        if (file.document.empty()) {
            Warn({file.path}, "empty-file", "no element in the file; the library ignores it");
            return;
        }
        if (file.root == nullptr) {
            const auto& [key, first] = file.document.front();
            Warn(file.Where(first), "wrong-root",
                 "root element is " + Tag(key) +
                     ", not <definitions>; the library ignores the file");
            return;
        }
        for (const auto& [key, element] : file.document) {
            if (&element != file.root) {
                Warn(file.Where(element), "unread-element",
                     "element " + Tag(key) + " outside the first <definitions> is not read");
            }
        }
        CheckRoot(file);
    }

    void CheckRoot(const SourceFile& file) {
        if (std::all_of(file.sections.begin(), file.sections.end(),
                        [](const ptree* section) { return section == nullptr; })) {
            Warn(file.Where(*file.root), "no-sections",
                 "<definitions> has no <channels>, <dataPoints> or <values> section; the file "
                 "contributes nothing");
        }
        for (const auto& [key, child] : *file.root) {
            if (key == kAttributesKey) continue;  // such as xmlns: harmless and not read
            const std::optional<Kind> section = KindOfSection(key);
            if (!section) {
                Warn(file.Where(child), "unread-element",
                     "element " + Tag(key) + " in <definitions> is not read" + SectionHint(key));
            } else if (&child == file.sections[static_cast<std::size_t>(*section)]) {
                CheckSection(file, *section, child);
            } else {
                const ptree& first = *file.sections[static_cast<std::size_t>(*section)];
                Warn(file.Where(child), "ignored-section",
                     "second " + Tag(key) + " section is ignored; only the one at line " +
                         std::to_string(file.lines.LineOf(first)) + " is read");
            }
        }
    }

    void CheckSection(const SourceFile& file, Kind kind, const ptree& section) {
        const KindNames& names = NamesOf(kind);
        for (const auto& [key, child] : section) {
            if (key == names.element) continue;  // a definition, checked on its own
            if (key == kAttributesKey) {
                Warn(file.Where(section), "attribute",
                     "attributes of " + Tag(names.section) +
                         " are not read: " + AttributeNames(child));
                continue;
            }
            Warn(file.Where(child), "unread-element",
                 "element " + Tag(key) + " in " + Tag(names.section) +
                     " is not read by any lookup" + PlacementHint(key));
        }
    }

    static std::optional<Kind> KindOfSection(std::string_view key) {
        for (const Kind kind : kKinds) {
            if (NamesOf(kind).section == key) return kind;
        }
        return std::nullopt;
    }

    // A definition in the wrong place, or a misspelled section name.
    static std::string SectionHint(std::string_view key) {
        const std::string placement = PlacementHint(key);
        if (!placement.empty()) return placement;
        std::vector<std::string> sections;
        for (const Kind kind : kKinds) sections.push_back(NamesOf(kind).section);
        return SpellingHint(key, sections);
    }

    // Where an element that stands in the wrong place belongs, if it is a definition.
    static std::string PlacementHint(std::string_view key) {
        std::string hint;
        for (const Kind kind : kKinds) {
            if (NamesOf(kind).element != key) continue;
            if (!hint.empty()) hint += " or ";
            hint += Tag(NamesOf(kind).section);
        }
        return hint.empty() ? hint : " (" + Tag(key) + " definitions belong in " + hint + ")";
    }

    // ---------------------------------------------------------------------------------------
    // Elements of a definition: attributes, keys given twice, elements nobody reads

    void CheckElements(const Definition& definition) {
        const std::string subject = definition.Subject();
        CheckKeys(*definition.file, *definition.node, subject, KeysOf(definition.kind),
                  definition.kind == Kind::Channel ? kChannelDataPointKey : "");
        if (definition.kind != Kind::Channel) return;
        for (const auto& [key, dataPoint] : *definition.node) {
            if (key != kChannelDataPointKey) continue;
            CheckKeys(*definition.file, dataPoint, DataPointSubject(dataPoint, subject),
                      kChannelDataPointKeys, "");
        }
    }

    void CheckKeys(const SourceFile& file, const ptree& element, const std::string& subject,
                   const std::vector<std::string>& keys, std::string_view repeatable) {
        std::map<std::string, const ptree*> seen;
        for (const auto& [key, child] : element) {
            if (key == kAttributesKey) {
                Warn(file.Where(element), "attribute",
                     "attributes of " + subject +
                         " are not read (keys are child elements): " + AttributeNames(child));
                continue;
            }
            // A repeatable key is an element of its own, checked with its own keys.
            const auto attributes = child.find(kAttributesKey);
            if (key != repeatable && attributes != child.not_found()) {
                Warn(file.Where(child), "attribute",
                     "attributes of " + Tag(key) + " in " + subject +
                         " are not read (keys are child elements): " +
                         AttributeNames(attributes->second));
            }
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                Warn(file.Where(child), "unread-element",
                     "element " + Tag(key) + " in " + subject + " is not read" +
                         SpellingHint(key, keys));
                continue;
            }
            if (key == repeatable) continue;
            const auto [first, inserted] = seen.emplace(key, &child);
            if (!inserted) {
                Warn(file.Where(child), "repeated-key",
                     "second " + Tag(key) + " in " + subject + " is ignored; the one at line " +
                         std::to_string(file.lines.LineOf(*first->second)) + " is read");
            }
        }
    }

    static std::string SpellingHint(std::string_view key, const std::vector<std::string>& keys) {
        const std::string nearest = Nearest(key, {keys.begin(), keys.end()});
        return nearest.empty() ? std::string() : "; did you mean " + Tag(nearest) + "?";
    }

    static std::string DataPointSubject(const ptree& dataPoint, const std::string& channel) {
        const std::string* name = FirstChildText(dataPoint, "dataPointName");
        if (name == nullptr || name->empty()) return "a data point of " + channel;
        return "data point '" + *name + "' of " + channel;
    }

    // ---------------------------------------------------------------------------------------
    // URNs: definitions without one, and definitions that an earlier one shadows

    void CheckUrns(Kind kind) {
        const KindNames& names = NamesOf(kind);
        const Definition* stop = m_set.FirstWithoutUrn(kind);
        for (const Definition& definition : m_set.Of(kind)) {
            if (definition.file->loadedBefore != nullptr) continue;  // reported with its file
            if (definition.urn == nullptr) {
                if (&definition == stop) {
                    CheckSearchStop(definition);
                } else {
                    Warn(definition.Where(), "missing-urn",
                         names.noun + " without <urn> is never read");
                }
            } else if (const Definition* winner = m_set.ShadowedBy(definition)) {
                CheckDuplicate(definition, *winner);
            } else if (definition.urn->empty()) {
                Warn(definition.Where(), "empty-urn",
                     names.noun + " with an empty <urn> answers lookups of the empty URN" +
                         (kind == Kind::Channel
                              ? "; its record is hard to tell from the empty channel of a failed "
                                "read"
                              : std::string()));
            }
        }
    }

    void CheckDuplicate(const Definition& definition, const Definition& winner) {
        const std::string channel =
            definition.kind == Kind::Channel ? *definition.urn : std::string();
        namespace fs = boost::filesystem;
        const fs::path directory = fs::path(definition.file->path).parent_path();
        if (definition.file != winner.file &&
            directory == fs::path(winner.file->path).parent_path()) {
            // Reported at the file that sorts first, so that the report does not depend on the
            // listing order either; `list` shows which one wins here.
            const bool winnerFirst = winner.file->path < definition.file->path;
            const Definition& here = winnerFirst ? winner : definition;
            const Definition& there = winnerFirst ? definition : winner;
            Warn(here.Where(), "ambiguous-urn",
                 here.Subject() + " is defined here and at " + ToString(there.Where()) +
                     ", in the same directory; which one lookups return depends on the order in "
                     "which the directory lists its files",
                 channel);
            return;
        }
        Warn(definition.Where(), "duplicate-urn",
             definition.Subject() + " is already defined at " + ToString(winner.Where()) +
                 "; this later definition is never read",
             channel);
    }

    // The first definition without `urn` ends every search that reaches it.
    void CheckSearchStop(const Definition& stop) {
        const KindNames& names = NamesOf(stop.kind);
        std::vector<std::string> cutOff;
        std::set<std::string_view> listed;
        for (const Definition& later : m_set.Of(stop.kind)) {
            if (later.position <= stop.position || later.urn == nullptr) continue;
            if (m_set.Find(stop.kind, *later.urn).stoppedBy == &stop &&
                listed.insert(*later.urn).second) {
                cutOff.push_back(*later.urn);
            }
        }
        if (cutOff.empty()) {
            Warn(stop.Where(), "missing-urn",
                 names.noun + " without <urn> is never read; it ends every " + names.noun +
                     " search that reaches it");
            return;
        }
        FailDefinition(stop, stop.Where(), "missing-urn",
                       names.noun + " without <urn> ends every " + names.noun +
                           " search that reaches it; the library cannot find the " + names.noun +
                           "s after it: " + ListOfUrns(cutOff));
    }

    // ---------------------------------------------------------------------------------------
    // Keys and references of the definitions that lookups use

    void CheckChannel(const Definition& channel) {
        const ptree& node = *channel.node;
        const std::string subject = channel.Subject();
        for (const char* key : {"channelName", "baseTypeUrn"}) {
            if (FirstChild(node, key) == nullptr) {
                FailChannel(channel, channel.Where(), "missing-key",
                            subject + " misses " + Tag(key));
            }
        }
        for (const char* key : {"defaultReadIndex", "defaultWriteIndex"}) {
            CheckInteger(channel, node, key, subject);
        }
        const ptree* base = FirstChild(node, "baseTypeUrn");
        if (base != nullptr && !base->data().empty()) CheckBase(channel, *base);

        std::map<int32_t, const ptree*> indices;
        std::size_t dataPoints = 0;
        for (const auto& [key, dataPoint] : node) {
            if (key != kChannelDataPointKey) continue;
            ++dataPoints;
            CheckChannelDataPoint(channel, dataPoint, indices);
        }
        if (dataPoints == 0 && (base == nullptr || base->data().empty())) {
            Warn(channel.Where(), "no-data-points", subject + " has no data points", *channel.urn);
        }
    }

    // The integer key `key` of `element`, a part of `channel`; its value when it converts.
    std::optional<int32_t> CheckInteger(const Definition& channel, const ptree& element,
                                        const char* key, const std::string& subject) {
        const ptree* child = FirstChild(element, key);
        if (child == nullptr) {
            FailChannel(channel, channel.file->Where(element), "missing-key",
                        subject + " misses " + Tag(key));
            return std::nullopt;
        }
        const std::optional<int32_t> value = ToInteger(*child);
        if (!value) {
            FailChannel(channel, channel.file->Where(*child), "bad-integer",
                        Tag(key) + " of " + subject + " is not a 32-bit integer: \"" +
                            child->data() + "\"");
        }
        return value;
    }

    void CheckChannelDataPoint(const Definition& channel, const ptree& dataPoint,
                               std::map<int32_t, const ptree*>& indices) {
        const SourceFile& file = *channel.file;
        const std::string subject = DataPointSubject(dataPoint, channel.Subject());
        const std::optional<int32_t> index = CheckInteger(channel, dataPoint, "index", subject);
        if (index && *index < 0) {
            Warn(file.Where(dataPoint), "negative-index",
                 subject + " has the negative index " + std::to_string(*index) +
                     "; the library leaves it out",
                 *channel.urn);
        } else if (index) {
            const auto [earlier, inserted] = indices.emplace(*index, &dataPoint);
            if (!inserted) {
                Warn(file.Where(dataPoint), "duplicate-index",
                     subject + " has index " + std::to_string(*index) +
                         ", as the data point at line " +
                         std::to_string(file.lines.LineOf(*earlier->second)) +
                         " has; this later one replaces it",
                     *channel.urn);
                earlier->second = &dataPoint;
            }
        }
        for (const char* flag : {"read", "write", "event", "eventAlways"}) {
            const ptree* value = FirstChild(dataPoint, flag);
            if (value == nullptr || value->data().empty() || value->data() == "true" ||
                value->data() == "false") {
                continue;
            }
            Warn(file.Where(*value), "non-boolean-flag",
                 Tag(flag) + " of " + subject + " is \"" + value->data() +
                     "\"; the library passes it on unchanged, and hosts expect true or false",
                 *channel.urn);
        }
        const ptree* type = FirstChild(dataPoint, "dataPointTypeUrn");
        if (type == nullptr || type->data().empty()) return;
        const std::string problem = ReferenceProblem(Kind::DataPointType, type->data());
        if (!problem.empty()) {
            FailChannel(channel, file.Where(*type), "unresolved-reference",
                        subject + " names data point type " + type->data() + problem);
        }
    }

    void CheckBase(const Definition& channel, const ptree& base) {
        const std::string problem = ReferenceProblem(Kind::Channel, base.data());
        if (!problem.empty()) {
            FailChannel(channel, channel.file->Where(base), "unresolved-reference",
                        channel.Subject() + " names base channel " + base.data() + problem);
            return;
        }
        // Follow the bases; a chain that comes back to this channel never ends.
        std::vector<const Definition*> chain = {&channel};
        const Definition* next = m_set.Find(Kind::Channel, base.data()).found;
        while (next != nullptr) {
            if (next == &channel) {
                std::string path;
                for (const Definition* link : chain) path += *link->urn + " -> ";
                FailChannel(channel, channel.file->Where(base), "base-cycle",
                            "the base channels of " + channel.Subject() +
                                " come back to it: " + path + *channel.urn);
                return;
            }
            if (std::find(chain.begin(), chain.end(), next) != chain.end()) return;
            chain.push_back(next);
            const std::string* nextBase = FirstChildText(*next->node, "baseTypeUrn");
            if (nextBase == nullptr || nextBase->empty()) return;
            next = m_set.Find(Kind::Channel, *nextBase).found;
        }
    }

    void CheckDataPointType(const Definition& type) {
        const ptree& node = *type.node;
        const std::string subject = type.Subject();
        const std::string* subtypeUrn = FirstChildText(node, "subtypeUrn");
        if ((subtypeUrn == nullptr || subtypeUrn->empty()) &&
            FirstChild(node, "subtype") == nullptr) {
            FailDefinition(type, type.Where(), "missing-key",
                           subject + " has neither <subtypeUrn> nor <subtype>");
        }
        if (FirstChild(node, "description") == nullptr) {
            FailDefinition(type, type.Where(), "missing-key", subject + " misses <description>");
        }
        const ptree* value = FirstChild(node, "valueTypeUrn");
        if (value == nullptr) {
            FailDefinition(type, type.Where(), "missing-key", subject + " misses <valueTypeUrn>");
            return;
        }
        const std::string problem = ReferenceProblem(Kind::ValueType, value->data());
        if (!problem.empty()) {
            FailDefinition(type, type.file->Where(*value), "unresolved-reference",
                           subject + " names value type " + value->data() + problem);
        }
    }

    void CheckValueType(const Definition& value) {
        if (FirstChild(*value.node, "description") == nullptr) {
            FailDefinition(value, value.Where(), "missing-key",
                           value.Subject() + " misses <description>");
        }
    }

    // Why a lookup of `urn` finds nothing, as the end of a sentence; empty when it finds it.
    std::string ReferenceProblem(Kind kind, const std::string& urn) const {
        const Search search = m_set.Find(kind, urn);
        if (search.found != nullptr) return {};
        if (search.beyond == nullptr) {
            const std::string nearest = m_set.NearestUrn(kind, urn);
            return ", which is not defined" +
                   (nearest.empty() ? std::string() : "; did you mean " + nearest + "?");
        }
        return ", which the library cannot find: the " + NamesOf(kind).noun + " without <urn> at " +
               ToString(search.stoppedBy->Where()) + " ends the search before its definition at " +
               ToString(search.beyond->Where());
    }

    // ---------------------------------------------------------------------------------------
    // The library's word on every channel

    void AskLibraryAboutChannels() {
        for (const Definition& channel : m_set.Of(Kind::Channel)) {
            if (channel.urn == nullptr || m_set.ShadowedBy(channel) != nullptr) continue;
            ++m_report.channels;
            ChannelVerdict verdict = m_askLibrary(*channel.urn);
            if (verdict.record) {
                CheckRecord(channel, *verdict.record);  // a host gets this channel: no error
            } else {
                m_report.failingChannels.push_back(*channel.urn);
                m_libraryErrors.emplace(&channel, std::move(verdict.errors));
            }
        }
        for (const auto& [channel, errors] : m_libraryErrors) {
            const std::vector<std::size_t>& causes = CausesOf(*channel);
            if (!m_options.libraryMessages) continue;
            for (const std::size_t cause : causes) {
                for (const std::string& error : errors) {
                    m_report.diagnostics[cause].notes.push_back(
                        {channel->Where(),
                         "the library, reading " + channel->Subject() + ": " + error, ""});
                }
            }
        }
    }

    bool Fails(const Definition& channel) const { return m_libraryErrors.count(&channel) > 0; }

    // The diagnostics that a failing channel fails by: its own faults, or those of the base
    // channel or types it uses, each of which gets a note naming this channel.
    const std::vector<std::size_t>& CausesOf(const Definition& channel) {
        if (const auto known = m_causes.find(&channel); known != m_causes.end()) {
            return known->second;
        }
        std::vector<std::size_t>& causes = m_causes[&channel];  // empty while being found
        std::vector<std::size_t> found;
        bool cycle = false;
        if (auto reasons = m_channelReasons.find(*channel.urn); reasons != m_channelReasons.end()) {
            for (Diagnostic& reason : reasons->second) {
                cycle = cycle || reason.code == "base-cycle";
                m_stages.push_back(StageOf(Kind::Channel));
                m_report.diagnostics.push_back(std::move(reason));
                found.push_back(m_report.diagnostics.size() - 1);
            }
            m_channelReasons.erase(reasons);
        }
        const Search search = m_set.Find(Kind::Channel, *channel.urn);
        if (search.found != &channel && search.beyond != nullptr) {
            NoteUse(ErrorsOf(search.stoppedBy), channel, channel.Where(),
                    "the search for it ends there", found);
        }
        const ptree* base = FirstChild(*channel.node, "baseTypeUrn");
        if (!cycle && base != nullptr && !base->data().empty()) {
            const Definition* baseChannel = m_set.Find(Kind::Channel, base->data()).found;
            if (baseChannel != nullptr && baseChannel != &channel && Fails(*baseChannel)) {
                // One note will do: the base channel's first fault.
                const std::vector<std::size_t>& baseCauses = CausesOf(*baseChannel);
                NoteUse({baseCauses.begin(), baseCauses.begin() + (baseCauses.empty() ? 0 : 1)},
                        channel, channel.file->Where(*base),
                        "it builds on " + baseChannel->Subject(), found);
            }
        }
        for (const auto& [key, dataPoint] : *channel.node) {
            if (key != kChannelDataPointKey) continue;
            const ptree* typeUrn = FirstChild(dataPoint, "dataPointTypeUrn");
            if (typeUrn == nullptr || typeUrn->data().empty()) continue;
            NoteUse(TypeErrors(typeUrn->data()), channel, channel.file->Where(*typeUrn),
                    "its data point type is " + typeUrn->data(), found);
        }
        if (found.empty()) {
            found.push_back(
                Add(channel.Where(), Severity::Error, "channel-fails",
                    "the library cannot extract " + channel.Subject() +
                        (m_options.libraryMessages ? std::string()
                                                   : "; check -v shows the library's messages"),
                    *channel.urn));
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        causes = std::move(found);
        return m_causes[&channel];
    }

    // The definition without <urn> that hides the one searched for, or null.
    static const Definition* StopOf(const Search& search) {
        return search.beyond != nullptr ? search.stoppedBy : nullptr;
    }

    std::vector<std::size_t> ErrorsOf(const Definition* definition) const {
        if (definition == nullptr) return {};
        const auto errors = m_definitionErrors.find(definition);
        return errors == m_definitionErrors.end() ? std::vector<std::size_t>() : errors->second;
    }

    // The errors of the data point type `urn` and of the value type that it names.
    std::vector<std::size_t> TypeErrors(const std::string& urn) const {
        const Search type = m_set.Find(Kind::DataPointType, urn);
        std::vector<std::size_t> errors =
            ErrorsOf(type.found != nullptr ? type.found : StopOf(type));
        if (type.found == nullptr) return errors;
        const std::string* valueUrn = FirstChildText(*type.found->node, "valueTypeUrn");
        if (valueUrn == nullptr) return errors;
        const Search value = m_set.Find(Kind::ValueType, *valueUrn);
        for (const std::size_t error :
             ErrorsOf(value.found != nullptr ? value.found : StopOf(value))) {
            errors.push_back(error);
        }
        return errors;
    }

    void NoteUse(const std::vector<std::size_t>& causes, const Definition& channel, Location where,
                 const std::string& how, std::vector<std::size_t>& found) {
        for (const std::size_t cause : causes) {
            m_report.diagnostics[cause].notes.push_back(
                {where, channel.Subject() + " fails because of this: " + how, *channel.urn});
            found.push_back(cause);
        }
    }

    // Traps in a record that the library hands out: it reads fine, and a host still stumbles.
    void CheckRecord(const Definition& channel, const Channel& record) {
        const std::string subject = channel.Subject();
        const int size = static_cast<int>(record.dataPoints.size());
        for (const auto& [key, value] :
             {std::pair<const char*, int>{"defaultReadIndex", record.defaultReadIndex},
              {"defaultWriteIndex", record.defaultWriteIndex}}) {
            // A record without data points has its own warning.
            if (size == 0 || (value >= -1 && value < size)) continue;
            const ptree* element = FirstChild(*channel.node, key);
            Warn(element != nullptr ? channel.file->Where(*element) : channel.Where(),
                 "default-index-out-of-range",
                 Tag(key) + " of " + subject + " is " + std::to_string(value) +
                     ", but its record holds data points 0 to " + std::to_string(size - 1),
                 *channel.urn);
        }
        std::map<std::string, int> firstByName;
        for (int i = 0; i < size; ++i) {
            const std::string& name = record.dataPoints[static_cast<std::size_t>(i)].dataPointName;
            if (name.empty()) continue;
            const auto [first, inserted] = firstByName.emplace(name, i);
            if (inserted) continue;
            Warn(OwnDataPointWhere(channel, name), "duplicate-name",
                 subject + " has two data points named '" + name + "', at index " +
                     std::to_string(first->second) + " and " + std::to_string(i) +
                     "; the index query answers " + std::to_string(first->second),
                 *channel.urn);
        }
        // Positions that no data point names hold fillers, copied on every read like the rest.
        int fillers = 0;
        for (int i = 1; i < size; ++i) {
            const DataPoint& entry = record.dataPoints[static_cast<std::size_t>(i)];
            if (entry.index == 0 && entry.dataPointName.empty() && entry.dataPointTypeUrn.empty()) {
                ++fillers;
            }
        }
        constexpr int kLargeRecord = 1024;
        if (size > kLargeRecord || (fillers >= 16 && fillers > 2 * (size - fillers))) {
            Warn(channel.Where(), "sparse-index",
                 "the record of " + subject + " holds " + std::to_string(size) + " entries, " +
                     std::to_string(fillers) +
                     " of them fillers for unused indices; a host builds and copies all of them "
                     "when it reads the channel",
                 *channel.urn);
        }
    }

    Location OwnDataPointWhere(const Definition& channel, const std::string& name) const {
        Location where = channel.Where();
        for (const auto& [key, dataPoint] : *channel.node) {
            const std::string* own = FirstChildText(dataPoint, "dataPointName");
            if (key == kChannelDataPointKey && own != nullptr && *own == name) {
                where = channel.file->Where(dataPoint);
            }
        }
        return where;
    }

    const DefinitionSet& m_set;
    const AskLibrary& m_askLibrary;
    const CheckOptions& m_options;
    CheckReport m_report;
    int m_stage = kFileStage;
    std::vector<int> m_stages;  // of each diagnostic
    std::unordered_map<std::string, std::vector<Diagnostic>> m_channelReasons;
    std::unordered_map<const Definition*, std::vector<std::size_t>> m_definitionErrors;
    std::map<const Definition*, std::vector<std::string>> m_libraryErrors;  // failing channels
    std::unordered_map<const Definition*, std::vector<std::size_t>> m_causes;
};

const char* SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

}  // namespace

std::size_t CheckReport::Count(Severity severity) const {
    return static_cast<std::size_t>(
        std::count_if(diagnostics.begin(), diagnostics.end(),
                      [severity](const Diagnostic& d) { return d.severity == severity; }));
}

bool CheckReport::HasIoError() const {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.code == "cannot-open"; });
}

CheckReport Check(const DefinitionSet& definitions, const AskLibrary& askLibrary,
                  const CheckOptions& options) {
    return Checker(definitions, askLibrary, options).Run();
}

std::string FormatDiagnostic(const Diagnostic& diagnostic, bool colour) {
    const auto painted = [colour](const char* code, const std::string& text) {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    };
    const auto place = [](const Location& where) {
        return where.file.empty() ? std::string("channeldef") : ToString(where);
    };
    const bool error = diagnostic.severity == Severity::Error;
    std::string text =
        painted("1", place(diagnostic.where) + ":") + " " +
        painted(error ? "1;31" : "1;35", std::string(SeverityName(diagnostic.severity)) + ":") +
        " " + diagnostic.message;
    for (const Note& note : diagnostic.notes) {
        text += "\n" + painted("1", place(note.where) + ":") + " " + painted("1;36", "note:") +
                " " + note.message;
    }
    return text;
}

nlohmann::ordered_json ToJson(const CheckReport& report, const DefinitionSet& definitions) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const SourceFile& file : definitions.Files()) files.push_back(file.path);
    nlohmann::ordered_json diagnostics = nlohmann::ordered_json::array();
    const auto located = [](const Location& where) {
        const auto known = [](int number) {
            return number == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(number);
        };
        return nlohmann::ordered_json{
            {"file",
             where.file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(where.file)},
            {"line", known(where.line)},
            {"column", known(where.column)}};
    };
    for (const Diagnostic& d : report.diagnostics) {
        nlohmann::ordered_json entry = located(d.where);
        entry["severity"] = SeverityName(d.severity);
        entry["code"] = d.code;
        entry["message"] = d.message;
        if (!d.channel.empty()) entry["channel"] = d.channel;
        nlohmann::ordered_json notes = nlohmann::ordered_json::array();
        for (const Note& note : d.notes) {
            nlohmann::ordered_json item = located(note.where);
            item["message"] = note.message;
            if (!note.channel.empty()) item["channel"] = note.channel;
            notes.push_back(std::move(item));
        }
        entry["notes"] = std::move(notes);
        diagnostics.push_back(std::move(entry));
    }
    return {{"files", std::move(files)},
            {"channels", report.channels},
            {"failingChannels", report.failingChannels},
            {"errors", report.Count(Severity::Error)},
            {"warnings", report.Count(Severity::Warning)},
            {"diagnostics", std::move(diagnostics)}};
}

}  // namespace channeldef::tool
