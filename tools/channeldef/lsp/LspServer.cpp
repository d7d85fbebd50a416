#include "LspServer.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "ReportControl.h"
#include "channeldefinition/IChannelDef.h"

namespace channeldef::tool {

namespace {

constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;
constexpr int kMessageLog = 4;
constexpr int kFullSync = 1;

// The encoding to count characters in: UTF-32 or UTF-8 when the client offers it, else UTF-16,
// which every client understands.
PositionEncoding NegotiatedEncoding(const Json& params) {
    const Json offered =
        params.value("/capabilities/general/positionEncodings"_json_pointer, Json::array());
    if (!offered.is_array()) return PositionEncoding::kUtf16;
    for (const PositionEncoding preferred : {PositionEncoding::kUtf32, PositionEncoding::kUtf8}) {
        for (const Json& name : offered) {
            if (name.is_string() && name.get<std::string>() == EncodingName(preferred)) {
                return preferred;
            }
        }
    }
    return PositionEncoding::kUtf16;
}

// The definition paths, ';'-separated as a host passes them: initializationOptions.paths (a
// list or a string), else the workspace folders, else the root.
std::string ConfiguredPaths(const Json& params) {
    const Json paths = params.value("/initializationOptions/paths"_json_pointer, Json());
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : ";") + part;
        return text;
    };
    if (paths.is_string()) return paths.get<std::string>();
    std::vector<std::string> parts;
    if (paths.is_array()) {
        for (const Json& path : paths) {
            if (path.is_string()) parts.push_back(path.get<std::string>());
        }
        return joined(parts);
    }
    const Json folders = params.value("workspaceFolders", Json());
    if (folders.is_array()) {
        for (const Json& folder : folders) {
            if (folder.is_object() && folder.value("uri", Json()).is_string()) {
                parts.push_back(PathOfUri(folder["uri"].get<std::string>()));
            }
        }
        if (!parts.empty()) return joined(parts);
    }
    if (params.value("rootUri", Json()).is_string()) {
        return PathOfUri(params["rootUri"].get<std::string>());
    }
    if (params.value("rootPath", Json()).is_string()) return params["rootPath"].get<std::string>();
    return ".";
}

