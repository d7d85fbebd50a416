// The language features in the test process, on a checked set and the editor's buffers over
// it: what each answers, as protocol values, for places on the example device and in buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Check.h"
#include "FileUri.h"
#include "LspDocuments.h"
#include "LspLanguage.h"
#include "SourceText.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using tool::LspPosition;
using tool::LspRange;

// The features over the set at `paths` with the buffers opened so far, checked again after a
// change as the server checks it.
class Features {
public:
    // Nothing is loaded here; the first call of Language() does that, so buffers opened before it
    // are part of the first check.
    explicit Features(std::string paths) : m_paths(std::move(paths)) {}

    // Only stores the text and notes the change. The set is checked again at the next Language(),
    // so several buffers opened in a row cost one check.
    void Open(const std::string& uri, std::string text) {
        m_documents.Put(uri, std::move(text));
        m_changed = true;
    }
    void Close(const std::string& uri) {
        m_documents.Close(uri);
        m_changed = true;
    }
    // Brings the set up to date with the buffers and returns the features over it. The set is
    // built once and rechecked only after an Open or Close, but the language object is made anew
    // each time, so a reference from an earlier call is dangling after the next one.
    tool::LspLanguage& Language() {
        if (!m_set) {
            tool::CheckOptions options;
            options.rechecked = true;
            m_set = std::make_unique<tool::CheckedSet>(m_paths, options, m_documents.Overlay());
        } else if (m_changed) {
            // The set stays the same object and gets the overlay of the buffers as they are now.
            m_set->Recheck(m_documents.Overlay());
        }
        // Cleared after a first load too, since that load already took in the buffers opened
        // before it.
        m_changed = false;
        // The language object was built over the source that the next line replaces, so it has to
        // go first.
        m_language.reset();
        m_source.emplace(m_documents.Reader());
        m_language.emplace(*m_set, m_documents, *m_source, tool::PositionEncoding::kUtf16);
        return *m_language;
    }

private:
    std::string m_paths;
    // The order of these members matters: they are destroyed from the last to the first, so the
    // language object goes before the source, the set and the documents it was built over.
    tool::LspDocuments m_documents;
    std::unique_ptr<tool::CheckedSet> m_set;
    // Optional, as this and the language object are built again in place at each call of
    // Language().
    std::optional<tool::SourceText> m_source;
    std::optional<tool::LspLanguage> m_language;
    // True while the buffers differ from what the set was last checked with.
    bool m_changed = false;
};

// GoogleTest makes a new fixture for each test, so a buffer opened in one test does not reach the
// next, and each test loads the example set afresh.
class LspLanguageOnExamples : public ::testing::Test {
protected:
    static std::string File(const std::string& name) {
        return tool::FileUri(std::string(CHANNELDEF_EXAMPLES) + "/definitions/" + name);
    }
    static tool::LspDocumentPositionParams At(const std::string& name, int line, int character) {
        return {File(name), {line, character}};
    }
    Features& Set() { return m_features; }
    tool::LspLanguage& Language() { return m_features.Language(); }
    // The labels in the order they are offered. No answer and an empty list both come out as an
    // empty vector, so a test that must tell them apart asks Completion itself.
    std::vector<std::string> Labels(const tool::LspDocumentPositionParams& at) {
        const auto items = Language().Completion(at);
        std::vector<std::string> labels;
        if (items) {
            for (const tool::LspCompletionItem& item : *items) labels.push_back(item.label);
        }
        return labels;
    }

private:
    Features m_features{std::string(CHANNELDEF_EXAMPLES) + "/definitions"};
};

