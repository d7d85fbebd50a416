// channeldef lsp on the wire: a scripted client speaks framed JSON-RPC with the built server over
// pipes. The lifecycle, malformed input, the publishing of diagnostics as buffers change, and the
// quick fixes and places of a small set in each position encoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileUri.h"
#include "LspDocuments.h"
#include "LspPositions.h"
#include "LspServer.h"
#include "LspTransport.h"
#include "ToolRunner.h"
#include "channeldefinition/IChannelDef.h"
#include "support/KeptInputs.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;
using tool::LspPosition;
using tool::PositionEncoding;

// ---------------------------------------------------------------------------------------------
// The client

constexpr auto kPatience = std::chrono::seconds(20);

// The server as a child process on two pipes. Every wait is bounded: a server that hangs fails
// the test instead of stopping the suite.
class LspClient {
public:
    explicit LspClient(const std::string& workingDirectory) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::fflush(nullptr);
        m_child = fork();
        if (m_child < 0) throw std::runtime_error("fork failed");
        if (m_child == 0) {
            if (chdir(workingDirectory.c_str()) != 0) _exit(127);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            const std::string emulator = CHANNELDEF_TOOL_EMULATOR;
            std::vector<std::string> argv;
            if (!emulator.empty()) argv.push_back(emulator);
            argv.insert(argv.end(), {CHANNELDEF_TOOL, "lsp"});
            std::vector<char*> pointers;
            for (std::string& argument : argv) pointers.push_back(argument.data());
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~LspClient() {
        CloseInput();
        if (m_output >= 0) close(m_output);
        if (m_child > 0 && !m_reaped) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
    }

    static std::string Framed(const Json& message) { return FramedText(message.dump()); }
    static std::string FramedText(const std::string& body) {
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    void SendRaw(const std::string& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t put = write(m_input, bytes.data() + written, bytes.size() - written);
            if (put <= 0) throw std::runtime_error("the server stopped reading");
            written += static_cast<std::size_t>(put);
        }
    }
    void Notify(const std::string& method, const Json& params) {
        SendRaw(Framed({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}));
    }
    int SendRequest(const std::string& method, const Json& params) {
        SendRaw(Framed(
            {{"jsonrpc", "2.0"}, {"id", ++m_lastId}, {"method", method}, {"params", params}}));
        return m_lastId;
    }
    // The whole response (result or error) to request `id`.
    Json ResponseTo(const Json& id) {
        for (auto at = m_received.begin(); at != m_received.end(); ++at) {
            if (at->contains("id") && (*at)["id"] == id && !at->contains("method")) {
                Json found = *at;
                m_received.erase(at);
                return found;
            }
        }
        while (true) {
            Json message = Receive();
            if (message.contains("id") && message["id"] == id && !message.contains("method")) {
                return message;
            }
            m_received.push_back(std::move(message));
        }
    }
    Json Request(const std::string& method, const Json& params) {
        const Json response = ResponseTo(SendRequest(method, params));
        if (!response.contains("result")) throw std::runtime_error("error: " + response.dump());
        return response["result"];
    }
    // The diagnostics published next for `uri`, and those for other files before them.
    Json NextDiagnostics(const std::string& uri) {
        while (true) {
            Json message = TakeReceived("textDocument/publishDiagnostics");
            if (message["params"]["uri"] == uri) return message["params"]["diagnostics"];
        }
    }
    // The notifications received so far of `method`, after waiting for the answer to a request
    // sent after them, so that all have come.
    std::vector<Json> NotificationsBefore(const std::string& method, int requestId) {
        ResponseTo(requestId);
        return TakeReceivedIf(
            [&](const Json& message) { return message.value("method", "") == method; });
    }
    // The error answers without an id received so far: with an answer to a later request
    // taken first, all of those before it.
    std::vector<Json> ErrorsWithoutId() {
        return TakeReceivedIf([](const Json& message) {
            return message.contains("error") && message.value("id", Json()).is_null();
        });
    }

    Json Initialize(const Json& params) {
        Json result = Request("initialize", params);
        Notify("initialized", Json::object());
        return result;
    }
    void CloseInput() {
        if (m_input >= 0) close(m_input);
        m_input = -1;
    }
    // The exit status once the server ends.
    int ExitStatus() {
        CloseInput();
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        int status = 0;
        while (waitpid(m_child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the server does not end");
            }
            usleep(10000);
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    template <typename Wanted>
    std::vector<Json> TakeReceivedIf(Wanted&& wanted) {
        std::vector<Json> found;
        for (auto at = m_received.begin(); at != m_received.end();) {
            if (wanted(*at)) {
                found.push_back(*at);
                at = m_received.erase(at);
            } else {
                ++at;
            }
        }
        return found;
    }
    Json TakeReceived(const std::string& method) {
        for (auto at = m_received.begin(); at != m_received.end(); ++at) {
            if (at->value("method", "") == method) {
                Json found = *at;
                m_received.erase(at);
                return found;
            }
        }
        while (true) {
            Json message = Receive();
            if (message.value("method", "") == method) return message;
            m_received.push_back(std::move(message));
        }
    }
    void Fill() {
        pollfd ready{m_output, POLLIN, 0};
        const int milliseconds = static_cast<int>(std::chrono::milliseconds(kPatience).count());
        if (poll(&ready, 1, milliseconds) <= 0) throw std::runtime_error("no answer in time");
        char chunk[65536];
        const ssize_t got = read(m_output, chunk, sizeof chunk);
        if (got <= 0) throw std::runtime_error("the server closed its output");
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
    Json Receive() {
        while (true) {
            const std::size_t end = m_buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::string header = m_buffer.substr(0, end);
                const std::size_t length = std::stoul(header.substr(header.find(':') + 1));
                if (m_buffer.size() >= end + 4 + length) {
                    Json message = Json::parse(m_buffer.substr(end + 4, length));
                    m_buffer.erase(0, end + 4 + length);
                    return message;
                }
            }
            Fill();
        }
    }

    pid_t m_child = -1;
    bool m_reaped = false;
    int m_input = -1;
    int m_output = -1;
    int m_lastId = 0;
    std::string m_buffer;
    std::deque<Json> m_received;
};

std::string Uri(const std::string& path) { return tool::FileUri(tool::NormalPath(path)); }

Json At(const std::string& uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}},
            {"position", {{"line", line}, {"character", character}}}};
}

