// The checks of channeldef check on the definitions themselves: URNs missing, repeated or empty,
// the keys of each element against the schema table, the references between definitions, the
// base chains, and the traps in the records that the library hands out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "DefinitionSet.h"
#include "Diagnostics.h"
#include "Suggestions.h"
#include "channeldefinition/Channel.h"

namespace channeldef::tool {

class DefinitionChecks {
public:
    DefinitionChecks(const DefinitionSet& set, Findings& findings)
        : m_set(set), m_findings(findings) {}

    // Every definition of the set, but the errors of channels: only a channel that the library
    // fails has them (CheckFailingChannel).
    void Run();
    // Why `channel`, which the library cannot extract, fails: its missing keys, integers that do
    // not convert, references that no lookup finds, a base chain that comes back to it; kept as
    // the reasons that attribution reports (Findings::FailChannel). Every such fault fails the
    // extraction, so a channel that the library extracts has none.
    void CheckFailingChannel(const Definition& channel);
    // Traps in the record of `channel` that the library extracts: it reads fine, and a host
    // still stumbles.
    void CheckRecord(const Definition& channel, const Channel& record);

private:
    class Subject;

    // Checks of a chunk (CheckInChunks): their guesses wait for GuessDeferred, so that the one
    // budget of the guesses is spent in the order of the diagnostics, whatever the threads.
    DefinitionChecks(const DefinitionSet& set, Findings& findings, bool deferGuesses)
        : m_set(set), m_findings(findings), m_deferGuesses(deferGuesses) {}
    void GuessDeferred();
    template <typename Chosen>
    void CheckEachInChunks(Kind kind, const Chosen& chosen,
                           void (DefinitionChecks::*check)(const Definition&));
    // The "did you mean" for `urn` of `kind`, once per URN, within the budget.
    std::string Guess(Kind kind, std::string_view urn);

    // The diagnostic added, valid until the next one of the definition.
    Diagnostic& Warn(const Definition& about, Location where, std::string_view code,
                     std::string message, std::string channel = {});
    // An error of a channel is a reason why it fails; that of a type, a cause channels fail by.
    Diagnostic& Fail(const Definition& definition, Location where, std::string_view code,
                     std::string message);

    void CheckUrns(Kind kind);
    void CheckDuplicate(const Definition& definition, const Definition& winner);
    void CheckAmbiguous(const Definition& definition, const Definition& winner);
    void CheckSearchStop(const Definition& stop);

    void CheckElements(const Definition& definition);
    void CheckKeys(const Definition& definition, NodeRef element, const Subject& subject,
                   const ElementSchema& schema, KeyId repeatable);
    void CheckRequiredKeys(const Definition& definition, NodeRef element, const Subject& subject,
                           const ElementSchema& schema);
    NodeRef MisspellingOf(KeyId key, NodeRef element, const ElementSchema& schema) const;
    // A child of `element` (of `definition`) in a namespace of its own.
    bool IsForeign(const Definition& definition, NodeRef element, NodeRef child) const;

    void CheckChannelWarnings(const Definition& channel);
    void CheckDataPointWarnings(const Definition& channel, NodeRef dataPoint);
    void WarnRepeatedIndices(const Definition& channel);
    void WarnRepeatedNames(const Definition& channel, const Channel& record);
    void CheckBase(const Definition& channel, NodeRef base);
    void CheckDataPointType(const Definition& type);
    void CheckValueType(const Definition& value);
    // Fails `definition` when the lookup of the `kind` named by `reference` finds nothing, with
    // why; `subject` starts the sentence. True when it fails.
    bool CheckReference(const Definition& definition, NodeRef reference, Kind kind,
                        const std::string& subject);
    static std::string Article(std::string_view noun);

    Location OwnDataPointWhere(const Definition& channel, std::string_view name) const;

    const DefinitionSet& m_set;
    Findings& m_findings;
    struct PlacedIndex {
        std::int32_t index;
        NodeRef dataPoint;
    };
    std::vector<PlacedIndex> m_indices;  // of the channel being checked
    struct PlacedName {
        std::string_view name;
        std::size_t index;
    };
    std::vector<PlacedName> m_names;  // of the record being checked
    bool m_deferGuesses = false;
    SuggestionBudget m_guessBudget;
    std::array<std::unordered_map<std::string, std::string>, kSectionCount> m_guesses;
};

}  // namespace channeldef::tool
