// The store's merge and lookups (DefinitionStore.h): sections grow by whole files, names are
// interned once, and each section's URN index answers the first definition in merge order.
#include "DefinitionStore.h"

#include <algorithm>
#include <utility>

#include "Prefetch.h"

namespace channeldef {

namespace {

// Room for `more` further items, so that the next `more` push_backs cannot fail. The capacity
// grows by half at least: appending files one at a time then copies each item a bounded number
// of times, where reserving the exact size would copy all of them on every file.
template <typename T>
void ReserveMore(std::vector<T>& items, std::size_t more) {
    const std::size_t needed = items.size() + more;
    if (needed <= items.capacity()) return;
    // With 100 items in a capacity of 100, one more asks for 150; an empty vector gets room for 8.
    // The cap at max_size keeps the growth margin from making reserve throw where the needed size
    // alone would still fit.
    const std::size_t grown = items.capacity() + std::max<std::size_t>(items.capacity() / 2, 8);
    items.reserve(std::max(needed, std::min(grown, items.max_size())));
}

}  // namespace

// Each schema text lands in m_texts at the position equal to its fixed id, so Intern returns that
// id for a schema name. The views point at the schema's own texts, so no chunk is claimed for
// them.
KeyTable::KeyTable() {
    m_texts.assign(kSchemaKeyTexts.begin(), kSchemaKeyTexts.end());
    m_ids.Reserve(kSchemaKeyTexts.size());
    const auto nameOf = [this](TextIndex::Entry entry) { return NameOf(entry); };
    for (KeyId id = 0; id < kSchemaKeyTexts.size(); ++id) {
        m_ids.Insert(kSchemaKeyTexts[id], {0, id}, false, nameOf);
    }
}

KeyId KeyTable::Intern(std::string_view name, std::uint32_t hash) {
    const auto nameOf = [this](TextIndex::Entry entry) { return NameOf(entry); };
    if (const auto found = m_ids.Find(name, hash, nameOf)) return found->entry.node;
    // Ids are positions in m_texts, handed out without gaps, so the next one is the current size.
    const KeyId id = static_cast<KeyId>(m_texts.size());
    // Every step that can fail comes before the first change that would need undoing.
    ReserveMore(m_texts, 1);
    m_ids.Reserve(1);
    char* const text = Claim(name.size());
    std::copy(name.begin(), name.end(), text);
    // The view covers the claimed copy, not the caller's bytes, which need not outlive the call.
    // It is in m_texts before the insertion, so that nameOf can resolve the new id from then on.
    m_texts.emplace_back(text, name.size());
    m_ids.Insert(m_texts.back(), hash, {0, id}, false, nameOf);
    return id;
}

// At first both pointers are null, so zero bytes are free and the first name that isn't empty
// opens a chunk. When a name doesn't fit, the rest of the current chunk is given up. With 256 as
// the next size, a 300-byte name gets a chunk of 300, and the next chunk is 512.
char* KeyTable::Claim(std::size_t size) {
    if (size > static_cast<std::size_t>(m_end - m_free)) {
        const std::size_t chunk = std::max(size, m_nextChunk);
        // Room for the owner comes before the allocation: if the vector had to grow afterwards and
        // failed, the new chunk would have no owner and leak.
        ReserveMore(m_chunks, 1);
        m_chunks.emplace_back(new char[chunk]);
        m_free = m_chunks.back().get();
        m_end = m_free + chunk;
        m_nextChunk = std::min(2 * m_nextChunk, kLargestChunk);
    }
    char* const claimed = m_free;
    m_free += size;
    return claimed;
}


void ListSectionChildren(FileBlock& block, const std::array<NodeId, kSectionCount>& sections) {
    for (const SectionKind kind : kSectionKinds) {
        const NodeId section = sections[static_cast<std::size_t>(kind)];
        if (section == kNoNode) continue;
        const KeyId element = SchemaOf(kind).definition.element;
        const NodeRef sectionNode = block.At(section);
        std::size_t count = 0;
        // Stepping through the children skips whole subtrees, so this extra pass is cheap and lets
        // the list be reserved at its exact size.
        for (auto it = sectionNode.begin(); it != sectionNode.end(); ++it) ++count;
        std::vector<SectionChild>& children = block.sectionChildren[static_cast<std::size_t>(kind)];
        children.reserve(count);
        for (NodeRef child : sectionNode) {
            std::uint32_t urnHash = SectionChild::kOtherElement;
            if (child.Key() == element) {
                const NodeRef urn = child.FirstChild(key::kUrn);
                // Only a missing `urn` child counts as lacking one. An empty `urn` is hashed like
                // any other text and can be found by an empty URN.
                urnHash = urn ? TextIndex::HashOf(urn.Text()) : SectionChild::kWithoutUrn;
            }
            // The node is kept as an index into the block's array rather than as a pointer, so it
            // can be used with any store's BlockArrays for this block.
            children.push_back({static_cast<NodeId>(child.Stored() - block.nodes.get()), urnHash});
        }
    }
}

void MergedSection::Append(std::uint32_t block, const std::vector<SectionChild>& children) {
    const std::size_t definitions = static_cast<std::size_t>(
        std::count_if(children.begin(), children.end(), [](const SectionChild& child) {
            return child.urnHash != SectionChild::kOtherElement;
        }));
    // An empty run must never be stored: the iterator reads offset 0 of a run before comparing
    // with its count, so it would read past the list and never step to the next run.
    if (children.empty()) return;
    ReserveMore(m_runs, 1);
    m_firstByUrn.Reserve(definitions);
    // The run points into the block's own list, so the block must stay alive as long as the
    // section. The store's share in m_blocks ensures that.
    m_runs.push_back({children.data(), static_cast<std::uint32_t>(children.size()), block});
    m_size += children.size();

    const auto urnOf = [this](TextIndex::Entry entry) { return UrnOf(entry); };
    // The index slot of each child is fetched a few children ahead of its insertion, so that
    // the insertions do not wait for memory one after another.
    constexpr std::size_t kAhead = 16;
    const auto fetch = [&](std::size_t i) {
        if (i < children.size() && children[i].urnHash < SectionChild::kWithoutUrn) {
            PrefetchLine(m_firstByUrn.HomeSlot(children[i].urnHash));
        }
    };
    for (std::size_t i = 0; i < kAhead; ++i) fetch(i);
    for (std::size_t i = 0; i < children.size(); ++i) {
        // The loop above covered children 0 to 15; from here child 0 fetches for child 16, child 1
        // for child 17, and so on. Indexes past the end are ignored by fetch.
        fetch(i + kAhead);
        const SectionChild& child = children[i];
        if (child.urnHash == SectionChild::kOtherElement) continue;
        ++m_definitions;
        if (child.urnHash == SectionChild::kWithoutUrn) {
            m_hasDefinitionWithoutUrn = true;
        } else {
            // The flag records whether a definition without `urn` came earlier in merge order, in
            // this file or a previous one. Find depends on it, so children must be inserted in
            // order.
            m_firstByUrn.InsertEntry(child.urnHash, {block, child.node}, m_hasDefinitionWithoutUrn,
                                     urnOf);
        }
    }
}

void MergedSection::ReserveLike(const MergedSection& other) {
    ReserveMore(m_runs, other.m_runs.size());
    m_firstByUrn.Reserve(other.m_firstByUrn.Size());
}

// Only definitions with `urn` are indexed.
std::string_view MergedSection::UrnOf(TextIndex::Entry entry) const {
    return m_store->m_arrays[entry.block].At(entry.node).FirstChild(key::kUrn).Text();
}

DefinitionSearch MergedSection::Find(std::string_view urn) const {
    const auto match =
        m_firstByUrn.Find(urn, [this](TextIndex::Entry entry) { return UrnOf(entry); });
    // For definitions A, one without `urn`, then B: A is found, while B and an unknown C both give
    // MissingUrn, because the search would meet the incomplete definition first.
    if (m_hasDefinitionWithoutUrn && (!match || match->afterDefinitionWithoutUrn)) {
        return {DefinitionSearch::Outcome::MissingUrn, {}};
    }
    if (!match) return {DefinitionSearch::Outcome::NotFound, {}};
    return {DefinitionSearch::Outcome::Found,
            m_store->m_arrays[match->entry.block].At(match->entry.node)};
}

void MergedSection::Prefetch(const std::string_view* urns, std::size_t count) const {
    std::array<std::uint32_t, kPrefetchBatch> hashes;
    std::array<const StoredNode*, kPrefetchBatch> nodes{};
    std::array<const char*, kPrefetchBatch> texts{};
    count = std::min(count, kPrefetchBatch);
    for (std::size_t i = 0; i < count; ++i) {
        hashes[i] = TextIndex::HashOf(urns[i]);
        PrefetchLine(m_firstByUrn.HomeSlot(hashes[i]));
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The entry is picked by hash alone, without comparing texts. A wrong pick merely fetches
        // memory that Find won't use.
        if (const auto entry = m_firstByUrn.EntryWithHash(hashes[i])) {
            const DefinitionStore::BlockArrays& block = m_store->m_arrays[entry->block];
            nodes[i] = block.nodes + entry->node;
            texts[i] = block.texts;
            // The definition's node and the line after it, where its first children lie.
            PrefetchLine(nodes[i]);
            PrefetchLine(nodes[i] + 5);
        }
    }
    // The texts of a definition follow one another in document order.
    for (std::size_t i = 0; i < count; ++i) {
        if (nodes[i] == nullptr) continue;
        // Reading the text offset touches the node itself, which is why this waits for a loop of
        // its own, after all nodes have been requested.
        PrefetchLines(texts[i] + nodes[i]->text, 3);
    }
}

namespace {

MergedSection SectionOf(const DefinitionStore& store, SectionKind kind) {
    return MergedSection(store, SchemaOf(kind).section, SchemaOf(kind).definition.element);
}

}  // namespace

DefinitionStore::DefinitionStore() : DefinitionStore(std::make_shared<KeyTable>()) {}

// The sections keep just the store's address, so they can be built before the store is complete.
// Their order must match the SectionKind values, which serve as indexes into m_sections.
DefinitionStore::DefinitionStore(std::shared_ptr<KeyTable> keys)
    : m_keys(std::move(keys)),
      m_sections{SectionOf(*this, SectionKind::kChannels),
                 SectionOf(*this, SectionKind::kDataPointTypes),
                 SectionOf(*this, SectionKind::kValueTypes)} {}

bool DefinitionStore::Append(FileSections& file, SectionKind kind) {
    const NodeId section = file.sections[static_cast<std::size_t>(kind)];
    // Leaving here keeps a file without this section from adding a block on its account.
    if (section == kNoNode) return false;
    if (!file.storedAs) {
        if (!file.shared) {
            // The children must be listed before the move, since the shared block is const. A file
            // that arrives with `shared` set skips this and uses the lists it already has.
            ListSectionChildren(file.block, file.sections);
            // The arrays keep their addresses.
            file.shared = std::make_shared<const FileBlock>(std::move(file.block));
        }
        // The block goes into m_arrays before a section indexes it, as UrnOf reads through that
        // array. Later calls for other kinds of the same file reuse the index, so its block is
        // stored once.
        file.storedAs = AddBlock(file);
    }
    m_sections[static_cast<std::size_t>(kind)].Append(
        *file.storedAs, file.shared->sectionChildren[static_cast<std::size_t>(kind)]);
    return true;
}

// The three vectors run in parallel under one index. Reserving for all of them first means that a
// failed allocation cannot leave them at different lengths.
std::uint32_t DefinitionStore::AddBlock(const FileSections& file) {
    ReserveMore(m_blocks, 1);
    ReserveMore(m_arrays, 1);
    ReserveMore(m_blockSections, 1);
    m_arrays.push_back({file.shared->nodes.get(), file.shared->texts.get()});
    m_blocks.push_back(file.shared);
    m_blockSections.push_back(file.sections);
    return static_cast<std::uint32_t>(m_blocks.size() - 1);
}

void DefinitionStore::ReserveLike(const DefinitionStore& other) {
    ReserveMore(m_blocks, other.m_blocks.size());
    ReserveMore(m_arrays, other.m_arrays.size());
    ReserveMore(m_blockSections, other.m_blockSections.size());
    for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
        m_sections[kind].ReserveLike(other.m_sections[kind]);
    }
}

// `storedAs` starts empty, so the block gets an index of its own in this store, which may differ
// from `block`. Node ids and URN hashes are taken over without reading the nodes again.
void DefinitionStore::AppendFileOf(const DefinitionStore& other, std::uint32_t block) {
    FileSections file;
    file.shared = other.m_blocks[block];
    file.sections = other.m_blockSections[block];
    for (const SectionKind kind : kSectionKinds) Append(file, kind);
}

std::size_t DefinitionStore::GrowingBytes() const {
    // Capacities are counted rather than sizes, so that spare room left by growth shows up too.
    std::size_t bytes = m_blocks.capacity() * sizeof(m_blocks[0]) +
                        m_arrays.capacity() * sizeof(BlockArrays) +
                        m_blockSections.capacity() * sizeof(m_blockSections[0]);
    for (const MergedSection& section : m_sections) {
        bytes += section.m_runs.capacity() * sizeof(MergedSection::Run) +
                 section.m_firstByUrn.HeldBytes();
    }
    return bytes;
}

}  // namespace channeldef