Json OpenParams(const std::string& uri, const std::string& text) {
    return {
        {"textDocument", {{"uri", uri}, {"languageId", "xml"}, {"version", 1}, {"text", text}}}};
}

Json ChangeParams(const std::string& uri, int version, const std::string& text) {
    return {{"textDocument", {{"uri", uri}, {"version", version}}},
            {"contentChanges", Json::array({{{"text", text}}})}};
}

std::vector<std::string> Codes(const Json& diagnostics) {
    std::vector<std::string> codes;
    for (const Json& diagnostic : diagnostics) codes.push_back(diagnostic["code"]);
    return codes;
}

// A small set: a value type in one file, a data point type and a channel using it in another.
const std::string kValues =
    "<definitions>\n  <values>\n    <value><urn>urn:v</urn><description>V</description></value>\n"
    "  </values>\n</definitions>\n";
std::string Channels(const std::string& valueUrn) {
    return "<definitions>\n"
           "  <dataPoints>\n"
           "    <dataPoint><urn>urn:t</urn><subtype>s</subtype><description>T</description>"
           "<valueTypeUrn>" +
           valueUrn +
           "</valueTypeUrn></dataPoint>\n"
           "  </dataPoints>\n"
           "  <channels>\n"
           "    <channel>\n"
           "      <urn>urn:c</urn><channelName>C</channelName><baseTypeUrn/>\n"
           "      <defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>\n"
           "      <dataPoint><index>0</index><dataPointTypeUrn>urn:t</dataPointTypeUrn>"
           "<dataPointName>p</dataPointName></dataPoint>\n"
           "    </channel>\n"
           "  </channels>\n"
           "</definitions>\n";
}

Json WorkspaceOf(const std::string& directory) {
    return {{"processId", nullptr},
            {"rootUri", nullptr},
            {"workspaceFolders", Json::array({{{"uri", Uri(directory)}, {"name", "defs"}}})},
            {"capabilities", Json::object()}};
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

TEST(LspServer, InitializeNegotiatesThePositionEncodingAndAdvertisesTheFeatures) {
    const struct {
        Json offered;
        std::string chosen;
    } cases[] = {
        {nullptr, "utf-16"},
        {Json::array({"utf-16"}), "utf-16"},
        {Json::array({"utf-16", "utf-8"}), "utf-8"},
        {Json::array({"utf-8", "utf-32", "utf-16"}), "utf-32"},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        LspClient client(dir.Str());
        Json params = WorkspaceOf(dir.Str());
        if (!c.offered.is_null())
            params["capabilities"]["general"]["positionEncodings"] = c.offered;
        const Json result = client.Initialize(params);
        const Json& capabilities = result["capabilities"];
        EXPECT_EQ(capabilities["positionEncoding"], c.chosen) << c.offered;
        for (const char* feature :
             {"hoverProvider", "definitionProvider", "referencesProvider", "completionProvider",
              "documentSymbolProvider", "codeActionProvider", "textDocumentSync"}) {
            EXPECT_TRUE(capabilities.contains(feature)) << feature;
        }
        EXPECT_EQ(client.Request("shutdown", nullptr), nullptr);
        client.Notify("exit", nullptr);
        EXPECT_EQ(client.ExitStatus(), 0);
    }
}

TEST(LspServer, ExitsWithOneWithoutShutdown) {
    const TempDir dir;
    {
        LspClient client(dir.Str());
        client.Initialize(WorkspaceOf(dir.Str()));
        client.Notify("exit", nullptr);
        EXPECT_EQ(client.ExitStatus(), 1);
    }
    {
        LspClient client(dir.Str());
        client.Initialize(WorkspaceOf(dir.Str()));
        EXPECT_EQ(client.ExitStatus(), 1);  // the input ends
    }
}

// Each input, then a request: the answer to the input, and the server still answering.
TEST(LspServer, MalformedInputIsAnsweredAndSkipped) {
    const struct {
        std::string name;
        std::string bytes;
        int error;      // the error code answered, 0 for none
        Json answerId;  // the id of the error's answer: null when the message has none
    } cases[] = {
        {"not JSON", "Content-Length: 5\r\n\r\n{oops", -32700, nullptr},
        {"no Content-Length", "Content-Type: x\r\n\r\n", -32700, nullptr},
        {"a length that is no number", "Content-Length: 1x\r\n\r\n", -32700, nullptr},
        {"not an object", LspClient::Framed(Json::array({1, 2})), -32600, nullptr},
        {"deep nesting",
         // Written as text: a tree this deep would take the test's own serialiser deep into
         // the stack.
         LspClient::FramedText(std::string(100000, '[') + std::string(100000, ']')), -32600,
         nullptr},
        {"a method that is a number",
         LspClient::Framed({{"jsonrpc", "2.0"}, {"id", "m"}, {"method", 3}}), -32600, "m"},
        {"an unknown request",
         LspClient::Framed({{"jsonrpc", "2.0"}, {"id", "m"}, {"method", "frobnicate"}}), -32601,
         "m"},
        {"invalid params",
         LspClient::Framed({{"jsonrpc", "2.0"},
                            {"id", "m"},
                            {"method", "textDocument/hover"},
                            {"params", {{"textDocument", 5}}}}),
         -32602, "m"},
        {"an unknown notification",
         LspClient::Framed({{"jsonrpc", "2.0"}, {"method", "$/frobnicate"}}), 0, nullptr},
        {"a cancellation",
         LspClient::Framed(
             {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 99}}}}),
         0, nullptr},
    };
    const TempDir dir;
    dir.Write("a.xml", "<definitions/>\n");  // the document asked about after each input
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir.Str()));
    for (const auto& c : cases) {
        client.SendRaw(c.bytes);
        const int id = client.SendRequest("textDocument/documentSymbol",
                                          {{"textDocument", {{"uri", Uri(dir / "a.xml")}}}});
        EXPECT_EQ(client.ResponseTo(id)["result"], Json::array()) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(client.ResponseTo(c.answerId)["error"]["code"], c.error) << c.name;
        }
    }
    // A body longer than the server takes is refused before it is read.
    client.SendRaw("Content-Length: 99999999999999\r\n\r\n");
    EXPECT_EQ(client.ResponseTo(nullptr)["error"]["code"], -32600);
    client.CloseInput();
    EXPECT_EQ(client.ExitStatus(), 1);
}

