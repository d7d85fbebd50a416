#include "DefinitionSet.h"

#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <iterator>

#include "DefinitionReader.h"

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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.status = SourceFile::Status::CannotOpen;
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        file.status = SourceFile::Status::CannotOpen;
        return;
    }
    try {
        // The library's own reading step, nesting limit included, so that check rejects what the
        // library rejects.
        channeldef::ParseDefinitionText(text, path, file.document,
                                        boost::property_tree::xml_parser::no_comments |
                                            boost::property_tree::xml_parser::trim_whitespace);
    } catch (const boost::property_tree::xml_parser_error& error) {
        file.status = SourceFile::Status::NotWellFormed;
        file.readerMessage = error.message();
        file.readerLine = static_cast<int>(error.line());
        file.document.clear();
        return;
    }
    file.lines.Build(file.document, text);
    file.root = FirstChild(file.document, kRootKey);
    if (file.root == nullptr) return;
    for (const Kind kind : kKinds) {
        file.sections[static_cast<std::size_t>(kind)] =
            FirstChild(*file.root, NamesOf(kind).section);
    }
}

}  // namespace

const KindNames& NamesOf(Kind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::string ToString(const Location& location) {
    if (location.line == 0) return location.file;
    return location.file + ":" + std::to_string(location.line);
}

std::string Definition::Subject() const {
    const std::string& noun = NamesOf(kind).noun;
    return urn == nullptr ? noun + " without <urn>" : noun + " " + *urn;
}

const ptree* FirstChild(const ptree& node, std::string_view key) {
    for (const auto& [childKey, child] : node) {
        if (childKey == key) return &child;
    }
    return nullptr;
}

const std::string* FirstChildText(const ptree& node, std::string_view key) {
    const ptree* child = FirstChild(node, key);
    return child == nullptr ? nullptr : &child->data();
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
        for (const Definition& definition : definitions) {
            if (definition.urn != nullptr) {
                index.firstByUrn.emplace(*definition.urn, &definition);
            } else if (index.firstWithoutUrn == nullptr) {
                index.firstWithoutUrn = &definition;
            }
        }
    }
}

Search DefinitionSet::Find(Kind kind, std::string_view urn) const {
    const Index& index = m_indexes[static_cast<std::size_t>(kind)];
    const auto match = index.firstByUrn.find(urn);
    const Definition* found = match == index.firstByUrn.end() ? nullptr : match->second;
    const Definition* stop = index.firstWithoutUrn;
    if (stop != nullptr && (found == nullptr || stop->position < found->position)) {
        return {nullptr, stop, found};
    }
    return {found, nullptr, nullptr};
}

const Definition* DefinitionSet::ShadowedBy(const Definition& definition) const {
    if (definition.urn == nullptr) return nullptr;
    const Index& index = m_indexes[static_cast<std::size_t>(definition.kind)];
    const Definition* first = index.firstByUrn.at(*definition.urn);
    return first == &definition ? nullptr : first;
}

const Definition* DefinitionSet::FirstWithoutUrn(Kind kind) const {
    return m_indexes[static_cast<std::size_t>(kind)].firstWithoutUrn;
}

}  // namespace channeldef::tool
