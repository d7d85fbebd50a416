// The compact definitions document: the merged channel, data point type and value type sections
// of every file read, kept as flat node arrays with interned keys and one text arena per file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Prefetch.h"
#include "SchemaKeys.h"
#include "TextIndex.h"
#include "TextPosition.h"

namespace channeldef {

using NodeId = std::uint32_t;
constexpr NodeId kNoNode = static_cast<NodeId>(-1);

// One element, `<xmlattr>` child or attribute as the reader stores it, in document order
// (preorder) within its file. Its subtree takes the `extent` nodes from itself on; its text runs
// from its `text` offset to the next node's, so that 12 bytes describe a node.
struct StoredNode {
    KeyId key;
    std::uint32_t text;
    std::uint32_t extent;
};

class NodeRef;

// Iterates the children of a node, or of a merged section.
class ChildIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NodeRef;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = NodeRef;

    ChildIterator(const StoredNode* at, const char* texts) : m_at(at), m_texts(texts) {}
    NodeRef operator*() const;
    ChildIterator& operator++() {
        m_at += m_at->extent;
        return *this;
    }
    bool operator==(const ChildIterator& other) const { return m_at == other.m_at; }
    bool operator!=(const ChildIterator& other) const { return m_at != other.m_at; }

private:
    const StoredNode* m_at;
    const char* m_texts;
};

// A node where it stands in its file's arrays; valid while the store holds the file.
class NodeRef {
public:
    NodeRef() = default;
    NodeRef(const StoredNode* node, const char* texts) : m_node(node), m_texts(texts) {}

    explicit operator bool() const { return m_node != nullptr; }
    KeyId Key() const { return m_node->key; }
    std::string_view Text() const {
        return {m_texts + m_node->text, static_cast<std::size_t>(m_node[1].text - m_node->text)};
    }
    bool HasChildren() const { return m_node->extent > 1; }
    ChildIterator begin() const { return {m_node + 1, m_texts}; }
    ChildIterator end() const { return {m_node + m_node->extent, m_texts}; }

    // The first child with the key in document order, or a null reference.
    NodeRef FirstChild(KeyId key) const {
        for (NodeRef child : *this) {
            if (child.Key() == key) return child;
        }
        return {};
    }
    // The text of the first child with the key, or an empty text when there is none.
    std::string_view ChildText(KeyId key) const {
        const NodeRef child = FirstChild(key);
        return child ? child.Text() : std::string_view();
    }
    bool operator==(const NodeRef& other) const { return m_node == other.m_node; }
    const StoredNode* Stored() const { return m_node; }

private:
    const StoredNode* m_node = nullptr;
    const char* m_texts = nullptr;
};

inline NodeRef ChildIterator::operator*() const { return {m_at, m_texts}; }

// Element and attribute names, interned: the schema's keys under their fixed ids, every other
// name under the next free id. Texts stay at their addresses.
class KeyTable {
public:
    KeyTable();
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;
    KeyTable(KeyTable&&) = default;
    KeyTable& operator=(KeyTable&&) = default;

    KeyId Intern(std::string_view name) { return Intern(name, TextIndex::HashOf(name)); }
    // The same with the name's hash, TextIndex::HashOf(name), computed before.
    KeyId Intern(std::string_view name, std::uint32_t hash);
    // Starts fetching what interning a name of this hash reads first. Changes nothing.
    void Prefetch(std::uint32_t hash) const { PrefetchLine(m_ids.HomeSlot(hash)); }
    std::string_view Text(KeyId key) const { return m_texts[key]; }
    // How many names are interned, the schema's keys included.
    std::size_t Size() const { return m_texts.size(); }

    // For tests: the bytes of the arrays that grow with the names, and the most slots a lookup
    // of a name can read.
    std::size_t GrowingBytes() const {
        return m_texts.capacity() * sizeof(std::string_view) + m_ids.HeldBytes();
    }
    std::size_t LongestRun() const { return m_ids.LongestRun(); }

private:
    std::string_view NameOf(TextIndex::Entry entry) const { return m_texts[entry.node]; }

    // `size` bytes for a name's text, from a new chunk when the last one is full. Nothing that
    // can fail may follow it in Intern: the bytes stay claimed.
    char* Claim(std::size_t size);

