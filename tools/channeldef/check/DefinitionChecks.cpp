// Definition checks (DefinitionChecks.h), in Run's order: URNs per kind, each element's keys,
// value types, data point types, the deferred guesses, then the channels' warnings. All but the
// URNs run in chunks on worker threads (CheckInChunks), each chunk with checks of its own whose
// "did you mean" waits for GuessDeferred, so that the one budget is spent in diagnostic order.
// A channel's errors are looked for only once the library fails it, as its reasons.
#include "DefinitionChecks.h"

#include <algorithm>
#include <boost/filesystem/path.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "ChannelExtraction.h"
#include "ChunkedChecks.h"
#include "DiagnosticCodes.h"
#include "DiffTree.h"
#include "IntegerText.h"
#include "Suggestions.h"

namespace channeldef::tool {

namespace {

constexpr KeyId kNoKey = key::kSchemaKeyCount;

// "urn:a, urn:b, urn:c and 4 more".
std::string ListOfUrns(const std::vector<std::string_view>& urns) {
    constexpr std::size_t kShown = 3;
    std::string text;
    for (std::size_t i = 0; i < urns.size() && i < kShown; ++i) {
        if (i > 0) text += ", ";
        text += Shown(urns[i]);
    }
    if (urns.size() > kShown) text += " and " + std::to_string(urns.size() - kShown) + " more";
    return text;
}

// The key of `keys` that an element named `name` probably misspells, or empty.
std::string KeySuggestion(std::string_view name, KeyList keys) {
    std::vector<std::string_view> names;
    for (const KeyId key : keys) names.push_back(kSchemaKeyTexts[key]);
    return Suggestion(name, names);
}

// A diagnostic's "did you mean": the fix that editors offer, and its words at the end.
void OfferFix(Diagnostic& diagnostic, std::string_view misspelled, std::string suggestion,
              const std::string& shown) {
    diagnostic.message += "; did you mean " + shown + "?";
    diagnostic.details.Edit().misspelled = std::string(misspelled);
    diagnostic.details.Edit().suggestion = std::move(suggestion);
}

}  // namespace

// What a message is about: a definition, or one of a channel's data points. Its words are made
// only for a message, not for every element checked.
class DefinitionChecks::Subject {
public:
    explicit Subject(const Definition& definition, NodeRef dataPoint = {})
        : m_definition(definition), m_dataPoint(dataPoint) {}

