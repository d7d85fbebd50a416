// The text of definition files as a report needs it, read when first asked for: the lines that
// diagnostics point into, and the comments of suppressions. Text given from memory, such as an
// editor's unsaved buffer, stands for the file at its path.
//
// Lines and columns as the core counts them (LineTable).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TextPosition.h"

namespace channeldef::tool {

// The bytes of the file at `path`, or nullopt when it cannot be read.
std::optional<std::string> ReadSourceFile(const std::string& path);

class SourceText {
public:
    // Gives the text of a file, or nullopt when it cannot be read.
    using Reader = std::function<std::optional<std::string>(const std::string& path)>;

    // `buffers`: texts by path, used instead of reading those files.
    explicit SourceText(std::map<std::string, std::string> buffers = {});
    // Texts as `reader` gives them, such as an editor's buffers over the files.
    explicit SourceText(Reader reader);

    // The whole text of `path`, or null when it cannot be read.
    const std::string* Text(const std::string& path);
    // Line `line` (from 1) of `path` without its line end; nullopt when the file has no such
    // line or cannot be read.
    std::optional<std::string_view> Line(const std::string& path, int line);
    // The line and column of byte `offset` of the text of `path` (which must be readable).
    std::pair<int, int> PositionOf(const std::string& path, std::size_t offset);
    // The lines of the text of `path`, or null when it cannot be read.
    const LineTable* Lines(const std::string& path);
    // Drops what was read of `path`; it is read again when asked for.
    void Release(const std::string& path);

private:
    struct File {
        bool read = false;
        std::optional<std::string> text;
        std::optional<LineTable> lines;  // of `text`; made when asked for
    };
    File& Loaded(const std::string& path);
    // The lines of a readable file.
    const LineTable& Lines(File& file);

    Reader m_reader;
    std::map<std::string, File> m_files;
};

}  // namespace channeldef::tool