    // The names' bytes, in chunks that never move, so that the views into them stay valid. Chunks
    // grow from small to kLargestChunk: a set has few names, a hostile file may have millions.
    static constexpr std::size_t kFirstChunk = 256;
    static constexpr std::size_t kLargestChunk = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    char* m_free = nullptr;  // the unclaimed bytes of the last chunk, up to m_end
    char* m_end = nullptr;
    std::size_t m_nextChunk = kFirstChunk;
    std::vector<std::string_view> m_texts;
    TextIndex m_ids;  // name to id: an entry's node is the id
};

// A child of a section element as the merge takes it: its node, and the hash of its URN
// (TextIndex::HashOf) or what it lacks.
struct SectionChild {
    static constexpr std::uint32_t kOtherElement = 0xFFFFFFFFu;  // not a definition
    static constexpr std::uint32_t kWithoutUrn = 0xFFFFFFFEu;    // a definition without `urn`
    NodeId node;
    std::uint32_t urnHash;
};

// The nodes and texts of the sections of one file, each array at its exact size, and the
// children of each section as the merge takes them, worked out once for every store that
// merges the block.
struct FileBlock {
    std::unique_ptr<StoredNode[]> nodes;  // nodeCount + 1: the last marks the end of the texts
    std::unique_ptr<char[]> texts;
    std::uint32_t nodeCount = 0;
    std::uint32_t textBytes = 0;
    std::array<std::vector<SectionChild>, kSectionCount> sectionChildren;
    // When a tool's load keeps places: the byte offset of each node, and the file's lines, so
    // that a node's line and column are worked out only when asked for.
    std::vector<std::uint32_t> offsets;
    LineIndex lines;
    TextPosition PositionOf(NodeId node) const {
        return node < offsets.size() ? lines.PositionOf(offsets[node]) : TextPosition();
    }
    NodeRef At(NodeId node) const { return {nodes.get() + node, texts.get()}; }
};

// Fills the block's sectionChildren for the section elements `sections` (kNoNode: none).
void ListSectionChildren(FileBlock& block, const std::array<NodeId, kSectionCount>& sections);

// What one file contributes: its block and, per section, the section element's node or kNoNode
// when the file has no such section. `hasElement`: the file held at least one element.
struct FileSections {
    FileBlock block;
    std::array<NodeId, kSectionCount> sections{kNoNode, kNoNode, kNoNode};
    bool hasElement = false;
    std::optional<std::uint32_t> storedAs;  // index of the block in the store, once merged
    // The block once it is shared, with the store that merged it or with the files a reload
    // may take again; `block` is then empty.
    std::shared_ptr<const FileBlock> shared;
    // When the reader was asked for places: by node, and the lines of the file.
    std::vector<std::uint32_t> offsets;
    LineIndex lines;
};

struct DefinitionSearch {
    enum class Outcome {
        Found,       // `definition` is the first definition with the URN in merge order
        MissingUrn,  // a definition without `urn` stands before any match: the search ends there
        NotFound,
    };
    Outcome outcome = Outcome::NotFound;
    NodeRef definition;
};

class DefinitionStore;

// One merged section: the children of the section elements of every file, in merge order.
class MergedSection {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = NodeRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = NodeRef;

        Iterator(const MergedSection* section, std::size_t run)
            : m_section(section), m_run(run) {}
        NodeRef operator*() const { return m_section->At(m_run, m_offset); }
        Iterator& operator++();
        bool operator==(const Iterator& other) const {
            return m_run == other.m_run && m_offset == other.m_offset;
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        const MergedSection* m_section;
        std::size_t m_run;
        std::size_t m_offset = 0;
    };

    MergedSection(const DefinitionStore& store, KeyId sectionKey, KeyId elementKey)
        : m_store(&store), m_sectionKey(sectionKey), m_elementKey(elementKey) {}

    KeyId SectionKey() const { return m_sectionKey; }
    KeyId ElementKey() const { return m_elementKey; }
    std::size_t Size() const { return m_size; }
    // True when a child has the element key.
    bool HasDefinition() const { return m_definitions > 0; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, m_runs.size()}; }

    // The first definition of the element key whose first `urn` child has exactly this text,
    // unless a definition without `urn` stands before it.
    DefinitionSearch Find(std::string_view urn) const;

    // Starts fetching into the processor's caches what Find reads for these URNs (at most
    // kPrefetchBatch): the index slots, then the definitions' nodes, then their texts, each
    // step for all URNs before the next, so that the memory accesses overlap. Changes nothing.
    static constexpr std::size_t kPrefetchBatch = 32;
    void Prefetch(const std::string_view* urns, std::size_t count) const;

