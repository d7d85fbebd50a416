#include "ByteChecks.h"

namespace channeldef::tool {

DefinitionInspection::BytesObserver ByteChecks::Observer() {
    return [this](const std::string& path, std::string_view bytes) { return Read(path, bytes); };
}

const ByteFindings* ByteChecks::Of(const std::string& path) const {
    const auto found = m_files.find(path);
    return found == m_files.end() ? nullptr : &found->second;
}

MarkupVisitor* ByteChecks::Read(const std::string& path, std::string_view bytes) {
    const auto [entry, first] = m_files.try_emplace(path);
    if (!first) return nullptr;  // a second load of the file: reported as such
    m_markup.Start(bytes, entry->second.markup);
    return &m_markup;
}

}  // namespace channeldef::tool