Json Capabilities(PositionEncoding encoding) {
    return {{"positionEncoding", EncodingName(encoding)},
            {"textDocumentSync",
             {{"openClose", true}, {"change", kFullSync}, {"save", {{"includeText", false}}}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"completionProvider", {{"triggerCharacters", {"<"}}}},
            {"documentSymbolProvider", true},
            {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}};
}

const std::string& UriIn(const Json& params) {
    return params.at("textDocument").at("uri").get_ref<const std::string&>();
}

LspPosition PositionIn(const Json& params) {
    LspPosition position;
    if (!PositionFromJson(params.at("position"), position)) {
        throw std::invalid_argument("no position");
    }
    return position;
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

int LspServer::Run() {
    while (!m_exitStatus) {
        Incoming incoming = m_transport.Read();
        if (incoming.status == Incoming::Status::kEnd) return 1;
        if (incoming.status == Incoming::Status::kMalformed) {
            RespondError(nullptr, incoming.errorCode, incoming.reason);
        } else {
            Dispatch(incoming.message);
        }
        // A burst of changes is checked once, for the state after the last of them.
        if (m_initialized && m_stale && !m_shutdown && !m_transport.Pending()) CheckIfStale();
    }
    return *m_exitStatus;
}

void LspServer::Dispatch(Json& message) {
    const auto method = message.find("method");
    const auto id = message.find("id");
    const bool validId = id != message.end() && (id->is_number_integer() || id->is_string());
    if (method == message.end()) {
        if (!validId) RespondError(nullptr, rpc::kInvalidRequest, "a message without a method");
        return;  // otherwise a response: the server sends no requests
    }
    if (!method->is_string() || (id != message.end() && !validId)) {
        RespondError(validId ? *id : Json(nullptr), rpc::kInvalidRequest,
                     "a method that is not a string, or an id that is neither number nor string");
        return;
    }
    const auto given = message.find("params");
    Json none = Json::object();
    Json& params = given != message.end() ? *given : none;
    if (validId) {
        HandleRequest(*id, method->get<std::string>(), params);
    } else {
        HandleNotification(method->get<std::string>(), params);
    }
}

void LspServer::HandleRequest(const Json& id, const std::string& method, const Json& params) {
    if (!m_initialized && method != "initialize") {
        RespondError(id, rpc::kServerNotInitialized, "initialize first");
        return;
    }
    if (m_shutdown) {
        RespondError(id, rpc::kInvalidRequest, "the server is shut down");
        return;
    }
    try {
        bool known = true;
        Json result = Answer(method, params, known);
        if (known) {
            Respond(id, std::move(result));
        } else {
            RespondError(id, rpc::kMethodNotFound, "no method " + method);
        }
    } catch (const Json::exception& error) {
        RespondError(id, rpc::kInvalidParams, std::string("invalid params: ") + error.what());
    } catch (const std::invalid_argument& error) {
        RespondError(id, rpc::kInvalidParams, std::string("invalid params: ") + error.what());
    }
}

Json LspServer::Answer(const std::string& method, const Json& params, bool& known) {
    if (method == "initialize") return Initialize(params);
    if (method == "shutdown") {
        m_shutdown = true;
        return nullptr;
    }
    const auto document = [&]() { return PathOfUri(UriIn(params)); };
    if (method == "textDocument/hover") return Language().Hover(document(), PositionIn(params));
    if (method == "textDocument/definition") {
        return Language().GoToDefinition(document(), PositionIn(params));
    }
    if (method == "textDocument/references") {
        const bool declaration =
            params.value("/context/includeDeclaration"_json_pointer, Json(false)) == true;
        return Language().References(document(), PositionIn(params), declaration);
    }
    if (method == "textDocument/completion") {
        return Language().Completion(document(), PositionIn(params));
    }
    if (method == "textDocument/documentSymbol") return Language().DocumentSymbols(document());
    if (method == "textDocument/codeAction") {
        const std::string& uri = UriIn(params);
        const auto published = m_published.find(uri);
        return Language().CodeActions(
            uri, PathOfUri(uri), params.value("/context/diagnostics"_json_pointer, Json::array()),
            published == m_published.end() ? std::vector<PublishedDiagnostic>()
                                           : published->second);
    }
    known = false;
    return nullptr;
}

void LspServer::HandleNotification(const std::string& method, Json& params) {
    if (method == "exit") {
        m_exitStatus = m_shutdown ? 0 : 1;
        return;
    }
    if (!m_initialized || m_shutdown) return;
    try {
        if (method == "textDocument/didOpen") {
            Json& document = params.at("textDocument");
            const std::string& uri = document.at("uri").get_ref<const std::string&>();
            m_documents.Put(uri, std::move(document.at("text").get_ref<std::string&>()));
            m_stale = true;
        } else if (method == "textDocument/didChange") {
            ChangeDocument(params);
        } else if (method == "textDocument/didClose") {
            m_documents.Close(UriIn(params));
            m_stale = true;
        } else if (method == "textDocument/didSave") {
            m_stale = true;  // the file on disk changed: files without a buffer are read again
        }
    } catch (const Json::exception& error) {
        Log(method + ": invalid params: " + error.what());
    }
}

void LspServer::ChangeDocument(Json& params) {
    const std::string& uri = UriIn(params);
    std::string text;
    bool begun = false;  // the buffer is copied only for an edit of a range of it
    for (Json& change : params.at("contentChanges")) {
        std::string& changed = change.at("text").get_ref<std::string&>();
        LspRange range;
        if (change.contains("range") && RangeFromJson(change["range"], range)) {
            if (!begun) {
                const std::string* buffer = m_documents.Buffer(uri);
                if (buffer != nullptr) text = *buffer;
            }
            const LineTable lines(text);
            const std::size_t begin = OffsetOfLsp(lines, range.start, m_encoding);
            const std::size_t end = std::max(begin, OffsetOfLsp(lines, range.end, m_encoding));
            text.replace(begin, end - begin, changed);
        } else {
            text = std::move(changed);
        }
        begun = true;
    }
    m_documents.Put(uri, std::move(text));
    m_stale = true;
}

Json LspServer::Initialize(const Json& params) {
    m_encoding = NegotiatedEncoding(params);
    m_paths = ConfiguredPaths(params);
    m_initialized = true;
    m_stale = true;
    return {{"capabilities", Capabilities(m_encoding)},
            {"serverInfo", {{"name", "channeldef"}, {"version", CHANNELDEF_VERSION_STRING}}}};
}

LspLanguage LspServer::Language() {
    CheckIfStale();
    return LspLanguage(*m_set, m_documents, *m_source, m_encoding);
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
    Publish();
}

// The fields of a diagnostic are read here and in ByDocument only.
LspServer::RenderedDiagnostic LspServer::Rendered(LspLanguage& language,
                                                  const Diagnostic& diagnostic) {
    std::string message = diagnostic.message;
    Json related = Json::array();
    for (const Note& note : diagnostic.Notes()) {
        if (note.where.file.empty() || !IsFile(note.where.file)) {
            message += "\n" + note.message;
            continue;
        }
        related.push_back({{"location",
                            {{"uri", m_documents.UriOf(note.where.file)},
                             {"range", RangeJson(language.RangeOf(note.where, {}))}}},
                           {"message", note.message}});
    }
    const LspRange range = language.RangeOf(diagnostic.where, EndOf(diagnostic));
    Json json = {
        {"range", RangeJson(range)},
        {"severity", diagnostic.severity == Severity::Error ? kSeverityError : kSeverityWarning},
        {"code", diagnostic.code},
        {"source", "channeldef"},
        {"message", message}};
    if (!related.empty()) json["relatedInformation"] = std::move(related);
    return {
        std::move(json),
        {range, std::string(diagnostic.code), diagnostic.Misspelled(), diagnostic.Suggestion()}};
}

std::map<std::string, LspServer::DocumentReport> LspServer::ByDocument(DiagnosticList diagnostics) {
    std::map<std::string, DocumentReport> documents;  // by normal path
    // By file as the diagnostics name it: its normal path, empty when it is not a file. Asked
    // once each, and so that two names of one file make one document.
    std::map<std::string, std::string> normalPaths;
    std::size_t logged = 0;
    for (Diagnostic& diagnostic : diagnostics) {
        const std::string& file = diagnostic.where.file;
        auto known = normalPaths.find(file);
        if (known == normalPaths.end()) {
            const bool isFile = !file.empty() && IsFile(file);
            known = normalPaths.emplace(file, isFile ? NormalPath(file) : std::string()).first;
        }
        if (known->second.empty()) {
            if (logged++ < kPublishedPerDocument) {
                Log(FormatDiagnostic(diagnostic, false, *m_source));
            }
            continue;
        }
        DocumentReport& document = documents[known->second];
        if (document.shown.diagnostics.size() < kPublishedPerDocument) {
            document.shown.diagnostics.push_back(std::move(diagnostic));
        } else {
            ++document.notShown;
            document.errorNotShown |= diagnostic.severity == Severity::Error;
        }
    }
    if (logged > kPublishedPerDocument) {
        Log(std::to_string(logged - kPublishedPerDocument) +
            " more diagnostics are not shown; channeldef check reports them all");
    }
    return documents;
}

// On the file's first line, where an editor shows it with the file's first problems.
Json LspServer::NotShownJson(LspLanguage& language, const std::string& file,
                             const DocumentReport& document) {
    return {{"range", RangeJson(language.RangeOf(Location{file, 1, 0}, {}))},
            {"severity", document.errorNotShown ? kSeverityError : kSeverityWarning},
            {"source", "channeldef"},
            {"message", std::to_string(document.notShown) +
                            " more diagnostics of this file are not shown: an editor is sent the "
                            "first " +
                            std::to_string(kPublishedPerDocument) +
                            " of each file, and `channeldef check` reports them all"}};
}

void LspServer::Publish() {
    SourceText& source = *m_source;
    LspLanguage language(*m_set, m_documents, source, m_encoding);
    // The report as check gives it: the files' suppression comments apply, read from the
    // buffers, and each published diagnostic knows where its subject ends.
    CheckReport report = m_set->Report();
    Control(report, ReportControl{}, source);
    std::map<std::string, Json> lists;  // by URI
    std::map<std::string, std::vector<PublishedDiagnostic>> published;
    for (auto& [file, document] : ByDocument(std::move(report.diagnostics))) {
        CompleteEnds(document.shown, source);
        const std::string uri = m_documents.UriOf(file);
        Json& list = lists[uri];
        list = Json::array();
        for (const Diagnostic& diagnostic : document.shown.diagnostics) {
            RenderedDiagnostic rendered = Rendered(language, diagnostic);
            list.push_back(std::move(rendered.json));
            published[uri].push_back(std::move(rendered.published));
        }
        if (document.notShown != 0) list.push_back(NotShownJson(language, file, document));
    }
    PublishChanged(std::move(lists));
    m_published = std::move(published);
}

// An editor keeps the list it was sent for a document, open or not, until it is sent another:
// an unchanged list is not sent again.
void LspServer::PublishChanged(std::map<std::string, Json> lists) {
    for (const auto& [uri, text] : m_sent) lists.try_emplace(uri, Json::array());
    std::map<std::string, std::string> sent;
    for (auto& [uri, list] : lists) {
        std::string text = list.dump();
        const auto before = m_sent.find(uri);
        const bool changed = before == m_sent.end() ? !list.empty() : before->second != text;
        if (!list.empty()) sent.emplace(uri, std::move(text));
        if (changed) {
            Notify("textDocument/publishDiagnostics",
                   {{"uri", uri}, {"diagnostics", std::move(list)}});
        }
    }
    m_sent = std::move(sent);
}

void LspServer::Respond(const Json& id, Json result) {
    m_transport.Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void LspServer::RespondError(const Json& id, int code, const std::string& message) {
    m_transport.Send(
        {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void LspServer::Notify(const std::string& method, Json params) {
    m_transport.Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void LspServer::Log(const std::string& text) {
    Notify("window/logMessage", {{"type", kMessageLog}, {"message", text}});
}

int RunLsp() {
    ::signal(SIGPIPE, SIG_IGN);  // an editor that goes away ends the input, not the process
    LspTransport transport(STDIN_FILENO, STDOUT_FILENO);
    LspServer server(transport);
    return server.Run();
}

}  // namespace channeldef::tool