// A header whose length is no length: its body runs into the next header. Reported once, and
// every message after it answered.
TEST(LspServer, AfterAMalformedHeaderEveryLaterMessageIsAnswered) {
    const TempDir dir;
    dir.Write("a.xml", "<definitions/>\n");
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir.Str()));
    const Json symbols = {{"textDocument", {{"uri", Uri(dir / "a.xml")}}}};
    client.SendRaw("Content-Length: -1\r\n\r\n" +
                   Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "shutdown"}}.dump());
    std::vector<int> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(client.SendRequest("textDocument/documentSymbol", symbols));
    for (const int id : ids) {
        EXPECT_EQ(client.ResponseTo(id).value("result", Json()), Json::array()) << id;
    }
    const std::vector<Json> errors = client.ErrorsWithoutId();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["error"]["code"], -32700);
}

// JSON nested deeper than the server takes, deep in a message's params and followed by more of
// them: refused as it comes, before and after initialize, and the next message answered.
TEST(LspServer, DeeplyNestedMessagesAreRefused) {
    const auto deep = [](const std::string& method) {
        const std::size_t depth = 100000;
        return LspClient::FramedText(R"({"jsonrpc":"2.0","id":"deep","method":")" + method +
                                     R"(","params":{"deep":)" + std::string(depth, '[') +
                                     std::string(depth, ']') + R"(,"after":1}})");
    };
    const TempDir dir;
    LspClient client(dir.Str());
    client.SendRaw(deep("initialize"));
    EXPECT_EQ(client.ResponseTo(nullptr)["error"]["code"], -32600);
    client.Initialize(WorkspaceOf(dir.Str()));
    client.SendRaw(deep("textDocument/hover"));
    EXPECT_EQ(client.ResponseTo(nullptr)["error"]["code"], -32600);
    EXPECT_EQ(client.Request("shutdown", nullptr), nullptr);
    client.Notify("exit", nullptr);
    EXPECT_EQ(client.ExitStatus(), 0);
}

// Messages of millions of numbers: one longer than the largest accepted is skipped unread, one
// within it but with more values than its size allows is not parsed; each is refused with an
// error, and the next message is answered.
TEST(LspServer, MessagesOfMillionsOfValuesAreRefused) {
    const auto numbers = [](std::size_t bytes, const std::string& number) {
        std::string body = R"({"jsonrpc":"2.0","id":"big","method":"frobnicate","params":[)";
        body.reserve(bytes + number.size() + 2);
        while (body.size() < bytes) body += number + ",";
        body += number + "]}";
        return LspClient::FramedText(body);
    };
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {
        // Few enough values for their size: only the length refuses it.
        {"128 MB", numbers(std::size_t{128} << 20, "123456789012345678")},
        {"32 MB of one-digit numbers", numbers(std::size_t{32} << 20, "1")},
    };
    const TempDir dir;
    dir.Write("a.xml", "<definitions/>\n");
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir.Str()));
    for (const auto& c : cases) {
        client.SendRaw(c.bytes);
        const int next = client.SendRequest("textDocument/documentSymbol",
                                            {{"textDocument", {{"uri", Uri(dir / "a.xml")}}}});
        EXPECT_EQ(client.ResponseTo(next).value("result", Json()), Json::array()) << c.name;
        const std::vector<Json> errors = client.ErrorsWithoutId();
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0]["error"]["code"], -32600) << c.name;
    }
}

TEST(LspServer, RequestsBeforeInitializeAndAfterShutdownAreRefused) {
    const TempDir dir;
    LspClient client(dir.Str());
    EXPECT_EQ(client.ResponseTo(
                  client.SendRequest("textDocument/hover", At("file:///x", 0, 0)))["error"]["code"],
              -32002);
    client.Initialize(WorkspaceOf(dir.Str()));
    client.Request("shutdown", nullptr);
    EXPECT_EQ(client.ResponseTo(
                  client.SendRequest("textDocument/hover", At("file:///x", 0, 0)))["error"]["code"],
              -32600);
    client.Notify("exit", nullptr);
    EXPECT_EQ(client.ExitStatus(), 0);
}

