#include "SourceText.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "Utf8.h"

namespace channeldef::tool {

namespace {

// The bytes of the character at the start of `text` (not empty).
std::size_t CharacterLength(std::string_view text) {
    return std::max<std::size_t>(1, Utf8SequenceLength(text));
}

// The file's bytes in large reads, not a character at a time.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::size_t OffsetOfColumn(std::string_view line, int column) {
    std::size_t offset = 0;
    for (int at = 1; at < column && offset < line.size(); ++at) {
        offset += CharacterLength(line.substr(offset));
    }
    return std::min(offset, line.size());
}

int ColumnOf(std::string_view line, std::size_t offset) {
    int column = 1;
    for (std::size_t at = 0; at < offset && at < line.size(); ++column) {
        at += CharacterLength(line.substr(at));
    }
    return column;
}

SourceText::SourceText(std::map<std::string, std::string> buffers)
    : m_reader([buffers = std::move(buffers)](const std::string& path) {
          const auto buffer = buffers.find(path);
          return buffer != buffers.end() ? std::optional<std::string>(buffer->second)
                                         : ReadFile(path);
      }) {}

SourceText::SourceText(Reader reader) : m_reader(std::move(reader)) {}

SourceText::File& SourceText::Loaded(const std::string& path) {
    File& file = m_files[path];
    if (!file.read) {
        file.text = m_reader(path);
        file.read = true;
    }
    return file;
}

const std::vector<std::size_t>& SourceText::LineStarts(File& file) {
    if (file.lineStarts.empty() && file.text) {
        const std::string& text = *file.text;
        file.lineStarts.push_back(0);
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
            if (text[at] == '\n' || text[at] == '\r') file.lineStarts.push_back(at + 1);
        }
    }
    return file.lineStarts;
}

const std::string* SourceText::Text(const std::string& path) {
    File& file = Loaded(path);
    return file.text ? &*file.text : nullptr;
}

std::optional<std::string_view> SourceText::Line(const std::string& path, int line) {
    File& file = Loaded(path);
    const std::vector<std::size_t>& starts = LineStarts(file);
    if (line < 1 || static_cast<std::size_t>(line) > starts.size()) return std::nullopt;
    const std::string_view text = *file.text;
    const std::size_t start = starts[line - 1];
    std::size_t end = static_cast<std::size_t>(line) < starts.size() ? starts[line] : text.size();
    // Without its line end: "\n", "\r" or "\r\n".
    if (end > start && text[end - 1] == '\n') --end;
    if (end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
}

std::pair<int, int> SourceText::PositionOf(const std::string& path, std::size_t offset) {
    File& file = Loaded(path);
    const std::vector<std::size_t>& starts = LineStarts(file);
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const auto line = static_cast<int>(after - starts.begin());
    const std::size_t start = starts[line - 1];
    return {line, ColumnOf(std::string_view(*file.text).substr(start), offset - start)};
}

void SourceText::Release(const std::string& path) { m_files.erase(path); }

}  // namespace channeldef::tool
