// Where a diagnostic or a listing points, as people read it: a file and, where known, a line and
// column.
#pragma once

#include <string>

namespace channeldef::tool {

// A file and a line and column counted from 1 (0: unknown). An empty file stands for the command
// line.
struct Location {
    std::string file;
    int line = 0;
    int column = 0;
};

// "FILE:LINE:COLUMN", shortened to what is known, the file escaped as messages show texts.
std::string ToString(const Location& location);

}  // namespace channeldef::tool