private:
    friend class DefinitionStore;
    // The children of one file's section, listed in its block.
    struct Run {
        const SectionChild* children;
        std::uint32_t count;
        std::uint32_t block;
    };
    // Makes room for the children of a file's section, then appends them; only the first step
    // allocates.
    void Append(std::uint32_t block, const std::vector<SectionChild>& children);
    void ReserveLike(const MergedSection& other);
    NodeRef At(std::size_t run, std::size_t offset) const;
    std::string_view UrnOf(TextIndex::Entry entry) const;

    const DefinitionStore* m_store;
    KeyId m_sectionKey;
    KeyId m_elementKey;
    std::vector<Run> m_runs;
    std::size_t m_size = 0;
    TextIndex m_firstByUrn;
    bool m_hasDefinitionWithoutUrn = false;
    std::size_t m_definitions = 0;
};

class DefinitionStore {
public:
    // A store with keys of its own, or one that interns into `keys`, which another store (the
    // one a reload replaces) may share: the blocks of both then use the same key ids.
    DefinitionStore();
    explicit DefinitionStore(std::shared_ptr<KeyTable> keys);
    // The sections refer to the store, which therefore stays where it was built.
    DefinitionStore(const DefinitionStore&) = delete;
    DefinitionStore& operator=(const DefinitionStore&) = delete;

    KeyTable& Keys() { return *m_keys; }
    const KeyTable& Keys() const { return *m_keys; }
    const std::shared_ptr<KeyTable>& SharedKeys() const { return m_keys; }
    const MergedSection& Section(SectionKind kind) const {
        return m_sections[static_cast<std::size_t>(kind)];
    }

    // Appends every child of the file's section element (whatever its key) to the merged
    // section; false when the file has no such section. Either all children are appended or,
    // when memory runs out, none are and the exception passes on.
    bool Append(FileSections& file, SectionKind kind);
    // Makes room for what `other` holds, before a reload merges much the same files again, so
    // that its arrays and indexes grow no more on the way.
    void ReserveLike(const DefinitionStore& other);
    // Merges block `block` of `other`, whose keys are this store's, as Append merged it there:
    // the same block, shared, with the same sections.
    void AppendFileOf(const DefinitionStore& other, std::uint32_t block);
    // The block merged as FileSections::storedAs says.
    const FileBlock& Block(std::uint32_t storedAs) const { return *m_blocks[storedAs]; }
    std::size_t BlockCount() const { return m_blocks.size(); }
    const std::shared_ptr<const FileBlock>& SharedBlock(std::uint32_t storedAs) const {
        return m_blocks[storedAs];
    }

    // For tests: the bytes of the arrays that grow with the files appended, file blocks and
    // key table left out.
    std::size_t GrowingBytes() const;

private:
    friend class MergedSection;
    // Where a block's arrays start, kept beside the shares so that a lookup reads no more
    // than it would with the blocks in place.
    struct BlockArrays {
        const StoredNode* nodes;
        const char* texts;
        NodeRef At(NodeId node) const { return {nodes + node, texts}; }
    };
    std::uint32_t AddBlock(const FileSections& file);

    std::shared_ptr<KeyTable> m_keys;
    std::vector<std::shared_ptr<const FileBlock>> m_blocks;
    std::vector<BlockArrays> m_arrays;
    std::vector<std::array<NodeId, kSectionCount>> m_blockSections;  // each block's sections
    std::array<MergedSection, kSectionCount> m_sections;
};

// Inline: the text queries walk whole sections through them.
inline MergedSection::Iterator& MergedSection::Iterator::operator++() {
    if (++m_offset == m_section->m_runs[m_run].count) {
        ++m_run;
        m_offset = 0;
    }
    return *this;
}

inline NodeRef MergedSection::At(std::size_t run, std::size_t offset) const {
    const Run& children = m_runs[run];
    return m_store->m_arrays[children.block].At(children.children[offset].node);
}

}  // namespace channeldef