// Line 33 of channels.xml: `      <baseTypeUrn>urn:example:channel.actuator</baseTypeUrn>`;
// line 13: `        <dataPointTypeUrn>urn:example:dpt.state</dataPointTypeUrn>`.
TEST_F(LspLanguageOnExamples, HoverShowsWhatAHostGets) {
    const struct {
        std::string file;
        int line, character;
        std::vector<std::string> shown;
    } cases[] = {
        {"channels.xml",
         32,
         30,
         {"**channel** `urn:example:channel.actuator`",
          "| 0 | state | `urn:example:dpt.state` | "
          "`urn:example:valuetype.bool` (bool) |"}},
        {"channels.xml", 30, 15, {"**channel** `urn:example:channel.pump`", "| 2 | speed |"}},
        {"channels.xml",
         12,
         30,
         {"**data point type** `urn:example:dpt.state`", "Operating state",
          "Value type: `urn:example:valuetype.bool` — Boolean, 0 or 1"}},
        {"data-point-types.xml",
         8,
         30,
         {"**value type** `urn:example:valuetype.bool`", "Boolean, 0 or 1"}},
    };
    for (const auto& c : cases) {
        // Asks for the features anew in each round; no buffer changes here, so the set is not
        // checked again.
        const auto hover = Language().Hover(At(c.file, c.line, c.character));
        ASSERT_TRUE(hover) << c.file << ":" << c.line;
        for (const std::string& part : c.shown) {
            // The parts are looked for anywhere in the text, which leaves the rest of the hover
            // free to change.
            EXPECT_NE(hover->markdown.find(part), std::string::npos) << part << " in\n"
                                                                     << hover->markdown;
        }
        // The range is the URN's, on the line asked about.
        EXPECT_EQ(hover->range.start.line, c.line);
        // The place asked about lies within the range, its ends included.
        EXPECT_LE(hover->range.start.character, c.character);
        EXPECT_GE(hover->range.end.character, c.character);
    }
    // Six spaces and the 13 characters of `<baseTypeUrn>` put the URN at 19, and its 28 characters
    // end at 47. The tags are not part of the range.
    EXPECT_EQ(Language().Hover(At("channels.xml", 32, 30))->range, (LspRange{{32, 19}, {32, 47}}));
    // Not on a URN: nothing.
    EXPECT_FALSE(Language().Hover(At("channels.xml", 6, 20)));
}

TEST_F(LspLanguageOnExamples, DefinitionAndReferencesOfEachKind) {
    const auto definition = Language().GoToDefinition(At("channels.xml", 12, 30));
    ASSERT_TRUE(definition);
    // The target is the text of the defining `<urn>`, not the whole element: it starts at 6 + 5 =
    // 11 and its 21 characters end at 32.
    EXPECT_EQ(*definition, (tool::LspLocation{File("data-point-types.xml"), {{5, 11}, {5, 32}}}));
    // The same place where hover has nothing to show.
    EXPECT_FALSE(Language().GoToDefinition(At("channels.xml", 6, 20)));

    // <urn> of the actuator: the pump's and the valve's <baseTypeUrn>, and the URN itself.
    tool::LspReferenceParams params{File("channels.xml"), {5, 20}, false};
    auto references = Language().References(params);
    ASSERT_TRUE(references);
    std::vector<int> lines;
    for (const tool::LspLocation& reference : *references) {
        EXPECT_EQ(reference.uri, File("channels.xml"));
        lines.push_back(reference.range.start.line);
    }
    EXPECT_EQ(lines, (std::vector<int>{32, 48}));
    params.includeDeclaration = true;
    references = Language().References(params);
    ASSERT_TRUE(references);
    // The two references and the declaration.
    ASSERT_EQ(references->size(), 3u);
    EXPECT_EQ(references->front().range, (LspRange{{5, 11}, {5, 39}}));  // the declaration first

    // The uint16 value type: three data point types use it.
    references = Language().References({File("value-types.xml"), {9, 20}, false});
    ASSERT_TRUE(references);
    EXPECT_EQ(references->size(), 3u);
    for (const tool::LspLocation& reference : *references) {
        EXPECT_EQ(reference.uri, File("data-point-types.xml"));
    }
}

