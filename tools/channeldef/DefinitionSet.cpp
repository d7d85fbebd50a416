#include "DefinitionSet.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cctype>
#include <cstdint>
#include <unordered_map>

namespace channeldef::tool {

namespace {

const std::array<KindNames, 3> kNames = {{
    {"channels", "channel", "channel", "channel"},
    {"dataPoints", "dataPoint", "data point type", "datapoint"},
    {"values", "value", "value type", "value"},
}};

const std::string kRootKey = "definitions";

// Reads one file as the library does: no comments, trimmed white space.
void ReadSourceFile(const std::string& path, SourceFile& file) {
    file.path = path;
    std::string text;
    if (channeldef::ReadDefinitionBytes(path, text)) {  // the library's one way to read a file
        file.status = SourceFile::Status::CannotOpen;
        return;
    }
    // The library refuses files nested too deep before reading them; say so apart from syntax.
    const std::size_t tooDeep = channeldef::FindTooDeepElement(text, channeldef::kMaxElementDepth);
    if (tooDeep != std::string::npos) {
        file.status = SourceFile::Status::NestedTooDeep;
        file.readerLine = TextPositions(text).At(tooDeep).line;
        return;
    }
    try {
        // The library's own reading step, nesting limit included, so that check rejects what the
        // library rejects; its scan gives the positions and the markup problems.
        MarkupChecks checks(text);
        channeldef::ParseDefinitionText(text, path, file.document,
                                        boost::property_tree::xml_parser::no_comments |
                                            boost::property_tree::xml_parser::trim_whitespace,
                                        &file.lines.positions, &checks);
        file.lines.problems = checks.TakeProblems();
    } catch (const boost::property_tree::xml_parser_error& error) {
        file.status = SourceFile::Status::NotWellFormed;
        file.readerMessage = error.message();
        file.readerLine = static_cast<int>(error.line());
        file.document.clear();
        return;
    }
    file.root = FirstChild(file.document, kRootKey);
    if (file.root == nullptr) return;
    for (const Kind kind : kKinds) {
        file.sections[static_cast<std::size_t>(kind)] =
            FirstChild(*file.root, NamesOf(kind).section);
    }
}

}  // namespace

const KindNames& NamesOf(Kind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::string Shown(const std::string& urn) { return urn.empty() ? "\"\"" : urn; }

std::string ToString(const Location& location) {
    std::string text = location.file;
    if (location.line == 0) return text;
    text += ":" + std::to_string(location.line);
    if (location.column == 0) return text;
    return text + ":" + std::to_string(location.column);
}

namespace {

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
    // A likely misspelling: a few edits, and fewer than a third of the word.
    const std::size_t allowed = std::min<std::size_t>(3, std::max<std::size_t>(1, word.size() / 3));
    std::string_view best;
    std::size_t bestDistance = allowed + 1;
    for (const std::string_view candidate : candidates) {
        if (candidate == word) continue;
        const std::size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return std::string(best);
}

std::vector<SkippedEntry> SkippedEntries(const std::vector<std::string>& configuredPaths) {
    namespace fs = boost::filesystem;
    std::vector<SkippedEntry> skipped;
    for (const std::string& configured : configuredPaths) {
        boost::system::error_code error;
        if (configured.empty() || !fs::is_directory(configured, error)) continue;
        for (fs::directory_iterator entry(configured, error), end; !error && entry != end;
             entry.increment(error)) {
            const fs::path& path = entry->path();
            const std::string name = path.filename().string();
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const bool endsInXml =
                lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".xml") == 0;
            const bool exactXml = path.extension() == ".xml";
            // A link to nothing has no status of its own: discovery takes it as not existing.
            boost::system::error_code statusError;
            const fs::file_status status = fs::status(path, statusError);
            std::string reason;
            if (exactXml && !fs::exists(status)) {
                reason = "a symbolic link to nothing";
            } else if (exactXml && fs::is_directory(status)) {
                reason = "a directory; subdirectories are not searched";
            } else if (!exactXml && endsInXml && fs::is_regular_file(status)) {
                reason = "its extension is not exactly \".xml\" (the case counts)";
            } else if (!endsInXml && lower.find(".xml.") != std::string::npos &&
                       fs::is_regular_file(status)) {
                reason = "its name does not end in \".xml\"";
            }
            if (!reason.empty())
                skipped.push_back({(fs::path(configured) / name).string(), reason});
        }
    }
    std::sort(skipped.begin(), skipped.end(),
              [](const SkippedEntry& a, const SkippedEntry& b) { return a.path < b.path; });
    return skipped;
}

std::string Definition::Subject() const {
    const std::string& noun = NamesOf(kind).noun;
    return urn == nullptr ? noun + " without <urn>" : noun + " " + Shown(*urn);
}

DefinitionSet::DefinitionSet(const std::vector<std::string>& files) : m_files(files.size()) {
    std::unordered_map<std::string_view, const SourceFile*> loaded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ReadSourceFile(files[i], m_files[i]);
        const auto [first, inserted] = loaded.emplace(m_files[i].path, &m_files[i]);
        if (!inserted) m_files[i].loadedBefore = first->second;
    }
    IndexDefinitions();
}

void DefinitionSet::IndexDefinitions() {
    for (const Kind kind : kKinds) {
        const std::size_t k = static_cast<std::size_t>(kind);
        std::vector<Definition>& definitions = m_definitions[k];
        for (const SourceFile& file : m_files) {
            const ptree* section = file.sections[k];
            if (section == nullptr) continue;
            for (const auto& [key, node] : *section) {
                if (key != NamesOf(kind).element) continue;
                definitions.push_back(
                    {kind, &file, &node, FirstChildText(node, "urn"), definitions.size()});
            }
        }
        Index& index = m_indexes[k];
        index.firstByUrn.Reserve(definitions.size());
        const auto urnOf = [this, kind](UrnIndex::Entry entry) { return UrnOf(kind, entry); };
        for (const Definition& definition : definitions) {
            if (definition.urn != nullptr) {
                index.firstByUrn.Insert(*definition.urn,
                                        {0, static_cast<std::uint32_t>(definition.position)},
                                        index.firstWithoutUrn != nullptr, urnOf);
            } else if (index.firstWithoutUrn == nullptr) {
                index.firstWithoutUrn = &definition;
            }
        }
    }
}

std::string_view DefinitionSet::UrnOf(Kind kind, UrnIndex::Entry entry) const {
    return *Of(kind)[entry.node].urn;
}

// The library's rule: the first definition with the URN, unless one without `urn` stands before.
Search DefinitionSet::Find(Kind kind, std::string_view urn) const {
    const Index& index = m_indexes[static_cast<std::size_t>(kind)];
    const auto match = index.firstByUrn.Find(
        urn, [this, kind](UrnIndex::Entry entry) { return UrnOf(kind, entry); });
    const Definition* found = match ? &Of(kind)[match->entry.node] : nullptr;
    const Definition* stop = index.firstWithoutUrn;
    if (stop != nullptr && (!match || match->afterDefinitionWithoutUrn)) {
        return {nullptr, stop, found};
    }
    return {found, nullptr, nullptr};
}

const Definition* DefinitionSet::ShadowedBy(const Definition& definition) const {
    if (definition.urn == nullptr) return nullptr;
    const Index& index = m_indexes[static_cast<std::size_t>(definition.kind)];
    const auto first = index.firstByUrn.Find(
        *definition.urn, [&](UrnIndex::Entry entry) { return UrnOf(definition.kind, entry); });
    const Definition* winner = &Of(definition.kind)[first->entry.node];
    return winner == &definition ? nullptr : winner;
}

const Definition* DefinitionSet::FirstWithoutUrn(Kind kind) const {
    return m_indexes[static_cast<std::size_t>(kind)].firstWithoutUrn;
}

std::string DefinitionSet::NearestUrn(Kind kind, std::string_view urn) const {
    std::vector<std::string_view> urns;
    for (const Definition& definition : Of(kind)) {
        if (definition.urn != nullptr && Find(kind, *definition.urn).found == &definition) {
            urns.push_back(*definition.urn);
        }
    }
    return Nearest(urn, urns);
}

}  // namespace channeldef::tool
