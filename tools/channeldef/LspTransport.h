// JSON-RPC messages framed as the language server protocol frames them: a "Content-Length"
// header, an empty line, then that many bytes of JSON. Read from one descriptor, written to
// another; malformed input is reported as such and skipped, never trusted for a size.
#pragma once

#include <cstddef>
#include <string>

#include "JsonOutput.h"

namespace channeldef::tool {

// The largest message body accepted: a longer one is skipped unread, not buffered.
constexpr std::size_t kLargestMessage = std::size_t{256} << 20;
// The longest header accepted.
constexpr std::size_t kLongestHeader = 64 * 1024;

// JSON-RPC error codes.
namespace rpc {
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;
}  // namespace rpc

struct Incoming {
    enum class Status { kMessage, kMalformed, kEnd };
    Status status = Status::kEnd;
    Json message;        // kMessage
    int errorCode = 0;   // kMalformed: the JSON-RPC error to answer with
    std::string reason;  // kMalformed: what is wrong
};

class LspTransport {
public:
    LspTransport(int input, int output) : m_input(input), m_output(output) {}

    // The next message, waiting for it; kEnd at the end of the input.
    Incoming Read();
    // Whether more input is there already, reading what is available without waiting.
    bool Pending();
    // Writes `message` framed, made valid UTF-8; false when the output is gone.
    bool Send(const Json& message);

private:
    // Reads what the input has, waiting when `wait`; false at its end or on an error.
    bool Fill(bool wait);
    // Takes the bytes of a skipped body as they come, without keeping them.
    void Discard();
    // A message from the buffer when one is whole in it.
    bool TakeMessage(Incoming& incoming);

    int m_input;
    int m_output;
    std::string m_buffer;
    std::size_t m_toSkip = 0;  // bytes of a refused body still to come
    bool m_ended = false;
};

}  // namespace channeldef::tool
