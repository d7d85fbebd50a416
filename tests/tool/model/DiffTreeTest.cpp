// The node-by-node comparison of two releases of one definition: which changes it finds between
// the stores of two loaded sets, how it pairs siblings (by name and place, data points by their
// index), and that SameDefinition agrees with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiffTree.h"
#include "LoadedDefinitions.h"
#include "support/Definitions.h"
#include "support/TempDir.h"

namespace channeldef::tool {
namespace {

using test::TempDir;

// "dataPoint[2]{1}": the name, its ordinal when the name repeats, its index when it has one. An
// ordinal other than 1 on a name that does not repeat is shown too, as "[!3]".
std::string StepText(const NodeStep& step) {
    std::string text = step.name;
    if (step.numbered) {
        text += "[" + std::to_string(step.ordinal) + "]";
    } else if (step.ordinal != 1) {
        text += "[!" + std::to_string(step.ordinal) + "]";
    }
    if (step.index) text += "{" + *step.index + "}";
    return text;
}

// One line for a change with every member that its kind uses; a member that its kind leaves
// empty but that holds something is shown as a stray.
std::string ChangeText(const NodeChange& change) {
    using What = NodeChange::What;
    std::string path;
    for (const NodeStep& step : change.path) path += (path.empty() ? "" : "/") + StepText(step);
    if (change.attribute) path += "@" + StepText(*change.attribute);
    std::string text;
    bool stray = false;
    switch (change.what) {
        case What::kText:
            text = "changed " + path + ": '" + change.before + "' -> '" + change.after + "'";
            break;
        case What::kAdded:
            text = "added " + path + ": '" + change.after + "'";
            stray = !change.before.empty();
            break;
        case What::kRemoved:
            text = "removed " + path + ": '" + change.before + "'";
            stray = !change.after.empty();
            break;
        case What::kReordered: {
            const std::string mark = change.amongAttributes ? "@" : "";
            text = "reordered " + path + ": " + mark + StepText(change.moved) + " before " + mark +
                   StepText(change.passed);
            stray = !change.before.empty() || !change.after.empty();
            break;
        }
    }
    if (change.what != What::kReordered) {
        stray = stray || change.amongAttributes || !change.moved.name.empty() ||
                !change.passed.name.empty();
    }
    return stray ? text + " (stray members)" : text;
}

struct TreeCase {
    const char* name;
    SectionKind kind;    // of the definition urn:x, compared
    std::string before;  // the section's contents in each release
    std::string after;
    std::vector<std::string> changes;
};

std::string File(SectionKind kind, const std::string& contents) {
    switch (kind) {
        case SectionKind::kChannels:
            return test::DefinitionsFile(contents);
        case SectionKind::kDataPointTypes:
            return test::DefinitionsFile("", contents);
        case SectionKind::kValueTypes:
            break;
    }
    return test::DefinitionsFile("", "", contents);
}

// A value type urn:x: `attributes` in its start tag, `body` after its <urn>.
std::string Value(const std::string& body, const std::string& attributes = "") {
    return "<value" + attributes + "><urn>urn:x</urn>" + body + "</value>\n";
}

// A channel urn:x with these data points, each an index and a name.
std::string Channel(const std::vector<std::pair<std::string, std::string>>& points) {
    std::string extra;
    for (const auto& [index, name] : points) extra += test::DataPointXml(index, "urn:t", name);
    return test::ChannelXml("urn:x", extra);
}

const std::vector<TreeCase>& TreeCases() {
    using K = SectionKind;
    static const std::vector<TreeCase> cases = {
        {"the same text",
         K::kValueTypes,
         Value("<description>d</description>"),
         Value("<description>d</description>"),
         {}},
        {"a child's text",
         K::kValueTypes,
         Value("<description>d</description>"),
         Value("<description>e</description>"),
         {"changed value/description: 'd' -> 'e'"}},
        {"elements added, with a text and without",
         K::kValueTypes,
         Value(""),
         Value("<note>n</note><flag/>"),
         {"added value/note: 'n'", "added value/flag: ''"}},
        {"an element removed",
         K::kValueTypes,
         Value("<note>n</note><flag/>"),
         Value("<flag/>"),
         {"removed value/note: 'n'"}},
        {"deeper down",
         K::kValueTypes,
         Value("<description><en>a</en><de>b</de></description>"),
         Value("<description><en>c</en></description>"),
         {"changed value/description/en: 'a' -> 'c'", "removed value/description/de: 'b'"}},
        // The definition element's own text: its character data beside its children.
        {"the definition's own text",
         K::kValueTypes,
         "<value>t<urn>urn:x</urn></value>",
         "<value>u<urn>urn:x</urn></value>",
         {"changed value: 't' -> 'u'"}},

        // Siblings of a name pair in their order: the k-th of OLD with the k-th of NEW. A name
        // that repeats in either release is numbered, in NEW (in OLD when removed).
        {"a name that repeats in NEW",
         K::kValueTypes,
         Value("<note>a</note>"),
         Value("<note>a</note><note>b</note>"),
         {"added value/note[2]: 'b'"}},
        {"the first of a repeated name removed",
         K::kValueTypes,
         Value("<note>a</note><note>b</note>"),
         Value("<note>b</note>"),
         {"changed value/note[1]: 'a' -> 'b'", "removed value/note[2]: 'b'"}},
        // What is gone comes before what stands in its place.
        {"an element replaced by another",
         K::kValueTypes,
         Value("<a>1</a><description/>"),
         Value("<b>2</b><description/>"),
         {"removed value/a: '1'", "added value/b: '2'"}},
        // OLD interns <b> before <a>, NEW <a> before <b>: their ids differ, their names do not.
        {"names outside the schema are known by their text",
         K::kValueTypes,
         "<value><urn>urn:w</urn><b/></value>" + Value("<a/><b/>"),
         Value("<a/><b/>"),
         {}},

        // A reordering names the first sibling, in NEW's order, out of OLD's order, and the one
        // it now stands before; the changes of the siblings follow in NEW's order.
        {"children in another order",
         K::kValueTypes,
         Value("<description>d</description>"),
         "<value><description>d</description><urn>urn:x</urn></value>",
         {"reordered value: description before urn"}},
        {"a moved child that also changed",
         K::kValueTypes,
         Value("<a>1</a><b>2</b>"),
         "<value><b>3</b><urn>urn:x</urn><a>1</a></value>",
         {"reordered value: b before urn", "changed value/b: '2' -> '3'"}},
        {"a moved child, another removed",
         K::kValueTypes,
         Value("<a>1</a><b>2</b>"),
         "<value><b>2</b><urn>urn:x</urn></value>",
         {"reordered value: b before urn", "removed value/a: '1'"}},

        // Attributes, before the child elements and their changes.
        {"attributes changed, removed and added",
         K::kValueTypes,
         Value("", " unit=\"a\" scale=\"1\""),
         Value("", " unit=\"b\" lang=\"en\""),
         {"changed value@unit: 'a' -> 'b'", "removed value@scale: '1'", "added value@lang: 'en'"}},
        {"every attribute removed",
         K::kValueTypes,
         Value("", " a=\"1\""),
         Value(""),
         {"removed value@a: '1'"}},
        {"attributes in another order",
         K::kValueTypes,
         Value("", " a=\"1\" b=\"2\""),
         Value("", " b=\"2\" a=\"1\""),
         {"reordered value: @b before @a"}},
        {"an element's text, then its attributes",
         K::kValueTypes,
         Value("<description>d</description>", " v=\"1\""),
         Value("<description d=\"x\">e</description>", " v=\"2\""),
         {"changed value@v: '1' -> '2'", "changed value/description: 'd' -> 'e'",
          "added value/description@d: 'x'"}},

        // Elements with an <index> are paired by it: a data point that moves in the list is
        // the same data point, and one whose index changes is another.
        {"data points moved",
         K::kChannels,
         Channel({{"0", "a"}, {"1", "b"}}),
         Channel({{"1", "b"}, {"0", "a"}}),
         {"reordered channel: dataPoint[1]{1} before dataPoint[2]{0}"}},
        {"a data point moved and changed",
         K::kChannels,
         Channel({{"0", "a"}, {"1", "b"}}),
         Channel({{"1", "c"}, {"0", "a"}}),
         {"reordered channel: dataPoint[1]{1} before dataPoint[2]{0}",
          "changed channel/dataPoint[1]{1}/dataPointName: 'b' -> 'c'"}},
        {"a data point's index changed",
         K::kChannels,
         Channel({{"1", "b"}}),
         Channel({{"2", "b"}}),
         {"removed channel/dataPoint{1}: ''", "added channel/dataPoint{2}: ''"}},
        {"an index that repeats pairs in order",
         K::kChannels,
         Channel({{"1", "a"}, {"1", "b"}}),
         Channel({{"1", "a"}}),
         {"removed channel/dataPoint[2]{1}: ''"}},
        {"a data point type's element",
         K::kDataPointTypes,
         test::DataPointTypeXml("urn:x", "urn:v"),
         test::DataPointTypeXml("urn:x", "urn:v", "urn:test:subtype.scaled"),
         {"changed dataPoint/subtypeUrn: 'urn:test:subtype.plain' -> 'urn:test:subtype.scaled'"}},
    };
    return cases;
}

NodeRef Definition(const LoadedDefinitions& loaded, SectionKind kind) {
    const DefinitionSearch search = loaded.Store().Section(kind).Find("urn:x");
    EXPECT_EQ(search.outcome, DefinitionSearch::Outcome::Found);
    return search.definition;
}

TEST(DiffTree, FindsEachChangeInDocumentOrder) {
    for (const TreeCase& c : TreeCases()) {
        SCOPED_TRACE(c.name);
        const TempDir oldDir, newDir;
        oldDir.Write("a.xml", File(c.kind, c.before));
        newDir.Write("a.xml", File(c.kind, c.after));
        const LoadedDefinitions before(oldDir.Str()), after(newDir.Str());
        const NodeRef was = Definition(before, c.kind);
        const NodeRef is = Definition(after, c.kind);
        if (!was || !is) continue;
        const KeyTable& oldKeys = before.Store().Keys();
        const KeyTable& newKeys = after.Store().Keys();
        std::vector<std::string> found;
        for (const NodeChange& change : CompareDefinitions(was, oldKeys, is, newKeys)) {
            found.push_back(ChangeText(change));
        }
        EXPECT_EQ(found, c.changes);
        // SameDefinition agrees, both ways round.
        EXPECT_EQ(SameDefinition(was, oldKeys, is, newKeys), c.changes.empty());
        EXPECT_EQ(SameDefinition(is, newKeys, was, oldKeys), c.changes.empty());
        // Compared the other way, OLD and NEW swap roles: something is found exactly when
        // something was.
        EXPECT_EQ(CompareDefinitions(is, newKeys, was, oldKeys).empty(), c.changes.empty());
    }
}

}  // namespace
}  // namespace channeldef::tool
