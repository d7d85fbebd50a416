// The framing of channeldef lsp's messages, read in the test process from a file: a file gives
// each read exactly kReadSize bytes, so that a test can place a header across two reads, and all
// of a burst is there at once, as when a client writes far ahead of the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LspTransport.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using tool::Incoming;
using tool::Json;
using tool::kReadSize;
using tool::LspTransport;

std::string Framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Request(int id, const std::string& text = "") {
    return Framed(Json{{"jsonrpc", "2.0"},
                       {"id", id},
                       {"method", "textDocument/hover"},
                       {"params", {{"text", text}}}}
                      .dump());
}

// A transport on a file of `bytes`, writing to nowhere.
class FileInput {
public:
    explicit FileInput(const std::string& bytes)
        : m_input(open(m_dir.Write("input", bytes).c_str(), O_RDONLY)),
          m_output(open("/dev/null", O_WRONLY)),
          m_transport(m_input, m_output) {}
    ~FileInput() {
        close(m_input);
        close(m_output);
    }
    LspTransport& Transport() { return m_transport; }

    // Everything read until the end, asking whether more is pending after each as the server
    // does.
    std::vector<Incoming> ReadAll() {
        std::vector<Incoming> read;
        for (Incoming incoming = m_transport.Read(); incoming.status != Incoming::Status::kEnd;
             incoming = m_transport.Read()) {
            m_transport.Pending();
            read.push_back(std::move(incoming));
        }
        return read;
    }

private:
    TempDir m_dir;
    int m_input;
    int m_output;
    LspTransport m_transport;
};

// The ids of the messages read, and how many reports of malformed input came between them.
struct Taken {
    std::vector<int> ids;
    int malformed = 0;
};
Taken TakenFrom(const std::vector<Incoming>& read) {
    Taken taken;
    for (const Incoming& incoming : read) {
        if (incoming.status == Incoming::Status::kMessage) {
            taken.ids.push_back(incoming.message["id"]);
        } else {
            ++taken.malformed;
        }
    }
    return taken;
}

std::vector<int> Ids(int from, int to) {
    std::vector<int> ids;
    for (int id = from; id <= to; ++id) ids.push_back(id);
    return ids;
}

// Thousands of small messages with some of a megabyte among them, all there at once: taken in
// order, each read's bytes moved at most once, and never more buffered than the largest message
// and one read, where reading all that is there before taking any would hold all of it.
TEST(LspTransport, ABurstIsTakenInOrderInLinearWorkWithABoundedBuffer) {
    std::string burst;
    std::size_t largest = 0;
    const int count = 20000;
    for (int id = 1; id <= count; ++id) {
        const std::string message =
            Request(id, id % 2000 == 0 ? std::string(std::size_t{1} << 20, 'x') : "");
        largest = std::max(largest, message.size());
        burst += message;
    }
    FileInput input(burst);
    const std::vector<Incoming> read = input.ReadAll();
    const Taken taken = TakenFrom(read);
    EXPECT_EQ(taken.malformed, 0);
    EXPECT_EQ(taken.ids, Ids(1, count));
    EXPECT_EQ(read[1999].message["params"]["text"].get_ref<const std::string&>().size(),
              std::size_t{1} << 20);

    const LspTransport::Cost& cost = input.Transport().CostSoFar();
    EXPECT_EQ(cost.bytesRead, burst.size());
    EXPECT_LE(cost.bytesMoved, cost.bytesRead);
    EXPECT_LE(cost.largestBuffer, largest + kReadSize);
    EXPECT_LT(largest + kReadSize, burst.size() / 8);  // so that the bound says something
}

// After a header with a length that is no length, its body runs into the next header: the
// next "Content-Length" starts it, however the reads cut it, and the malformed header is
// reported once.
TEST(LspTransport, AfterAMalformedHeaderTheNextContentLengthStartsTheNextMessage) {
    const std::string bad = "Content-Length: -1\r\n\r\n";
    const std::string body = Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "x"}}.dump();
    // Where the first good header starts, from the end of the first read: the name, the
    // header's end or the body across the two reads, or wholly in the second.
    for (const std::size_t beforeBoundary : {std::size_t{1}, std::size_t{7}, std::size_t{14},
                                             std::size_t{20}, std::size_t{22}, std::size_t{0}}) {
        SCOPED_TRACE(beforeBoundary);
        std::string bytes = bad + body;
        bytes += std::string(kReadSize - beforeBoundary - bytes.size(), ' ');
        for (int id = 1; id <= 12; ++id) bytes += Request(id);
        FileInput input(bytes);
        const Taken taken = TakenFrom(input.ReadAll());
        EXPECT_EQ(taken.malformed, 1);
        EXPECT_EQ(taken.ids, Ids(1, 12));
    }
}

// A header that never ends, and a body longer than any accepted: each reported once, and the
// messages after them taken.
TEST(LspTransport, OverlongHeadersAndBodiesAreReportedOnceAndPassed) {
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"a header longer than 64 KiB",
         "Content-Length: 10\r\nX-Padding: " + std::string(3 * kReadSize, 'p') + "\r\n\r\n"},
        {"a body longer than the largest",
         "Content-Length: " + std::to_string(tool::kLargestMessage + 1) + "\r\n\r\n" +
             std::string(tool::kLargestMessage + 1, '1')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileInput input(Request(1) + c.bytes + Request(2) + Request(3));
        const std::vector<Incoming> read = input.ReadAll();
        const Taken taken = TakenFrom(read);
        EXPECT_EQ(taken.malformed, 1);
        EXPECT_EQ(taken.ids, (std::vector<int>{1, 2, 3}));
        // Skipped as it comes, not buffered.
        EXPECT_LE(input.Transport().CostSoFar().largestBuffer, 3 * kReadSize);
    }
}

}  // namespace
}  // namespace channeldef::test