    // "channel urn:c", "data point 'p' of channel urn:c", "a data point of channel urn:c".
    std::string Text() const {
        if (!m_dataPoint) return m_definition.Subject();
        const NodeRef name = m_dataPoint.FirstChild(key::kDataPointName);
        if (!name || name.Text().empty()) return "a data point of " + m_definition.Subject();
        return "data point '" + Escaped(name.Text()) + "' of " + m_definition.Subject();
    }

private:
    const Definition& m_definition;
    NodeRef m_dataPoint;
};

namespace {

bool IsFlagValue(std::string_view text) {
    return text.empty() || text == "true" || text == "false";
}

}  // namespace

// The checks of the elements, of types and value types, and the warnings of channels look at one
// definition each, so that they run in chunks (CheckInChunks), each with checks of its own.
void DefinitionChecks::Run() {
    const auto loadedOnce = [](const Definition& definition) {
        return definition.file->loadedBefore == nullptr;
    };
    for (const Kind kind : kKinds) {
        CheckUrns(kind);
        CheckEachInChunks(kind, loadedOnce, &DefinitionChecks::CheckElements);
    }
    // Only the definitions that lookups return are read, so only theirs are checked further.
    CheckEachInChunks(Kind::kValueTypes, DefinitionSet::Reached, &DefinitionChecks::CheckValueType);
    CheckEachInChunks(Kind::kDataPointTypes, DefinitionSet::Reached,
                      &DefinitionChecks::CheckDataPointType);
    GuessDeferred();
    CheckEachInChunks(Kind::kChannels, DefinitionSet::Reached,
                      &DefinitionChecks::CheckChannelWarnings);
}

// `check` on each definition of `kind` that `chosen` accepts, in chunks, each with checks of its
// own that defer their guesses.
template <typename Chosen>
void DefinitionChecks::CheckEachInChunks(Kind kind, const Chosen& chosen,
                                         void (DefinitionChecks::*check)(const Definition&)) {
    const std::vector<Definition>& definitions = m_set.Of(kind);
    CheckInChunks(definitions.size(), m_findings,
                  [&](std::size_t begin, std::size_t end, Findings& local) {
                      DefinitionChecks checks(m_set, local, true);
                      for (std::size_t i = begin; i < end; ++i) {
                          if (chosen(definitions[i])) (checks.*check)(definitions[i]);
                      }
                  });
}

Diagnostic& DefinitionChecks::Warn(const Definition& about, Location where, std::string_view code,
                                   std::string message, std::string channel) {
    return m_findings.At(m_findings.Add(StageOf(about.kind), Severity::Warning, std::move(where),
                                        std::move(code), std::move(message), std::move(channel)));
}

Diagnostic& DefinitionChecks::Fail(const Definition& definition, Location where,
                                   std::string_view code, std::string message) {
    if (definition.kind == Kind::kChannels) {
        return m_findings.FailChannel(definition, std::move(where), std::move(code),
                                      std::move(message));
    }
    m_findings.FailDefinition(definition, std::move(where), std::move(code), std::move(message));
    return m_findings.At(m_findings.ErrorsOf(&definition).back());
}

// ---------------------------------------------------------------------------------------------
// URNs: definitions without one, and definitions that an earlier one shadows

void DefinitionChecks::CheckUrns(Kind kind) {
    const std::string noun(NamesOf(kind).noun);
    const Definition* stop = m_set.FirstWithoutUrn(kind);
    for (const Definition& definition : m_set.Of(kind)) {
        if (definition.file->loadedBefore != nullptr) continue;  // reported with its file
        if (!definition.HasUrn()) {
            if (&definition == stop) {
                CheckSearchStop(definition);
            } else {
                Warn(definition, definition.Where(), code::kMissingUrn,
                     noun + " without " + KeyTag(key::kUrn) + " is never read");
            }
        } else if (const Definition* winner = DefinitionSet::ShadowedBy(definition)) {
            CheckDuplicate(definition, *winner);
        } else if (definition.Urn().empty()) {
            Warn(definition, definition.Where(), code::kEmptyUrn,
                 noun + " with an empty " + KeyTag(key::kUrn) +
                     " answers lookups of the empty URN" +
                     (kind == Kind::kChannels
                          ? "; its record is hard to tell from the empty channel of a failed read"
                          : std::string()));
        }
    }
}

void DefinitionChecks::CheckDuplicate(const Definition& definition, const Definition& winner) {
    const std::string channel =
        definition.kind == Kind::kChannels ? std::string(definition.Urn()) : std::string();
    namespace fs = boost::filesystem;
    const fs::path directory = fs::path(definition.file->Path()).parent_path();
    if (definition.file != winner.file &&
        directory == fs::path(winner.file->Path()).parent_path()) {
        CheckAmbiguous(definition, winner);
        return;
    }
    Warn(definition, definition.Where(), code::kDuplicateUrn,
         definition.Subject() + " is already defined; this later definition is never read", channel)
        .EditNotes()
        .push_back({winner.Where(), "the definition that lookups return", ""});
}

// Two files of one directory define the URN: the listing order decides which one lookups
// return. That matters only when the two differ.
void DefinitionChecks::CheckAmbiguous(const Definition& definition, const Definition& winner) {
    // Reported at the file that sorts first, so that the report does not depend on the listing
    // order either; `list` shows which one wins here.
    const bool winnerFirst = winner.file->Path() < definition.file->Path();
    const Definition& here = winnerFirst ? winner : definition;
    const Definition& there = winnerFirst ? definition : winner;
    const KeyTable& keys = m_set.Loaded().Store().Keys();
    const std::string start = here.Subject() + " is defined twice in the same directory";
    const std::string order =
        "which one lookups return depends on the order in which the directory lists its files";
    Diagnostic* diagnostic = nullptr;
    if (SameDefinition(here.node, keys, there.node, keys)) {
        diagnostic = &Warn(
            definition, here.Where(), code::kAmbiguousUrn, start + ", alike; " + order,
            definition.kind == Kind::kChannels ? std::string(definition.Urn()) : std::string());
    } else {
        // Not about the channel's extraction, which the library decides: no channel member.
        diagnostic = &m_findings.At(m_findings.Add(
            StageOf(definition.kind), Severity::Error, here.Where(), code::kAmbiguousUrn,
            start + ", differently; " + order +
                ", so a host's answer may change from one device to the next"));
    }
    diagnostic->EditNotes().push_back({there.Where(), "the other definition", ""});
}

// The first definition without `urn` ends every search that reaches it.
void DefinitionChecks::CheckSearchStop(const Definition& stop) {
    const std::string noun(NamesOf(stop.kind).noun);
    std::vector<std::string_view> cutOff;
    for (const Definition& later : m_set.Of(stop.kind)) {
        if (later.reach == Reach::kCutOff) cutOff.push_back(later.Urn());
    }
    if (cutOff.empty()) {
        Warn(stop, stop.Where(), code::kMissingUrn,
             noun + " without " + KeyTag(key::kUrn) + " is never read; it ends every " + noun +
                 " search that reaches it");
        return;
    }
    // A cause the definitions behind it fail by, channels included.
    m_findings.FailDefinition(stop, stop.Where(), code::kMissingUrn,
                              noun + " without " + KeyTag(key::kUrn) + " ends every " + noun +
                                  " search that reaches it; the library cannot find the " + noun +
                                  "s after it: " + ListOfUrns(cutOff));
}

// ---------------------------------------------------------------------------------------------
// Elements of a definition: attributes, keys given twice, elements nobody reads

void DefinitionChecks::CheckElements(const Definition& definition) {
    const bool channel = definition.kind == Kind::kChannels;
    CheckKeys(definition, definition.node, Subject(definition), NamesOf(definition.kind).definition,
              channel ? kChannelDataPointSchema.element : kNoKey);
    if (!channel) return;
    for (const NodeRef dataPoint : definition.node) {
        if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
        CheckKeys(definition, dataPoint, Subject(definition, dataPoint), kChannelDataPointSchema,
                  kNoKey);
    }
}

// A repeatable key is an element of its own, checked with its own keys.
void DefinitionChecks::CheckKeys(const Definition& definition, NodeRef element,
                                 const Subject& subject, const ElementSchema& schema,
                                 KeyId repeatable) {
    const SourceFile& file = *definition.file;
    static_assert(key::kSchemaKeyCount <= 32, "a bit for each schema key");
    std::uint32_t seen = 0;  // the schema keys met, by bit
    for (const NodeRef child : element) {
        const KeyId key = child.Key();
        if (IsForeign(definition, element, child)) continue;
        if (key == key::kXmlAttr) {
            Warn(definition, file.Where(element), code::kAttribute,
                 "attributes of " + subject.Text() +
                     " are not read (keys are child elements): " + m_set.NamesOfChildren(child));
            continue;
        }
        const auto name = [this, key] { return m_set.KeyText(key); };  // for messages only
        if (key != repeatable) {
            if (const NodeRef attributes = child.FirstChild(key::kXmlAttr)) {
                Warn(definition, file.Where(child), code::kAttribute,
                     "attributes of " + Tag(name()) + " in " + subject.Text() +
                         " are not read (keys are child elements): " +
                         m_set.NamesOfChildren(attributes));
            }
        }
        if (!schema.read.Contains(key)) {
            Diagnostic& unread =
                Warn(definition, file.Where(child), code::kUnreadElement,
                     "element " + Tag(name()) + " in " + subject.Text() + " is not read");
            const std::string known = KeySuggestion(name(), schema.read);
            if (!known.empty()) OfferFix(unread, name(), known, Tag(known));
            continue;
        }
        if (key == repeatable) continue;
        const std::uint32_t bit = std::uint32_t{1} << key;
        if ((seen & bit) != 0) {
            Warn(definition, file.Where(child), code::kRepeatedKey,
                 "second " + Tag(name()) + " in " + subject.Text() +
                     " is ignored; the first is read")
                .EditNotes()
                .push_back({file.Where(element.FirstChild(key)), "the one read", ""});
        }
        seen |= bit;
    }
}

// The keys whose absence, or whose failed conversion to an integer, fails the extraction: every
// fault that the library's reading of the keys meets, not only the first.
void DefinitionChecks::CheckRequiredKeys(const Definition& definition, NodeRef element,
                                         const Subject& subject, const ElementSchema& schema) {
    const auto ignoreKey = [](KeyId, std::string_view, std::int32_t) {};
    ReadRequiredKeys(element, schema, ignoreKey, [&](const KeyFault& fault) {
        if (fault.notInteger) {
            Fail(definition, definition.file->Where(fault.node), code::kBadInteger,
                 KeyTag(fault.key) + " of " + subject.Text() + " is not a 32-bit integer: \"" +
                     Escaped(fault.node.Text()) + "\"");
            return true;
        }
        Diagnostic& missing = Fail(definition, definition.file->Where(element), code::kMissingKey,
                                   subject.Text() + " misses " + KeyTag(fault.key));
        if (const NodeRef misspelled = MisspellingOf(fault.key, element, schema)) {
            // The cause: TakeSorted puts the misspelled element's warning first.
            missing.EditNotes().push_back({definition.file->Where(misspelled),
                                           Tag(m_set.KeyText(misspelled.Key())) +
                                               " here is probably meant as " + KeyTag(fault.key),
                                           ""});
        }
        return true;
    });
}

// The unread child of `element` whose name is a misspelling of `key`, or a null reference.
NodeRef DefinitionChecks::MisspellingOf(KeyId key, NodeRef element,
                                        const ElementSchema& schema) const {
    for (const NodeRef child : element) {
        if (child.Key() == key::kXmlAttr || schema.read.Contains(child.Key())) continue;
        if (KeySuggestion(m_set.KeyText(child.Key()), schema.read) == kSchemaKeyTexts[key]) {
            return child;
        }
    }
    return {};
}

bool DefinitionChecks::IsForeign(const Definition& definition, NodeRef element,
                                 NodeRef child) const {
    const SourceFile& file = *definition.file;
    return m_set.IsForeign(child,
                           {element, definition.node, file.Section(definition.kind), file.Root()});
}

// ---------------------------------------------------------------------------------------------
// Keys and references of the definitions that lookups use

// What lets a host down in a channel that the library may well extract.
void DefinitionChecks::CheckChannelWarnings(const Definition& channel) {
    m_indices.clear();
    std::size_t dataPoints = 0;
    for (const NodeRef dataPoint : channel.node) {
        if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
        ++dataPoints;
        CheckDataPointWarnings(channel, dataPoint);
    }
    WarnRepeatedIndices(channel);
    if (dataPoints == 0 && channel.node.ChildText(key::kBaseTypeUrn).empty()) {
        Warn(channel, channel.Where(), code::kNoDataPoints,
             channel.Subject() + " has no data points", std::string(channel.Urn()));
    }
}

void DefinitionChecks::CheckDataPointWarnings(const Definition& channel, NodeRef dataPoint) {
    const SourceFile& file = *channel.file;
    const Subject subject(channel, dataPoint);
    const std::optional<std::int32_t> index = IntegerOf(dataPoint.ChildText(key::kIndex));
    if (index && IsLeftOut(*index)) {
        Warn(channel, file.Where(dataPoint), code::kNegativeIndex,
             subject.Text() + " has the negative index " + std::to_string(*index) +
                 "; the library leaves it out",
             std::string(channel.Urn()));
    } else if (index) {
        m_indices.push_back({*index, dataPoint});
    }
    for (const KeyId flag : kChannelDataPointSchema.flags) {
        const NodeRef value = dataPoint.FirstChild(flag);
        if (!value || IsFlagValue(value.Text())) continue;
        Warn(channel, file.Where(value), code::kNonBooleanFlag,
             KeyTag(flag) + " of " + subject.Text() + " is \"" + Escaped(value.Text()) +
                 "\"; the library passes it on unchanged, and hosts expect true or false",
             std::string(channel.Urn()));
    }
}

// Data points of one index, in document order: each replaces the one before it.
void DefinitionChecks::WarnRepeatedIndices(const Definition& channel) {
    std::stable_sort(m_indices.begin(), m_indices.end(),
                     [](const PlacedIndex& a, const PlacedIndex& b) { return a.index < b.index; });
    for (std::size_t i = 1; i < m_indices.size(); ++i) {
        const PlacedIndex& earlier = m_indices[i - 1];
        const PlacedIndex& later = m_indices[i];
        if (later.index != earlier.index) continue;
        Warn(channel, channel.file->Where(later.dataPoint), code::kDuplicateIndex,
             Subject(channel, later.dataPoint).Text() + " has index " +
                 std::to_string(later.index) +
                 ", as an earlier data point has; this later one replaces it",
             std::string(channel.Urn()))
            .EditNotes()
            .push_back({channel.file->Where(earlier.dataPoint), "the data point it replaces", ""});
    }
}

void DefinitionChecks::CheckFailingChannel(const Definition& channel) {
    if (!DefinitionSet::Reached(channel)) return;  // its search fails: attributed as such
    CheckRequiredKeys(channel, channel.node, Subject(channel), NamesOf(channel.kind).definition);
    const NodeRef base = channel.node.FirstChild(ReferenceKeyTo(Kind::kChannels));
    if (base && !base.Text().empty()) CheckBase(channel, base);
    for (const NodeRef dataPoint : channel.node) {
        if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
        const Subject subject(channel, dataPoint);
        CheckRequiredKeys(channel, dataPoint, subject, kChannelDataPointSchema);
        const NodeRef type = dataPoint.FirstChild(ReferenceKeyTo(Kind::kDataPointTypes));
        if (!type || type.Text().empty()) continue;
        CheckReference(channel, type, Kind::kDataPointTypes, subject.Text());
    }
}

void DefinitionChecks::CheckBase(const Definition& channel, NodeRef base) {
    if (CheckReference(channel, base, Kind::kChannels, channel.Subject())) return;
    // A chain of bases that comes back to this channel never ends. One error for the cycle, at
    // its first channel in merge order; attribution notes the others under it.
    if (m_set.FirstOfBaseCycle(channel) != &channel) return;
    std::string path;
    for (const Definition* link : m_set.BaseCycle(channel)) path += Shown(link->Urn()) + " -> ";
    Fail(channel, channel.file->Where(base), code::kBaseCycle,
         "the base channels of " + channel.Subject() + " come back to it: " + path +
             Shown(channel.Urn()));
}

void DefinitionChecks::CheckDataPointType(const Definition& type) {
    const std::string subject = type.Subject();
    if (!SubtypeSource(type.node)) {
        Fail(
            type, type.Where(), code::kMissingKey,
            subject + " has neither " + KeyTag(key::kSubtypeUrn) + " nor " + KeyTag(key::kSubtype));
    }
    CheckRequiredKeys(type, type.node, Subject(type), NamesOf(type.kind).definition);
    const NodeRef value = type.node.FirstChild(ReferenceKeyTo(Kind::kValueTypes));
    if (value) CheckReference(type, value, Kind::kValueTypes, subject);
}

void DefinitionChecks::CheckValueType(const Definition& value) {
    CheckRequiredKeys(value, value.node, Subject(value), NamesOf(value.kind).definition);
}

bool DefinitionChecks::CheckReference(const Definition& definition, NodeRef reference, Kind kind,
                                      const std::string& subject) {
    const std::string_view urn = reference.Text();
    const Search search = m_set.Find(kind, urn);
    if (search.found != nullptr) return false;
    const std::string noun(NamesOf(kind).noun);
    const std::string start =
        subject + " names " + (kind == Kind::kChannels ? "base " : "") + noun + " " + Shown(urn);
    const Location where = definition.file->Where(reference);
    if (search.beyond != nullptr) {
        Diagnostic& fault =
            Fail(definition, where, code::kUnresolvedReference,
                 start + ", which the library cannot find: a " + noun + " without " +
                     KeyTag(key::kUrn) + " ends the search before its definition");
        fault.EditNotes().push_back(
            {search.stoppedBy->Where(),
             "the " + noun + " without " + KeyTag(key::kUrn) + " that ends the search", ""});
        fault.EditNotes().push_back({search.beyond->Where(), "the definition it hides", ""});
    } else if (const KindSchema* other = m_set.OtherKindDefining(kind, urn)) {
        Fail(definition, where, code::kWrongKind,
             start + ", which is " + Article(other->noun) + " " + std::string(other->noun) +
                 ", not " + Article(noun) + " " + noun);
    } else {
        Diagnostic& fault =
            Fail(definition, where, code::kUnresolvedReference, start + ", which is not defined");
        if (m_deferGuesses && definition.kind != Kind::kChannels) {
            m_findings.DeferGuess(m_findings.ErrorsOf(&definition).back(), kind, urn);
        } else {
            const std::string nearest = Guess(kind, urn);
            if (!nearest.empty()) OfferFix(fault, urn, nearest, Shown(nearest));
        }
    }
    return true;
}

std::string DefinitionChecks::Guess(Kind kind, std::string_view urn) {
    auto& guesses = m_guesses[static_cast<std::size_t>(kind)];
    if (const auto known = guesses.find(std::string(urn)); known != guesses.end()) {
        return known->second;
    }
    std::string nearest = m_set.NearestUrn(kind, urn, m_guessBudget);
    guesses.emplace(std::string(urn), nearest);
    return nearest;
}

// The guesses that the chunks deferred, in the order of their diagnostics.
void DefinitionChecks::GuessDeferred() {
    for (const Findings::DeferredGuess& guess : m_findings.TakeDeferredGuesses()) {
        const std::string nearest = Guess(guess.kind, guess.urn);
        if (!nearest.empty()) {
            OfferFix(m_findings.At(guess.diagnostic), guess.urn, nearest, Shown(nearest));
        }
    }
}

std::string DefinitionChecks::Article(std::string_view noun) {
    return noun.empty() || std::string_view("aeiou").find(noun.front()) == std::string_view::npos
               ? "a"
               : "an";
}

// ---------------------------------------------------------------------------------------------
// Records the library extracts

void DefinitionChecks::CheckRecord(const Definition& channel, const Channel& record) {
    const std::string subject = channel.Subject();
    const std::string urn(channel.Urn());
    const int size = static_cast<int>(record.dataPoints.size());
    for (const auto& [key, value] :
         {std::pair<KeyId, int>{key::kDefaultReadIndex, record.defaultReadIndex},
          {key::kDefaultWriteIndex, record.defaultWriteIndex}}) {
        // A record without data points has its own warning.
        if (size == 0 || (value >= -1 && value < size)) continue;
        const NodeRef element = channel.node.FirstChild(key);
        Warn(channel, element ? channel.file->Where(element) : channel.Where(),
             code::kDefaultIndexOutOfRange,
             KeyTag(key) + " of " + subject + " is " + std::to_string(value) +
                 ", but its record holds data points 0 to " + std::to_string(size - 1),
             urn);
    }
    WarnRepeatedNames(channel, record);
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
        Warn(channel, channel.Where(), code::kSparseIndex,
             "the record of " + subject + " holds " + std::to_string(size) + " entries, " +
                 std::to_string(fillers) +
                 " of them fillers for unused indices; a host builds and copies all of them when "
                 "it reads the channel",
             urn);
    }
}

