// What every command of channeldef shares, whichever library runs it: the exit statuses, which
// the manual page's EXIT STATUS section describes, and how the command writes its output.
#pragma once

namespace channeldef::tool {

enum ExitCode : int {
    kSuccess = 0,
    kFailure = 1,  // findings: no answer, errors found, changes found
    // A wrong command line, a configured path or file that a command cannot read, or output
    // that cannot be written. One status for both kinds, as the manual page, the README and the
    // pipelines that run check rely on: they tell findings (1) from a run that could not do its
    // job (2); the message on standard error says which it was.
    kUsageOrIoError = 2,
    kInternalError = 3,  // memory ran out, or a fault of channeldef
};

struct OutputOptions {
    bool json = false;     // one JSON document on standard output, errors included
    bool verbose = false;  // the library's own messages too
    bool colour = false;   // standard output is a terminal that takes colours
};

}  // namespace channeldef::tool
