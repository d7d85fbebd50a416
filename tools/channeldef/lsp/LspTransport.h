// JSON-RPC messages framed as the language server protocol frames them: a "Content-Length"
// header, an empty line, then that many bytes of JSON. Read from one descriptor, written to
// another; malformed input is reported as such and skipped, never trusted for a size.
//
// The input is read as the messages are taken, one read at a time: the buffer holds the message
// being read and what one read brought after it, however much the client has sent ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "JsonOutput.h"

namespace channeldef::tool {

// The largest message body accepted: a longer one is skipped unread, not buffered.
constexpr std::size_t kLargestMessage = std::size_t{64} << 20;
// The longest header accepted.
constexpr std::size_t kLongestHeader = 64 * 1024;
// The most that one read of the input asks for.
constexpr std::size_t kReadSize = 64 * 1024;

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
    // Whether more input is there already: buffered, or waiting to be read.
    bool Pending();
    // Writes `message` framed, made valid UTF-8; false when the output is gone.
    bool Send(const Json& message);

    // What reading has taken so far, for the tests of its bounds.
    struct Cost {
        std::size_t bytesRead = 0;
        std::size_t bytesMoved = 0;     // by dropping the consumed front of the buffer
        std::size_t largestBuffer = 0;  // the most bytes buffered at once
    };
    const Cost& CostSoFar() const { return m_cost; }

private:
    // What the input is read for next.
    enum class Stage {
        kHeader,
        kBody,           // m_remaining bytes of a message still to come
        kSkip,           // m_remaining bytes of a refused body still to drop
        kResynchronise,  // after a malformed header: up to the next "Content-Length"
    };

    // Reads once what the input has, waiting for it; false at its end or on an error.
    bool Fill();
    // Drops the consumed front of the buffer before a read.
    void Compact();
    // The buffered bytes not consumed yet.
    std::string_view Unread() const;
    void Consume(std::size_t bytes);
    // A message, or a report of malformed input, from the buffer; false when it needs more.
    bool TakeMessage(Incoming& incoming);
    bool TakeHeader(Incoming& incoming);
    bool TakeBody(Incoming& incoming);
    // Drops what is left of a refused body; true once it is gone.
    bool Skip();
    // Drops input up to the next "Content-Length"; true once one is at the front.
    bool Resynchronise();

    int m_input;
    int m_output;
    std::string m_buffer;
    std::size_t m_consumed = 0;  // the front of the buffer that is taken already
    Stage m_stage = Stage::kHeader;
    std::uint64_t m_remaining = 0;  // kBody, kSkip: a body may be longer than a 32-bit size
    // kHeader: how much of the unread bytes was searched in vain for the header's end, so that
    // a header that comes slowly is not searched again from its start at every read.
    std::size_t m_searched = 0;
    bool m_ended = false;
    Cost m_cost;
};

}  // namespace channeldef::tool