// Names that two data points of the record share: the index query answers the first.
void DefinitionChecks::WarnRepeatedNames(const Definition& channel, const Channel& record) {
    m_names.clear();
    for (std::size_t i = 0; i < record.dataPoints.size(); ++i) {
        const std::string& name = record.dataPoints[i].dataPointName;
        if (!name.empty()) m_names.push_back({name, i});
    }
    std::stable_sort(m_names.begin(), m_names.end(),
                     [](const PlacedName& a, const PlacedName& b) { return a.name < b.name; });
    // Each repetition with the first of its name, in the order of the record.
    std::vector<std::pair<std::size_t, std::size_t>> repeated;
    for (std::size_t first = 0, i = 1; i < m_names.size(); ++i) {
        if (m_names[i].name != m_names[first].name) {
            first = i;
        } else {
            repeated.emplace_back(m_names[i].index, m_names[first].index);
        }
    }
    std::sort(repeated.begin(), repeated.end());
    for (const auto& [index, firstIndex] : repeated) {
        const std::string& name = record.dataPoints[index].dataPointName;
        Warn(channel, OwnDataPointWhere(channel, name), code::kDuplicateName,
             channel.Subject() + " has two data points named '" + Escaped(name) + "', at index " +
                 std::to_string(firstIndex) + " and " + std::to_string(index) +
                 "; the index query answers " + std::to_string(firstIndex),
             std::string(channel.Urn()));
    }
}

// The last data point of the channel's own with the name, or the channel when it has none (an
// inherited data point).
Location DefinitionChecks::OwnDataPointWhere(const Definition& channel,
                                             std::string_view name) const {
    Location where = channel.Where();
    for (const NodeRef dataPoint : channel.node) {
        if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
        const NodeRef own = dataPoint.FirstChild(key::kDataPointName);
        if (own && own.Text() == name) where = channel.file->Where(dataPoint);
    }
    return where;
}

}  // namespace channeldef::tool
