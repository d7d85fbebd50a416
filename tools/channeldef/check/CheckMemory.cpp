// The memory between checks (CheckMemory.h), one round per check, numbered by m_check:
//   Compare   another file list or message setting, or a changed file defining without <urn>:
//             forget all; else the URNs whose contents a changed file changed go to m_changed
//   Still     a verdict none of whose lookups is in m_changed is stamped with this round
//   Remember  a fresh verdict, stamped; Finish then drops every verdict not stamped this round
#include "CheckMemory.h"

#include <algorithm>
#include <utility>

#include "ChannelRecords.h"

namespace channeldef::tool {

namespace {

// A hash of `definition`'s element and everything in it: names, texts and nesting.
std::uint64_t ContentHash(const DefinitionSet& set, const Definition& definition,
                          std::string& buffer) {
    const LoadedFile& file = *definition.file->loaded;
    const auto first = static_cast<NodeId>(definition.node.Stored() - file.nodes);
    const std::uint32_t extent = definition.node.Stored()->extent;
    buffer.clear();
    for (NodeId node = first; node < first + extent; ++node) {
        const NodeRef ref = file.Node(node);
        buffer += set.KeyText(ref.Key());
        buffer += '\0';
        buffer += std::to_string(ref.Stored()->extent);
        buffer += '\0';
        buffer += ref.Text();
        buffer += '\0';
    }
    return DigestOf(buffer).low;
}

}  // namespace

// The files as loaded now; the definitions of a file whose bytes are those of the last check are
// those the last check hashed.
std::vector<CheckMemory::RememberedFile> CheckMemory::FilesOf(const DefinitionSet& definitions,
                                                              const ByteChecks& bytes) const {
    std::vector<RememberedFile> files;
    std::unordered_map<const SourceFile*, std::size_t> indices;
    for (const SourceFile& file : definitions.Files()) {
        RememberedFile remembered;
        remembered.path = file.Path();
        if (const ByteFindings* found = bytes.Of(file.Path())) {
            remembered.read = true;
            remembered.digest = found->digest;
        }
        indices.emplace(&file, files.size());
        files.push_back(std::move(remembered));
    }
    std::vector<bool> known(files.size(), false);
    for (std::size_t i = 0; i < files.size() && files.size() == m_files.size(); ++i) {
        known[i] = files[i].path == m_files[i].path && files[i].SameBytes(m_files[i]);
        if (known[i]) {
            files[i].withoutUrn = m_files[i].withoutUrn;
            files[i].defines = m_files[i].defines;
        }
    }
    std::string buffer;
    for (const Kind kind : kKinds) {
        for (const Definition& definition : definitions.Of(kind)) {
            const std::size_t index = indices.at(definition.file);
            if (known[index]) continue;
            RememberedFile& file = files[index];
            if (!definition.HasUrn()) {
                file.withoutUrn = true;
            } else {
                file.defines.push_back({LookupHash(kind, definition.Urn()),
                                        ContentHash(definitions, definition, buffer)});
            }
        }
    }
    return files;
}

void CheckMemory::ForgetEverything() {
    m_verdicts.clear();
    m_changed.clear();
    m_changedFiles.clear();
    std::fill(m_changedFilter.begin(), m_changedFilter.end(), 0);
}

void CheckMemory::NoteChanged(std::uint64_t lookup) {
    m_changed.insert(lookup);
    m_changedFilter[(lookup >> 6) & 63] |= std::uint64_t{1} << (lookup & 63);
}

// The URNs whose definitions in a changed file differ: one added, removed or changed, or the
// order of those with one URN. A definition that only moved within the file reads as before.
void CheckMemory::NoteChangedDefinitions(const RememberedFile& before, const RememberedFile& now) {
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> contents;
    for (const Defined& defined : before.defines)
        contents[defined.lookup].push_back(defined.content);
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> nowContents;
    for (const Defined& defined : now.defines)
        nowContents[defined.lookup].push_back(defined.content);
    for (const auto& [lookup, sequence] : contents) {
        const auto found = nowContents.find(lookup);
        if (found == nowContents.end() || found->second != sequence) NoteChanged(lookup);
    }
    for (const auto& [lookup, sequence] : nowContents) {
        if (contents.count(lookup) == 0) NoteChanged(lookup);
    }
}

bool CheckMemory::Changed(std::uint64_t lookup) const {
    if ((m_changedFilter[(lookup >> 6) & 63] & (std::uint64_t{1} << (lookup & 63))) == 0) {
        return false;
    }
    return m_changed.count(lookup) != 0;
}

void CheckMemory::Compare(const DefinitionSet& definitions, const ByteChecks& bytes,
                          bool libraryMessages) {
    std::vector<RememberedFile> files = FilesOf(definitions, bytes);
    ++m_check;
    m_changed.clear();
    m_changedFiles.clear();
    std::fill(m_changedFilter.begin(), m_changedFilter.end(), 0);
    const bool sameList = files.size() == m_files.size() && libraryMessages == m_libraryMessages &&
                          std::equal(files.begin(), files.end(), m_files.begin(),
                                     [](const RememberedFile& a, const RememberedFile& b) {
                                         return a.path == b.path;
                                     });
    if (!sameList) ForgetEverything();
    for (std::size_t i = 0; sameList && i < files.size(); ++i) {
        const RememberedFile& now = files[i];
        const RememberedFile& before = m_files[i];
        if (now.SameBytes(before)) continue;
        if (now.withoutUrn || before.withoutUrn) {
            ForgetEverything();
            break;
        }
        m_changedFiles.insert(now.path);
        NoteChangedDefinitions(before, now);
    }
    m_files = std::move(files);
    m_libraryMessages = libraryMessages;
}

RememberedVerdict* CheckMemory::Still(std::string_view urn) {
    const auto found = m_verdicts.find(LookupHash(SectionKind::kChannels, urn));
    if (found == m_verdicts.end() || found->second.urn != urn) return nullptr;
    Remembered& remembered = found->second;
    const std::vector<std::uint64_t>& lookups = remembered.verdict.lookups;
    if (std::any_of(lookups.begin(), lookups.end(),
                    [this](std::uint64_t lookup) { return Changed(lookup); })) {
        return nullptr;
    }
    remembered.check = m_check;
    return &remembered.verdict;
}

// A URN whose hash another URN of this check holds is not remembered: the next check extracts
// it again.
void CheckMemory::Remember(std::string_view urn, RememberedVerdict verdict) {
    Remembered& remembered = m_verdicts[LookupHash(SectionKind::kChannels, urn)];
    if (remembered.check == m_check && remembered.urn != urn) return;
    remembered = {std::string(urn), std::move(verdict), m_check};
}

void CheckMemory::Finish() {
    for (auto at = m_verdicts.begin(); at != m_verdicts.end();) {
        at = at->second.check == m_check ? std::next(at) : m_verdicts.erase(at);
    }
}

}  // namespace channeldef::tool
