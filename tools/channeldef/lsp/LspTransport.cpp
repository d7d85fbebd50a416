// The framing of JSON-RPC messages on two descriptors, bounded in what it reads.
// Reading moves through LspTransport::Stage (LspTransport.h):
//   kHeader -> kBody (a length within bounds), kSkip (too long), kResynchronise (no valid
//              length, or a header over 64 KiB); kBody and kSkip -> kHeader once the body is
//              taken or dropped; kResynchronise -> kHeader at the next "Content-Length".
#include "LspTransport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "JsonInput.h"

namespace channeldef::tool {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLengthName = "content-length";
constexpr std::string_view kLengthField = "content-length:";
// A buffer that once held a large message gives its memory back beyond this.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

Incoming Malformed(int code, std::string reason) {
    Incoming incoming;
    incoming.status = Incoming::Status::kMalformed;
    incoming.errorCode = code;
    incoming.reason = std::move(reason);
    return incoming;
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// Where "content-length" starts in `text`, in any case; npos when it does not.
std::size_t FindLengthName(std::string_view text) {
    const auto found = std::search(
        text.begin(), text.end(), kLengthName.begin(), kLengthName.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found == text.end() ? std::string_view::npos
                               : static_cast<std::size_t>(found - text.begin());
}

// The body length a header names; false when it names none that is a number. In 64 bits on
// every build, so that a length beyond a 32-bit size is a length too, refused as too long.
bool ContentLength(std::string_view header, std::uint64_t& length) {
    const std::string lowered = Lowered(header);
    std::size_t lineStart = 0;
    while (lineStart < lowered.size()) {
        std::size_t lineEnd = lowered.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) lineEnd = lowered.size();
        const std::string_view line(lowered.data() + lineStart, lineEnd - lineStart);
        if (line.rfind(kLengthField, 0) == 0) {
            std::string_view value = line.substr(kLengthField.size());
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            return error == std::errc() && end == value.data() + value.size() && !value.empty();
        }
        lineStart = lineEnd + 2;
    }
    return false;
}

// A body as a message: bounded JSON (ParseJsonInput), and an object.
Incoming MessageOf(std::string_view body) {
    Incoming incoming;
    const JsonInputError error = ParseJsonInput(body, incoming.message);
    if (error == JsonInputError::kNotJson) {
        return Malformed(rpc::kParseError, "a message that is not JSON");
    }
    if (error != JsonInputError::kNone) {
        return Malformed(rpc::kInvalidRequest,
                         std::string("a message refused: ") + JsonInputErrorText(error));
    }
    if (!incoming.message.is_object()) {
        return Malformed(rpc::kInvalidRequest, "a message that is not a JSON object");
    }
    incoming.status = Incoming::Status::kMessage;
    return incoming;
}

}  // namespace

std::string_view LspTransport::Unread() const {
    return std::string_view(m_buffer).substr(m_consumed);
}

void LspTransport::Consume(std::size_t bytes) {
    m_consumed += bytes;
    m_searched = 0;
}

// Messages are taken by moving past them; their bytes go only here, once per read. What is
// left then began in the read before (else nothing was consumed since), so the bytes moved
// are at most those read, and the buffer holds at most one message and one read.
void LspTransport::Compact() {
    if (m_consumed != 0) {
        m_cost.bytesMoved += m_buffer.size() - m_consumed;
        m_buffer.erase(0, m_consumed);
        m_consumed = 0;
    }
    const std::size_t wanted =
        (m_stage == Stage::kBody ? static_cast<std::size_t>(m_remaining) : 0) + kReadSize;
    if (m_buffer.capacity() < wanted) {
        m_buffer.reserve(wanted);  // a body's length at once, not doubled up to it
    } else if (m_buffer.capacity() > std::max(2 * wanted, kKeptCapacity)) {
        m_buffer.shrink_to_fit();
    }
}

bool LspTransport::Fill() {
    if (m_ended) return false;
    Compact();
    char chunk[kReadSize];
    while (true) {
        const ssize_t got = ::read(m_input, chunk, sizeof chunk);
        if (got > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(got));
            m_cost.bytesRead += static_cast<std::size_t>(got);
            m_cost.largestBuffer = std::max(m_cost.largestBuffer, m_buffer.size());
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        m_ended = true;
        return false;
    }
}

bool LspTransport::Skip() {
    const std::size_t dropped =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, Unread().size()));
    Consume(dropped);
    m_remaining -= dropped;
    if (m_remaining != 0) return false;
    m_stage = Stage::kHeader;
    return true;
}

