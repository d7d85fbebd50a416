// Every conversion between the protocol's values and their JSON: the keys, their order and the
// numbers that the protocol gives its kinds are written here and nowhere else.
// Decoders (LspProtocol.h) read required fields with at(), so that a missing one throws the JSON
// library's own exception; texts of didOpen and didChange are moved out of the message, and all
// of a didChange is read before any edit. A diagnostic sent back is kept whole, as sent.
#include "LspProtocol.h"

#include <stdexcept>

#include "JsonOutput.h"

namespace channeldef::tool {

namespace {

// The reference points into `params` and holds only while that message lives and is not changed. A
// `uri` that is present but not a string throws as well, from get_ref.
const std::string& UriIn(const Json& params) {
    return params.at("textDocument").at("uri").get_ref<const std::string&>();
}

// Turns the false of PositionFromJson into an exception. A `position` that is missing throws the
// JSON library's type, one that is malformed throws std::invalid_argument, so a caller that
// handles both has to catch std::exception or each of them.
LspPosition PositionIn(const Json& params) {
    LspPosition position;
    if (!PositionFromJson(params.at("position"), position)) {
        throw std::invalid_argument("no position");
    }
    return position;
}

template <typename Item>
Json ArrayOf(const std::vector<Item>& items) {
    // Starting from Json::array() makes an empty list come out as [], where a default Json would
    // be null. The ToJson overload is chosen by the item's type when the template is instantiated.
    Json array = Json::array();
    for (const Item& item : items) array.push_back(ToJson(item));
    return array;
}

Json StringsJson(const std::vector<std::string>& strings) {
    Json array = Json::array();
    for (const std::string& text : strings) array.push_back(text);
    return array;
}

// For a single value: none becomes null. The overload below is more specialized, so an optional
// vector goes there and is written item by item.
template <typename Value>
Json OptionalJson(const std::optional<Value>& value) {
    if (!value) return nullptr;
    return ToJson(*value);
}

template <typename Item>
Json OptionalJson(const std::optional<std::vector<Item>>& items) {
    // None and empty stay apart on the wire: no vector gives null, a vector without items gives
    // [].
    if (!items) return nullptr;
    return ArrayOf(*items);
}

}  // namespace

// Used in both directions: InitializeParamsFromJson compares the client's offers with these names,
// and the initialize result announces the chosen one with them. A changed spelling would break the
// matching and the answer together.
std::string_view EncodingName(PositionEncoding encoding) {
    switch (encoding) {
        case PositionEncoding::kUtf8:
            return "utf-8";
        case PositionEncoding::kUtf16:
            return "utf-16";
        case PositionEncoding::kUtf32:
            break;
    }
    return "utf-32";
}

// `position` is written only on success. Both numbers must be JSON integers, so 3.0 is refused.
// Negative ones pass here, and OffsetOfLsp clamps them: a negative line to the text's start, a
// negative character to the line's start.
bool PositionFromJson(const Json& json, LspPosition& position) {
    if (!json.is_object()) return false;
    const auto line = json.find("line");
    const auto character = json.find("character");
    if (line == json.end() || character == json.end() || !line->is_number_integer() ||
        !character->is_number_integer()) {
        return false;
    }
    position = {line->get<int>(), character->get<int>()};
    return true;
}

// On false `range` may already hold a new start with its old end, so callers read into a local and
// use it only on true. The contains() checks must come first, because operator[] on a const Json
// requires the key to exist.
bool RangeFromJson(const Json& json, LspRange& range) {
    return json.is_object() && json.contains("start") && json.contains("end") &&
           PositionFromJson(json["start"], range.start) && PositionFromJson(json["end"], range.end);
}

Json ToJson(LspPosition position) {
    return {{"line", position.line}, {"character", position.character}};
}

Json ToJson(LspRange range) { return {{"start", ToJson(range.start)}, {"end", ToJson(range.end)}}; }

Json ToJson(const LspLocation& location) {
    return {{"uri", location.uri}, {"range", ToJson(location.range)}};
}

Json ToJson(const LspTextEdit& edit) {
    return {{"range", ToJson(edit.range)}, {"newText", edit.newText}};
}

// ---------------------------------------------------------------------------------------------
// Messages

LspEnvelope EnvelopeOf(const Json& message) {
    // Sorts a message by which of `method` and `id` it has: both make a request, a method alone a
    // notification, an id alone a response. Anything else returns with `problem` set and no kind
    // assigned here. A message that is not an object finds neither key and ends as one without a
    // method, with no exception.
    LspEnvelope envelope;
    const auto method = message.find("method");
    const auto id = message.find("id");
    // An id that is null or a fraction counts as present but not valid. With a method it makes the
    // message a problem, not a notification.
    const bool validId = id != message.end() && (id->is_number_integer() || id->is_string());
    // The id is stored before the method is looked at, so a message refused for its method still
    // carries the id that an error answer needs.
    if (validId) {
        if (id->is_string()) {
            envelope.id.value = id->get<std::string>();
        } else if (id->is_number_unsigned()) {
            envelope.id.value = id->get<std::uint64_t>();
        } else {
            envelope.id.value = id->get<std::int64_t>();
        }
    }
    if (method == message.end()) {
        if (validId) {
            envelope.kind = LspEnvelope::Kind::kResponse;
        } else {
            envelope.problem = "a message without a method";
        }
        return envelope;
    }
    if (!method->is_string() || (id != message.end() && !validId)) {
        envelope.problem =
            "a method that is not a string, or an id that is neither number nor string";
        return envelope;
    }
    envelope.kind = validId ? LspEnvelope::Kind::kRequest : LspEnvelope::Kind::kNotification;
    envelope.method = method->get<std::string>();
    return envelope;
}

// Inserts an empty object when `params` is absent, so that decoders can run and fail on their own
// required fields. The result refers into `message`, which must outlive it, and is mutable because
// didOpen and didChange move their texts out of it.
Json& ParamsOf(Json& message) {
    const auto given = message.find("params");
    if (given != message.end()) return *given;
    return message["params"] = Json::object();
}

Json ToJson(const LspId& id) {
    // std::visit needs one return type for all alternatives, hence the explicit Json. An id that
    // holds no value is written as null.
    return std::visit(
        [](const auto& value) -> Json {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::monostate>) {
                return nullptr;
            } else {
                return value;
            }
        },
        id.value);
}