TEST_F(LspLanguageOnExamples, CompletionOffersURNsOfTheKindAndElementsOfThePlace) {
    const std::string uri = File("channels.xml");
    // The text breaks off inside an open tag, as it does while someone types, and completion still
    // has to find its place in it. It also replaces channels.xml in the set, so the example
    // channels are gone while it is open.
    Set().Open(uri,
               "<definitions>\n  <channels>\n    <channel>\n"
               "      <baseTypeUrn>urn:ex</baseTypeUrn>\n"
               "      <dataPoint><dataPointTypeUrn></dataPointTypeUrn></dataPoint>\n"
               "      <\n");
    // The channels of the other files (this buffer defines none).
    EXPECT_TRUE(Labels({uri, {3, 24}}).empty());
    // Six spaces, `<dataPoint>` (11) and `<dataPointTypeUrn>` (18) make 35, the empty spot between
    // the two tags.
    const auto types = Language().Completion({uri, {4, 35}});
    ASSERT_TRUE(types);
    ASSERT_EQ(types->size(), 5u);
    // Found by label, so the order of the five types is not fixed here.
    const auto state = std::find_if(types->begin(), types->end(), [](const auto& item) {
        return item.label == "urn:example:dpt.state";
    });
    ASSERT_NE(state, types->end());
    EXPECT_EQ(state->kind, tool::LspCompletionKind::kReference);
    // The detail is the description of the type.
    EXPECT_EQ(state->detail, std::optional<std::string>("Operating state"));
    EXPECT_EQ(state->filterText, std::optional<std::string>("urn:example:dpt.state"));
    // The edit replaces what is typed of the reference: nothing yet.
    EXPECT_EQ(state->textEdit, (tool::LspTextEdit{{{4, 35}, {4, 35}}, "urn:example:dpt.state"}));

    // Right behind the lone `<` on the last line, where the open element is a channel.
    const auto elements = Language().Completion({uri, {5, 7}});
    ASSERT_TRUE(elements);
    std::vector<std::string> labels;
    for (const tool::LspCompletionItem& item : *elements) {
        labels.push_back(item.label);
        EXPECT_EQ(item.kind, tool::LspCompletionKind::kProperty);
        EXPECT_FALSE(item.detail);
        // The edit inserts the bare name behind the bracket already typed; it adds neither a
        // bracket nor a closing tag.
        EXPECT_EQ(item.textEdit, (tool::LspTextEdit{{{5, 7}, {5, 7}}, item.label}));
    }
    // Here the order is fixed. An element is offered even if the channel has one already, as with
    // `baseTypeUrn` in this buffer.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"urn", "channelName", "baseTypeUrn", "defaultReadIndex",
                                        "defaultWriteIndex", "dataPoint"}));
}

TEST_F(LspLanguageOnExamples, CompletionOfChannelsInABaseReference) {
    const std::string uri = File("channels.xml");
    // The four opening tags take 13 + 10 + 9 + 13 = 45 characters, so the typed `u` is at 45 and
    // the cursor behind it at 46.
    Set().Open(uri, "<definitions><channels><channel><baseTypeUrn>u");
    // The buffer replaces the file that defines every channel.
    EXPECT_TRUE(Labels({uri, {0, 46}}).empty());
    // Gives channels.xml its text on disk back; the set follows at the next Language().
    Set().Close(uri);
    const std::string other = File("value-types.xml");
    // The same text in the buffer of another file: what is offered depends on the elements around
    // the cursor, not on what the file usually holds. The channels now come from channels.xml on
    // disk.
    Set().Open(other, "<definitions><channels><channel><baseTypeUrn>u");
    EXPECT_EQ(
        Labels({other, {0, 46}}),
        (std::vector<std::string>{"urn:example:channel.actuator", "urn:example:channel.pump",
                                  "urn:example:channel.valve", "urn:example:channel.temperature"}));
    // What is typed of it is replaced.
    EXPECT_EQ(Language().Completion({other, {0, 46}})->front().textEdit.range,
              (LspRange{{0, 45}, {0, 46}}));
}

