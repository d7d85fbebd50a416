// The files as an editor has them: the buffers it opened, by path, over the files on disk. The
// set is loaded with the buffers in place of the files' contents (LoadedDefinitions' overlay).
// URIs are read and written by FileUri.h's rule; a buffer is keyed by the normal path of its URI.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "LoadedDefinitions.h"
#include "SourceText.h"

namespace channeldef::tool {

// A path as the documents are keyed: absolute and lexically normal, so that "dir//a.xml" and
// "dir/./a.xml", as discovery may name a file, find the buffer of "dir/a.xml".
std::string NormalPath(std::string_view path);

class LspDocuments {
public:
    // An opened or changed buffer; `uri` is not a file: nothing is kept.
    void Put(std::string_view uri, std::string text);
    void Close(std::string_view uri);
    // The buffer of `uri`, or null when it is not open.
    const std::string* Buffer(std::string_view uri) const;
    // The URI of `path`: the editor's own for a buffer, else the "file:" URI of its normal path.
    std::string UriOf(const std::string& path) const;
    // The URIs of the buffers.
    std::vector<std::string> OpenUris() const;

    // The texts of files as the editor has them, for a SourceText: a file's buffer, else its
    // contents on disk (empty when unreadable).
    SourceText::Reader Reader() const;

    // The buffers for loading: a function that gives the bytes of a file with a buffer.
    LoadedDefinitions::BytesOverlay Overlay() const;

private:
    struct OpenBuffer {
        std::string uri;  // as the editor names it
        std::string text;
    };
    std::map<std::string, OpenBuffer, std::less<>> m_buffers;  // by normal path
};

}  // namespace channeldef::tool
