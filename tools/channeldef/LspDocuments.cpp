/*
 * Keeps the text of open documents in m_buffers, keyed by normalized file path, so that two
 * spellings of one file's URI reach the same entry. Put, Close and Buffer take a URI through
 * PathOfUri and then NormalPath before they touch the map. Reader and Overlay hand out callbacks
 * that look in the same map by path, so that a buffer takes the place of its file on disk. Both
 * callbacks hold a pointer to this object and must not outlive it.
 */
#include "LspDocuments.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace channeldef::tool {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape counts only with two hex digits after it: "%3A" gives 3 * 16 + 10 = 58, a
        // colon. A "%" without them, as in "%4" at the end, stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool IsUnreserved(unsigned char c) {
    // The slash is kept so that path separators survive encoding. The parameter is unsigned
    // because std::isalnum is undefined for negative values.
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// Binary mode keeps carriage returns, so offsets count the file's real bytes. A file that cannot
// be opened gives an empty text.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::string PathOfUri(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (uri.size() < kScheme.size()) return {};
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return {};
    }
    uri.remove_prefix(kScheme.size());
    // "file://host/path": only the local host has paths here.
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return {};
    // Decoding comes after the split, so an encoded slash cannot shift the end of the host. The
    // path keeps its leading slash.
    return PercentDecoded(uri.substr(slash));
}

std::string UriOfPath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Encoding goes byte by byte: a space becomes "%20", and a two-byte UTF-8 character becomes
    // two escapes.
    for (const char c : NormalPath(path)) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri;
}

std::string NormalPath(std::string_view path) {
    if (path.empty()) return {};
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) absolute = std::filesystem::path(path);
    // The normalization is purely lexical: "/a/./b/../c" becomes "/a/c" even when no such file
    // exists, and symbolic links are not resolved.
    return absolute.lexically_normal().string();
}

void LspDocuments::Put(std::string_view uri, std::string text) {
    const std::string path = PathOfUri(uri);
    if (!path.empty()) m_buffers[NormalPath(path)] = {std::string(uri), std::move(text)};
}

void LspDocuments::Close(std::string_view uri) {
    const auto found = m_buffers.find(NormalPath(PathOfUri(uri)));
    if (found != m_buffers.end()) m_buffers.erase(found);
}

const std::string* LspDocuments::Buffer(std::string_view uri) const {
    const auto found = m_buffers.find(NormalPath(PathOfUri(uri)));
    return found == m_buffers.end() ? nullptr : &found->second.text;
}

std::string LspDocuments::UriOf(const std::string& path) const {
    const std::string normal = NormalPath(path);
    const auto found = m_buffers.find(normal);
    // An open document answers with the URI its client used, since UriOfPath may spell the same
    // path differently.
    return found == m_buffers.end() ? UriOfPath(normal) : found->second.uri;
}

std::vector<std::string> LspDocuments::OpenUris() const {
    std::vector<std::string> uris;
    for (const auto& [path, buffer] : m_buffers) uris.push_back(buffer.uri);
    return uris;
}

SourceText::Reader LspDocuments::Reader() const {
    return [this](const std::string& path) {
        const auto buffer = m_buffers.find(NormalPath(path));
        return std::optional<std::string>(buffer != m_buffers.end() ? buffer->second.text
                                                                    : ReadWhole(path));
    };
}

LoadedDefinitions::BytesOverlay LspDocuments::Overlay() const {
    // With no buffer open the result is a default-constructed overlay, which does not pick up a
    // document opened later.
    if (m_buffers.empty()) return {};
    return [this](const std::string& file, std::string& bytes) {
        const auto found = m_buffers.find(NormalPath(file));
        if (found == m_buffers.end()) return false;
        bytes = found->second.text;
        return true;
    };
}

}  // namespace channeldef::tool