// Every feature asked of a document that neither a buffer nor a file gives a text: no answer,
// and the server goes on.
TEST(LspServer, DocumentsThatCannotBeReadHaveNoAnswers) {
    const TempDir dir;
    dir.Write("defs/values.xml", kValues);
    const std::string deleted = dir.Write("defs/channels.xml", Channels("urn:v"));
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir / "defs"));
    // The set is checked with the file; then it goes, unknown to the server.
    EXPECT_EQ(client
                  .Request("textDocument/documentSymbol",
                           {{"textDocument", {{"uri", Uri(dir / "defs/values.xml")}}}})
                  .size(),
              1u);
    std::remove(deleted.c_str());

    const std::string uris[] = {Uri(dir / "defs/missing.xml"),
                                Uri(dir / "defs"),
                                "http://example.org/defs/values.xml",
                                "file://elsewhere" + dir / "defs/values.xml",
                                "",
                                Uri(deleted)};
    for (const std::string& uri : uris) {
        const Json references = [&] {
            Json params = At(uri, 3, 10);
            params["context"] = {{"includeDeclaration", true}};
            return params;
        }();
        const Json codeAction = {{"textDocument", {{"uri", uri}}},
                                 {"range",
                                  {{"start", {{"line", 0}, {"character", 0}}},
                                   {"end", {{"line", 0}, {"character", 1}}}}},
                                 {"context", {{"diagnostics", Json::array()}}}};
        const std::pair<const char*, Json> requests[] = {
            {"textDocument/hover", At(uri, 3, 10)},
            {"textDocument/definition", At(uri, 3, 10)},
            {"textDocument/references", references},
            {"textDocument/completion", At(uri, 3, 10)},
            {"textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}},
            {"textDocument/codeAction", codeAction},
        };
        for (const auto& [method, params] : requests) {
            const Json response = client.ResponseTo(client.SendRequest(method, params));
            EXPECT_EQ(response.value("result", Json("none")), nullptr)
                << method << " of '" << uri << "': " << response;
        }
    }
    client.Request("shutdown", nullptr);
    client.Notify("exit", nullptr);
    EXPECT_EQ(client.ExitStatus(), 0);
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

TEST(LspServer, DiagnosticsFollowTheBuffersOverTheFilesOnDisk) {
    const TempDir dir;
    const std::string values = dir.Write("defs/values.xml", kValues);
    const std::string channels = dir.Write("defs/channels.xml", Channels("urn:v"));
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir / "defs"));

    // Opening the file as it is on disk: nothing to say, and nothing said.
    client.Notify("textDocument/didOpen", OpenParams(Uri(channels), Channels("urn:v")));
    const int afterOpen = client.SendRequest("textDocument/documentSymbol",
                                             {{"textDocument", {{"uri", Uri(channels)}}}});
    EXPECT_EQ(client.NotificationsBefore("textDocument/publishDiagnostics", afterOpen).size(), 0u);

    // An unsaved change that breaks the type's reference: an error on the line of the reference.
    client.Notify("textDocument/didChange", ChangeParams(Uri(channels), 2, Channels("urn:w")));
    Json diagnostics = client.NextDiagnostics(Uri(channels));
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics[0]["source"], "channeldef");
    EXPECT_EQ(diagnostics[0]["severity"], 1);
    const auto codes = Codes(diagnostics);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "unresolved-reference"), codes.end())
        << diagnostics;
    EXPECT_EQ(diagnostics[0]["range"]["start"]["line"], 2);

    // Saving changes nothing: the buffer still counts, not the file, and the diagnostics that
    // the editor has stay; the request after the save waits for its check.
    client.Notify("textDocument/didSave", {{"textDocument", {{"uri", Uri(channels)}}}});
    const int afterSave = client.SendRequest("textDocument/documentSymbol",
                                             {{"textDocument", {{"uri", Uri(channels)}}}});
    EXPECT_EQ(client.NotificationsBefore("textDocument/publishDiagnostics", afterSave).size(), 0u);

    // Closing it: the file on disk counts again, and the diagnostics are cleared.
    client.Notify("textDocument/didClose", {{"textDocument", {{"uri", Uri(channels)}}}});
    EXPECT_EQ(client.NextDiagnostics(Uri(channels)), Json::array());

    // A buffer of one file breaks another: the value type goes, the type that uses it fails.
    client.Notify("textDocument/didOpen",
                  OpenParams(Uri(values), "<definitions><values/></definitions>\n"));
    diagnostics = client.NextDiagnostics(Uri(channels));
    EXPECT_FALSE(diagnostics.empty());
    client.Notify("textDocument/didChange", ChangeParams(Uri(values), 2, kValues));
    EXPECT_EQ(client.NextDiagnostics(Uri(channels)), Json::array());

    client.Request("shutdown", nullptr);
    client.Notify("exit", nullptr);
    EXPECT_EQ(client.ExitStatus(), 0);
}

TEST(LspServer, ABurstOfChangesIsCheckedOnceForTheLastState) {
    const TempDir dir;
    const std::string channels = dir.Write("defs/channels.xml", Channels("urn:v"));
    dir.Write("defs/values.xml", kValues);
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir / "defs"));
    client.Notify("textDocument/didOpen", OpenParams(Uri(channels), Channels("urn:v")));
    client.Request("textDocument/documentSymbol", {{"textDocument", {{"uri", Uri(channels)}}}});

    std::string burst;
    for (int version = 2; version < 12; ++version) {
        burst += LspClient::Framed(
            {{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params",
              ChangeParams(Uri(channels), version, Channels(version % 2 ? "urn:x" : "urn:v"))}});
    }
    client.SendRaw(burst);
    const int id = client.SendRequest("textDocument/documentSymbol",
                                      {{"textDocument", {{"uri", Uri(channels)}}}});
    const auto published = client.NotificationsBefore("textDocument/publishDiagnostics", id);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0]["params"]["diagnostics"].empty());  // version 11 names urn:x
}

