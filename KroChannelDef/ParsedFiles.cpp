// The files of the last load by the digest of their bytes (ParsedFiles.h).
#include "ParsedFiles.h"

namespace channeldef {

FileSections ParsedFile::Sections() const {
    FileSections file;
    file.sections = sections;
    file.hasElement = hasElement;
    file.shared = block;
    return file;
}

// The pointer survives later Adds, even a rehash, but not Clear.
const ParsedFile* ParsedFiles::Find(const ContentDigest& digest) const {
    const auto found = m_files.find(digest);
    return found == m_files.end() ? nullptr : &found->second;
}

void ParsedFiles::Add(const ContentDigest& digest, const ParsedFile& file) {
    m_files.emplace(digest, file);
}

void ParsedFiles::Clear() noexcept {
    m_files.clear();
    // Keys() is null from here until UseKeys.
    m_keys.reset();
}

}  // namespace channeldef
