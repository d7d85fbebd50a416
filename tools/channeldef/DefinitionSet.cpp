/*
 * Builds an indexed view of the merged definitions, recording for each its source file, its
 * position within its kind and whether a lookup by URN gets to it. The constructor fixes the
 * order: files first, since definitions are matched to them by node address, then for each kind
 * the definitions, then their reach, which needs the first-with-URN links. These links are
 * pointers into the vectors, so the vectors must not grow afterwards.
 */
#include "DefinitionSet.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace channeldef::tool {

std::string Shown(std::string_view urn) { return urn.empty() ? "\"\"" : std::string(urn); }

std::string ToString(const Location& location) {
    std::string text = location.file;
    if (location.line == 0) return text;
    text += ":" + std::to_string(location.line);
    if (location.column == 0) return text;
    return text + ":" + std::to_string(location.column);
}

std::string Tag(std::string_view name) { return "<" + std::string(name) + ">"; }

std::string KeyTag(KeyId key) { return Tag(kSchemaKeyTexts[key]); }

namespace {

// Levenshtein distance ignoring case, kept in a single row: before round i, row[j] is the distance
// from the first i - 1 letters of a to the first j of b. Swapped letters cost two edits, so nmae
// is 2 away from name.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The casts matter: tolower is undefined for the negative values that a plain char may
            // hold.
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
    // A likely misspelling: a few edits, and fewer than a third of the word.
    const std::size_t allowed = std::min<std::size_t>(3, std::max<std::size_t>(1, word.size() / 3));
    std::string_view best;
    // Starting one above the limit makes the comparison below reject whatever is too far. A word
    // of 6 letters allows 2 edits, so chanel finds channel at distance 1; a word of 4 letters
    // allows just 1.
    std::size_t bestDistance = allowed + 1;
    for (const std::string_view candidate : candidates) {
        if (candidate == word) continue;
        const std::size_t distance = EditDistance(word, candidate);
        // Strict, so the first of equally close candidates is kept. One that differs from the word
        // only in case has distance 0 and can be suggested.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return std::string(best);
}

NodeRef SourceFile::Root() const {
    // Adding extent moves past what is stored under a node, so a definitions element nested deeper
    // is not considered.
    for (NodeId node = 0; node < loaded->nodeCount; node += loaded->nodes[node].extent) {
        if (loaded->nodes[node].key == key::kDefinitions) return loaded->Node(node);
    }
    return {};
}

NodeRef SourceFile::Section(Kind kind) const {
    const NodeId section = loaded->sections[static_cast<std::size_t>(kind)];
    return section == kNoNode ? NodeRef() : loaded->Node(section);
}

bool SourceFile::Contains(NodeRef node) const {
    // std::less orders pointers even into different arrays, where the built-in comparison is
    // unspecified; the node may belong to another file.
    const std::less<const StoredNode*> before;
    const StoredNode* const first = loaded->nodes;
    return first != nullptr && !before(node.Stored(), first) &&
           before(node.Stored(), first + loaded->nodeCount);
}

std::string DefinitionSet::NamesOfChildren(NodeRef node) const {
    std::string names;
    for (const NodeRef child : node) {
        if (!names.empty()) names += ", ";
        names += KeyText(child.Key());
    }
    return names;
}

std::string Definition::Subject() const {
    const std::string noun(NamesOf(kind).noun);
    return HasUrn() ? noun + " " + Shown(Urn()) : noun + " without " + KeyTag(key::kUrn);
}

DefinitionSet::DefinitionSet(const LoadedDefinitions& loaded) : m_loaded(loaded) {
    CollectFiles();
    for (const Kind kind : kKinds) {
        CollectDefinitions(kind);
        AssignReach(kind);
    }
}

void DefinitionSet::CollectFiles() {
    const std::vector<LoadedFile>& files = m_loaded.Files();
    // Without this reserve, push_back could reallocate m_files and leave the pointers in loaded
    // and loadedBefore dangling.
    m_files.reserve(files.size());
    std::unordered_map<std::string_view, const SourceFile*> loaded;
    for (const LoadedFile& file : files) {
        m_files.push_back({&file});
        const auto [first, inserted] = loaded.emplace(file.path, &m_files.back());
        if (!inserted) m_files.back().loadedBefore = first->second;
    }
}

// The store's merged section in merge order; each child lies in the nodes of one file, and the
// files come in the order of the file list.
void DefinitionSet::CollectDefinitions(Kind kind) {
    const MergedSection& section = m_loaded.Store().Section(kind);
    std::vector<Definition>& definitions = m_definitions[static_cast<std::size_t>(kind)];
    UrnMap& firstByUrn = m_firstByUrn[static_cast<std::size_t>(kind)];
    auto file = m_files.begin();
    for (const NodeRef node : section) {
        if (node.Key() != section.ElementKey()) continue;
        while (file != m_files.end() && !file->Contains(node)) ++file;
        if (file == m_files.end()) break;  // cannot be: every merged node is of a listed file
        definitions.push_back({kind, &*file, node, node.FirstChild(key::kUrn), definitions.size(),
                               Reach::kNoUrn, nullptr});
    }
    firstByUrn.reserve(definitions.size());
    // A second pass, because addresses taken while the vector was still growing would not survive
    // a reallocation. The first definition with a URN links to itself, later ones link to that
    // first.
    for (Definition& definition : definitions) {
        if (!definition.HasUrn()) continue;
        definition.firstWithUrn = firstByUrn.emplace(definition.Urn(), &definition).first->second;
    }
}

void DefinitionSet::AssignReach(Kind kind) {
    const MergedSection& section = m_loaded.Store().Section(kind);
    const Definition*& firstWithoutUrn = m_firstWithoutUrn[static_cast<std::size_t>(kind)];
    for (Definition& definition : m_definitions[static_cast<std::size_t>(kind)]) {
        if (!definition.HasUrn()) {
            if (firstWithoutUrn == nullptr) firstWithoutUrn = &definition;
            definition.reach = Reach::kNoUrn;
        } else if (definition.firstWithUrn != &definition) {
            definition.reach = Reach::kShadowed;
        } else {
            // Being first with the URN is not enough: the store's search may end before it, at a
            // definition without a URN. Only a search that returns this very node counts.
            const DefinitionSearch search = section.Find(definition.Urn());
            const bool found = search.outcome == DefinitionSearch::Outcome::Found &&
                               search.definition == definition.node;
            definition.reach = found ? Reach::kReached : Reach::kCutOff;
        }
    }
}

const Definition* DefinitionSet::FirstWithUrn(Kind kind, std::string_view urn) const {
    const UrnMap& firstByUrn = m_firstByUrn[static_cast<std::size_t>(kind)];
    const auto first = firstByUrn.find(urn);
    return first == firstByUrn.end() ? nullptr : first->second;
}

Search DefinitionSet::Find(Kind kind, std::string_view urn) const {
    const DefinitionSearch search = m_loaded.Store().Section(kind).Find(urn);
    // When the search stops at a definition without a URN, this becomes the one beyond it, or null
    // if the URN is not defined at all.
    const Definition* first = FirstWithUrn(kind, urn);
    switch (search.outcome) {
        case DefinitionSearch::Outcome::Found:
            return {first, nullptr, nullptr};
        case DefinitionSearch::Outcome::MissingUrn:
            return {nullptr, FirstWithoutUrn(kind), first};
        case DefinitionSearch::Outcome::NotFound:
            break;
    }
    return {};
}

std::string DefinitionSet::NearestUrn(Kind kind, std::string_view urn) const {
    std::vector<std::string_view> urns;
    for (const Definition& definition : Of(kind)) {
        // Suggesting a definition that no lookup reaches would lead the user from one failure to
        // the next.
        if (Reached(definition)) urns.push_back(definition.Urn());
    }
    return Nearest(urn, urns);
}

}  // namespace channeldef::tool
