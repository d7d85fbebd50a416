/*
 * Finds the problems in a merged set of channel, data point type and value type definitions, and
 * hands each one, with its place and a message, to m_findings as a warning or a failure. Run
 * covers what the definitions alone show: URNs and elements first, then the keys and references of
 * definitions that searches reach. What makes a channel's extraction fail is looked for in
 * CheckFailingChannel, and an extracted record is judged in CheckRecord; Run calls neither.
 * m_indices and m_names are work lists, cleared and filled again for each channel.
 */
#include "DefinitionChecks.h"

#include <algorithm>
#include <boost/filesystem/path.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "IntegerText.h"

namespace channeldef::tool {

namespace {

// One past the last schema key, so it equals none of them; passed where an element has no
// repeatable child.
constexpr KeyId kNoKey = key::kSchemaKeyCount;

// "urn:a, urn:b, urn:c and 4 more".
std::string ListOfUrns(const std::vector<std::string_view>& urns) {
    constexpr std::size_t kShown = 3;
    std::string text;
    for (std::size_t i = 0; i < urns.size() && i < kShown; ++i) {
        if (i > 0) text += ", ";
        text += urns[i];
    }
    if (urns.size() > kShown) text += " and " + std::to_string(urns.size() - kShown) + " more";
    return text;
}

// The candidates are the keys read in that very element, so the hint names nothing that would go
// unread there. Without a near match the result is empty and the message stays as it is.
std::string SpellingHint(std::string_view name, KeyList keys) {
    std::vector<std::string_view> names;
    for (const KeyId key : keys) names.push_back(kSchemaKeyTexts[key]);
    const std::string nearest = Nearest(name, names);
    return nearest.empty() ? std::string() : "; did you mean " + Tag(nearest) + "?";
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
        return "data point '" + std::string(name.Text()) + "' of " + m_definition.Subject();
    }

private:
    const Definition& m_definition;
    NodeRef m_dataPoint;
};

namespace {

// Case counts: "True" and "1" are refused, while an empty value passes.
bool IsFlagValue(std::string_view text) {
    return text.empty() || text == "true" || text == "false";
}

}  // namespace

void DefinitionChecks::Run() {
    for (const Kind kind : kKinds) {
        CheckUrns(kind);
        for (const Definition& definition : m_set.Of(kind)) {
            // A file that was loaded before has its elements checked there; going through them
            // again would repeat each warning.
            if (definition.file->loadedBefore == nullptr) CheckElements(definition);
        }
    }
    // Only the definitions that lookups return are read, so only theirs are checked further.
    for (const Definition& value : m_set.Of(Kind::kValueTypes)) {
        if (DefinitionSet::Reached(value)) CheckValueType(value);
    }
    for (const Definition& type : m_set.Of(Kind::kDataPointTypes)) {
        if (DefinitionSet::Reached(type)) CheckDataPointType(type);
    }
    for (const Definition& channel : m_set.Of(Kind::kChannels)) {
        if (DefinitionSet::Reached(channel)) CheckChannelWarnings(channel);
    }
}

// `about` supplies only the stage; `where` may lie at another definition, as CheckDuplicate uses
// it, and CheckDuplicate leaves `channel` empty for types.
void DefinitionChecks::Warn(const Definition& about, Location where, std::string code,
                            std::string message, std::string channel) {
    m_findings.Add(StageOf(about.kind), Severity::Warning, std::move(where), std::move(code),
                   std::move(message), std::move(channel));
}

void DefinitionChecks::Fail(const Definition& definition, Location where, std::string code,
                            std::string message) {
    if (definition.kind == Kind::kChannels) {
        m_findings.FailChannel(definition, std::move(where), std::move(code), std::move(message));
    } else {
        m_findings.FailDefinition(definition, std::move(where), std::move(code),
                                  std::move(message));
    }
}

// ---------------------------------------------------------------------------------------------
// URNs: definitions without one, and definitions that an earlier one shadows

void DefinitionChecks::CheckUrns(Kind kind) {
    const std::string noun(NamesOf(kind).noun);
    const Definition* stop = m_set.FirstWithoutUrn(kind);
    for (const Definition& definition : m_set.Of(kind)) {
        if (definition.file->loadedBefore != nullptr) continue;  // reported with its file
        // A missing URN is tested before shadowing and emptiness. Only the first definition
        // without a URN can end a search; later ones are never reached, so they get a mere
        // warning.
        if (!definition.HasUrn()) {
            if (&definition == stop) {
                CheckSearchStop(definition);
            } else {
                Warn(definition, definition.Where(), "missing-urn",
                     noun + " without " + KeyTag(key::kUrn) + " is never read");
            }
        } else if (const Definition* winner = DefinitionSet::ShadowedBy(definition)) {
            CheckDuplicate(definition, *winner);
        } else if (definition.Urn().empty()) {
            // The element is there but without text, so the empty URN finds it; a definition
            // without the element cannot be found at all.
            Warn(definition, definition.Where(), "empty-urn",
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
    // Two definitions in one file, or in files of different directories, fall through to the
    // duplicate below. Paths are compared as written, without asking the file system.
    if (definition.file != winner.file &&
        directory == fs::path(winner.file->Path()).parent_path()) {
        // Reported at the file that sorts first, so that the report does not depend on the
        // listing order either; `list` shows which one wins here.
        const bool winnerFirst = winner.file->Path() < definition.file->Path();
        const Definition& here = winnerFirst ? winner : definition;
        const Definition& there = winnerFirst ? definition : winner;
        Warn(definition, here.Where(), "ambiguous-urn",
             here.Subject() + " is defined here and at " + ToString(there.Where()) +
                 ", in the same directory; which one lookups return depends on the order in "
                 "which the directory lists its files",
             channel);
        return;
    }
    Warn(definition, definition.Where(), "duplicate-urn",
         definition.Subject() + " is already defined at " + ToString(winner.Where()) +
             "; this later definition is never read",
         channel);
}

// The first definition without `urn` ends every search that reaches it.
void DefinitionChecks::CheckSearchStop(const Definition& stop) {
    const std::string noun(NamesOf(stop.kind).noun);
    std::vector<std::string_view> cutOff;
    for (const Definition& later : m_set.Of(stop.kind)) {
        if (later.reach == Reach::kCutOff) cutOff.push_back(later.Urn());
    }
    // No definition is cut off behind it, so no lookup is lost and a warning is enough.
    if (cutOff.empty()) {
        Warn(stop, stop.Where(), "missing-urn",
             noun + " without " + KeyTag(key::kUrn) + " is never read; it ends every " + noun +
                 " search that reaches it");
        return;
    }
    // A cause the definitions behind it fail by, channels included.
    m_findings.FailDefinition(stop, stop.Where(), "missing-urn",
                              noun + " without " + KeyTag(key::kUrn) + " ends every " + noun +
                                  " search that reaches it; the library cannot find the " + noun +
                                  "s after it: " + ListOfUrns(cutOff));
}

// ---------------------------------------------------------------------------------------------
// Elements of a definition: attributes, keys given twice, elements nobody reads

void DefinitionChecks::CheckElements(const Definition& definition) {
    const bool channel = definition.kind == Kind::kChannels;
    // Data points are the one child of a channel that may repeat. They are passed over here and
    // checked below as elements of their own; types have no such child.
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
    // A key's id is its bit: id 3 sets the value 8. More than 32 schema keys would shift past the
    // width of `seen`, which is undefined behaviour.
    static_assert(key::kSchemaKeyCount <= 32, "a bit for each schema key");
    std::uint32_t seen = 0;  // the schema keys met, by bit
    for (const NodeRef child : element) {
        const KeyId key = child.Key();
        // All attributes of an element share one child node, so an element with three of them
        // gives one warning that names the three.
        if (key == key::kXmlAttr) {
            Warn(definition, file.Where(element), "attribute",
                 "attributes of " + subject.Text() +
                     " are not read (keys are child elements): " + m_set.NamesOfChildren(child));
            continue;
        }
        const auto name = [this, key] { return m_set.KeyText(key); };  // for messages only
        // The attributes of a repeatable child are reported when it is checked as an element;
        // reporting them here too would double the warning.
        if (key != repeatable) {
            if (const NodeRef attributes = child.FirstChild(key::kXmlAttr)) {
                Warn(definition, file.Where(child), "attribute",
                     "attributes of " + Tag(name()) + " in " + subject.Text() +
                         " are not read (keys are child elements): " +
                         m_set.NamesOfChildren(attributes));
            }
        }
        // Must come before the shift below: a key that the schema reads has an id within the 32
        // bits, while other names may have ids beyond them. An unread element given twice is
        // therefore reported as unread both times, not as repeated.
        if (!schema.read.Contains(key)) {
            Warn(definition, file.Where(child), "unread-element",
                 "element " + Tag(name()) + " in " + subject.Text() + " is not read" +
                     SpellingHint(name(), schema.read));
            continue;
        }
        if (key == repeatable) continue;
        const std::uint32_t bit = std::uint32_t{1} << key;
        if ((seen & bit) != 0) {
            Warn(definition, file.Where(child), "repeated-key",
                 "second " + Tag(name()) + " in " + subject.Text() +
                     " is ignored; the one at line " +
                     std::to_string(file.Where(element.FirstChild(key)).line) + " is read");
        }
        seen |= bit;
    }
}

// The keys whose absence, or whose failed conversion to an integer, fails the extraction.
void DefinitionChecks::CheckRequiredKeys(const Definition& definition, NodeRef element,
                                         const Subject& subject, const ElementSchema& schema) {
    // Goes on after a problem, so one pass reports every missing or malformed key. A key that is
    // there but empty passes, unless the schema calls it an integer. Integer keys that are not
    // required are not converted here.
    for (const KeyId key : schema.required) {
        const NodeRef child = element.FirstChild(key);
        if (!child) {
            Fail(definition, definition.file->Where(element), "missing-key",
                 subject.Text() + " misses " + KeyTag(key));
        } else if (schema.integers.Contains(key) && !IntegerOf(child.Text())) {
            Fail(definition, definition.file->Where(child), "bad-integer",
                 KeyTag(key) + " of " + subject.Text() + " is not a 32-bit integer: \"" +
                     std::string(child.Text()) + "\"");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Keys and references of the definitions that lookups use

// What lets a host down in a channel that the library may well extract.
void DefinitionChecks::CheckChannelWarnings(const Definition& channel) {
    // Starts the list for this channel: the loop fills it through CheckDataPointWarnings, and
    // WarnRepeatedIndices reads it afterwards. Without the clearing, indices of the channel before
    // would count as duplicates.
    m_indices.clear();
    std::size_t dataPoints = 0;
    for (const NodeRef dataPoint : channel.node) {
        if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
        ++dataPoints;
        CheckDataPointWarnings(channel, dataPoint);
    }
    WarnRepeatedIndices(channel);
    // A channel with a base may get its data points from there, so only one with neither is
    // reported.
    if (dataPoints == 0 && channel.node.ChildText(key::kBaseTypeUrn).empty()) {
        Warn(channel, channel.Where(), "no-data-points", channel.Subject() + " has no data points",
             std::string(channel.Urn()));
    }
}

void DefinitionChecks::CheckDataPointWarnings(const Definition& channel, NodeRef dataPoint) {
    const SourceFile& file = *channel.file;
    const Subject subject(channel, dataPoint);
    const std::optional<std::int32_t> index = IntegerOf(dataPoint.ChildText(key::kIndex));
    // A negative index stays out of m_indices, so two data points at -1 give two warnings of this
    // code and none for a duplicate. An index that is absent or no integer has no value here and
    // is passed over.
    if (index && *index < 0) {
        Warn(channel, file.Where(dataPoint), "negative-index",
             subject.Text() + " has the negative index " + std::to_string(*index) +
                 "; the library leaves it out",
             std::string(channel.Urn()));
    } else if (index) {
        m_indices.push_back({*index, dataPoint});
    }
    for (const KeyId flag : kChannelDataPointSchema.flags) {
        const NodeRef value = dataPoint.FirstChild(flag);
        if (!value || IsFlagValue(value.Text())) continue;
        Warn(channel, file.Where(value), "non-boolean-flag",
             KeyTag(flag) + " of " + subject.Text() + " is \"" + std::string(value.Text()) +
                 "\"; the library passes it on unchanged, and hosts expect true or false",
             std::string(channel.Urn()));
    }
}

// Data points of one index, in document order: each replaces the one before it.
void DefinitionChecks::WarnRepeatedIndices(const Definition& channel) {
    // The sort has to be stable: among equal indices it keeps document order, by which the later
    // data point is the one that stays.
    std::stable_sort(m_indices.begin(), m_indices.end(),
                     [](const PlacedIndex& a, const PlacedIndex& b) { return a.index < b.index; });
    // Indices 4, 2, 4, 4 become 2, 4, 4, 4 and give two warnings, each naming the data point just
    // before it.
    for (std::size_t i = 1; i < m_indices.size(); ++i) {
        const PlacedIndex& earlier = m_indices[i - 1];
        const PlacedIndex& later = m_indices[i];
        if (later.index != earlier.index) continue;
        Warn(channel, channel.file->Where(later.dataPoint), "duplicate-index",
             Subject(channel, later.dataPoint).Text() + " has index " +
                 std::to_string(later.index) + ", as the data point at line " +
                 std::to_string(channel.file->Where(earlier.dataPoint).line) +
                 " has; this later one replaces it",
             std::string(channel.Urn()));
    }
}

// Gathers every cause it can find instead of stopping at the first. A data point type that is
// found but faulty itself is not mentioned here, because CheckDataPointType reports it at the
// type.
void DefinitionChecks::CheckFailingChannel(const Definition& channel) {
    if (!DefinitionSet::Reached(channel)) return;  // its search fails: attributed as such
    CheckRequiredKeys(channel, channel.node, Subject(channel), NamesOf(channel.kind).definition);
    const NodeRef base = channel.node.FirstChild(key::kBaseTypeUrn);
    if (base && !base.Text().empty()) CheckBase(channel, base);
    for (const NodeRef dataPoint : channel.node) {
        if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
        const Subject subject(channel, dataPoint);
        CheckRequiredKeys(channel, dataPoint, subject, kChannelDataPointSchema);
        const NodeRef type = dataPoint.FirstChild(key::kDataPointTypeUrn);
        if (!type || type.Text().empty()) continue;
        const std::string problem = ReferenceProblem(Kind::kDataPointTypes, type.Text());
        if (!problem.empty()) {
            Fail(channel, channel.file->Where(type), "unresolved-reference",
                 subject.Text() + " names data point type " + std::string(type.Text()) + problem);
        }
    }
}

void DefinitionChecks::CheckBase(const Definition& channel, NodeRef base) {
    const std::string problem = ReferenceProblem(Kind::kChannels, base.Text());
    if (!problem.empty()) {
        Fail(channel, channel.file->Where(base), "unresolved-reference",
             channel.Subject() + " names base channel " + std::string(base.Text()) + problem);
        return;
    }
    // Follow the bases; a chain that comes back to this channel never ends.
    std::vector<const Definition*> chain = {&channel};
    // Not null on the first round, since ReferenceProblem has just found the same URN. A later
    // round gives null at a base that cannot be found, which ends the walk without a finding for
    // this channel.
    const Definition* next = m_set.Find(Kind::kChannels, base.Text()).found;
    while (next != nullptr) {
        // With a based on b, b on c and c on a, the chain holds a, b and c when a comes up again,
        // and the path reads "a -> b -> c -> a". A channel that is its own base is caught on the
        // first round.
        if (next == &channel) {
            std::string path;
            for (const Definition* link : chain) path += std::string(link->Urn()) + " -> ";
            Fail(channel, channel.file->Where(base), "base-cycle",
                 "the base channels of " + channel.Subject() + " come back to it: " + path +
                     std::string(channel.Urn()));
            return;
        }
        // A cycle further up that leaves this channel out: with d based on a, and a and b on each
        // other, the walk from d meets a twice. Without this test it would never end; the finding
        // belongs to a and b.
        if (std::find(chain.begin(), chain.end(), next) != chain.end()) return;
        chain.push_back(next);
        const std::string_view nextBase = next->node.ChildText(key::kBaseTypeUrn);
        if (nextBase.empty()) return;
        next = m_set.Find(Kind::kChannels, nextBase).found;
    }
}

void DefinitionChecks::CheckDataPointType(const Definition& type) {
    const std::string subject = type.Subject();
    // The two keys are judged differently: the first needs text, while the second counts as soon
    // as it is there, even empty.
    if (type.node.ChildText(key::kSubtypeUrn).empty() && !type.node.FirstChild(key::kSubtype)) {
        Fail(
            type, type.Where(), "missing-key",
            subject + " has neither " + KeyTag(key::kSubtypeUrn) + " nor " + KeyTag(key::kSubtype));
    }
    CheckRequiredKeys(type, type.node, Subject(type), NamesOf(type.kind).definition);
    const NodeRef value = type.node.FirstChild(key::kValueTypeUrn);
    if (!value) return;
    const std::string problem = ReferenceProblem(Kind::kValueTypes, value.Text());
    if (!problem.empty()) {
        Fail(type, type.file->Where(value), "unresolved-reference",
             subject + " names value type " + std::string(value.Text()) + problem);
    }
}

void DefinitionChecks::CheckValueType(const Definition& value) {
    CheckRequiredKeys(value, value.node, Subject(value), NamesOf(value.kind).definition);
}

// Empty when the reference resolves; otherwise the tail of a sentence, starting with its comma,
// that the caller appends to the name.
std::string DefinitionChecks::ReferenceProblem(Kind kind, std::string_view urn) const {
    const Search search = m_set.Find(kind, urn);
    if (search.found != nullptr) return {};
    // No definition lies behind a stop either, so the URN is unknown and a near one may help.
    // Otherwise the definition exists but the search ends before it, and `stoppedBy` is what ended
    // it.
    if (search.beyond == nullptr) {
        const std::string nearest = m_set.NearestUrn(kind, urn);
        return ", which is not defined" +
               (nearest.empty() ? std::string() : "; did you mean " + nearest + "?");
    }
    return ", which the library cannot find: the " + std::string(NamesOf(kind).noun) + " without " +
           KeyTag(key::kUrn) + " at " + ToString(search.stoppedBy->Where()) +
           " ends the search before its definition at " + ToString(search.beyond->Where());
}

// ---------------------------------------------------------------------------------------------
// Records the library extracts

void DefinitionChecks::CheckRecord(const Definition& channel, const Channel& record) {
    const std::string subject = channel.Subject();
    const std::string urn(channel.Urn());
    // Signed, because the defaults may be negative: compared with an unsigned size, -1 would turn
    // into a huge number and be reported.
    const int size = static_cast<int>(record.dataPoints.size());
    // For a record of 4 data points the values -1 to 3 pass, while -2 and 4 are reported.
    for (const auto& [key, value] :
         {std::pair<KeyId, int>{key::kDefaultReadIndex, record.defaultReadIndex},
          {key::kDefaultWriteIndex, record.defaultWriteIndex}}) {
        // A record without data points has its own warning.
        if (size == 0 || (value >= -1 && value < size)) continue;
        // The value comes from the record, so the channel's own text need not contain the key; the
        // finding then stands at the channel.
        const NodeRef element = channel.node.FirstChild(key);
        Warn(channel, element ? channel.file->Where(element) : channel.Where(),
             "default-index-out-of-range",
             KeyTag(key) + " of " + subject + " is " + std::to_string(value) +
                 ", but its record holds data points 0 to " + std::to_string(size - 1),
             urn);
    }
    WarnRepeatedNames(channel, record);
    // Positions that no data point names hold fillers, copied on every read like the rest.
    int fillers = 0;
    // Starts at 1 because index 0 is right for position 0 whether or not a data point is there. At
    // a later position an index of 0 without name and type marks a filler.
    for (int i = 1; i < size; ++i) {
        const DataPoint& entry = record.dataPoints[static_cast<std::size_t>(i)];
        if (entry.index == 0 && entry.dataPointName.empty() && entry.dataPointTypeUrn.empty()) {
            ++fillers;
        }
    }
    constexpr int kLargeRecord = 1024;
    // A single data point at index 40 gives 41 entries, 39 of them counted as fillers; 39 is at
    // least 16 and more than 2 * 2, so it is reported. With 16 fillers among 24 entries, 16 is not
    // more than 2 * 8, so it is not. Beyond 1024 entries the share of fillers no longer matters.
    if (size > kLargeRecord || (fillers >= 16 && fillers > 2 * (size - fillers))) {
        Warn(channel, channel.Where(), "sparse-index",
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
        // Fillers and other nameless entries would otherwise count as repetitions of the empty
        // name.
        if (!name.empty()) m_names.push_back({name, i});
    }
    // Stable, so that the first of a run of equal names is the one with the lowest position in the
    // record.
    std::stable_sort(m_names.begin(), m_names.end(),
                     [](const PlacedName& a, const PlacedName& b) { return a.name < b.name; });
    // Each repetition with the first of its name, in the order of the record.
    std::vector<std::pair<std::size_t, std::size_t>> repeated;
    // `first` stays at the start of a run of equal names. Names p, q, p, q, p sort to positions 0,
    // 2, 4, 1, 3 and give the pairs (2, 0), (4, 0), (3, 1), which the sort by position then turns
    // into (2, 0), (3, 1), (4, 0).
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
        Warn(channel, OwnDataPointWhere(channel, name), "duplicate-name",
             channel.Subject() + " has two data points named '" + name + "', at index " +
                 std::to_string(firstIndex) + " and " + std::to_string(index) +
                 "; the index query answers " + std::to_string(firstIndex),
             std::string(channel.Urn()));
    }
}

// The last data point of the channel's own with the name, or the channel when it has none (an
// inherited data point).
Location DefinitionChecks::OwnDataPointWhere(const Definition& channel,
                                             std::string_view name) const {
    // The record keeps no link to the text, so the place is found again by name. The loop does not
    // stop at a match, so a later one overwrites an earlier one.
    Location where = channel.Where();
    for (const NodeRef dataPoint : channel.node) {
        if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
        const NodeRef own = dataPoint.FirstChild(key::kDataPointName);
        if (own && own.Text() == name) where = channel.file->Where(dataPoint);
    }
    return where;
}

}  // namespace channeldef::tool
