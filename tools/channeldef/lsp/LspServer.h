// channeldef lsp: a language server for definition files over standard input and output. It
// loads the set as a host does, with the editor's unsaved buffers in place of their files,
// checks it after every change and publishes the diagnostics of the files of the set whose
// diagnostics changed, at most kPublishedPerDocument of each.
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

// The diagnostics published for one file at most; one more then says how many are not shown.
// A file with a problem on every line would otherwise take the editor's memory and the pipe.
constexpr std::size_t kPublishedPerDocument = 1000;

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
    // The diagnostics of one file that are published, and a count of the rest.
    struct DocumentReport {
        CheckReport shown;  // the first kPublishedPerDocument of the file's, in the report's order
        std::size_t notShown = 0;
        bool errorNotShown = false;
    };
    // `diagnostics` by the normal path of their file; those of no file go to the log.
    std::map<std::string, DocumentReport> ByDocument(DiagnosticList diagnostics);
    struct RenderedDiagnostic {
        Json json;
        PublishedDiagnostic published;
    };
    RenderedDiagnostic Rendered(LspLanguage& language, const Diagnostic& diagnostic);
    Json NotShownJson(LspLanguage& language, const std::string& file,
                      const DocumentReport& document);
    // Sends the lists by URI that differ from those sent last, and an empty one where they went.
    void PublishChanged(std::map<std::string, Json> lists);

    LspTransport& m_transport;
    PositionEncoding m_encoding = PositionEncoding::kUtf16;
    std::string m_paths = ".";
    LspDocuments m_documents;
    // The texts of the files as the set was checked on: read once each, until the next check.
    std::optional<SourceText> m_source;
    std::unique_ptr<CheckedSet> m_set;
    std::string m_setPaths;  // the paths m_set was loaded for
    bool m_stale = true;
    bool m_initialized = false;
    bool m_shutdown = false;
    std::optional<int> m_exitStatus;
    std::map<std::string, std::vector<PublishedDiagnostic>> m_published;  // by URI
    std::map<std::string, std::string> m_sent;  // by URI: the list last sent, when not empty
};

// Serves on standard input and output; the exit status.
int RunLsp();

}  // namespace channeldef::tool