// The last message of a burst malformed: the changes before it are still checked, without
// waiting for another message.
TEST(LspServer, ChangesBeforeMalformedInputAreChecked) {
    const TempDir dir;
    const std::string channels = dir.Write("defs/channels.xml", Channels("urn:v"));
    dir.Write("defs/values.xml", kValues);
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir / "defs"));
    client.Notify("textDocument/didOpen", OpenParams(Uri(channels), Channels("urn:v")));
    client.Request("textDocument/documentSymbol", {{"textDocument", {{"uri", Uri(channels)}}}});
    client.SendRaw(
        LspClient::Framed({{"jsonrpc", "2.0"},
                           {"method", "textDocument/didChange"},
                           {"params", ChangeParams(Uri(channels), 2, Channels("urn:w"))}}) +
        LspClient::FramedText("{oops"));
    EXPECT_FALSE(client.NextDiagnostics(Uri(channels)).empty());
}

// A file with bytes that are not UTF-8 in the texts its diagnostics quote: they are published
// with those bytes made valid, and the server goes on answering, in a burst and at rest.
TEST(LspServer, DiagnosticsQuotingBytesThatAreNotUtf8ArePublished) {
    const TempDir dir;
    const std::string file =
        dir.Write("defs/a.xml",
                  "<definitions><dataPoints><dataPoint><urn>urn:t\xe9</urn><subtype>s</subtype>"
                  "<description>T</description><valueTypeUrn>urn:v\xe9</valueTypeUrn></dataPoint>"
                  "</dataPoints></definitions>\n");
    for (const bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "in a burst" : "at rest");
        LspClient client(dir.Str());
        if (burst) {
            client.SendRaw(LspClient::Framed({{"jsonrpc", "2.0"},
                                              {"id", "init"},
                                              {"method", "initialize"},
                                              {"params", WorkspaceOf(dir / "defs")}}) +
                           LspClient::Framed({{"jsonrpc", "2.0"}, {"method", "initialized"}}));
        } else {
            client.Initialize(WorkspaceOf(dir / "defs"));
        }
        const Json symbols =
            client.Request("textDocument/documentSymbol", {{"textDocument", {{"uri", Uri(file)}}}});
        EXPECT_EQ(symbols.size(), 1u);
        const Json diagnostics = client.NextDiagnostics(Uri(file));
        const auto codes = Codes(diagnostics);
        EXPECT_NE(std::find(codes.begin(), codes.end(), "not-utf8"), codes.end()) << diagnostics;
        EXPECT_EQ(client.Request("shutdown", nullptr), nullptr);
        client.Notify("exit", nullptr);
        EXPECT_EQ(client.ExitStatus(), 0);
    }
}

TEST(LspServer, DocumentUrisArePercentDecodedToThePathsOfTheSet) {
    const TempDir dir;
    const std::string channels = dir.Write("two words é/channels.xml", Channels("urn:w"));
    LspClient client(dir.Str());
    client.Initialize({{"rootUri", Uri(dir / "two words é")}, {"capabilities", Json::object()}});
    const std::string uri = Uri(channels);
    EXPECT_NE(uri.find("two%20words%20%C3%A9"), std::string::npos) << uri;
    client.Notify("textDocument/didOpen", OpenParams(uri, Channels("urn:w")));
    EXPECT_FALSE(client.NextDiagnostics(uri).empty());
    client.Notify("textDocument/didChange", ChangeParams(uri, 2, Channels("urn:w") + "<"));
    EXPECT_FALSE(client.NextDiagnostics(uri).empty());
}

// `count` channels without their keys: five diagnostics each.
std::string KeylessChannels(int count) {
    std::string text = "<definitions>\n  <channels>\n";
    for (int i = 0; i < count; ++i) {
        text += "    <channel><urn>urn:c:" + std::to_string(i) + "</urn></channel>\n";
    }
    return text + "  </channels>\n</definitions>\n";
}

// The diagnostics of a file beyond the first 1,000 (as docs/editors.md says): not sent, but
// counted in one more on the file's first line. The ones sent are those that check reports
// first.
TEST(LspServer, AtMostAThousandDiagnosticsArePublishedPerFile) {
    const TempDir dir;
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir / "defs"));
    // Answered once the set is loaded, before the file is written.
    client.Request("textDocument/documentSymbol",
                   {{"textDocument", {{"uri", Uri(dir / "defs/channels.xml")}}}});
    int version = 1;
    for (const int channels : {300, 200, 201}) {
        SCOPED_TRACE(channels);
        const std::string text = KeylessChannels(channels);
        const std::string path = dir.Write("defs/channels.xml", text);
        const Json checked = Json::parse(RunTool({"-p", "defs", "check", "--json"}, dir.Str()).out);
        const Json& all = checked["diagnostics"];
        if (version == 1) {
            client.Notify("textDocument/didOpen", OpenParams(Uri(path), text));
        } else {
            client.Notify("textDocument/didChange", ChangeParams(Uri(path), version, text));
        }
        ++version;
        const Json published = client.NextDiagnostics(Uri(path));
        const std::size_t shown = std::min<std::size_t>(all.size(), 1000);
        ASSERT_EQ(published.size(), all.size() > 1000 ? shown + 1 : shown);
        for (std::size_t i = 0; i < shown; ++i) {
            EXPECT_EQ(published[i]["code"], all[i]["code"]) << i;
            EXPECT_EQ(published[i]["range"]["start"]["line"], all[i]["line"].get<int>() - 1) << i;
        }
        if (all.size() <= 1000) continue;
        const Json& more = published.back();
        EXPECT_EQ(more["range"]["start"]["line"], 0);
        EXPECT_EQ(more["severity"], 1);  // errors among them
        const std::string message = more["message"];
        EXPECT_EQ(message.rfind(std::to_string(all.size() - 1000) + " more diagnostics", 0), 0u)
            << message;
        EXPECT_NE(message.find("channeldef check"), std::string::npos) << message;
    }
}

