// Captures what the process writes to standard output while alive.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/ReadAll.h"

namespace channeldef::test {

class StdoutCapture {
public:
    StdoutCapture() : m_file(std::tmpfile()) {
        if (m_file == nullptr) throw std::runtime_error("tmpfile failed");
        // Output still buffered from before the capture goes to the real standard output; without
        // this flush it would end up in the file.
        std::fflush(stdout);
        m_savedStdout = dup(fileno(stdout));
        dup2(fileno(m_file), fileno(stdout));
    }
    ~StdoutCapture() {
        Restore();
        std::fclose(m_file);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and returns everything written.
    std::string Text() {
        Restore();
        return ReadAll(m_file);
    }

private:
    void Restore() {
        // Text may have ended the capture already, so the destructor's call then does nothing.
        if (m_savedStdout < 0) return;
        // Buffered output must reach the file before the descriptor is switched back.
        std::fflush(stdout);
        dup2(m_savedStdout, fileno(stdout));
        close(m_savedStdout);
        m_savedStdout = -1;
    }

    std::FILE* m_file;
    int m_savedStdout = -1;
};

}  // namespace channeldef::test
