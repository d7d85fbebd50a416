// The language server protocol's messages as typed values: places, diagnostics, the requests'
// params and the features' results, and the conversions of each to and from its JSON, all of
// them in LspProtocol.cpp. The features take and return these values and know nothing of JSON;
// only the server handles JSON, and only as what it passes to and from these conversions.
//
// Reading params follows the JSON library's own checks: a request whose params lack a field it
// needs is answered with the library's exception text, so a decoder throws Json::exception (or
// std::invalid_argument for a place that is not one), and reads the fields in a fixed order.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace channeldef::tool {

using Json = nlohmann::ordered_json;

// The units in which a client counts characters on a line.
enum class PositionEncoding { kUtf8, kUtf16, kUtf32 };

// Lines from 0, characters from 0 in the units of the negotiated encoding.
struct LspPosition {
    int line = 0;
    int character = 0;
    bool operator==(const LspPosition& other) const {
        return line == other.line && character == other.character;
    }
};

struct LspRange {
    LspPosition start;
    LspPosition end;
    bool operator==(const LspRange& other) const {
        return start == other.start && end == other.end;
    }
};

struct LspLocation {
    std::string uri;
    LspRange range;
    bool operator==(const LspLocation& other) const {
        return uri == other.uri && range == other.range;
    }
};

struct LspTextEdit {
    LspRange range;
    std::string newText;
    bool operator==(const LspTextEdit& other) const {
        return range == other.range && newText == other.newText;
    }
};

// ---------------------------------------------------------------------------------------------
// Messages

// A request's id as the client gave it, answered with the same: a number or a string; none for
// an error that has no request to answer.
struct LspId {
    std::variant<std::monostate, std::int64_t, std::uint64_t, std::string> value;
    bool operator==(const LspId& other) const { return value == other.value; }
};

// What a message is, read from its envelope.
struct LspEnvelope {
    enum class Kind {
        kRequest,       // a method and an id
        kNotification,  // a method without an id
        kResponse,      // an id without a method: the server sends no requests, so it is dropped
        kInvalid,       // answered with kInvalidRequest and `problem`
    };
    Kind kind = Kind::kInvalid;
    LspId id;  // kRequest; kInvalid: the id to answer, when it is a valid one
    std::string method;
    std::string problem;
};

// ---------------------------------------------------------------------------------------------
// Lifecycle

struct LspInitializeParams {
    std::vector<PositionEncoding> positionEncodings;  // those the client offers, in its order
    // initializationOptions.paths: a string is one element, as given.
    std::optional<std::vector<std::string>> paths;
    std::vector<std::string> workspaceFolders;  // their URIs
    std::optional<std::string> rootUri;
    std::optional<std::string> rootPath;
};

struct LspTextDocumentSync {
    bool openClose = true;
    int change = 1;  // 1: the whole text with every change
    bool saveIncludeText = false;
};

struct LspServerCapabilities {
    PositionEncoding positionEncoding = PositionEncoding::kUtf16;
    LspTextDocumentSync textDocumentSync;
    bool hover = false;
    bool definition = false;
    bool references = false;
    std::vector<std::string> completionTriggers;
    bool documentSymbol = false;
    std::vector<std::string> codeActionKinds;
};

struct LspInitializeResult {
    LspServerCapabilities capabilities;
    std::string serverName;
    std::string serverVersion;
};

// ---------------------------------------------------------------------------------------------
// Documents

struct LspDidOpenParams {
    std::string uri;
    std::string text;
};

struct LspContentChange {
    std::optional<LspRange> range;  // none: `text` is the whole document
    std::string text;
};

struct LspDidChangeParams {
    std::string uri;
    std::vector<LspContentChange> contentChanges;
};

// The params of a request or a notification about one document.
struct LspDocumentParams {
    std::string uri;
};

struct LspDocumentPositionParams {
    std::string uri;
    LspPosition position;
};

struct LspReferenceParams {
    std::string uri;
    LspPosition position;
    bool includeDeclaration = false;
};

// ---------------------------------------------------------------------------------------------
// Diagnostics

enum class LspSeverity { kError = 1, kWarning = 2 };

struct LspRelatedInformation {
    LspLocation location;
    std::string message;
    bool operator==(const LspRelatedInformation& other) const {
        return location == other.location && message == other.message;
    }
};

struct LspDiagnostic {
    LspRange range;
    LspSeverity severity = LspSeverity::kError;
    std::optional<std::string> code;
    std::string source;
    std::string message;
    std::vector<LspRelatedInformation> relatedInformation;
    bool operator==(const LspDiagnostic& other) const {
        return range == other.range && severity == other.severity && code == other.code &&
               source == other.source && message == other.message &&
               relatedInformation == other.relatedInformation;
    }
};

