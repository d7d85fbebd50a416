// The definition files as the library loaded them, for the commands that show people where
// things stand: every file of the file list with its nodes and their places, every definition
// of the merged store in merge order with its file, and what a lookup of each URN finds. Nothing
// is read again: the files, nodes and positions are those of the loaded set, and the searches
// are the store's own.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LoadedDefinitions.h"
#include "Location.h"
#include "SchemaKeys.h"
#include "ShownText.h"
#include "Suggestions.h"
#include "TextIndex.h"

namespace channeldef::tool {

// The kinds of definition under the tool's names: the core's section kinds, described by the
// schema table (SchemaOf).
using Kind = SectionKind;
constexpr std::array<Kind, kSectionCount> kKinds = kSectionKinds;
inline const KindSchema& NamesOf(Kind kind) { return SchemaOf(kind); }

// One file of the library's file list, as loading read it.
struct SourceFile {
    const LoadedFile* loaded;
    // The earlier load of the same file, when its directory is configured twice, under the same
    // path or another one (such as "defs;./defs"), or a link leads to it.
    const SourceFile* loadedBefore = nullptr;

    const std::string& Path() const { return loaded->path; }
    Location Where() const { return {Path(), 0, 0}; }
    Location Where(NodeRef node) const {
        const TextPosition at = loaded->PositionOf(node);
        return {Path(), at.line, at.column};
    }
    // The first `definitions` element, or a null reference.
    NodeRef Root() const;
    // The section element of `kind` that the store merged, or a null reference.
    NodeRef Section(Kind kind) const;
    bool Contains(NodeRef node) const;
};

// How a lookup of a definition's URN treats it.
enum class Reach {
    kReached,   // every lookup of its URN returns it
    kShadowed,  // an earlier definition has its URN
    kCutOff,    // the first with its URN, but a definition without `urn` ends the search before
    kNoUrn,     // it has no `urn`: no lookup can return it
};

// One definition element of a merged section, in merge order.
struct Definition {
    Kind kind;
    const SourceFile* file;
    NodeRef node;
    NodeRef urn;           // its first `urn` child, or a null reference
    std::size_t position;  // among the definitions of its kind
    Reach reach;
    const Definition* firstWithUrn;  // the first definition with its URN: itself, or earlier

    bool HasUrn() const { return static_cast<bool>(urn); }
    std::string_view Urn() const { return urn ? urn.Text() : std::string_view(); }
    Location Where() const { return file->Where(node); }
    // "channel urn:x", or "channel without <urn>".
    std::string Subject() const;
};

// The outcome of a search by URN, with what a writer needs to know when it fails.
struct Search {
    const Definition* found = nullptr;      // what the library's lookup returns
    const Definition* stoppedBy = nullptr;  // a definition without `urn` that ends the search
    const Definition* beyond = nullptr;     // the definition with the URN behind `stoppedBy`
};

class DefinitionSet {
public:
    explicit DefinitionSet(const LoadedDefinitions& loaded);
    DefinitionSet(const DefinitionSet&) = delete;
    DefinitionSet& operator=(const DefinitionSet&) = delete;

    const LoadedDefinitions& Loaded() const { return m_loaded; }
    // The text of an element or attribute name.
    std::string_view KeyText(KeyId key) const { return m_loaded.KeyText(key); }
    // The names of the children of `node`, such as the attributes of an `<xmlattr>` node:
    // "id, lang".
    std::string NamesOfChildren(NodeRef node) const;
    const std::vector<SourceFile>& Files() const { return m_files; }
    const std::vector<Definition>& Of(Kind kind) const {
        return m_definitions[static_cast<std::size_t>(kind)];
    }

    // What the library's lookup of `urn` finds, from the store's own search.
    Search Find(Kind kind, std::string_view urn) const;
    // True for the definition that lookups of its URN return.
    static bool Reached(const Definition& definition) {
        return definition.reach == Reach::kReached;
    }
    // The earlier definition with the same URN that every lookup returns instead, or null.
    static const Definition* ShadowedBy(const Definition& definition) {
        return definition.reach == Reach::kShadowed ? definition.firstWithUrn : nullptr;
    }
    // The first definition without `urn` of its kind, or null.
    const Definition* FirstWithoutUrn(Kind kind) const {
        return m_firstWithoutUrn[static_cast<std::size_t>(kind)];
    }
    // The defined URN of `kind` closest to `urn`, for a "did you mean"; empty when none is close.
    std::string NearestUrn(Kind kind, std::string_view urn) const;
    // The same within `budget`: empty, and nothing taken, when it cannot pay for the candidates.
    std::string NearestUrn(Kind kind, std::string_view urn, SuggestionBudget& budget) const;
    // The kind, other than `kind`, whose lookup of `urn` finds a definition: a reference to the
    // wrong kind. Null when there is none.
    const KindSchema* OtherKindDefining(Kind kind, std::string_view urn) const;

    // The channels of the base cycle that `channel` is part of, in the order of their bases from
    // the first of them in merge order on; empty when its chain of bases ends or runs into a
    // cycle that it is not part of.
    std::vector<const Definition*> BaseCycle(const Definition& channel) const;
    // The first in merge order of the channels of the base cycle that `channel` is part of, or
    // null: BaseCycle's first, without the walk.
    const Definition* FirstOfBaseCycle(const Definition& channel) const {
        return m_cycleFirst.empty() ? nullptr : m_cycleFirst[channel.position];
    }

    // True for an element of a namespace of its own: its name has a prefix that it or one of
    // `ancestors` declares (xmlns:p="..."). Such elements are for other tools and never read.
    bool IsForeign(NodeRef element, std::initializer_list<NodeRef> ancestors) const;

private:
    using UrnMap = std::unordered_map<std::string_view, const Definition*, TextHasher>;

    void CollectFiles();
    void CollectDefinitions(Kind kind);
    void AssignReach(Kind kind);
    void FindBaseCycles();
    const Definition* FirstWithUrn(Kind kind, std::string_view urn) const;

    const LoadedDefinitions& m_loaded;
    std::vector<SourceFile> m_files;
    std::array<std::vector<Definition>, kSectionCount> m_definitions;
    // The first definition of each URN in merge order, whatever a search makes of it.
    std::array<UrnMap, kSectionCount> m_firstByUrn;
    std::array<const Definition*, kSectionCount> m_firstWithoutUrn{};
    // The URNs that lookups find, by kind: the candidates of a "did you mean".
    std::array<std::vector<std::string_view>, kSectionCount> m_reachedUrns;
    // By channel position: what the lookup of its base finds, and the first channel of the base
    // cycle it is part of (null: none).
    std::vector<const Definition*> m_baseOf;
    std::vector<const Definition*> m_cycleFirst;
};

}  // namespace channeldef::tool
