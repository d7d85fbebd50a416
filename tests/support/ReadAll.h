// Reads a temporary file that captured a process's output.
#pragma once

#include <cstdio>
#include <string>

namespace channeldef::test {

// Everything in `file`, from its start.
inline std::string ReadAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

}  // namespace channeldef::test
