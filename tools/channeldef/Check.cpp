#include "Check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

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

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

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
    Checker(const DefinitionSet& definitions, const AskLibrary& askLibrary)
        : m_set(definitions), m_askLibrary(askLibrary) {}

    CheckReport Run() {
        for (const SourceFile& file : m_set.Files()) CheckFile(file);
        for (const Kind kind : kKinds) {
            CheckUrns(kind);
            for (const Definition& definition : m_set.Of(kind)) {
                if (definition.file->loadedBefore == nullptr) CheckElements(definition);
            }
        }
        for (const Definition& channel : m_set.Of(Kind::Channel)) {
            if (IsUsed(channel)) CheckChannel(channel);
        }
        for (const Definition& type : m_set.Of(Kind::DataPointType)) {
            if (IsUsed(type)) CheckDataPointType(type);
        }
        for (const Definition& value : m_set.Of(Kind::ValueType)) {
            if (IsUsed(value)) CheckValueType(value);
        }
        AskLibraryAboutChannels();

        std::stable_sort(m_report.diagnostics.begin(), m_report.diagnostics.end(),
                         [](const Diagnostic& a, const Diagnostic& b) {
                             return std::tie(a.where.file, a.where.line) <
                                    std::tie(b.where.file, b.where.line);
                         });
        m_report.files = m_set.Files().size();
        return std::move(m_report);
    }

private:
    void Add(Location where, Severity severity, std::string code, std::string message,
             std::string channel = {}) {
        m_report.diagnostics.push_back(
            {std::move(where), severity, std::move(code), std::move(message), std::move(channel)});
    }
    void Warn(Location where, std::string code, std::string message, std::string channel = {}) {
        Add(std::move(where), Severity::Warning, std::move(code), std::move(message),
            std::move(channel));
    }
    void Fail(Location where, std::string code, std::string message) {
        Add(std::move(where), Severity::Error, std::move(code), std::move(message));
    }
    // A reason why a channel fails. Whether it does is the library's word: the reason is
    // reported only when the library cannot extract the channel.
    void FailChannel(const Definition& channel, Location where, std::string code,
                     std::string message) {
        m_channelReasons[*channel.urn].push_back(
            {std::move(where), Severity::Error, std::move(code), std::move(message), *channel.urn});
    }

    // The definition that lookups of its URN return.
    bool IsUsed(const Definition& definition) const {
        return definition.urn != nullptr &&
               m_set.Find(definition.kind, *definition.urn).found == &definition;
    }

    // ---------------------------------------------------------------------------------------
    // Files and sections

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
            case SourceFile::Status::Read:
                break;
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
                     "element " + Tag(key) + " in <definitions> is not read" + PlacementHint(key));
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
        for (const std::string& known : keys) {
            if (EqualIgnoringCase(key, known)) return "; did you mean " + Tag(known) + "?";
        }
        return {};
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
                Warn(definition.Where(), "duplicate-urn",
                     definition.Subject() + " is already defined at " + ToString(winner->Where()) +
                         "; this later definition is never read",
                     kind == Kind::Channel ? *definition.urn : std::string());
            }
        }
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
        Fail(stop.Where(), "missing-urn",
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
            Fail(type.Where(), "missing-key", subject + " has neither <subtypeUrn> nor <subtype>");
        }
        if (FirstChild(node, "description") == nullptr) {
            Fail(type.Where(), "missing-key", subject + " misses <description>");
        }
        const ptree* value = FirstChild(node, "valueTypeUrn");
        if (value == nullptr) {
            Fail(type.Where(), "missing-key", subject + " misses <valueTypeUrn>");
            return;
        }
        const std::string problem = ReferenceProblem(Kind::ValueType, value->data());
        if (!problem.empty()) {
            Fail(type.file->Where(*value), "unresolved-reference",
                 subject + " names value type " + value->data() + problem);
        }
    }

    void CheckValueType(const Definition& value) {
        if (FirstChild(*value.node, "description") == nullptr) {
            Fail(value.Where(), "missing-key", value.Subject() + " misses <description>");
        }
    }

    // Why a lookup of `urn` finds nothing, as the end of a sentence; empty when it finds it.
    std::string ReferenceProblem(Kind kind, const std::string& urn) const {
        const Search search = m_set.Find(kind, urn);
        if (search.found != nullptr) return {};
        if (search.beyond == nullptr) return ", which is not defined";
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
            const ChannelVerdict verdict = m_askLibrary(*channel.urn);
            if (verdict.extracted) continue;  // a host gets this channel: it is no error
            if (auto reasons = m_channelReasons.find(*channel.urn);
                reasons != m_channelReasons.end()) {
                for (Diagnostic& reason : reasons->second) {
                    m_report.diagnostics.push_back(std::move(reason));
                }
            }
            std::string message = "the library cannot extract " + channel.Subject();
            for (std::size_t i = 0; i < verdict.errors.size(); ++i) {
                message += (i == 0 ? ": " : "; ") + verdict.errors[i];
            }
            Add(channel.Where(), Severity::Error, "channel-fails", message, *channel.urn);
        }
    }

    const DefinitionSet& m_set;
    const AskLibrary& m_askLibrary;
    CheckReport m_report;
    std::unordered_map<std::string, std::vector<Diagnostic>> m_channelReasons;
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

CheckReport Check(const DefinitionSet& definitions, const AskLibrary& askLibrary) {
    return Checker(definitions, askLibrary).Run();
}

std::string FormatDiagnostic(const Diagnostic& diagnostic) {
    return ToString(diagnostic.where) + ": " + SeverityName(diagnostic.severity) + ": " +
           diagnostic.message;
}

nlohmann::ordered_json ToJson(const CheckReport& report, const DefinitionSet& definitions) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const SourceFile& file : definitions.Files()) files.push_back(file.path);
    nlohmann::ordered_json diagnostics = nlohmann::ordered_json::array();
    for (const Diagnostic& d : report.diagnostics) {
        nlohmann::ordered_json entry = {{"file", d.where.file}};
        entry["line"] =
            d.where.line == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(d.where.line);
        entry["severity"] = SeverityName(d.severity);
        entry["code"] = d.code;
        entry["message"] = d.message;
        if (!d.channel.empty()) entry["channel"] = d.channel;
        diagnostics.push_back(std::move(entry));
    }
    return {{"files", std::move(files)},
            {"channels", report.channels},
            {"errors", report.Count(Severity::Error)},
            {"warnings", report.Count(Severity::Warning)},
            {"diagnostics", std::move(diagnostics)}};
}

}  // namespace channeldef::tool
