/*
 * Cuts a byte stream into JSON messages and writes messages out in the same framing. Bytes gather
 * in one buffer, from which a message is taken once its header and whole body are there; until
 * then more is read. For a body that is too long, a count of bytes to skip is worked off before
 * the next header is looked for. Input that has ended stays ended, and an incomplete message left
 * then is dropped.
 */
#include "LspTransport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

namespace channeldef::tool {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLengthField = "content-length:";

Incoming Malformed(int code, std::string reason) {
    Incoming incoming;
    incoming.status = Incoming::Status::kMalformed;
    incoming.errorCode = code;
    incoming.reason = std::move(reason);
    return incoming;
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    // The character goes in as unsigned because std::tolower is undefined for negative values
    // other than EOF, and bytes from 0x80 on are negative where char is signed.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// The body length a header names; false when it names none that is a number.
bool ContentLength(std::string_view header, std::size_t& length) {
    const std::string lowered = Lowered(header);
    std::size_t lineStart = 0;
    // Goes line by line, and the first line with the field decides. From "Content-Length: 52" the
    // value " 52" is cut, loses its space and gives 52; other fields are passed over.
    while (lineStart < lowered.size()) {
        std::size_t lineEnd = lowered.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) lineEnd = lowered.size();
        const std::string_view line(lowered.data() + lineStart, lineEnd - lineStart);
        if (line.rfind(kLengthField, 0) == 0) {
            std::string_view value = line.substr(kLengthField.size());
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            unsigned long long parsed = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), parsed);
            // The whole value must be a number: "12a" stops before its end, "-1" and an empty
            // value do not parse, and a number too large for the type is an error too.
            if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
                return false;
            }
            length =
                parsed > kLargestMessage ? kLargestMessage + 1 : static_cast<std::size_t>(parsed);
            return true;
        }
        lineStart = lineEnd + 2;
    }
    return false;
}

}  // namespace

// Returns after one successful read, so true means that some bytes came, not that a message is
// whole. The end and a read error are treated alike, and after either the input is not read again.
bool LspTransport::Fill(bool wait) {
    if (m_ended) return false;
    if (!wait) {
        // With a zero timeout poll returns at once. Nothing being ready is not the end of the
        // input, so m_ended stays as it is.
        pollfd ready{m_input, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) return false;
    }
    char chunk[64 * 1024];
    while (true) {
        const ssize_t got = ::read(m_input, chunk, sizeof chunk);
        if (got > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        // A signal interrupted the call before any data came, so it is made again.
        if (got < 0 && errno == EINTR) continue;
        m_ended = true;
        return false;
    }
}

// With 100 bytes to skip and 40 buffered, the buffer is emptied and 60 remain for the next call.
void LspTransport::Discard() {
    const std::size_t dropped = std::min(m_toSkip, m_buffer.size());
    m_buffer.erase(0, dropped);
    m_toSkip -= dropped;
}

// True means that incoming was filled, with a message or an error. False means that more bytes are
// needed; the buffer is then untouched, and the next call starts again at the same header.
bool LspTransport::TakeMessage(Incoming& incoming) {
    const std::size_t headerEnd = m_buffer.find(kHeaderEnd);
    if (headerEnd == std::string::npos) {
        if (m_buffer.size() <= kLongestHeader) return false;
        m_buffer.clear();
        incoming = Malformed(rpc::kParseError, "a header longer than 64 KiB");
        return true;
    }
    std::size_t length = 0;
    if (!ContentLength(std::string_view(m_buffer).substr(0, headerEnd), length)) {
        m_buffer.erase(0, headerEnd + kHeaderEnd.size());
        incoming = Malformed(rpc::kParseError, "a header without a Content-Length");
        return true;
    }
    const std::size_t bodyStart = headerEnd + kHeaderEnd.size();
    if (length > kLargestMessage) {
        m_buffer.erase(0, bodyStart);
        m_toSkip = length;  // as much as is there to skip, at most the cap plus one
        Discard();
        incoming = Malformed(rpc::kInvalidRequest, "a message longer than 256 MiB");
        return true;
    }
    if (m_buffer.size() - bodyStart < length) return false;
    const std::string_view body = std::string_view(m_buffer).substr(bodyStart, length);
    // Invalid JSON gives a discarded value here instead of an exception. The body is a view into
    // the buffer, so parsing must come before the erase. Erasing before the result is judged
    // consumes a bad body too, and the next header follows directly.
    Json message = Json::parse(body, nullptr, false);
    m_buffer.erase(0, bodyStart + length);
    if (message.is_discarded()) {
        incoming = Malformed(rpc::kParseError, "a message that is not JSON");
    } else if (!message.is_object()) {
        incoming = Malformed(rpc::kInvalidRequest, "a message that is not a JSON object");
    } else {
        incoming.status = Incoming::Status::kMessage;
        incoming.message = std::move(message);
    }
    return true;
}

// Buffered messages are taken before anything is read, so those that arrived just before the end
// of the input are still delivered. A default Incoming has the status kEnd.
Incoming LspTransport::Read() {
    Incoming incoming;
    while (true) {
        Discard();
        if (m_toSkip == 0 && TakeMessage(incoming)) return incoming;
        if (!Fill(true)) return Incoming{};
    }
}

// Also true when only the first part of a message is there; Run then puts its check off until that
// message has been handled.
bool LspTransport::Pending() {
    while (Fill(false)) {
    }
    Discard();
    return !m_buffer.empty() && m_toSkip == 0;
}

bool LspTransport::Send(const Json& message) {
    // dump() throws on invalid UTF-8, hence the conversion first. The length sent is that of the
    // dumped body in bytes, not characters.
    const std::string body = WithValidUtf8(message).dump();
    const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t written = 0;
    while (written < framed.size()) {
        // One call may take only part of the data, so the next goes on where it stopped.
        const ssize_t put = ::write(m_output, framed.data() + written, framed.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace channeldef::tool
