// channeldef lsp: a language server for definition files over standard input and output. It
// loads the set as a host does, with the editor's unsaved buffers in place of their files,
// checks it after every change and publishes the diagnostics of the files of the set whose
// diagnostics changed (LspDiagnostics).
//
// The server binds the protocol's methods to the features (LspLanguage), owns the lifecycle,
// applies the editor's edits to its buffers and schedules the checks. A check runs when the
// input goes quiet after a change, so that a burst of changes is checked once, and before a
// request that reads the set, so that every request is answered for the buffers as they are
// then; a request itself only reads the state that the last check left.
//
// | state           | requests answered                      | notifications handled |
// |-----------------|----------------------------------------|-----------------------|
// | not initialized | initialize (-> running); others -32002 | exit only             |
// | running         | all; initialize again takes the new    | all                   |
// |                 | encoding and paths; shutdown -> shut   |                       |
// |                 | down                                   |                       |
// | shut down       | none: -32600                           | exit only             |
// | exited          | none: Run has returned                 | none                  |
//
// Exit leads to exited from every state, a running server checking the changes before it first;
// Run then returns 0 when the server was shut down, 1 otherwise. The end of the input ends Run
// with 1 in any state.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Check.h"
#include "LspDocuments.h"
#include "LspLanguage.h"
#include "LspProtocol.h"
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
    enum class State { kNotInitialized, kRunning, kShutDown, kExited };

    // A request the features answer: its params read, the answer's JSON.
    using FeatureHandler = Json (LspServer::*)(const Json& params);
    struct FeatureBinding {
        const char* method;
        FeatureHandler handler;
    };
    static const FeatureBinding kFeatures[];

    // Takes what it keeps of `message`, such as a document's text, instead of copying it.
    void Dispatch(Json& message);
    void HandleRequest(const LspId& id, const std::string& method, const Json& params);
    void HandleNotification(const std::string& method, Json& params);

    // Lifecycle.
    Json Initialize(const Json& params);

    // The features, each on the state the last check left.
    LspLanguage Language();
    Json Hover(const Json& params);
    Json Definition(const Json& params);
    Json References(const Json& params);
    Json Completion(const Json& params);
    Json DocumentSymbols(const Json& params);
    Json CodeActions(const Json& params);

    // The buffers.
    void ApplyChanges(LspDidChangeParams& params);

    // Checks: loads and checks the set again when a change left it stale, and publishes.
    void CheckIfStale();
    // Sends the lists by URI that differ from those sent last, and an empty one where they went.
    void PublishChanged(std::map<std::string, std::vector<LspDiagnostic>> lists);

    void Respond(const LspId& id, Json result);
    void RespondError(const LspId& id, int code, const std::string& message);
    void Notify(const std::string& method, Json params);
    void Log(const std::string& text);

    LspTransport& m_transport;
    State m_state = State::kNotInitialized;
    int m_exitStatus = 1;
    PositionEncoding m_encoding = PositionEncoding::kUtf16;
    std::string m_paths = ".";
    LspDocuments m_documents;
    // The texts of the files as the set was checked on: read once each, until the next check.
    std::optional<SourceText> m_source;
    std::unique_ptr<CheckedSet> m_set;
    std::string m_setPaths;  // the paths m_set was loaded for
    bool m_stale = true;
    bool m_exitRequested = false;
    std::map<std::string, std::vector<PublishedDiagnostic>> m_published;  // by URI
    std::map<std::string, std::vector<LspDiagnostic>>
        m_sent;  // by URI: the list last sent, not empty
};

// Serves on standard input and output; the exit status.
int RunLsp();

}  // namespace channeldef::tool
