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
    // The last check's verdict on `urn`, when it still holds; null otherwise.
    const RememberedVerdict* Still(std::string_view urn) const;
    // The verdicts of this check, for the next one; the last check's are dropped at Finish.
    void Remember(std::string_view urn, RememberedVerdict verdict);
    // The last check's verdict on `urn`, which Still gives, for the next check too.
    void KeepStill(std::string_view urn);
    void Finish();

private:
    struct RememberedFile {
        std::string path;
        bool read = false;  // its bytes were read: `digest` is theirs
        ContentDigest digest;
        bool withoutUrn = false;  // it defines something without <urn>
        std::vector<std::uint64_t> defines;
    };
    static std::vector<RememberedFile> FilesOf(const DefinitionSet& definitions,
                                               const ByteChecks& bytes);
    void ForgetEverything();

    std::vector<RememberedFile> m_files;
    bool m_libraryMessages = false;
    std::unordered_map<std::string, RememberedVerdict> m_verdicts;
    std::unordered_map<std::string, RememberedVerdict> m_next;
    std::unordered_set<std::uint64_t> m_changed;  // LookupHash of what the changed files define
};

}  // namespace channeldef::tool
