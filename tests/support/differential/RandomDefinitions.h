// A seeded generator of small definition sets: a few files in one or two directories, with every
// construct the reader and the lookups know, sound and faulty, and the changes a reload sees.
#pragma once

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

// What a reload finds changed: a file rewritten or added, or removed.
struct FileChange {
    DefinitionFile file;
    bool remove = false;
};

// One run: the files, links and subdirectories, the configuration parameter as pieces relative to
// the working directory
// ("" stays an empty piece), the changes before Refresh, and the parameter of a second Init
// (`secondIsNull`: a null parameter).
// A symbolic link `directory`/`name` to `target`, a path relative to the link's directory.
struct Link {
    std::string directory;
    std::string name;
    std::string target;
};

struct Scenario {
    std::vector<DefinitionFile> files;
    std::vector<Link> links;
    std::vector<std::string> subdirectories;  // relative to the working directory
    std::vector<std::string> configuration;
    std::vector<FileChange> changes;
    std::vector<std::string> secondConfiguration;
    bool secondIsNull = false;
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

    std::mt19937 m_random;
    bool m_sound = false;
};

}  // namespace differential
