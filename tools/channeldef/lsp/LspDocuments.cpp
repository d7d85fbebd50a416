// The editor's buffers, keyed by the normal path of their URIs.
// Each buffer (LspDocuments.h) keeps the URI the editor gave it, which UriOf hands back; every
// lookup, those of the overlay and of the reader included, goes through NormalPath (absolute,
// lexically normal). A URI that is not a "file:" URI keeps nothing.
#include "LspDocuments.h"

#include <filesystem>
#include <utility>

#include "FileUri.h"

namespace channeldef::tool {

std::string NormalPath(std::string_view path) {
    if (path.empty()) return {};
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) absolute = std::filesystem::path(path);
    return absolute.lexically_normal().string();
}

void LspDocuments::Put(std::string_view uri, std::string text) {
    const std::string path = PathOfFileUri(uri);
    if (!path.empty()) m_buffers[NormalPath(path)] = {std::string(uri), std::move(text)};
}

void LspDocuments::Close(std::string_view uri) {
    const auto found = m_buffers.find(NormalPath(PathOfFileUri(uri)));
    if (found != m_buffers.end()) m_buffers.erase(found);
}

const std::string* LspDocuments::Buffer(std::string_view uri) const {
    const auto found = m_buffers.find(NormalPath(PathOfFileUri(uri)));
    return found == m_buffers.end() ? nullptr : &found->second.text;
}

std::string LspDocuments::UriOf(const std::string& path) const {
    const std::string normal = NormalPath(path);
    const auto found = m_buffers.find(normal);
    return found == m_buffers.end() ? FileUri(normal) : found->second.uri;
}

std::vector<std::string> LspDocuments::OpenUris() const {
    std::vector<std::string> uris;
    for (const auto& [path, buffer] : m_buffers) uris.push_back(buffer.uri);
    return uris;
}

SourceText::Reader LspDocuments::Reader() const {
    return [this](const std::string& path) {
        const auto buffer = m_buffers.find(NormalPath(path));
        return buffer != m_buffers.end() ? std::optional<std::string>(buffer->second.text)
                                         : ReadSourceFile(path);
    };
}

LoadedDefinitions::BytesOverlay LspDocuments::Overlay() const {
    if (m_buffers.empty()) return {};
    return [this](const std::string& file, std::string& bytes) {
        const auto found = m_buffers.find(NormalPath(file));
        if (found == m_buffers.end()) return false;
        bytes = found->second.text;
        return true;
    };
}

}  // namespace channeldef::tool
