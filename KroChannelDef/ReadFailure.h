// Why a definition file contributes nothing to a load: the one vocabulary of the reader and the
// scanner, with the text the library logs for it.
#pragma once

#include <string>

namespace channeldef {

// Why a file contributes nothing.
enum class ReadError {
    kNone,
    kMissing,         // gone since discovery
    kCannotOpen,      // it cannot be opened: `systemError`
    kNotRegularFile,  // a FIFO, a device, a directory, or a size-0 file that yields bytes
    kTooLarge,        // beyond kLargestDefinitionFile, or more than a block can hold
    kReadFailed,      // its status or its bytes cannot be read: `systemError`
    kNotWellFormed,   // the XML parser rejects it: `message`, at `line`
    kNestedTooDeep,   // an element nests deeper than the reader allows, at `line`
};

struct ReadFailure {
    ReadError error = ReadError::kNone;
    std::string message;     // the reader's words: "cannot open file", "expected <"
    unsigned long line = 0;  // 0: none
    int systemError = 0;     // errno of the system call that failed, else 0
    explicit operator bool() const { return error != ReadError::kNone; }
};

// The failure as read_xml's exception words it, the text the library logs: "FILE(LINE): MESSAGE",
// without "(LINE)" when there is none.
std::string ReadFailureText(const ReadFailure& failure, const std::string& file);

}  // namespace channeldef
