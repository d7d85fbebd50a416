// The set as lookups see it (DefinitionSet.h), built once in this order: the files (two paths of
// one file told apart by device and inode); per kind the definitions in merge order, the first
// of each URN in a hash map, and each one's reach, the first of a URN judged by the store's own
// search; last the base cycles, in one linear walk over the channels' bases. Find asks the store
// and takes from the map the definitions that explain a failed search.
#include "DefinitionSet.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "Suggestions.h"
#include "Utf8.h"

namespace channeldef::tool {

NodeRef SourceFile::Root() const {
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
    const std::less<const StoredNode*> before;
    const StoredNode* const first = loaded->nodes;
    return first != nullptr && !before(node.Stored(), first) &&
           before(node.Stored(), first + loaded->nodeCount);
}

std::string DefinitionSet::NamesOfChildren(NodeRef node) const {
    std::string names;
    for (const NodeRef child : node) {
        if (!names.empty()) names += ", ";
        names += Escaped(KeyText(child.Key()));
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
        std::vector<std::string_view>& urns = m_reachedUrns[static_cast<std::size_t>(kind)];
        for (const Definition& definition : Of(kind)) {
            if (Reached(definition)) urns.push_back(definition.Urn());
        }
    }
    FindBaseCycles();
}

// Each channel has at most one base, so the channels and their bases form a graph in which every
// walk along the bases ends or runs into one cycle. Walking from each channel not yet seen, up to
// a channel seen before, finds every cycle once: linear in the channels, however long the chains.
void DefinitionSet::FindBaseCycles() {
    const std::vector<Definition>& channels = Of(Kind::kChannels);
    m_baseOf.assign(channels.size(), nullptr);
    m_cycleFirst.assign(channels.size(), nullptr);
    for (const Definition& channel : channels) {
        const std::string_view base = channel.node.ChildText(ReferenceKeyTo(Kind::kChannels));
        if (!base.empty()) m_baseOf[channel.position] = Find(Kind::kChannels, base).found;
    }
    enum class Seen : unsigned char { kNot, kOnThisWalk, kBefore };
    std::vector<Seen> seen(channels.size(), Seen::kNot);
    std::vector<const Definition*> walk;
    for (const Definition& start : channels) {
        walk.clear();
        const Definition* at = &start;
        while (at != nullptr && seen[at->position] == Seen::kNot) {
            seen[at->position] = Seen::kOnThisWalk;
            walk.push_back(at);
            at = m_baseOf[at->position];
        }
        if (at != nullptr && seen[at->position] == Seen::kOnThisWalk) {
            // The walk came back to `at`: the channels from it on form a cycle.
            const auto cycle = std::find(walk.begin(), walk.end(), at);
            const Definition* first = *std::min_element(
                cycle, walk.end(),
                [](const Definition* x, const Definition* y) { return x->position < y->position; });
            for (auto member = cycle; member != walk.end(); ++member) {
                m_cycleFirst[(*member)->position] = first;
            }
        }
        for (const Definition* walked : walk) seen[walked->position] = Seen::kBefore;
    }
}

namespace {

// What tells two paths of one file apart from two files: the device and inode of the file,
// or the path itself when it cannot be queried (it is then not read either).
std::string IdentityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "path " + path;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

void DefinitionSet::CollectFiles() {
    const std::vector<LoadedFile>& files = m_loaded.Files();
    m_files.reserve(files.size());
    std::unordered_map<std::string, const SourceFile*> loaded;
    for (const LoadedFile& file : files) {
        m_files.push_back({&file});
        const auto [first, inserted] = loaded.emplace(IdentityOf(file.path), &m_files.back());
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
    return Suggestion(urn, m_reachedUrns[static_cast<std::size_t>(kind)]);
}

std::string DefinitionSet::NearestUrn(Kind kind, std::string_view urn,
                                      SuggestionBudget& budget) const {
    const std::vector<std::string_view>& urns = m_reachedUrns[static_cast<std::size_t>(kind)];
    return budget.Take(urns.size()) ? Suggestion(urn, urns) : std::string();
}

const KindSchema* DefinitionSet::OtherKindDefining(Kind kind, std::string_view urn) const {
    for (const Kind other : kKinds) {
        if (other != kind && Find(other, urn).found != nullptr) return &NamesOf(other);
    }
    return nullptr;
}

std::vector<const Definition*> DefinitionSet::BaseCycle(const Definition& channel) const {
    const Definition* const first = FirstOfBaseCycle(channel);
    if (first == nullptr) return {};
    std::vector<const Definition*> cycle;
    const Definition* at = first;
    do {
        cycle.push_back(at);
        at = m_baseOf[at->position];
    } while (at != first);
    return cycle;
}

bool DefinitionSet::IsForeign(NodeRef element, std::initializer_list<NodeRef> ancestors) const {
    const std::string_view name = KeyText(element.Key());
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string declaration = "xmlns:" + std::string(name.substr(0, colon));
    const auto declares = [this, &declaration](NodeRef node) {
        const NodeRef attributes = node ? node.FirstChild(key::kXmlAttr) : NodeRef();
        if (!attributes) return false;
        for (const NodeRef attribute : attributes) {
            if (KeyText(attribute.Key()) == declaration) return true;
        }
        return false;
    };
    return declares(element) || std::any_of(ancestors.begin(), ancestors.end(), declares);
}

}  // namespace channeldef::tool
