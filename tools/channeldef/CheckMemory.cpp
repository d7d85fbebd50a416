/*
 * Carries channel verdicts from one check to the next, and hands one out again only while none of
 * the definitions it looked up is marked as changed. Each round starts with Compare, goes on with
 * Still and then Remember or KeepStill per channel, and ends with Finish. Verdicts for the next
 * round gather apart from the current ones until then.
 */
#include "CheckMemory.h"

#include <algorithm>
#include <utility>

#include "ChannelRecords.h"

namespace channeldef::tool {

std::vector<CheckMemory::RememberedFile> CheckMemory::FilesOf(const DefinitionSet& definitions,
                                                              const ByteChecks& bytes) {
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
    for (const Kind kind : kKinds) {
        for (const Definition& definition : definitions.Of(kind)) {
            RememberedFile& file = files[indices.at(definition.file)];
            // Without a URN there is no hash to mark, so Compare cannot tell which verdicts a
            // change here touches and forgets them all.
            if (!definition.HasUrn()) {
                file.withoutUrn = true;
            } else {
                file.defines.push_back(LookupHash(kind, definition.Urn()));
            }
        }
    }
    return files;
}

void CheckMemory::ForgetEverything() {
    m_verdicts.clear();
    m_changed.clear();
}

void CheckMemory::Compare(const DefinitionSet& definitions, const ByteChecks& bytes,
                          bool libraryMessages) {
    std::vector<RememberedFile> files = FilesOf(definitions, bytes);
    m_changed.clear();
    m_next.clear();
    // The sizes are compared first because std::equal reads as many elements of m_files as files
    // has. The same paths in another order count as a different list.
    const bool sameList = files.size() == m_files.size() && libraryMessages == m_libraryMessages &&
                          std::equal(files.begin(), files.end(), m_files.begin(),
                                     [](const RememberedFile& a, const RememberedFile& b) {
                                         return a.path == b.path;
                                     });
    if (!sameList) ForgetEverything();
    for (std::size_t i = 0; sameList && i < files.size(); ++i) {
        const RememberedFile& now = files[i];
        const RememberedFile& before = m_files[i];
        if (now.read == before.read && now.digest == before.digest) continue;
        if (now.withoutUrn || before.withoutUrn) {
            ForgetEverything();
            break;
        }
        // Both sides are marked: if a file defined A and now defines B, verdicts that looked up
        // either one are dropped.
        m_changed.insert(now.defines.begin(), now.defines.end());
        m_changed.insert(before.defines.begin(), before.defines.end());
    }
    m_files = std::move(files);
    m_libraryMessages = libraryMessages;
}

// Two lookups that share a hash can only cost a needless new verdict, not keep an outdated one.
// The pointer leads into m_verdicts, so it must not be used after Finish.
const RememberedVerdict* CheckMemory::Still(std::string_view urn) const {
    const auto found = m_verdicts.find(std::string(urn));
    if (found == m_verdicts.end()) return nullptr;
    const std::vector<std::uint64_t>& lookups = found->second.lookups;
    const bool touched = std::any_of(lookups.begin(), lookups.end(), [this](std::uint64_t lookup) {
        return m_changed.count(lookup) != 0;
    });
    return touched ? nullptr : &found->second;
}

void CheckMemory::Remember(std::string_view urn, RememberedVerdict verdict) {
    m_next.insert_or_assign(std::string(urn), std::move(verdict));
}

// Moves the verdict out without testing it again, so call Still first and do not use its result
// afterwards.
void CheckMemory::KeepStill(std::string_view urn) {
    const auto found = m_verdicts.find(std::string(urn));
    if (found != m_verdicts.end()) m_next.insert_or_assign(found->first, std::move(found->second));
}

// Verdicts neither remembered nor kept in this round are dropped here. Compare has already
// replaced m_files, so a round must not end without this call: the next Compare would no longer
// see the changes.
void CheckMemory::Finish() {
    m_verdicts.swap(m_next);
    m_next.clear();
    m_changed.clear();
}

}  // namespace channeldef::tool