struct LspPublishDiagnosticsParams {
    std::string uri;
    std::vector<LspDiagnostic> diagnostics;
};

enum class LspMessageType { kLog = 4 };

struct LspLogMessageParams {
    LspMessageType type = LspMessageType::kLog;
    std::string message;
};

// ---------------------------------------------------------------------------------------------
// Language features

struct LspHover {
    std::string markdown;
    LspRange range;
};

enum class LspCompletionKind { kProperty = 10, kReference = 18 };

struct LspCompletionItem {
    std::string label;
    LspCompletionKind kind = LspCompletionKind::kProperty;
    std::optional<std::string> detail;
    std::optional<std::string> filterText;
    LspTextEdit textEdit;
};

enum class LspSymbolKind { kClass = 5, kField = 8, kInterface = 11, kStruct = 23 };

struct LspDocumentSymbol {
    std::string name;
    std::string detail;
    LspSymbolKind kind = LspSymbolKind::kStruct;
    LspRange range;
    LspRange selectionRange;
    bool hasChildren = false;  // children are given, even none
    std::vector<LspDocumentSymbol> children;
};

// A diagnostic that a client sends back with a code action request: what the quick fixes match
// it by, and the whole of it as it came, which the action that fixes it gives back unchanged.
struct LspClientDiagnostic {
    std::optional<LspRange> range;    // when it has a valid one
    std::optional<std::string> code;  // when it is a string
    std::shared_ptr<const Json> asSent;
};

struct LspCodeActionParams {
    std::string uri;
    std::vector<LspClientDiagnostic> diagnostics;  // none when the context gives no list
};

struct LspWorkspaceEdit {
    std::vector<std::pair<std::string, std::vector<LspTextEdit>>> changes;  // by URI
};

struct LspCodeAction {
    std::string title;
    std::string kind;
    std::vector<LspClientDiagnostic> diagnostics;
    bool isPreferred = false;
    LspWorkspaceEdit edit;
};

// ---------------------------------------------------------------------------------------------
// Conversions

// "utf-8", "utf-16" or "utf-32", as the protocol names them.
std::string_view EncodingName(PositionEncoding encoding);

// A position or a range as a message gives it; false when it is not one.
bool PositionFromJson(const Json& json, LspPosition& position);
bool RangeFromJson(const Json& json, LspRange& range);
Json ToJson(LspPosition position);
Json ToJson(LspRange range);
Json ToJson(const LspLocation& location);
Json ToJson(const LspTextEdit& edit);

LspEnvelope EnvelopeOf(const Json& message);
// The params of `message`, an empty object put in when it has none.
Json& ParamsOf(Json& message);
Json ToJson(const LspId& id);
Json ResponseJson(const LspId& id, Json result);
Json ErrorJson(const LspId& id, int code, const std::string& message);
Json NotificationJson(const std::string& method, Json params);

LspInitializeParams InitializeParamsFromJson(const Json& params);
Json ToJson(const LspInitializeResult& result);

// These take the document's text out of `params` instead of copying it.
LspDidOpenParams DidOpenParamsFromJson(Json& params);
LspDidChangeParams DidChangeParamsFromJson(Json& params);
LspDocumentParams DocumentParamsFromJson(const Json& params);
LspDocumentPositionParams DocumentPositionParamsFromJson(const Json& params);
LspReferenceParams ReferenceParamsFromJson(const Json& params);
LspCodeActionParams CodeActionParamsFromJson(const Json& params);

Json ToJson(const LspRelatedInformation& related);
Json ToJson(const LspDiagnostic& diagnostic);
Json ToJson(const LspPublishDiagnosticsParams& params);
Json ToJson(const LspLogMessageParams& params);

// Null when there is none.
Json ToJson(const std::optional<LspHover>& hover);
Json ToJson(const std::optional<LspLocation>& location);
Json ToJson(const std::optional<std::vector<LspLocation>>& locations);
Json ToJson(const std::optional<std::vector<LspCompletionItem>>& items);
Json ToJson(const std::optional<std::vector<LspDocumentSymbol>>& symbols);
Json ToJson(const std::optional<std::vector<LspCodeAction>>& actions);
Json ToJson(const LspCompletionItem& item);
Json ToJson(const LspDocumentSymbol& symbol);
Json ToJson(const LspCodeAction& action);

}  // namespace channeldef::tool