// A null `result` is still written: the protocol tells success from failure by this key, and a
// feature that found nothing answers with null.
Json ResponseJson(const LspId& id, Json result) {
    return {{"jsonrpc", "2.0"}, {"id", ToJson(id)}, {"result", std::move(result)}};
}

Json ErrorJson(const LspId& id, int code, const std::string& message) {
    return {
        {"jsonrpc", "2.0"}, {"id", ToJson(id)}, {"error", {{"code", code}, {"message", message}}}};
}

// Carries no id, which tells the client not to answer.
Json NotificationJson(const std::string& method, Json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

LspInitializeParams InitializeParamsFromJson(const Json& params) {
    // Unlike the other decoders this one requires no field: what is missing or of the wrong type
    // is skipped and leaves its member as it was constructed.
    LspInitializeParams read;
    const Json offered =
        params.value("/capabilities/general/positionEncodings"_json_pointer, Json::array());
    if (offered.is_array()) {
        // The outer loop runs over the client's list, so its order of preference is kept and
        // unknown names drop out: ["utf-16", "x", "utf-8"] gives kUtf16, kUtf8.
        for (const Json& name : offered) {
            if (!name.is_string()) continue;
            for (const PositionEncoding encoding :
                 {PositionEncoding::kUtf8, PositionEncoding::kUtf16, PositionEncoding::kUtf32}) {
                if (name.get<std::string>() == EncodingName(encoding)) {
                    read.positionEncodings.push_back(encoding);
                }
            }
        }
    }
    const Json paths = params.value("/initializationOptions/paths"_json_pointer, Json());
    if (paths.is_string()) {
        read.paths = {paths.get<std::string>()};
    } else if (paths.is_array()) {
        // Creates the list before any path is read, so an empty array gives a list without paths,
        // which differs from no `paths` option at all.
        read.paths.emplace();
        for (const Json& path : paths) {
            if (path.is_string()) read.paths->push_back(path.get<std::string>());
        }
    }
    const Json folders = params.value("workspaceFolders", Json());
    if (folders.is_array()) {
        for (const Json& folder : folders) {
            // is_object() has to come first, since value() throws on anything but an object.
            if (folder.is_object() && folder.value("uri", Json()).is_string()) {
                read.workspaceFolders.push_back(folder["uri"].get<std::string>());
            }
        }
    }
    // The protocol lets a client send null for the root; that is no string, so it is treated like
    // a missing one.
    if (params.value("rootUri", Json()).is_string()) {
        read.rootUri = params["rootUri"].get<std::string>();
    }
    if (params.value("rootPath", Json()).is_string()) {
        read.rootPath = params["rootPath"].get<std::string>();
    }
    return read;
}

Json ToJson(const LspInitializeResult& result) {
    const LspServerCapabilities& capabilities = result.capabilities;
    const LspTextDocumentSync& sync = capabilities.textDocumentSync;
    // The double braces matter around an object with a single key: {{"includeText", true}} is an
    // object, while {"includeText", true} as a value would become a two-item array.
    return {{"capabilities",
             {{"positionEncoding", EncodingName(capabilities.positionEncoding)},
              {"textDocumentSync",
               {{"openClose", sync.openClose},
                {"change", sync.change},
                {"save", {{"includeText", sync.saveIncludeText}}}}},
              {"hoverProvider", capabilities.hover},
              {"definitionProvider", capabilities.definition},
              {"referencesProvider", capabilities.references},
              {"completionProvider",
               {{"triggerCharacters", StringsJson(capabilities.completionTriggers)}}},
              {"documentSymbolProvider", capabilities.documentSymbol},
              {"codeActionProvider",
               {{"codeActionKinds", StringsJson(capabilities.codeActionKinds)}}}}},
            {"serverInfo", {{"name", result.serverName}, {"version", result.serverVersion}}}};
}

// ---------------------------------------------------------------------------------------------
// Documents

LspDidOpenParams DidOpenParamsFromJson(Json& params) {
    Json& document = params.at("textDocument");
    LspDidOpenParams read;
    read.uri = document.at("uri").get_ref<const std::string&>();
    // Moves the text out instead of copying a whole document, so `params` no longer holds it and
    // must not be decoded a second time.
    read.text = std::move(document.at("text").get_ref<std::string&>());
    return read;
}

// The changes are all read before any is made: one that is not valid leaves the buffer as it
// was.
LspDidChangeParams DidChangeParamsFromJson(Json& params) {
    LspDidChangeParams read;
    read.uri = UriIn(params);
    for (Json& change : params.at("contentChanges")) {
        LspContentChange content;
        content.text = std::move(change.at("text").get_ref<std::string&>());
        LspRange range;
        // A change without a range keeps none, which in the protocol means that its text replaces
        // the whole document.
        if (change.contains("range") && RangeFromJson(change["range"], range)) {
            content.range = range;
        }
        // The order sent is kept, because each range counts in the text as the changes before it
        // left it.
        read.contentChanges.push_back(std::move(content));
    }
    return read;
}

LspDocumentParams DocumentParamsFromJson(const Json& params) { return {UriIn(params)}; }

// A request wrong in both its place and its document is answered for its place.
LspDocumentPositionParams DocumentPositionParamsFromJson(const Json& params) {
    LspDocumentPositionParams read;
    read.position = PositionIn(params);
    read.uri = UriIn(params);
    return read;
}

LspReferenceParams ReferenceParamsFromJson(const Json& params) {
    LspReferenceParams read;
    // Only the JSON value true counts; a missing key, 1 or "true" all give false.
    read.includeDeclaration =
        params.value("/context/includeDeclaration"_json_pointer, Json(false)) == true;
    read.position = PositionIn(params);
    read.uri = UriIn(params);
    return read;
}

LspCodeActionParams CodeActionParamsFromJson(const Json& params) {
    LspCodeActionParams read;
    read.uri = UriIn(params);
    const Json diagnostics = params.value("/context/diagnostics"_json_pointer, Json::array());
    if (!diagnostics.is_array()) return read;
    for (const Json& sent : diagnostics) {
        LspClientDiagnostic diagnostic;
        // A copy of its own, so it outlives the request's message. ToJson of a code action writes
        // it back unchanged, including fields that are not decoded here.
        diagnostic.asSent = std::make_shared<const Json>(sent);
        LspRange range;
        if (sent.is_object() && sent.contains("range") && RangeFromJson(sent["range"], range)) {
            diagnostic.range = range;
        }
        // The protocol also allows numeric codes; those leave `code` unset, though the diagnostic
        // itself is kept.
        if (sent.is_object() && sent.contains("code") && sent["code"].is_string()) {
            diagnostic.code = sent["code"].get<std::string>();
        }
        read.diagnostics.push_back(std::move(diagnostic));
    }
    return read;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

Json ToJson(const LspRelatedInformation& related) {
    return {{"location", ToJson(related.location)}, {"message", related.message}};
}

Json ToJson(const LspDiagnostic& diagnostic) {
    // The enumerator's own number goes on the wire, so renumbering the severities would change
    // what editors show. The same holds for the other kinds and types cast to int below.
    Json json = {{"range", ToJson(diagnostic.range)},
                 {"severity", static_cast<int>(diagnostic.severity)}};
    // Optional keys are left out when unset, not written as null.
    if (diagnostic.code) json["code"] = *diagnostic.code;
    json["source"] = diagnostic.source;
    json["message"] = diagnostic.message;
    if (!diagnostic.relatedInformation.empty()) {
        json["relatedInformation"] = ArrayOf(diagnostic.relatedInformation);
    }
    return json;
}

// An empty list is still sent as [], which is how an editor is told to clear the diagnostics it
// shows for the file.
Json ToJson(const LspPublishDiagnosticsParams& params) {
    return {{"uri", params.uri}, {"diagnostics", ArrayOf(params.diagnostics)}};
}

Json ToJson(const LspLogMessageParams& params) {
    return {{"type", static_cast<int>(params.type)}, {"message", params.message}};
}

// ---------------------------------------------------------------------------------------------
// Language features

Json ToJson(const std::optional<LspHover>& hover) {
    if (!hover) return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", hover->markdown}}},
            {"range", ToJson(hover->range)}};
}

// OptionalJson is local to this file; this overload and those after it are how other code reaches
// it.
Json ToJson(const std::optional<LspLocation>& location) { return OptionalJson(location); }

Json ToJson(const std::optional<std::vector<LspLocation>>& locations) {
    return OptionalJson(locations);
}

Json ToJson(const std::optional<std::vector<LspCompletionItem>>& items) {
    return OptionalJson(items);
}

Json ToJson(const std::optional<std::vector<LspDocumentSymbol>>& symbols) {
    return OptionalJson(symbols);
}

Json ToJson(const std::optional<std::vector<LspCodeAction>>& actions) {
    return OptionalJson(actions);
}

Json ToJson(const LspCompletionItem& item) {
    Json json = {{"label", item.label}, {"kind", static_cast<int>(item.kind)}};
    if (item.detail) json["detail"] = *item.detail;
    if (item.filterText) json["filterText"] = *item.filterText;
    // Always written, so the editor replaces exactly this range and does not work out the word
    // around the cursor by its own rules.
    json["textEdit"] = ToJson(item.textEdit);
    return json;
}

Json ToJson(const LspDocumentSymbol& symbol) {
    Json json = {{"name", symbol.name},
                 {"detail", symbol.detail},
                 {"kind", static_cast<int>(symbol.kind)},
                 {"range", ToJson(symbol.range)},
                 {"selectionRange", ToJson(symbol.selectionRange)}};
    // `hasChildren` decides, not the vector: a symbol that can have children but has none gets [],
    // and one without the flag gets no key. ArrayOf calls this function again for each child, so
    // nesting is written to its full depth.
    if (symbol.hasChildren) json["children"] = ArrayOf(symbol.children);
    return json;
}

Json ToJson(const LspCodeAction& action) {
    Json diagnostics = Json::array();
    for (const LspClientDiagnostic& diagnostic : action.diagnostics) {
        diagnostics.push_back(diagnostic.asSent ? *diagnostic.asSent : Json());
    }
    // Starts as an object so that an action without edits gives {} and not null. Each URI becomes
    // a key with the array of its edits.
    Json changes = Json::object();
    for (const auto& [uri, edits] : action.edit.changes) changes[uri] = ArrayOf(edits);
    return {{"title", action.title},
            {"kind", action.kind},
            {"diagnostics", std::move(diagnostics)},
            {"isPreferred", action.isPreferred},
            {"edit", {{"changes", std::move(changes)}}}};
}

}  // namespace channeldef::tool