TEST_F(LspLanguageOnExamples, DocumentSymbolsAreTheFilesDefinitionsWithTheirDataPoints) {
    const auto symbols = Language().DocumentSymbols({File("channels.xml")});
    ASSERT_TRUE(symbols);
    ASSERT_EQ(symbols->size(), 4u);
    // A reference into `symbols`, which must stay alive as long as it is used.
    const tool::LspDocumentSymbol& actuator = (*symbols)[0];
    EXPECT_EQ(actuator.name, "urn:example:channel.actuator");
    EXPECT_EQ(actuator.detail, "channel");
    EXPECT_EQ(actuator.kind, tool::LspSymbolKind::kClass);
    // The whole element, from `<channel>` to the end of `</channel>`: 4 + 10 = 14 on the last
    // line.
    EXPECT_EQ(actuator.range, (LspRange{{4, 4}, {28, 14}}));
    // Only the URN, which an editor selects on a jump. The protocol requires this range to lie
    // within the one above.
    EXPECT_EQ(actuator.selectionRange, (LspRange{{5, 11}, {5, 39}}));
    ASSERT_TRUE(actuator.hasChildren);
    ASSERT_EQ(actuator.children.size(), 2u);
    // A data point is named by its index and its name, with the URN of its type as the detail.
    EXPECT_EQ(actuator.children[1].name, "1: fault");
    EXPECT_EQ(actuator.children[1].detail, "urn:example:dpt.fault");
    EXPECT_EQ(actuator.children[1].kind, tool::LspSymbolKind::kField);
    // A data point has one place for both ranges, unlike a channel.
    EXPECT_EQ(actuator.children[1].range, actuator.children[1].selectionRange);
    EXPECT_FALSE(actuator.children[1].hasChildren);

    const auto values = Language().DocumentSymbols({File("value-types.xml")});
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 4u);
    EXPECT_EQ((*values)[3].name, "urn:example:valuetype.float32");
    // Value types get another kind than channels and have no children.
    EXPECT_EQ((*values)[3].kind, tool::LspSymbolKind::kStruct);
    EXPECT_FALSE((*values)[3].hasChildren);
}

// Every feature asked of a document that neither a buffer nor a file gives a text: no answer.
TEST_F(LspLanguageOnExamples, DocumentsThatCannotBeReadHaveNoAnswers) {
    for (const std::string& uri : {File("missing.xml"), std::string("untitled:1"), std::string()}) {
        // Valid for this round only, as the next call replaces the object.
        tool::LspLanguage& language = Language();
        EXPECT_FALSE(language.Hover({uri, {3, 10}})) << uri;
        EXPECT_FALSE(language.GoToDefinition({uri, {3, 10}})) << uri;
        EXPECT_FALSE(language.References({uri, {3, 10}, true})) << uri;
        EXPECT_FALSE(language.Completion({uri, {3, 10}})) << uri;
        EXPECT_FALSE(language.DocumentSymbols({uri})) << uri;
        // No answer is different from an empty list: a document that can be read gives a list even
        // if no fix applies, as the quick fix test below shows.
        EXPECT_FALSE(language.CodeActions({uri, {}}, {})) << uri;
    }
}

