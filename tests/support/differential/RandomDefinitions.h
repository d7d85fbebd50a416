// A seeded generator of small definition sets: a few files in one or two directories, with every
// construct the reader and the lookups know, sound and faulty, and rounds of the changes that
// reloads see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace differential {

struct DefinitionFile {
    std::string directory;  // "d0" or "d1"
    std::string name;
    std::string content;
};

// A step on disk before a reload. Renames and swaps move the files themselves (their inodes and
// modification times go with them); a write may keep the modification time the file had.
enum class FileStep {
    kWrite,      // `file` written with its content (a directory in its place is removed first)
    kRemove,     // `file` removed, or the directory in its place
    kRename,     // `file` renamed to `target`
    kSwap,       // `file` and `target` exchanged
    kDirectory,  // `file` replaced by an empty directory: no longer a definition file
};

struct FileChange {
    FileStep step = FileStep::kWrite;
    DefinitionFile file;
    DefinitionFile target;  // kRename, kSwap: directory and name
    bool keepTime = false;  // kWrite: the modification time stays to the nanosecond
};

// What a round changes in a file set, chosen at random or by fuzzed bytes.
enum class Edit {
    kSameBytes,       // the same bytes written again: a new modification time only
    kCharacter,       // one character of a text changed: same size, same modification time
    kNewContent,      // other content (the caller's)
    kDropDefinition,  // a definition (one line) removed
    kAddDefinition,   // a definition inserted into its section (the caller's, or a copy)
    kUrn,             // a known URN changed into another of its kind
    kCut,             // cut short at a point: mostly no longer well-formed
    kEmpty,           // no bytes
    kMalformed,       // a stray '<' appended
    kDirectory,       // a directory in its place
    kRestore,         // back to the first content at the first name
    kRemove,
    kAdd,             // a new file (the caller's content) whose name sorts between existing ones
    kDuplicate,       // another file's bytes under a new name
    kRename,          // the same bytes under another name, maybe in the other directory
    kSwap,            // two files exchange their contents
    kMoveDefinition,  // a definition moved from one file into another
    kSwapRuns,        // two runs of 8 to 64 bytes exchanged, a multiple of 64 bytes apart: same
                      // size, same modification time, only the order of the bytes differs
};
// The edits that fuzzed bytes choose: those before kSwapRuns, so that kept inputs keep their
// meaning. Seeded rounds choose among all of them.
constexpr int kEditKinds = 17;
constexpr int kSeededEditKinds = 18;

// How a round reloads: Refresh, a further Init, or both in turn.
enum class Reload { kRefresh, kInit, kRefreshThenInit };

struct Round {
    std::vector<FileChange> changes;
    Reload reload = Reload::kRefresh;
    // The parameter of the round's Init (`initIsNull`: a null parameter).
    std::vector<std::string> configuration;
    bool initIsNull = false;
};

// A symbolic link `directory`/`name` to `target`, a path relative to the link's directory.
struct Link {
    std::string directory;
    std::string name;
    std::string target;
};

// One run: the files, links and subdirectories, the configuration parameter of the first Init as
// pieces relative to the working directory ("" stays an empty piece), then the rounds of changes
// and reloads.
struct Scenario {
    std::vector<DefinitionFile> files;
    std::vector<Link> links;
    std::vector<std::string> subdirectories;  // relative to the working directory
    std::vector<std::string> configuration;
    std::vector<Round> rounds;
};

// The files of a scenario as the changes so far leave them; makes each Edit from what is there.
class ChangingFiles {
public:
    explicit ChangingFiles(const std::vector<DefinitionFile>& files);

    // Appends the steps of `edit` to `changes`. `choice` picks the files and the place in them;
    // `content` is the new content of kNewContent and kAdd and the definition that kAddDefinition
    // inserts (empty: a copy of one in the files).
    void Make(Edit edit, std::uint32_t choice, const std::string& content,
              std::vector<FileChange>& changes);

private:
    struct Entry {
        DefinitionFile file;
        bool isDirectory = false;
    };

    // The indices of the entries that are files, not directories.
    std::vector<std::size_t> Files() const;
    Entry* Find(const DefinitionFile& file);
    DefinitionFile NewName(const DefinitionFile& near, char letter, std::uint32_t choice);
    void Write(std::size_t index, std::string content, bool keepTime,
               std::vector<FileChange>& changes);
    void Add(DefinitionFile file, std::vector<FileChange>& changes);
    void Restore(std::uint32_t choice, std::vector<FileChange>& changes);
    void MoveDefinition(std::size_t from, std::size_t to, std::uint32_t choice,
                        std::vector<FileChange>& changes);

    std::vector<Entry> m_entries;         // what is on disk now
    std::vector<DefinitionFile> m_first;  // every file's first content at its first name
    std::size_t m_names = 0;              // new names made so far
};

class RandomDefinitions {
public:
    explicit RandomDefinitions(std::uint32_t seed) : m_random(seed) {}

    Scenario MakeScenario();
    // One definition file of any kind: sound, faulty, empty, malformed, too deep, ...
    std::string File();

private:
    bool Chance(int percent);
    // Chance(percent), but always true in a set of sound definitions.
    bool Sound(int percent);
    std::size_t Below(std::size_t bound);
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(items.size())];
    }

    // The XML for a text whose stored value is `text` in most cases, written in one of the
    // reader's many ways: entities, character references, CDATA, comments, white space.
    std::string Encoded(const std::string& text);
    std::string FreeText();
    std::string Key(const std::string& key, const std::string& inner);
    std::string TextKey(const std::string& key, const std::string& text);
    std::string Attributes();
    std::string Foreign();
    std::string Channel();
    std::string ChannelDataPoint();
    std::string DataPointType();
    std::string ValueType();
    std::string Section(const std::string& key, int kind);
    std::string DefinitionsFile();
    std::string TooDeep(int levels);
    std::string EveryType();
    // The new content or definition that `edit` takes, when it takes one.
    std::string ContentFor(Edit edit);
    Round MakeRound(ChangingFiles& files, const std::vector<std::string>& configuration);

    std::mt19937 m_random;
    bool m_sound = false;
};

}  // namespace differential
