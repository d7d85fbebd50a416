// channeldef: shows people who write definition files what the library makes of them.
// Run (Dispatch.h) does the work; main only makes the exit status: 2 when standard output could
// not all be written, 3 when memory ran out or an exception escaped.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "CommandOutput.h"
#include "Dispatch.h"

using namespace channeldef::tool;

namespace {

// The command's status, or an I/O error when its output could not be all written, as to a full
// disk.
int WithOutputWritten(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return status;
    std::fprintf(stderr, "channeldef: cannot write the output: %s\n",
                 flushed ? "a write failed" : std::strerror(errno));
    return kUsageOrIoError;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return WithOutputWritten(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fputs("channeldef: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "channeldef: internal error: %s\n", error.what());
    }
    return kInternalError;
}
