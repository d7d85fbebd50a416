// The server: the method table, the lifecycle, the edits of buffers and the scheduling of checks
// and of the diagnostics they publish.
// All on one thread (the lifecycle's state table is in LspServer.h): Run checks a stale set once
// no input is pending, and a feature request checks first; the CheckedSet is rechecked while the
// paths stay, and only the lists that differ from those last sent are published.
#include "LspServer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "FileUri.h"
#include "LspDiagnostics.h"
#include "channeldefinition/IChannelDef.h"

namespace channeldef::tool {

namespace {

// The encoding to count characters in: UTF-32 or UTF-8 when the client offers it, else UTF-16,
// which every client understands.
PositionEncoding Negotiated(const std::vector<PositionEncoding>& offered) {
    for (const PositionEncoding preferred : {PositionEncoding::kUtf32, PositionEncoding::kUtf8}) {
        if (std::find(offered.begin(), offered.end(), preferred) != offered.end()) return preferred;
    }
    return PositionEncoding::kUtf16;
}

// The definition paths, ';'-separated as a host passes them: initializationOptions.paths (a
// list or a string), else the workspace folders, else the root.
std::string ConfiguredPaths(const LspInitializeParams& params) {
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : ";") + part;
        return text;
    };
    if (params.paths) return joined(*params.paths);
    std::vector<std::string> parts;
    for (const std::string& uri : params.workspaceFolders) parts.push_back(PathOfFileUri(uri));
    if (!parts.empty()) return joined(parts);
    if (params.rootUri) return PathOfFileUri(*params.rootUri);
    if (params.rootPath) return *params.rootPath;
    return ".";
}

LspServerCapabilities Capabilities(PositionEncoding encoding) {
    LspServerCapabilities capabilities;
    capabilities.positionEncoding = encoding;
    capabilities.hover = true;
    capabilities.definition = true;
    capabilities.references = true;
    capabilities.completionTriggers = {"<"};
    capabilities.documentSymbol = true;
    capabilities.codeActionKinds = {"quickfix"};
    return capabilities;
}

}  // namespace

// Every request but initialize and shutdown: each reads the set, and is answered after a check
// when a change left it stale.
const LspServer::FeatureBinding LspServer::kFeatures[] = {
    {"textDocument/hover", &LspServer::Hover},
    {"textDocument/definition", &LspServer::Definition},
    {"textDocument/references", &LspServer::References},
    {"textDocument/completion", &LspServer::Completion},
    {"textDocument/documentSymbol", &LspServer::DocumentSymbols},
    {"textDocument/codeAction", &LspServer::CodeActions},
};

int LspServer::Run() {
    while (m_state != State::kExited) {
        Incoming incoming = m_transport.Read();
        if (incoming.status == Incoming::Status::kEnd) return 1;
        if (incoming.status == Incoming::Status::kMalformed) {
            RespondError(LspId{}, incoming.errorCode, incoming.reason);
        } else {
            Dispatch(incoming.message);
        }
        // A burst of changes is checked once, for the state after the last of them.
        if (m_state == State::kRunning && m_stale && !m_transport.Pending()) CheckIfStale();
        if (m_exitRequested) m_state = State::kExited;
    }
    return m_exitStatus;
}

void LspServer::Dispatch(Json& message) {
    const LspEnvelope envelope = EnvelopeOf(message);
    switch (envelope.kind) {
        case LspEnvelope::Kind::kInvalid:
            RespondError(envelope.id, rpc::kInvalidRequest, envelope.problem);
            return;
        case LspEnvelope::Kind::kResponse:
            return;  // the server sends no requests
        case LspEnvelope::Kind::kRequest:
            HandleRequest(envelope.id, envelope.method, ParamsOf(message));
            return;
        case LspEnvelope::Kind::kNotification:
            HandleNotification(envelope.method, ParamsOf(message));
            return;
    }
}

void LspServer::HandleRequest(const LspId& id, const std::string& method, const Json& params) {
    if (m_state == State::kNotInitialized && method != "initialize") {
        RespondError(id, rpc::kServerNotInitialized, "initialize first");
        return;
    }
    if (m_state == State::kShutDown) {
        RespondError(id, rpc::kInvalidRequest, "the server is shut down");
        return;
    }
    const FeatureBinding* feature = nullptr;
    for (const FeatureBinding& binding : kFeatures) {
        if (method == binding.method) feature = &binding;
    }
    if (feature != nullptr) CheckIfStale();
    try {
        if (method == "initialize") {
            Respond(id, Initialize(params));
        } else if (method == "shutdown") {
            m_state = State::kShutDown;
            Respond(id, nullptr);
        } else if (feature != nullptr) {
            Respond(id, (this->*feature->handler)(params));
        } else {
            RespondError(id, rpc::kMethodNotFound, "no method " + method);
        }
    } catch (const Json::exception& error) {
        RespondError(id, rpc::kInvalidParams, std::string("invalid params: ") + error.what());
    } catch (const std::invalid_argument& error) {
        RespondError(id, rpc::kInvalidParams, std::string("invalid params: ") + error.what());
    }
}

