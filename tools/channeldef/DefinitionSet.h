// The definition files as the library merges them, read again file by file so that every
// definition keeps its file and line. The library's core reads them, with its nesting scan giving
// the positions and its path step finding children, and the library's URN index answers the
// searches: what is found here is what a lookup finds.
#pragma once

#include <array>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DefinitionReader.h"
#include "MarkupChecks.h"
#include "SchemaKeys.h"
#include "UrnIndex.h"

namespace channeldef::tool {

using boost::property_tree::ptree;

enum class Kind { Channel, DataPointType, ValueType };

constexpr std::array<Kind, 3> kKinds = {Kind::Channel, Kind::DataPointType, Kind::ValueType};

struct KindNames {
    std::string section;  // section element: "channels"
    std::string element;  // definition element: "channel"
    std::string noun;     // in messages: "channel", "data point type"
    std::string word;     // on the command line and in listings: "channel", "datapoint"
};

const KindNames& NamesOf(Kind kind);

// Where a diagnostic or a listing points: a file and, where known, a line and column (0:
// unknown). An empty file stands for the command line.
struct Location {
    std::string file;
    int line = 0;
    int column = 0;
};

// A URN as messages show it: the empty URN as "".
std::string Shown(const std::string& urn);

// "FILE:LINE:COLUMN", shortened to what is known.
std::string ToString(const Location& location);

struct SourceFile {
    enum class Status { Read, CannotOpen, NotWellFormed, NestedTooDeep };

    std::string path;
    Status status = Status::Read;
    std::string readerMessage;  // the reader's description, when not well-formed
    int readerLine = 0;         // or the line of the element beyond the nesting limit
    ptree document;
    FileMarkup lines;
    const ptree* root = nullptr;                // the first `definitions` element
    std::array<const ptree*, 3> sections = {};  // the first section of each kind, by Kind
    // The earlier load of the same path, when a directory is configured twice.
    const SourceFile* loadedBefore = nullptr;

    Location Where(const ptree& element) const {
        const TextPosition at = lines.PositionOf(element);
        return {path, at.line, at.column};
    }
};

// One definition element inside its section, in merge order.
struct Definition {
    Kind kind;
    const SourceFile* file;
    const ptree* node;
    const std::string* urn;  // text of the first `urn` child; null when there is none
    std::size_t position;    // among the definitions of its kind

    Location Where() const { return file->Where(*node); }
    // "channel urn:x", or "channel without <urn>".
    std::string Subject() const;
};

// The outcome of a search by URN, with what a writer needs to know when it fails.
struct Search {
    const Definition* found = nullptr;      // what the library's lookup returns
    const Definition* stoppedBy = nullptr;  // a definition without `urn` that ends the search
    const Definition* beyond = nullptr;     // the definition with the URN behind `stoppedBy`
};

class DefinitionSet {
public:
    // Reads the files in the order given (the library's file list).
    explicit DefinitionSet(const std::vector<std::string>& files);
    DefinitionSet(const DefinitionSet&) = delete;
    DefinitionSet& operator=(const DefinitionSet&) = delete;

    const std::vector<SourceFile>& Files() const { return m_files; }
    const std::vector<Definition>& Of(Kind kind) const {
        return m_definitions[static_cast<std::size_t>(kind)];
    }

    // The first definition with the URN in merge order, unless one without `urn` stands before.
    Search Find(Kind kind, std::string_view urn) const;
    // The earlier definition with the same URN that every lookup returns instead, or null.
    const Definition* ShadowedBy(const Definition& definition) const;
    // The first definition without `urn` of its kind, or null.
    const Definition* FirstWithoutUrn(Kind kind) const;
    // The defined URN of `kind` closest to `urn`, for a "did you mean"; empty when none is close.
    std::string NearestUrn(Kind kind, std::string_view urn) const;

private:
    struct Index {
        UrnIndex firstByUrn;  // entries name definitions by their position
        const Definition* firstWithoutUrn = nullptr;
    };
    std::string_view UrnOf(Kind kind, UrnIndex::Entry entry) const;

    void IndexDefinitions();

    std::vector<SourceFile> m_files;
    std::array<std::vector<Definition>, 3> m_definitions;
    std::array<Index, 3> m_indexes;
};

// The candidate closest to `word` by edit distance (ignoring case), or empty when none is close
// enough to be a likely misspelling.
std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates);

// Entries of the configured directories that look like definition files but that discovery
// passes over: "A.XML", "a.xml.bak", a dangling link "a.xml", a directory "a.xml".
struct SkippedEntry {
    std::string path;
    std::string reason;
};
std::vector<SkippedEntry> SkippedEntries(const std::vector<std::string>& configuredPaths);

// Key under which the reader stores an element's attributes.
inline const std::string kAttributesKey{kSchemaKeyTexts[key::kXmlAttr]};

}  // namespace channeldef::tool
