// What the files of one load read as, found again by their bytes: a reload takes the block of
// every file whose bytes it read before instead of scanning them again.
#pragma once

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

#include "ContentDigest.h"
#include "DefinitionReader.h"
#include "DefinitionStore.h"

namespace channeldef {

// What reading one file's bytes gave. Only what follows from the bytes alone is kept: the
// reader's failure to parse them, or the block and sections that the store merges. Failures of
// the file itself (it cannot be opened or read) are met anew by every load.
struct ParsedFile {
    ReadFailure failure;  // kNotWellFormed or kNestedTooDeep, else none
    bool hasElement = false;
    std::array<NodeId, kSectionCount> sections{kNoNode, kNoNode, kNoNode};
    std::shared_ptr<const FileBlock> block;  // null when nothing was kept

    // The file as the store merges it.
    FileSections Sections() const;
};

// The files of one load by digest, the key table that their blocks' keys refer to, and what the
// scans kept of them: a load scanned otherwise takes none of them.
class ParsedFiles {
public:
    // Whether the files were scanned as `options` asks.
    bool ScannedAs(const ScanOptions& options) const {
        return m_options.wholeDocument == options.wholeDocument &&
               m_options.positions == options.positions;
    }
    void ScanAs(const ScanOptions& options) { m_options = options; }
    const ParsedFile* Find(const ContentDigest& digest) const;
    // Keeps `file` under `digest` unless a file with the same bytes is kept already.
    void Add(const ContentDigest& digest, const ParsedFile& file);
    void Clear() noexcept;
    void Swap(ParsedFiles& other) noexcept {
        m_files.swap(other.m_files);
        m_keys.swap(other.m_keys);
        std::swap(m_options, other.m_options);
    }

    const std::shared_ptr<KeyTable>& Keys() const { return m_keys; }
    void UseKeys(std::shared_ptr<KeyTable> keys) { m_keys = std::move(keys); }

private:
    std::unordered_map<ContentDigest, ParsedFile, ContentDigestHash> m_files;
    std::shared_ptr<KeyTable> m_keys;
    ScanOptions m_options;
};

}  // namespace channeldef