void LspServer::HandleNotification(const std::string& method, Json& params) {
    if (method == "exit") {
        m_exitStatus = m_state == State::kShutDown ? 0 : 1;
        m_exitRequested = true;
        return;
    }
    if (m_state != State::kRunning) return;
    try {
        if (method == "textDocument/didOpen") {
            LspDidOpenParams opened = DidOpenParamsFromJson(params);
            m_documents.Put(opened.uri, std::move(opened.text));
            m_stale = true;
        } else if (method == "textDocument/didChange") {
            LspDidChangeParams changed = DidChangeParamsFromJson(params);
            ApplyChanges(changed);
        } else if (method == "textDocument/didClose") {
            m_documents.Close(DocumentParamsFromJson(params).uri);
            m_stale = true;
        } else if (method == "textDocument/didSave") {
            m_stale = true;  // the file on disk changed: files without a buffer are read again
        }
    } catch (const Json::exception& error) {
        Log(method + ": invalid params: " + error.what());
    }
}

Json LspServer::Initialize(const Json& params) {
    const LspInitializeParams read = InitializeParamsFromJson(params);
    m_encoding = Negotiated(read.positionEncodings);
    m_paths = ConfiguredPaths(read);
    m_state = State::kRunning;
    m_stale = true;
    return ToJson(
        LspInitializeResult{Capabilities(m_encoding), "channeldef", CHANNELDEF_VERSION_STRING});
}

LspLanguage LspServer::Language() {
    return LspLanguage(*m_set, m_documents, *m_source, m_encoding);
}

Json LspServer::Hover(const Json& params) {
    return ToJson(Language().Hover(DocumentPositionParamsFromJson(params)));
}

Json LspServer::Definition(const Json& params) {
    return ToJson(Language().GoToDefinition(DocumentPositionParamsFromJson(params)));
}

Json LspServer::References(const Json& params) {
    return ToJson(Language().References(ReferenceParamsFromJson(params)));
}

Json LspServer::Completion(const Json& params) {
    return ToJson(Language().Completion(DocumentPositionParamsFromJson(params)));
}

Json LspServer::DocumentSymbols(const Json& params) {
    return ToJson(Language().DocumentSymbols(DocumentParamsFromJson(params)));
}

Json LspServer::CodeActions(const Json& params) {
    const LspCodeActionParams read = CodeActionParamsFromJson(params);
    const auto published = m_published.find(read.uri);
    return ToJson(Language().CodeActions(read, published == m_published.end()
                                                   ? std::vector<PublishedDiagnostic>()
                                                   : published->second));
}

// A change of a range edits the buffer as the changes before it left it; one without a range
// replaces the whole text.
void LspServer::ApplyChanges(LspDidChangeParams& params) {
    std::string text;
    bool begun = false;  // the buffer is copied only for an edit of a range of it
    for (LspContentChange& change : params.contentChanges) {
        if (change.range) {
            if (!begun) {
                const std::string* buffer = m_documents.Buffer(params.uri);
                if (buffer != nullptr) text = *buffer;
            }
            const LineTable lines(text);
            const std::size_t begin = OffsetOfLsp(lines, change.range->start, m_encoding);
            const std::size_t end =
                std::max(begin, OffsetOfLsp(lines, change.range->end, m_encoding));
            text.replace(begin, end - begin, change.text);
        } else {
            text = std::move(change.text);
        }
        begun = true;
    }
    m_documents.Put(params.uri, std::move(text));
    m_stale = true;
}

// The set is loaded once for its paths and checked again after each change: files and channels
// that the change did not touch are not scanned or extracted again.
void LspServer::CheckIfStale() {
    if (!m_stale && m_set) return;
    m_source.emplace(m_documents.Reader());  // files on disk may have changed
    if (m_set && m_setPaths == m_paths) {
        m_set->Recheck(m_documents.Overlay());
    } else {
        // One loaded set at a time: the library's log goes to the newest host only.
        m_set.reset();
        CheckOptions options;
        options.rechecked = true;
        m_set = std::make_unique<CheckedSet>(m_paths, options, m_documents.Overlay());
        m_setPaths = m_paths;
    }
    m_stale = false;
    LspDiagnosticsReport report = DiagnosticsOf(*m_set, m_documents, *m_source, m_encoding);
    for (const std::string& line : report.logLines) Log(line);
    PublishChanged(std::move(report.byUri));
    m_published = std::move(report.publishedByUri);
}

// An editor keeps the list it was sent for a document, open or not, until it is sent another:
// an unchanged list is not sent again.
void LspServer::PublishChanged(std::map<std::string, std::vector<LspDiagnostic>> lists) {
    for (const auto& [uri, list] : m_sent) lists.try_emplace(uri);
    std::map<std::string, std::vector<LspDiagnostic>> sent;
    for (auto& [uri, list] : lists) {
        const auto before = m_sent.find(uri);
        const bool changed = before == m_sent.end() ? !list.empty() : before->second != list;
        if (changed) {
            Notify("textDocument/publishDiagnostics",
                   ToJson(LspPublishDiagnosticsParams{uri, list}));
        }
        if (!list.empty()) sent.emplace(uri, std::move(list));
    }
    m_sent = std::move(sent);
}

void LspServer::Respond(const LspId& id, Json result) {
    m_transport.Send(ResponseJson(id, std::move(result)));
}

void LspServer::RespondError(const LspId& id, int code, const std::string& message) {
    m_transport.Send(ErrorJson(id, code, message));
}

void LspServer::Notify(const std::string& method, Json params) {
    m_transport.Send(NotificationJson(method, std::move(params)));
}

void LspServer::Log(const std::string& text) {
    Notify("window/logMessage", ToJson(LspLogMessageParams{LspMessageType::kLog, text}));
}

int RunLsp() {
    ::signal(SIGPIPE, SIG_IGN);  // an editor that goes away ends the input, not the process
    LspTransport transport(STDIN_FILENO, STDOUT_FILENO);
    LspServer server(transport);
    return server.Run();
}

}  // namespace channeldef::tool
