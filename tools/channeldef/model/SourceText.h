// The text of definition files as a report needs it, read when first asked for: the lines that
// diagnostics point into, and the comments of suppressions. Text given from memory, such as an
// editor's unsaved buffer, stands for the file at its path.
//
// A report of a large set keeps, of each file, only the parts of the lines that it shows
// (KeepLineParts): its peak stays that of one file's text, however many files have diagnostics.
//
// Lines and columns as the core counts them (LineTable).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextPosition.h"

namespace channeldef::tool {

// The bytes of the file at `path`, read as the library reads definition files; nullopt when it
// cannot be read.
std::optional<std::string> ReadSourceFile(const std::string& path);

// Characters of one line from column `firstColumn` on, and whether the line goes on after them.
struct LinePart {
    std::string_view text;
    int firstColumn = 1;
    bool goesOn = false;
};

// The columns [first, end) of line `line` (from 1) that a report shows.
struct LineSpan {
    int line;
    int first, end;
};

class SourceText {
public:
    // Gives the text of a file, or nullopt when it cannot be read.
    using Reader = std::function<std::optional<std::string>(const std::string& path)>;
    // What becomes of a whole text once the parts of its lines are kept: a check's files are not
    // read again, an editor's documents are.
    enum class Texts { kReleasedAfterParts, kKept };

    // `buffers`: texts by path, used instead of reading those files.
    explicit SourceText(std::map<std::string, std::string> buffers = {});
    // Texts as `reader` gives them, such as an editor's buffers over the files.
    explicit SourceText(Reader reader, Texts texts = Texts::kKept);

    // Keeps of `path` the characters of `spans` (sorted by line, then column), read in one pass
    // over its text, and passes `each` every line of a span that the text has, whole, with its
    // number, in their order. The text is read if it is not there, and released afterwards as
    // the SourceText's Texts say. False when the file cannot be read.
    using LineVisitor = std::function<void(int line, std::string_view text)>;
    bool KeepLineParts(const std::string& path, const std::vector<LineSpan>& spans,
                       const LineVisitor& each = {});
    // A part of line `line` of `path` that holds its columns [first, end), or as many of them as
    // the line has: one that KeepLineParts kept, else the whole line; nullopt when the file has
    // no such line.
    std::optional<LinePart> PartOf(const std::string& path, int line, int first, int end);

    // The whole text of `path`, or null when it cannot be read.
    const std::string* Text(const std::string& path);
    // Line `line` (from 1) of `path` without its line end; nullopt when the file has no such
    // line or cannot be read.
    std::optional<std::string_view> Line(const std::string& path, int line);
    // The line and column of byte `offset` of the text of `path` (which must be readable).
    std::pair<int, int> PositionOf(const std::string& path, std::size_t offset);
    // The lines of the text of `path`, or null when it cannot be read.
    const LineTable* Lines(const std::string& path);
    // Drops what was read of `path`, its kept parts too; it is read again when asked for.
    void Release(const std::string& path);

private:
    struct KeptPart {
        int line;
        int firstColumn, endColumn;
        bool goesOn;
        std::string text;
    };
    struct File {
        bool read = false;
        std::optional<std::string> text;
        std::optional<LineTable> lines;  // of `text`; made when asked for
        std::vector<KeptPart> parts;     // by line, then column
    };
    File& Loaded(const std::string& path);
    // The lines of a readable file.
    const LineTable& Lines(File& file);

    Reader m_reader;
    Texts m_texts;
    std::map<std::string, File> m_files;
};

}  // namespace channeldef::tool