// A check after each change, but a file's diagnostics are sent only when they differ from
// those sent last, and an empty list when they are gone.
TEST(LspServer, OnlyTheDiagnosticsThatChangedArePublished) {
    const TempDir dir;
    dir.Write("defs/values.xml", kValues);
    const std::string channels = Uri(dir.Write("defs/channels.xml", Channels("urn:w")));
    const std::string other = Uri(dir.Write("defs/other.xml", KeylessChannels(1)));
    LspClient client(dir.Str());
    client.Initialize(WorkspaceOf(dir / "defs"));
    client.Notify("textDocument/didOpen", OpenParams(channels, Channels("urn:w")));
    EXPECT_FALSE(client.NextDiagnostics(channels).empty());
    EXPECT_FALSE(client.NextDiagnostics(other).empty());

    const struct {
        std::string text;
        std::vector<std::string> published;  // the URIs
        bool empty;
    } steps[] = {
        {Channels("urn:w") + "\n\n", {}, false},  // the same diagnostics
        {Channels("urn:v"), {channels}, true},
        {Channels("urn:v") + "\n", {}, false},
        {Channels("urn:x"), {channels}, false},
    };
    int version = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(version);
        client.Notify("textDocument/didChange", ChangeParams(channels, ++version, step.text));
        const int id =
            client.SendRequest("textDocument/documentSymbol", {{"textDocument", {{"uri", other}}}});
        std::vector<std::string> uris;
        for (const Json& message :
             client.NotificationsBefore("textDocument/publishDiagnostics", id)) {
            uris.push_back(message["params"]["uri"]);
            EXPECT_EQ(message["params"]["diagnostics"].empty(), step.empty);
        }
        EXPECT_EQ(uris, step.published);
    }
}

// ---------------------------------------------------------------------------------------------
// Quick fixes and non-ASCII places, on a small set

// A set of one file whose channel may misspell a key and whose data point may misspell a type:
// `name` for <channelName> and `type` for the data point's type. `note` stands in a comment before
// the channel's name, and in the value type's description.
std::string SmallSet(const std::string& name, const std::string& type, const std::string& note) {
    return "<definitions>\n"
           "  <values>\n"
           "    <value><description>" +
           note +
           "</description><urn>urn:x:v</urn></value>\n"
           "  </values>\n"
           "  <dataPoints>\n"
           "    <dataPoint><urn>urn:x:dpt.speed</urn><subtype>s</subtype><description>" +
           note +
           "</description><valueTypeUrn>urn:x:v</valueTypeUrn></dataPoint>\n"
           "  </dataPoints>\n"
           "  <channels>\n"
           "    <channel>\n"
           "      <urn>urn:x:c</urn><!-- " +
           note + " --><" + name + ">C</" + name +
           "><baseTypeUrn/>\n"
           "      <defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>\n"
           "      <dataPoint><index>0</index><dataPointTypeUrn>" +
           type +
           "</dataPointTypeUrn><dataPointName>p</dataPointName></dataPoint>\n"
           "    </channel>\n"
           "  </channels>\n"
           "</definitions>\n";
}

// The units of the first `bytes` bytes of well-formed UTF-8 `line` in `encoding`.
int UnitsOf(std::string_view line, std::size_t bytes, const std::string& encoding) {
    int characters = 0, beyondBmp = 0;
    for (std::size_t at = 0; at < bytes; ++at) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if ((byte & 0xC0) != 0x80) ++characters;
        if (byte >= 0xF0) ++beyondBmp;
    }
    if (encoding == "utf-8") return static_cast<int>(bytes);
    return encoding == "utf-16" ? characters + beyondBmp : characters;
}

// The range of the first `word` on line `line` of `text` (after `after` on it) in `encoding`.
Json RangeOfWord(const std::string& text, int line, const std::string& word,
                 const std::string& encoding, const std::string& after = "") {
    std::size_t start = 0;
    for (int at = 0; at < line; ++at) start = text.find('\n', start) + 1;
    const std::string_view lineText =
        std::string_view(text).substr(start, text.find('\n', start) - start);
    const std::size_t begin = lineText.find(word, after.empty() ? 0 : lineText.find(after));
    if (begin == std::string_view::npos) throw std::logic_error(word + " not on the line");
    const auto position = [&](std::size_t bytes) {
        return Json{{"line", line}, {"character", UnitsOf(lineText, bytes, encoding)}};
    };
    return {{"start", position(begin)}, {"end", position(begin + word.size())}};
}

// `text` with the edits of a workspace edit's changes to `uri` made, counted in `encoding`.
std::string Applied(std::string text, const Json& edits, PositionEncoding encoding) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const LineTable lines(text);
    for (const Json& edit : edits) {
        const auto offset = [&](const Json& position) {
            return OffsetOfLsp(lines, {position["line"], position["character"]}, encoding);
        };
        spans.emplace_back(offset(edit["range"]["start"]), offset(edit["range"]["end"]));
    }
    std::string result = text;
    // From the last edit back, so that the offsets of the earlier ones hold.
    for (std::size_t i = spans.size(); i-- > 0;) {
        result.replace(spans[i].first, spans[i].second - spans[i].first,
                       edits[i]["newText"].get<std::string>());
    }
    return result;
}

