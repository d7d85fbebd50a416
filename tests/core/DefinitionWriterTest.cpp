// The writer of definition texts on its own: the three shapes of an answer, and the escaping,
// attributes, empty elements and indentation of what it writes, each as literal text.
#include <gtest/gtest.h>

#include <string>

#include "DefinitionReader.h"
#include "DefinitionStore.h"
#include "DefinitionWriter.h"

namespace channeldef {
namespace {

// Merges the sections of `text` into `store`.
void Merge(DefinitionStore& store, std::string text) {
    // The text is parsed with the store's own key table, so the keys in the parsed nodes are the
    // ones the writer later looks up through the same store.
    FileSections file;
    // A failure converts to true. ASSERT_FALSE then returns from this helper alone, which is why
    // the helper has to return void.
    ASSERT_FALSE(ParseDefinitionBytes(text, store.Keys(), file));
    for (const SectionKind kind : kSectionKinds) store.Append(file, kind);
}

std::string Written(const DefinitionStore& store, const DefinitionInPlace& answer) {
    std::string out = "kept ";  // what `out` held before stays in front
    WriteDefinitionsDocument(out, store.Keys(), answer);
    return out;
}

// It repeats the "kept " that Written puts in front, so each comparison also shows that the writer
// appends to its output instead of replacing it.
const char* const kDeclaration = "kept <?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

TEST(DefinitionWriter, WritesEachShapeOfAnAnswer) {
    DefinitionStore store;
    // The first value carries raw quotes and escaped markup in its text, the second an attribute
    // with escaped characters and an element without content, so one document covers both kinds of
    // escaping.
    Merge(store,
          "<definitions><values>"
          "<value><urn>urn:v</urn><description>a &amp; b &lt;c&gt; \"d\" 'e'</description></value>"
          "<value lang=\"en&amp;&quot;\"><urn>urn:w</urn><empty/></value>"
          "</values></definitions>");
    const MergedSection& values = store.Section(SectionKind::kValueTypes);
    const DefinitionSearch found = values.Find("urn:v");
    ASSERT_EQ(found.outcome, DefinitionSearch::Outcome::Found);

    // This shape takes the found definition together with its section. In the expected text the
    // section element is left out and the definition stands directly below the root, indented by
    // two spaces instead of four.
    DefinitionInPlace definition{DefinitionInPlace::Shape::kDefinition, found.definition, &values};
    EXPECT_EQ(Written(store, definition),
              std::string(kDeclaration) +
                  "<definitions>\n"
                  "  <value>\n"
                  "    <urn>urn:v</urn>\n"
                  "    <description>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;</description>\n"
                  "  </value>\n"
                  "</definitions>\n");

    // The definition stays empty here, since this shape writes both values of the section, in the
    // order in which they were read.
    DefinitionInPlace section{DefinitionInPlace::Shape::kSection, {}, &values};
    EXPECT_EQ(
        Written(store, section),
        std::string(kDeclaration) +
            "<definitions>\n"
            "  <values>\n"
            "    <value>\n"
            "      <urn>urn:v</urn>\n"
            "      <description>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;</description>\n"
            "    </value>\n"
            "    <value lang=\"en&amp;&quot;\">\n"
            "      <urn>urn:w</urn>\n"
            "      <empty/>\n"
            "    </value>\n"
            "  </values>\n"
            "</definitions>\n");

    // A default answer has neither definition nor section, and the root is then written as a
    // single empty-element tag.
    EXPECT_EQ(Written(store, DefinitionInPlace{}), std::string(kDeclaration) + "<definitions/>\n");
}

}  // namespace
}  // namespace channeldef
