// channeldef lsp: a language server for definition files over standard input and output. It
// loads the set as a host does, with the editor's unsaved buffers in place of their files,
// checks it after every change and publishes the diagnostics of every file of the set.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Check.h"
#include "LspDocuments.h"
#include "LspLanguage.h"
#include "LspTransport.h"
#include "SourceText.h"

namespace channeldef::tool {

class LspServer {
public:
    explicit LspServer(LspTransport& transport) : m_transport(transport) {}

    // Serves until the client says exit or the input ends: 0 after a shutdown request, 1
    // otherwise.
    int Run();

private:
    // Takes what it keeps of `message`, such as a document's text, instead of copying it.
    void Dispatch(Json& message);
    void HandleRequest(const Json& id, const std::string& method, const Json& params);
    // The result of a request; false in `known` for a method it does not serve.
    Json Answer(const std::string& method, const Json& params, bool& known);
    void HandleNotification(const std::string& method, Json& params);

    void Respond(const Json& id, Json result);
    void RespondError(const Json& id, int code, const std::string& message);
    void Notify(const std::string& method, Json params);
    void Log(const std::string& text);

    Json Initialize(const Json& params);
    void ChangeDocument(Json& params);
    LspLanguage Language();

    // Loads and checks the set again when a change left it stale, and publishes.
    void CheckIfStale();
    void Publish();
    Json DiagnosticJson(LspLanguage& language, const Diagnostic& diagnostic);

    LspTransport& m_transport;
    PositionEncoding m_encoding = PositionEncoding::kUtf16;
    std::string m_paths = ".";
    LspDocuments m_documents;
    // The texts of the files as the set was checked on: read once each, until the next check.
    std::optional<SourceText> m_source;
    std::unique_ptr<CheckedSet> m_set;
    bool m_stale = true;
    bool m_initialized = false;
    bool m_shutdown = false;
    std::optional<int> m_exitStatus;
    std::map<std::string, std::vector<PublishedDiagnostic>> m_published;  // by URI
};

// Serves on standard input and output; the exit status.
int RunLsp();

}  // namespace channeldef::tool
