/*
 * Fetches texts through a single reader and keeps each one, with its line table, until Release.
 * Lookups go through Loaded, which asks the reader once per path and remembers a failure as well.
 * Pointers from Text and Lines point into the kept entry: they survive the loading of other files,
 * but not a Release of their own.
 */
#include "SourceText.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace channeldef::tool {

// The file's bytes in large reads, not a character at a time.
std::optional<std::string> ReadSourceFile(const std::string& path) {
    // Binary mode keeps line ends as they are, so that byte offsets match the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char block[1 << 16];
    // The last, short read fails but still delivers bytes, hence the test of gcount: 70000 bytes
    // come as 65536 and then 4464.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end also sets the fail state, so only bad() tells a real read error.
    if (in.bad()) return std::nullopt;
    return text;
}

SourceText::SourceText(std::map<std::string, std::string> buffers)
    : m_reader([buffers = std::move(buffers)](const std::string& path) {
          // A buffer wins even when no file exists at its path.
          const auto buffer = buffers.find(path);
          return buffer != buffers.end() ? std::optional<std::string>(buffer->second)
                                         : ReadSourceFile(path);
      }) {}

SourceText::SourceText(Reader reader) : m_reader(std::move(reader)) {}

SourceText::File& SourceText::Loaded(const std::string& path) {
    File& file = m_files[path];
    // `read` tells a path not yet asked for from one that could not be read, as `text` is empty in
    // both cases.
    if (!file.read) {
        file.text = m_reader(path);
        file.read = true;
    }
    return file;
}

const LineTable& SourceText::Lines(File& file) {
    if (!file.lines) file.lines.emplace(*file.text);
    return *file.lines;
}

const std::string* SourceText::Text(const std::string& path) {
    File& file = Loaded(path);
    return file.text ? &*file.text : nullptr;
}

std::optional<std::string_view> SourceText::Line(const std::string& path, int line) {
    File& file = Loaded(path);
    if (!file.text) return std::nullopt;
    const LineTable& lines = Lines(file);
    if (line < 1 || static_cast<std::size_t>(line) > lines.LineCount()) return std::nullopt;
    return lines.Line(static_cast<std::size_t>(line - 1));
}

std::pair<int, int> SourceText::PositionOf(const std::string& path, std::size_t offset) {
    const TextPosition place = Lines(Loaded(path)).PositionOf(offset);
    return {place.line, place.column};
}

const LineTable* SourceText::Lines(const std::string& path) {
    File& file = Loaded(path);
    return file.text ? &Lines(file) : nullptr;
}

void SourceText::Release(const std::string& path) { m_files.erase(path); }

}  // namespace channeldef::tool
