// The protocol's values and their JSON: each value written exactly as the wire has it (keys, their
// order, the kinds' numbers), what is read and written again comes back unchanged, the params of
// each request read into their values, and params that are not valid refused with the reason
// that the server answers with.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "JsonOutput.h"
#include "LspProtocol.h"

namespace channeldef::test {
namespace {

using tool::Json;
using tool::LspPosition;
using tool::LspRange;

// Four different numbers, so that a swap of line and character or of start and end shows in the
// JSON.
const LspRange kRange{{1, 2}, {3, 4}};
// Has to stay the compact JSON of kRange: the cases build their values from kRange and their
// expected texts from this, so the two change together.
const char* const kRangeJson =
    R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})";

// Replaces each occurrence and goes on searching after the inserted value, so a placeholder inside
// the value is not replaced again. The placeholder must not be empty: an empty one is found at
// each place and the loop would not end.
std::string With(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// `text` with "@R@" for kRangeJson.
std::string Wire(const std::string& text) { return With(text, "@R@", kRangeJson); }

// The diagnostic that several cases start from and then change. Its source, message and code also
// stand in the expected texts, so a change here needs the same change there.
tool::LspDiagnostic Diagnostic() {
    tool::LspDiagnostic diagnostic;
    diagnostic.range = kRange;
    diagnostic.severity = tool::LspSeverity::kError;
    diagnostic.code = "unresolved-reference";
    diagnostic.source = "channeldef";
    diagnostic.message = "m";
    return diagnostic;
}

// Each case compares dump() with the expected text character by character, so a key in another
// place, an additional key or a blank fails it, even where the JSON would mean the same.
TEST(LspProtocol, EveryValueIsWrittenAsTheWireHasIt) {
    const struct {
        std::string name;
        std::function<Json()> written;
        std::string json;  // "@R@" for kRangeJson
    } cases[] = {
        {"position",
         [] {
             return tool::ToJson(LspPosition{7, 9});
         },
         R"({"line":7,"character":9})"},
        {"range", [] { return tool::ToJson(kRange); }, "@R@"},
        {"location",
         [] {
             return tool::ToJson(tool::LspLocation{"file:///a", kRange});
         },
         R"({"uri":"file:///a","range":@R@})"},
        {"text edit",
         [] {
             return tool::ToJson(tool::LspTextEdit{kRange, "x"});
         },
         R"({"range":@R@,"newText":"x"})"},
        {"diagnostic", [] { return tool::ToJson(Diagnostic()); },
         R"({"range":@R@,"severity":1,"code":"unresolved-reference","source":"channeldef",)"
         R"("message":"m"})"},
        {"diagnostic without a code, a warning, with related information",
         [] {
             tool::LspDiagnostic diagnostic = Diagnostic();
             // An optional without a value leaves its key out: the expected text has no "code" at
             // all, not "code":null.
             diagnostic.code.reset();
             diagnostic.severity = tool::LspSeverity::kWarning;
             diagnostic.relatedInformation = {{{"file:///b", kRange}, "the other"}};
             return tool::ToJson(diagnostic);
         },
         R"({"range":@R@,"severity":2,"source":"channeldef","message":"m",)"
         R"("relatedInformation":[{"location":{"uri":"file:///b","range":@R@},)"
         R"("message":"the other"}]})"},
        {"published diagnostics",
         [] {
             // An empty list is still written as []: in the protocol this is how a server clears
             // the diagnostics it published earlier for the document.
             return tool::ToJson(tool::LspPublishDiagnosticsParams{"file:///a", {}});
         },
         R"({"uri":"file:///a","diagnostics":[]})"},
        {"log message",
         [] {
             return tool::ToJson(tool::LspLogMessageParams{tool::LspMessageType::kLog, "l"});
         },
         R"({"type":4,"message":"l"})"},
        {"hover",
         [] {
             return tool::ToJson(std::optional<tool::LspHover>({"**h**", kRange}));
         },
         R"({"contents":{"kind":"markdown","value":"**h**"},"range":@R@})"},
        {"no hover", [] { return tool::ToJson(std::optional<tool::LspHover>()); }, "null"},
        {"a definition",
         [] {
             return tool::ToJson(std::optional<tool::LspLocation>({"file:///a", kRange}));
         },
         R"({"uri":"file:///a","range":@R@})"},
        {"no references",
         [] { return tool::ToJson(std::optional<std::vector<tool::LspLocation>>()); }, "null"},
        {"references found none",
         [] {
             // No value and an empty list are different answers: the case before expects null,
             // this one [].
             return tool::ToJson(
                 std::optional<std::vector<tool::LspLocation>>(std::vector<tool::LspLocation>()));
         },
         "[]"},
        {"completion of an element",
         [] {
             tool::LspCompletionItem item;
             item.label = "urn";
             item.kind = tool::LspCompletionKind::kProperty;
             item.textEdit = {kRange, "urn"};
             return tool::ToJson(std::optional<std::vector<tool::LspCompletionItem>>({item}));
         },
         R"([{"label":"urn","kind":10,"textEdit":{"range":@R@,"newText":"urn"}}])"},
        {"completion of a reference",
         [] {
             tool::LspCompletionItem item;
             item.label = "urn:a";
             item.kind = tool::LspCompletionKind::kReference;
             // An empty detail counts as given and is written as "detail":"", whereas the item
             // above, which does not set it, has no such key.
             item.detail = "";
             item.filterText = "urn:a";
             item.textEdit = {kRange, "urn:a"};
             return tool::ToJson(item);
         },
         R"({"label":"urn:a","kind":18,"detail":"","filterText":"urn:a",)"
         R"("textEdit":{"range":@R@,"newText":"urn:a"}})"},
        {"symbols: a channel with a data point, a value type without children",
         [] {
             // The flag before the last list decides whether "children" is written. The point and
             // the value type have it false and get no key; the channel has it true and gets the
             // list with the point in it.
             tool::LspDocumentSymbol point{
                 "0: p", "urn:t", tool::LspSymbolKind::kField, kRange, kRange, false, {}};
             tool::LspDocumentSymbol channel{
                 "urn:c", "channel", tool::LspSymbolKind::kClass, kRange, kRange, true, {point}};
             tool::LspDocumentSymbol value{
                 "urn:v", "value type", tool::LspSymbolKind::kStruct, kRange, kRange, false, {}};
             return tool::ToJson(
                 std::optional<std::vector<tool::LspDocumentSymbol>>({channel, value}));
         },
         R"([{"name":"urn:c","detail":"channel","kind":5,"range":@R@,"selectionRange":@R@,)"
         R"("children":[{"name":"0: p","detail":"urn:t","kind":8,"range":@R@,)"
         R"("selectionRange":@R@}]},)"
         R"({"name":"urn:v","detail":"value type","kind":23,"range":@R@,"selectionRange":@R@}])"},
        {"a channel without data points has an empty list of children",
         [] {
             // With the flag true an empty list is still written, as "children":[], so the length
             // of the list does not matter.
             return tool::ToJson(tool::LspDocumentSymbol{
                 "urn:c", "channel", tool::LspSymbolKind::kClass, kRange, kRange, true, {}});
         },
         R"({"name":"urn:c","detail":"channel","kind":5,"range":@R@,"selectionRange":@R@,)"
         R"("children":[]})"},
        {"a quick fix gives back the diagnostic as it was sent",
         [] {
             tool::LspCodeAction action;
             action.title = "Replace 'a' with 'b'";
             action.kind = "quickfix";
             // The third member is the JSON the client sent, and it is written in place of the
             // range and code before it. The expected text shows this: its range is
             // {"end":2,"start":1}, not kRange, and "z" stays in front.
             action.diagnostics = {{kRange, "c",
                                    std::make_shared<const Json>(Json::parse(
                                        R"({"z":1,"code":"c","range":{"end":2,"start":1}})"))}};
             action.isPreferred = true;
             action.edit.changes = {{"file:///a", {{kRange, "b"}}}};
             return tool::ToJson(std::optional<std::vector<tool::LspCodeAction>>({action}));
         },
         R"([{"title":"Replace 'a' with 'b'","kind":"quickfix",)"
         R"("diagnostics":[{"z":1,"code":"c","range":{"end":2,"start":1}}],"isPreferred":true,)"
         R"("edit":{"changes":{"file:///a":[{"range":@R@,"newText":"b"}]}}}])"},
        {"initialize result",
         [] {
             // textDocumentSync is expected although nothing here sets it. Its "change":1 means in
             // the protocol that the client sends the whole text on each change.
             tool::LspServerCapabilities capabilities;
             capabilities.positionEncoding = tool::PositionEncoding::kUtf8;
             capabilities.hover = capabilities.definition = capabilities.references = true;
             capabilities.documentSymbol = true;
             capabilities.completionTriggers = {"<"};
             capabilities.codeActionKinds = {"quickfix"};
             return tool::ToJson(tool::LspInitializeResult{capabilities, "n", "1.2.3"});
         },
         R"({"capabilities":{"positionEncoding":"utf-8","textDocumentSync":{"openClose":true,)"
         R"("change":1,"save":{"includeText":false}},"hoverProvider":true,)"
         R"("definitionProvider":true,"referencesProvider":true,)"
         R"("completionProvider":{"triggerCharacters":["<"]},"documentSymbolProvider":true,)"
         R"("codeActionProvider":{"codeActionKinds":["quickfix"]}},)"
         R"("serverInfo":{"name":"n","version":"1.2.3"}})"},
        {"a response", [] { return tool::ResponseJson({std::int64_t{-3}}, nullptr); },
         R"({"jsonrpc":"2.0","id":-3,"result":null})"},
        {"an error without a request", [] { return tool::ErrorJson({}, -32700, "not JSON"); },
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"not JSON"}})"},
        {"a notification", [] { return tool::NotificationJson("m", Json::object()); },
         R"({"jsonrpc":"2.0","method":"m","params":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written().dump(), Wire(c.json)) << c.name;
    }
}

// What is read from the wire and written back to it: unchanged, to the byte.
TEST(LspProtocol, WhatIsReadAndWrittenAgainIsUnchanged) {
    const struct {
        std::string name;
        std::string json;
        // Takes the parsed text through the values and gives back JSON. A reader that returns
        // false makes the case throw, which fails the test instead of comparing the JSON of a
        // default value.
        std::function<Json(const Json&)> readAndWritten;
    } cases[] = {
        {"position", R"({"line":0,"character":2147483647})",
         [](const Json& json) {
             // The character 2147483647 is the largest 32-bit signed int, so the limit itself must
             // be read without being cut or refused.
             LspPosition position;
             if (!tool::PositionFromJson(json, position)) throw std::runtime_error("not read");
             return tool::ToJson(position);
         }},
        {"range", kRangeJson,
         [](const Json& json) {
             LspRange range;
             if (!tool::RangeFromJson(json, range)) throw std::runtime_error("not read");
             return tool::ToJson(range);
         }},
        {"a number id", R"({"jsonrpc":"2.0","id":-9,"result":null})",
         [](const Json& json) { return tool::ResponseJson(tool::EnvelopeOf(json).id, nullptr); }},
        {"the largest unsigned id", R"({"jsonrpc":"2.0","id":18446744073709551615,"result":null})",
         [](const Json& json) { return tool::ResponseJson(tool::EnvelopeOf(json).id, nullptr); }},
        {"a string id", R"({"jsonrpc":"2.0","id":"é\"1","result":null})",
         [](const Json& json) { return tool::ResponseJson(tool::EnvelopeOf(json).id, nullptr); }},
        {"a diagnostic sent back, with keys of the client's in its order",
         R"([{"message":"m","range":@R@,"code":"c","data":{"b":[1.5,null]},"a":true}])",
         [](const Json& json) {
             // Here json is the client's list of diagnostics, wrapped into the params the reader
             // expects. Keys such as "data" and "a", and the order with "message" first, survive
             // because each diagnostic keeps the JSON it came from.
             const tool::LspCodeActionParams read = tool::CodeActionParamsFromJson(
                 {{"textDocument", {{"uri", "file:///a"}}}, {"context", {{"diagnostics", json}}}});
             tool::LspCodeAction action;
             action.diagnostics = read.diagnostics;
             return tool::ToJson(action)["diagnostics"];
         }},
        {"a diagnostic as published, as the quick fixes read it back",
         R"({"range":@R@,"severity":1,"code":"unresolved-reference","source":"channeldef",)"
         R"("message":"m"})",
         [](const Json& json) {
             const tool::LspCodeActionParams read = tool::CodeActionParamsFromJson(
                 {{"textDocument", {{"uri", "file:///a"}}},
                  {"context", {{"diagnostics", Json::array({json})}}}});
             // Range and code are the two fields taken from what was read; severity, source and
             // message come from Diagnostic(), so the case says nothing about reading those.
             tool::LspDiagnostic diagnostic = Diagnostic();
             // at() and value() throw when the diagnostic or its range was not read, so the case
             // cannot pass on the defaults.
             diagnostic.range = read.diagnostics.at(0).range.value();
             diagnostic.code = read.diagnostics.at(0).code;
             return tool::ToJson(diagnostic);
         }},
    };
    for (const auto& c : cases) {
        // The bare @R@ is not JSON, so the range has to be in place before the text is parsed.
        const std::string text = Wire(c.json);
        EXPECT_EQ(c.readAndWritten(Json::parse(text)).dump(), text) << c.name;
    }
}

TEST(LspProtocol, EnvelopesSayWhatAMessageIs) {
    using Kind = tool::LspEnvelope::Kind;
    const std::string badId =
        "a method that is not a string, or an id that is neither number nor string";
    const struct {
        std::string json;
        Kind kind;
        // An empty id means that none was usable. The parser holds 1 as unsigned and -1 as signed,
        // so the expected types differ. In the last case the id "x" is kept although the method is
        // wrong, so an error can still name the request.
        tool::LspId id;
        std::string method;
        // Empty for a valid message. {"id":null} is reported as having no method, but
        // {"id":null,"method":"m"} as having a bad id.
        std::string problem;
    } cases[] = {
        {R"({"id":1,"method":"m"})", Kind::kRequest, {std::uint64_t{1}}, "m", ""},
        {R"({"id":-1,"method":"m"})", Kind::kRequest, {std::int64_t{-1}}, "m", ""},
        {R"({"id":"x","method":"m"})", Kind::kRequest, {std::string("x")}, "m", ""},
        {R"({"method":"m","params":[]})", Kind::kNotification, {}, "m", ""},
        {R"({"id":1,"result":null})", Kind::kResponse, {std::uint64_t{1}}, "", ""},
        {R"({"result":null})", Kind::kInvalid, {}, "", "a message without a method"},
        {R"({"id":null})", Kind::kInvalid, {}, "", "a message without a method"},
        {R"({"id":1.5,"method":"m"})", Kind::kInvalid, {}, "", badId},
        {R"({"id":null,"method":"m"})", Kind::kInvalid, {}, "", badId},
        {R"({"id":"x","method":3})", Kind::kInvalid, {std::string("x")}, "", badId},
    };
    for (const auto& c : cases) {
        const tool::LspEnvelope envelope = tool::EnvelopeOf(Json::parse(c.json));
        EXPECT_EQ(envelope.kind, c.kind) << c.json;
        EXPECT_TRUE(envelope.id == c.id) << c.json;
        EXPECT_EQ(envelope.method, c.method) << c.json;
        EXPECT_EQ(envelope.problem, c.problem) << c.json;
    }
    // Params, given or not.
    Json message = Json::parse(R"({"method":"m"})");
    // Missing params are given as an empty object, in which a reader can look for keys; params
    // that are null stay null.
    EXPECT_EQ(tool::ParamsOf(message), Json::object());
    message = Json::parse(R"({"method":"m","params":null})");
    EXPECT_TRUE(tool::ParamsOf(message).is_null());
}

TEST(LspProtocol, ParamsAreReadIntoTheirValues) {
    const std::string uri = R"("textDocument":{"uri":"file:///a"})";
    // Puts the textDocument in front of the rest of the params. The comma depends on the rest, as
    // JSON allows none before the closing brace.
    const auto params = [&](const std::string& rest) {
        return Json::parse(Wire("{" + uri + (rest.empty() ? "" : "," + rest) + "}"));
    };
    const tool::LspDocumentPositionParams at =
        tool::DocumentPositionParamsFromJson(params(R"("position":{"line":3,"character":4})"));
    EXPECT_EQ(at.uri, "file:///a");
    EXPECT_EQ(at.position, (LspPosition{3, 4}));

    // Just the JSON value true switches the flag on. The number 1, a context that is a string and
    // a missing context give false without an error; a context that is an array is refused, as the
    // last test shows.
    const struct {
        std::string context;
        bool includeDeclaration;
    } references[] = {{R"("context":{"includeDeclaration":true})", true},
                      {R"("context":{"includeDeclaration":1})", false},
                      {R"("context":"x")", false},
                      {"", false}};
    for (const auto& c : references) {
        const std::string rest =
            R"("position":{"line":0,"character":0})" + (c.context.empty() ? "" : "," + c.context);
        EXPECT_EQ(tool::ReferenceParamsFromJson(params(rest)).includeDeclaration,
                  c.includeDeclaration)
            << c.context;
    }

    // One entry comes out for each entry in the list, even where nothing could be read. The number
    // 1 gives neither field, a range of 2 is dropped but its code kept, and a code of 5 is dropped
    // but its range kept.
    const tool::LspCodeActionParams actions = tool::CodeActionParamsFromJson(params(
        R"("context":{"diagnostics":[1,{"range":2,"code":"c"},{"range":@R@,"code":5},{"range":@R@,"code":"c"}]})"));
    ASSERT_EQ(actions.diagnostics.size(), 4u);
    EXPECT_FALSE(actions.diagnostics[0].range || actions.diagnostics[0].code);
    EXPECT_FALSE(actions.diagnostics[1].range);
    EXPECT_EQ(actions.diagnostics[1].code, std::optional<std::string>("c"));
    EXPECT_EQ(actions.diagnostics[2].range, std::optional<LspRange>(kRange));
    EXPECT_FALSE(actions.diagnostics[2].code);
    EXPECT_EQ(actions.diagnostics[3].range, std::optional<LspRange>(kRange));
    // Diagnostics that are an object instead of a list give an empty list, not an error.
    EXPECT_EQ(tool::CodeActionParamsFromJson(params(R"("context":{"diagnostics":{}})"))
                  .diagnostics.size(),
              0u);

    // The three changes differ in their range: none, a valid one and one that cannot be read. The
    // last is taken like the first, as a change without a range, which in the protocol replaces
    // the whole text.
    Json changed = Json::parse(
        Wire("{" + uri + R"(,"contentChanges":[{"text":"all"},{"range":@R@,"text":"part"},)" +
             R"({"range":{"start":1},"text":"bad range: all"}]})"));
    const tool::LspDidChangeParams change = tool::DidChangeParamsFromJson(changed);
    EXPECT_EQ(change.uri, "file:///a");
    ASSERT_EQ(change.contentChanges.size(), 3u);
    EXPECT_FALSE(change.contentChanges[0].range);
    EXPECT_EQ(change.contentChanges[0].text, "all");
    EXPECT_EQ(change.contentChanges[1].range, std::optional<LspRange>(kRange));
    EXPECT_EQ(change.contentChanges[1].text, "part");
    EXPECT_FALSE(change.contentChanges[2].range);

    Json opened = params(R"("x":0)");
    opened["textDocument"]["text"] = "text";
    const tool::LspDidOpenParams open = tool::DidOpenParamsFromJson(opened);
    EXPECT_EQ(open.uri, "file:///a");
    EXPECT_EQ(open.text, "text");
}

TEST(LspProtocol, InitializeParamsGiveTheEncodingsAndPathsOffered) {
    using tool::PositionEncoding;
    // Unusable entries are dropped one by one and the rest keeps the client's order: 3 and "x" go
    // from the encodings, 1 from the paths. Of the four folders only the first has a URI that is a
    // string.
    const tool::LspInitializeParams read = tool::InitializeParamsFromJson(Json::parse(
        R"({"capabilities":{"general":{"positionEncodings":["utf-16",3,"utf-32","x","utf-8"]}},)"
        R"("initializationOptions":{"paths":["a",1,"b"]},)"
        R"("workspaceFolders":[{"uri":"file:///w"},3,{"uri":4},{"name":"n"}],)"
        R"("rootUri":"file:///r","rootPath":"/p"})"));
    EXPECT_EQ(read.positionEncodings,
              (std::vector<PositionEncoding>{PositionEncoding::kUtf16, PositionEncoding::kUtf32,
                                             PositionEncoding::kUtf8}));
    EXPECT_EQ(read.paths, (std::optional<std::vector<std::string>>({"a", "b"})));
    EXPECT_EQ(read.workspaceFolders, (std::vector<std::string>{"file:///w"}));
    EXPECT_EQ(read.rootUri, std::optional<std::string>("file:///r"));
    EXPECT_EQ(read.rootPath, std::optional<std::string>("/p"));

    // Encodings given as a string instead of a list count as none offered, while a single string
    // for paths becomes a list of one. "a;b" stays whole: it is not split at the semicolon.
    const tool::LspInitializeParams one = tool::InitializeParamsFromJson(
        Json::parse(R"({"capabilities":{"general":{"positionEncodings":"utf-8"}},)"
                    R"("initializationOptions":{"paths":"a;b"},"rootUri":null})"));
    EXPECT_TRUE(one.positionEncodings.empty());
    EXPECT_EQ(one.paths, (std::optional<std::vector<std::string>>({"a;b"})));
    EXPECT_FALSE(one.rootUri);
    // Without options paths has no value, which a caller can tell from an empty list.
    EXPECT_FALSE(tool::InitializeParamsFromJson(Json::object()).paths);
}

// The reason is what the server answers invalid params with: a request wrong in several fields
// is answered for the one read first.
TEST(LspProtocol, ParamsThatAreNotValidAreRefusedWithTheirReason) {
    const auto position = [](const char* text) {
        tool::DocumentPositionParamsFromJson(Json::parse(text));
    };
    const auto references = [](const char* text) {
        tool::ReferenceParamsFromJson(Json::parse(text));
    };
    const auto document = [](const char* text) { tool::DocumentParamsFromJson(Json::parse(text)); };
    const auto codeAction = [](const char* text) {
        tool::CodeActionParamsFromJson(Json::parse(text));
    };
    const auto initialize = [](const char* text) {
        tool::InitializeParamsFromJson(Json::parse(text));
    };
    const auto opened = [](const char* text) {
        Json params = Json::parse(text);
        tool::DidOpenParamsFromJson(params);
    };
    const auto changed = [](const char* text) {
        Json params = Json::parse(text);
        tool::DidChangeParamsFromJson(params);
    };
    // The cases fix the order of reading. With textDocument 5 and no position, the missing
    // position is reported, so it is read before the document's URI. With position 2 and context
    // [], the context error comes first. Without a textDocument and with context [], a code action
    // reports the textDocument.
    const struct {
        std::function<void(const char*)> read;
        // An array in place of an object often gives parse error 109: the library takes the key
        // for an array index and finds that it is not a number.
        const char* params;
        // The whole text of what(), including the JSON library's own wording and error numbers, so
        // a library version that words them differently needs new texts here. "no position" is the
        // one reason that does not have the library's form.
        std::string reason;
    } cases[] = {
        {position, R"({"textDocument":5})",
         "[json.exception.out_of_range.403] key 'position' not found"},
        {position, R"({"textDocument":{"uri":3},"position":{"line":1}})", "no position"},
        {position, R"({"textDocument":{"uri":3},"position":{"line":1,"character":0}})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type "
         "is number"},
        {position, R"([])", "[json.exception.type_error.304] cannot use at() with array"},
        {references, R"({"textDocument":1,"position":2,"context":[]})",
         "[json.exception.parse_error.109] parse error: array index 'includeDeclaration' is not "
         "a number"},
        {references, R"({"textDocument":1,"position":2})", "no position"},
        {document, R"({"textDocument":{}})",
         "[json.exception.out_of_range.403] key 'uri' not found"},
        {codeAction, R"({"textDocument":{"uri":"file:///a"},"context":[]})",
         "[json.exception.parse_error.109] parse error: array index 'diagnostics' is not a "
         "number"},
        {codeAction, R"({"context":[]})",
         "[json.exception.out_of_range.403] key 'textDocument' not found"},
        {initialize, R"([])", "[json.exception.type_error.306] cannot use value() with array"},
        {initialize, R"({"capabilities":[]})",
         "[json.exception.parse_error.109] parse error: array index 'general' is not a number"},
        {initialize, R"({"initializationOptions":[]})",
         "[json.exception.parse_error.109] parse error: array index 'paths' is not a number"},
        {opened, R"({"textDocument":{"uri":"file:///a"}})",
         "[json.exception.out_of_range.403] key 'text' not found"},
        {changed, R"({"textDocument":{"uri":"file:///a"},"contentChanges":"text"})",
         "[json.exception.type_error.304] cannot use at() with string"},
        {changed, R"({"textDocument":{"uri":"file:///a"}})",
         "[json.exception.out_of_range.403] key 'contentChanges' not found"},
    };
    for (const auto& c : cases) {
        try {
            // The text is parsed inside the try as well, so a case whose params are not JSON shows
            // up as a wrong reason.
            c.read(c.params);
            // Reached when the reader accepts the params. It records a failure without leaving the
            // loop, so the other cases still run.
            ADD_FAILURE() << c.params << ": read";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.reason) << c.params;
        }
    }
}

}  // namespace
}  // namespace channeldef::test