// The quick fixes of a buffer for the diagnostics an editor sends back: a fix only for one that
// matches a published diagnostic with a suggestion, by range and code, and only where the
// misspelling stands.
TEST(LspLanguage, AQuickFixIsOfferedOnlyForAPublishedDiagnosticWithASuggestion) {
    const TempDir dir;
    // The file is not written to disk, so its text comes from the buffer alone.
    const std::string uri = tool::FileUri(dir / "set.xml");
    const std::string line =
        "  <chanelName>C</chanelName><dataPoint><dataPointTypeUrn>urn:x:dpt.sped"
        "</dataPointTypeUrn></dataPoint>";
    // The line is plain ASCII, so the byte offset is also the UTF-16 column.
    const int reference = static_cast<int>(line.find("urn:x:dpt.sped"));
    // The 14 is the length of `urn:x:dpt.sped`.
    const LspRange referenceRange{{1, reference}, {1, reference + 14}};
    // The bracket and the name, `<chanelName`: 2 + 11 = 13.
    const LspRange elementRange{{1, 2}, {1, 13}};
    const tool::PublishedDiagnostic unresolved{referenceRange, "unresolved-reference",
                                               "urn:x:dpt.sped", "urn:x:dpt.speed"};
    const tool::PublishedDiagnostic unread{elementRange, "unread-element", "chanelName",
                                           "channelName"};
    const struct {
        std::string name;
        // Range and code are optional, since what an editor sends back may lack either; without
        // both there is nothing to match.
        std::optional<LspRange> sentRange;
        std::optional<std::string> sentCode;
        tool::PublishedDiagnostic published;
        // For the element, the names alone are replaced: 3 to 13 in the opening tag and, behind
        // `>C</`, 17 to 27 in the closing one. The bracket is part of the diagnostic's range but
        // not of the edit.
        std::vector<tool::LspTextEdit> edits;  // none: no fix
    } cases[] = {
        {"a reference",
         referenceRange,
         "unresolved-reference",
         unresolved,
         {{referenceRange, "urn:x:dpt.speed"}}},
        {"an element: both its tags",
         elementRange,
         "unread-element",
         unread,
         {{{{1, 3}, {1, 13}}, "channelName"}, {{{1, 17}, {1, 27}}, "channelName"}}},
        {"another code", referenceRange, "unread-element", unresolved, {}},
        {"another range", elementRange, "unresolved-reference", unresolved, {}},
        {"no code", referenceRange, std::nullopt, unresolved, {}},
        {"no range", std::nullopt, "unresolved-reference", unresolved, {}},
        {"no suggestion",
         referenceRange,
         "unresolved-reference",
         {referenceRange, "unresolved-reference", "urn:x:dpt.sped", ""},
         {}},
        {"the misspelling not at its place",
         referenceRange,
         "unresolved-reference",
         {referenceRange, "unresolved-reference", "urn:x:nowhere", "urn:x:dpt.speed"},
         {}},
    };
    Features features(dir.Str());
    features.Open(uri, "<definitions><channels><channel>\n" + line + "\n</channel></channels>\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tool::LspClientDiagnostic sent{c.sentRange, c.sentCode, nullptr};
        // `unread` is published in every case, so the cases with another code or range match one
        // published entry by range and another by code, and must still give no fix. In the element
        // case it is published twice, and one action is expected.
        const auto actions = features.Language().CodeActions({uri, {sent}}, {unread, c.published});
        ASSERT_TRUE(actions);
        if (c.edits.empty()) {
            // The answer is there but empty.
            EXPECT_TRUE(actions->empty());
            continue;
        }
        ASSERT_EQ(actions->size(), 1u);
        const tool::LspCodeAction& action = actions->front();
        EXPECT_EQ(action.title,
                  "Replace '" + c.published.misspelled + "' with '" + c.published.suggestion + "'");
        EXPECT_EQ(action.kind, "quickfix");
        EXPECT_TRUE(action.isPreferred);
        ASSERT_EQ(action.diagnostics.size(), 1u);
        // The action carries the diagnostic it fixes as the editor sent it, so the editor can tell
        // which one is resolved.
        EXPECT_EQ(action.diagnostics[0].range, c.sentRange);
        ASSERT_EQ(action.edit.changes.size(), 1u);
        // The edits are filed under the URI of the request, and both tags of an element change in
        // one action, so they cannot come apart.
        EXPECT_EQ(action.edit.changes[0].first, uri);
        EXPECT_EQ(action.edit.changes[0].second, c.edits);
    }
}

}  // namespace
}  // namespace channeldef::test
