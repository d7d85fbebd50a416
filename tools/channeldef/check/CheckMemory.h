// What a check of a set keeps for the next check of the same set after a change, as the language
// server checks after each edit: per channel the library's verdict, the diagnostics its record
// gave and the searches its extraction makes; per file the digest of its bytes and the URNs it
// defines. The next check extracts again only the channels that search for a URN that a changed
// file defines or defined; the others are as the last check found them. Anything that could move
// a search elsewhere (another list of files, or a changed file with a definition without <urn>,
// which ends searches) makes it forget everything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ByteChecks.h"
#include "DefinitionSet.h"
#include "Diagnostics.h"

namespace channeldef::tool {

// The last check's verdict on one channel.
struct RememberedVerdict {
    bool extracted = false;
    std::vector<Diagnostic> recordDiagnostics;  // what its record gave, when extracted
    std::vector<std::string> errors;            // the library's messages, when kept
    std::vector<std::uint64_t> lookups;         // LookupHash of each search its extraction makes
};

class CheckMemory {
public:
    // Before a check: which of the last check's verdicts still hold for `definitions`, whose
    // files' bytes `bytes` saw.
    void Compare(const DefinitionSet& definitions, const ByteChecks& bytes, bool libraryMessages);
    // True when the bytes of the file at `path` changed since the last check: the places of what
    // it defines may have moved.
    bool FileChanged(const std::string& path) const { return m_changedFiles.count(path) != 0; }
    // The last check's verdict on `urn`, when it still holds, else null; the URN is remembered
    // for the next check either way, with this verdict or the one Remember gives. Valid until
    // Finish.
    RememberedVerdict* Still(std::string_view urn);
    // This check's verdict on `urn`, for the next check.
    void Remember(std::string_view urn, RememberedVerdict verdict);
    // Forgets the channels that this check did not ask for.
    void Finish();

private:
    // A definition of a file: LookupHash of its URN, and a hash of its element and everything in
    // it, which is all that an extraction reads of it.
    struct Defined {
        std::uint64_t lookup;
        std::uint64_t content;
        bool operator==(const Defined& other) const {
            return lookup == other.lookup && content == other.content;
        }
    };
    struct RememberedFile {
        std::string path;
        bool read = false;  // its bytes were read: `digest` is theirs
        ContentDigest digest;
        bool withoutUrn = false;       // it defines something without <urn>
        std::vector<Defined> defines;  // in merge order
        bool SameBytes(const RememberedFile& other) const {
            return read == other.read && digest == other.digest;
        }
    };
    // A channel's verdict under the hash of its URN; another URN with the same hash replaces it.
    struct Remembered {
        std::string urn;
        RememberedVerdict verdict;
        std::uint64_t check = 0;  // the last check that asked for it
    };
    std::vector<RememberedFile> FilesOf(const DefinitionSet& definitions,
                                        const ByteChecks& bytes) const;
    void ForgetEverything();
    void NoteChanged(std::uint64_t lookup);
    void NoteChangedDefinitions(const RememberedFile& before, const RememberedFile& now);
    bool Changed(std::uint64_t lookup) const;

    std::vector<RememberedFile> m_files;
    bool m_libraryMessages = false;
    std::uint64_t m_check = 0;
    std::unordered_map<std::uint64_t, Remembered> m_verdicts;
    // LookupHash of what the changed files define, and a filter of 4096 bits over them that most
    // searches of a channel pass in one test.
    std::unordered_set<std::uint64_t> m_changed;
    std::unordered_set<std::string> m_changedFiles;
    std::vector<std::uint64_t> m_changedFilter = std::vector<std::uint64_t>(64);
};

}  // namespace channeldef::tool