// The header that follows a malformed one may be glued to the bytes of its body: the next
// "Content-Length" anywhere is taken for the start of the next header.
bool LspTransport::Resynchronise() {
    const std::string_view unread = Unread();
    const std::size_t found = FindLengthName(unread);
    if (found == std::string_view::npos) {
        // Kept: the start of a name that the next read may complete.
        const std::size_t kept = std::min(unread.size(), kLengthName.size() - 1);
        Consume(unread.size() - kept);
        return false;
    }
    Consume(found);
    m_stage = Stage::kHeader;
    return true;
}

bool LspTransport::TakeHeader(Incoming& incoming) {
    const std::string_view unread = Unread();
    const std::size_t from = m_searched < kHeaderEnd.size() ? 0 : m_searched - kHeaderEnd.size();
    const std::size_t headerEnd = unread.find(kHeaderEnd, from);
    if (headerEnd == std::string_view::npos || headerEnd > kLongestHeader) {
        m_searched = unread.size();
        if (unread.size() <= kLongestHeader + kHeaderEnd.size()) return false;
        Consume(1);  // past the "Content-Length" that may start it
        m_stage = Stage::kResynchronise;
        incoming = Malformed(rpc::kParseError, "a header longer than 64 KiB");
        return true;
    }
    std::uint64_t length = 0;
    const bool known = ContentLength(unread.substr(0, headerEnd), length);
    Consume(headerEnd + kHeaderEnd.size());
    if (!known) {
        m_stage = Stage::kResynchronise;
        incoming = Malformed(rpc::kParseError, "a header without a valid Content-Length");
        return true;
    }
    m_remaining = length;
    if (length > kLargestMessage) {
        m_stage = Stage::kSkip;
        incoming =
            Malformed(rpc::kInvalidRequest,
                      "a message longer than " + std::to_string(kLargestMessage >> 20) + " MiB");
        return true;
    }
    m_stage = Stage::kBody;
    return false;
}

bool LspTransport::TakeBody(Incoming& incoming) {
    const std::string_view unread = Unread();
    if (unread.size() < m_remaining) return false;
    const auto length = static_cast<std::size_t>(m_remaining);  // at most kLargestMessage
    incoming = MessageOf(unread.substr(0, length));
    Consume(length);
    m_stage = Stage::kHeader;
    return true;
}

bool LspTransport::TakeMessage(Incoming& incoming) {
    while (true) {
        switch (m_stage) {
            case Stage::kHeader:
                if (TakeHeader(incoming)) return true;
                if (m_stage == Stage::kHeader) return false;
                break;
            case Stage::kBody:
                return TakeBody(incoming);
            case Stage::kSkip:
                if (!Skip()) return false;
                break;
            case Stage::kResynchronise:
                if (!Resynchronise()) return false;
                break;
        }
    }
}

Incoming LspTransport::Read() {
    Incoming incoming;
    while (!TakeMessage(incoming)) {
        if (!Fill()) return Incoming{};
    }
    return incoming;
}

bool LspTransport::Pending() {
    if (m_stage == Stage::kSkip) Skip();
    // A message begun in the buffer (a whole one would have been taken); not the bytes kept
    // while looking for the next header.
    const bool begun = m_stage == Stage::kBody || (m_stage == Stage::kHeader && !Unread().empty());
    if (begun) return true;
    if (m_ended) return false;
    pollfd ready{m_input, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

bool LspTransport::Send(const Json& message) {
    const std::string body = WithValidUtf8(message).dump();
    const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t written = 0;
    while (written < framed.size()) {
        const ssize_t put = ::write(m_output, framed.data() + written, framed.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace channeldef::tool