PositionEncoding EncodingNamed(const std::string& name) {
    if (name == "utf-8") return PositionEncoding::kUtf8;
    return name == "utf-16" ? PositionEncoding::kUtf16 : PositionEncoding::kUtf32;
}

class LspServerOnASmallSet : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_client = std::make_unique<LspClient>(m_dir.Str());
        Json params = WorkspaceOf(m_dir / "defs");
        params["capabilities"]["general"]["positionEncodings"] = Json::array({Encoding()});
        EXPECT_EQ(m_client->Initialize(params)["capabilities"]["positionEncoding"], Encoding());
        // The answer to a request comes after the server has handled `initialized`, and so has
        // loaded the set before the test writes its file: a slow server would otherwise read the
        // file half written and publish for it before the test opens it.
        m_client->Request("textDocument/documentSymbol",
                          {{"textDocument", {{"uri", Uri(m_dir.Str() + "/defs/none.xml")}}}});
    }
    std::string Encoding() const { return GetParam(); }
    // Opens `text` as the buffer of the set's file; its diagnostics.
    Json Open(const std::string& text) {
        const std::string path = m_dir.Write("defs/set.xml", text);
        m_uri = Uri(path);
        m_client->Notify("textDocument/didOpen", OpenParams(m_uri, text));
        return m_client->NextDiagnostics(m_uri);
    }
    Json Change(const std::string& text) {
        m_client->Notify("textDocument/didChange", ChangeParams(m_uri, ++m_version, text));
        return m_client->NextDiagnostics(m_uri);
    }
    // The quick fixes offered for `diagnostic`.
    Json FixesOf(const Json& diagnostic) {
        return m_client->Request("textDocument/codeAction",
                                 {{"textDocument", {{"uri", m_uri}}},
                                  {"range", diagnostic["range"]},
                                  {"context", {{"diagnostics", Json::array({diagnostic})}}}});
    }
    LspClient& Client() { return *m_client; }
    const std::string& DocumentUri() const { return m_uri; }

private:
    TempDir m_dir;
    std::unique_ptr<LspClient> m_client;
    std::string m_uri;
    int m_version = 1;
};

Json WithCode(const Json& diagnostics, const std::string& code) {
    for (const Json& diagnostic : diagnostics) {
        if (diagnostic["code"] == code) return diagnostic;
    }
    return nullptr;
}

// Each misspelling: its diagnostic's quick fix replaces exactly the misspelled text (in both
// tags of an element), and the buffer so fixed is the correct set, which has nothing to say.
TEST_P(LspServerOnASmallSet, AQuickFixReplacesTheMisspellingAndClearsItsDiagnostic) {
    const std::string note = "Größe 😀";
    const std::string correct = SmallSet("channelName", "urn:x:dpt.speed", note);
    const struct {
        std::string code;
        std::string broken;
        std::string misspelled, suggestion;
        int line;
        std::vector<std::string> afterEach;  // where each replaced text stands on the line
    } cases[] = {
        {"unresolved-reference",
         SmallSet("channelName", "urn:x:dpt.sped", note),
         "urn:x:dpt.sped",
         "urn:x:dpt.speed",
         11,
         {""}},
        {"unread-element",
         SmallSet("chanelName", "urn:x:dpt.speed", note),
         "chanelName",
         "channelName",
         9,
         {"<", "</"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const Json diagnostic = WithCode(Open(c.broken), c.code);
        ASSERT_TRUE(diagnostic.is_object());
        const Json fixes = FixesOf(diagnostic);
        ASSERT_EQ(fixes.size(), 1u) << fixes;
        EXPECT_EQ(fixes[0]["title"], "Replace '" + c.misspelled + "' with '" + c.suggestion + "'");
        const Json edits = fixes[0]["edit"]["changes"][DocumentUri()];
        ASSERT_EQ(edits.size(), c.afterEach.size()) << edits;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            EXPECT_EQ(edits[i]["range"], RangeOfWord(c.broken, c.line, c.misspelled, Encoding(),
                                                     c.afterEach[i] + c.misspelled));
            EXPECT_EQ(edits[i]["newText"], c.suggestion);
        }
        const std::string fixed = Applied(c.broken, edits, EncodingNamed(Encoding()));
        EXPECT_EQ(fixed, correct);
        EXPECT_EQ(Change(fixed), Json::array());
    }
}

// Non-ASCII text before the places on their lines: the diagnostic, the hover and the definition
// cover the characters of their subject in the negotiated units.
TEST_P(LspServerOnASmallSet, PlacesAfterNonAsciiTextLandOnTheirCharacters) {
    const std::string text = SmallSet("chanelName", "urn:x:dpt.speed", "Größe 😀");
    const Json unread = WithCode(Open(text), "unread-element");
    ASSERT_TRUE(unread.is_object());
    EXPECT_EQ(unread["range"], RangeOfWord(text, 9, "<chanelName", Encoding()));

    // On the value type's reference, after the description.
    const Json reference = RangeOfWord(text, 5, "urn:x:v", Encoding());
    const int line = 5;
    const int inside = reference["start"]["character"].get<int>() + 3;
    const Json hover = Client().Request("textDocument/hover", At(DocumentUri(), line, inside));
    ASSERT_TRUE(hover.is_object());
    EXPECT_EQ(hover["range"], reference);
    const Json definition =
        Client().Request("textDocument/definition", At(DocumentUri(), line, inside));
    EXPECT_EQ(definition["uri"], DocumentUri());
    EXPECT_EQ(definition["range"], RangeOfWord(text, 2, "urn:x:v", Encoding()));
    // Right after its last character: still on it.
    const int end = reference["end"]["character"];
    EXPECT_TRUE(Client().Request("textDocument/hover", At(DocumentUri(), line, end)).is_object());
}

// A code action asked in the same burst as the change before it: answered for the diagnostics of
// the changed text, which the check before the request publishes, not for those of the text
// before.
TEST_P(LspServerOnASmallSet, ACodeActionRightAfterAChangeIsAnsweredForTheChange) {
    const std::string note = "Größe 😀";
    const std::string reference = SmallSet("channelName", "urn:x:dpt.sped", note);
    const std::string element = SmallSet("chanelName", "urn:x:dpt.speed", note);
    ASSERT_TRUE(WithCode(Open(reference), "unresolved-reference").is_object());
    const Json unread = WithCode(Change(element), "unread-element");
    ASSERT_TRUE(unread.is_object());
    ASSERT_TRUE(WithCode(Change(reference), "unresolved-reference").is_object());

    Client().SendRaw(
        LspClient::Framed({{"jsonrpc", "2.0"},
                           {"method", "textDocument/didChange"},
                           {"params", ChangeParams(DocumentUri(), 99, element)}}) +
        LspClient::Framed({{"jsonrpc", "2.0"},
                           {"id", "fix"},
                           {"method", "textDocument/codeAction"},
                           {"params",
                            {{"textDocument", {{"uri", DocumentUri()}}},
                             {"range", unread["range"]},
                             {"context", {{"diagnostics", Json::array({unread})}}}}}}));
    const Json fixes = Client().ResponseTo("fix").value("result", Json());
    ASSERT_EQ(fixes.size(), 1u) << fixes;
    EXPECT_EQ(fixes[0]["title"], "Replace 'chanelName' with 'channelName'");
}

INSTANTIATE_TEST_SUITE_P(Encodings, LspServerOnASmallSet,
                         ::testing::Values("utf-8", "utf-16", "utf-32"), [](const auto& info) {
                             std::string name = info.param;
                             name.erase(name.find('-'), 1);
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Recorded exchanges

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The bodies of the framed messages of `stream`, each checked against its Content-Length.
std::vector<std::string> Bodies(std::string_view stream) {
    std::vector<std::string> bodies;
    constexpr std::string_view kHeader = "Content-Length: ";
    while (!stream.empty()) {
        const std::size_t end = stream.find("\r\n\r\n");
        if (stream.substr(0, kHeader.size()) != kHeader || end == std::string_view::npos) {
            ADD_FAILURE() << "not a header: " << stream.substr(0, 80);
            break;
        }
        const std::size_t length = std::stoul(std::string(stream.substr(kHeader.size())));
        bodies.emplace_back(stream.substr(end + 4, length));
        if (bodies.back().size() != length) ADD_FAILURE() << "cut short: " << bodies.back();
        stream.remove_prefix(std::min(stream.size(), end + 4 + length));
    }
    return bodies;
}

// The exchanges of tests/tool/lsp/transcripts, served in the test process with all their
// messages there at once: NAME.in holds the bodies of the messages, separated by lines "====",
// and NAME.out the bodies of every answer and notification, one a line, to the byte. "@DEFS@"
// stands for the fixture set beside them, "@DEFS_URI@" for its URI and "@VERSION@" for the
// build's version. The answers were recorded from the server as it was before its layers were
// split, and are kept as the wire's reference.
TEST(LspServer, RecordedExchangesAreAnsweredToTheByte) {
    const std::string folder = CHANNELDEF_SOURCE_DIR "/tests/tool/lsp/defs";
    const std::string folderUri = tool::FileUri(folder);
    const std::string serverInfo = R"("serverInfo":{"name":"channeldef","version":")";
    const std::vector<boost::filesystem::path> inputs =
        KeptInputsIn(CHANNELDEF_SOURCE_DIR "/tests/tool/lsp/transcripts");
    int exchanges = 0;
    for (const boost::filesystem::path& input : inputs) {
        if (input.extension() != ".in") continue;
        ++exchanges;
        SCOPED_TRACE(input.filename().string());
        std::string stream;
        std::istringstream bodies(Replaced(FileBytes(input), "@DEFS_URI@", folderUri));
        std::string body;
        for (std::string line; std::getline(bodies, line);) {
            if (line != "====") {
                body += line;
                continue;
            }
            stream += LspClient::FramedText(body);
            body.clear();
        }
        stream += LspClient::FramedText(body);

        const TempDir dir;
        const std::string in = dir.Write("in", stream);
        const int reading = open(in.c_str(), O_RDONLY | O_CLOEXEC);
        const int writing =
            open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(reading, 0);
        ASSERT_GE(writing, 0);
        tool::LspTransport transport(reading, writing);
        tool::LspServer server(transport);
        server.Run();
        close(reading);
        close(writing);

        std::string answered;
        for (const std::string& message : Bodies(FileBytes(dir / "out"))) {
            std::string line = Replaced(message, serverInfo + CHANNELDEF_VERSION_STRING "\"",
                                        serverInfo + "@VERSION@\"");
            answered += Replaced(Replaced(line, folderUri, "@DEFS_URI@"), folder, "@DEFS@") + "\n";
        }
        const std::string expected =
            FileBytes(boost::filesystem::path(input).replace_extension(".out"));
        std::istringstream got(answered), wanted(expected);
        int number = 0;
        for (std::string a, b; std::getline(wanted, b);) {
            ++number;
            if (!std::getline(got, a)) a = "(nothing)";
            ASSERT_EQ(a, b) << "message " << number;
        }
        EXPECT_EQ(answered, expected);
    }
    EXPECT_GT(exchanges, 0);
}

}  // namespace
}  // namespace channeldef::test
