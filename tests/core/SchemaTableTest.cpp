// The shipped XML Schema of definition files against the schema table: the file is the text that
// the table gives, and, validated with xmllint, it requires, types and allows each element's keys
// as the table says the lookups read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DefinitionSchemaXsd.h"
#include "SchemaKeys.h"
#include "support/TempDir.h"

namespace channeldef {
namespace {

using test::TempDir;

const std::string kSchemaFile = CHANNELDEF_SCHEMA_FILE;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines in which `shipped` and `written` differ, by their longest common subsequence: "-N"
// for line N of the shipped file, "+N" for line N of the written text.
std::string LineDiff(const std::string& shipped, const std::string& written) {
    const std::vector<std::string> a = Lines(shipped);
    const std::vector<std::string> b = Lines(written);
    // common[i][j]: the longest common subsequence of a[i..] and b[j..].
    std::vector<std::vector<std::size_t>> common(a.size() + 1,
                                                 std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::string diff;
    std::size_t shown = 0;
    constexpr std::size_t kMostShown = 40;
    auto show = [&](char sign, std::size_t number, const std::string& line) {
        if (shown++ < kMostShown) diff += sign + std::to_string(number) + ": " + line + "\n";
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (j == b.size() || (i < a.size() && common[i + 1][j] >= common[i][j + 1])) {
            show('-', i + 1, a[i]);
            ++i;
        } else {
            show('+', j + 1, b[j]);
            ++j;
        }
    }
    if (shown > kMostShown) diff += "... and " + std::to_string(shown - kMostShown) + " more\n";
    return diff;
}

TEST(SchemaTable, ShippedSchemaIsTheTextThatTheTableGives) {
    const std::string shipped = FileText(kSchemaFile);
    ASSERT_FALSE(shipped.empty()) << "cannot read " << kSchemaFile;
    const std::string written = DefinitionSchemaXsd();
    if (shipped == written) return;
    ADD_FAILURE() << kSchemaFile
                  << " is not what SchemaKeys.h gives (- shipped, + from the table):\n"
                  << LineDiff(shipped, written)
                  << "Write it again with: cmake --build BUILD_DIR --target definitions_xsd";
}

// ---------------------------------------------------------------------------------------------
// The shipped file, validated case by case

// A child element of a case: its key and its content, text or markup.
using Child = std::pair<KeyId, std::string>;

std::string Element(KeyId element, const std::string& content) {
    const std::string name(kSchemaKeyTexts[element]);
    return "<" + name + ">" + content + "</" + name + ">";
}

std::string Markup(const std::vector<Child>& children) {
    std::string text;
    for (const auto& [key, content] : children) text += Element(key, content);
    return text;
}

// An element of the table, with every key it reads written as the table says it may be.
struct Target {
    std::string name;
    const ElementSchema* schema;
    bool searchedByUrn;  // a definition, which every search finds by its urn
    std::vector<Child> complete;
    std::string (*document)(const std::string& element);
};

// A text that is valid for `key` in `schema`: integer keys get one with white space around it.
std::string GoodText(const ElementSchema& schema, KeyId key) {
    return schema.integers.Contains(key) ? " 7 " : "t";
}

std::vector<Child> CompleteChildren(const ElementSchema& schema) {
    std::vector<Child> children;
    for (const KeyId key : schema.read) {
        children.emplace_back(key, key == kChannelDataPointSchema.element &&
                                           &schema == &SchemaOf(SectionKind::kChannels).definition
                                       ? Markup(CompleteChildren(kChannelDataPointSchema))
                                       : GoodText(schema, key));
    }
    return children;
}

template <SectionKind kind>
std::string InSection(const std::string& element) {
    return Element(key::kDefinitions, Element(SchemaOf(kind).section, element));
}

// A data point in a channel that has every other key.
std::string InChannel(const std::string& dataPoint) {
    const ElementSchema& channel = SchemaOf(SectionKind::kChannels).definition;
    std::vector<Child> children = CompleteChildren(channel);
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const Child& child) {
                                      return child.first == kChannelDataPointSchema.element;
                                  }),
                   children.end());
    return InSection<SectionKind::kChannels>(
        Element(channel.element, Markup(children) + dataPoint));
}

std::vector<Target> Targets() {
    const auto& channels = SchemaOf(SectionKind::kChannels).definition;
    const auto& dataPointTypes = SchemaOf(SectionKind::kDataPointTypes).definition;
    const auto& valueTypes = SchemaOf(SectionKind::kValueTypes).definition;
    return {
        {"channel", &channels, true, CompleteChildren(channels), InSection<SectionKind::kChannels>},
        {"data point of a channel", &kChannelDataPointSchema, false,
         CompleteChildren(kChannelDataPointSchema), InChannel},
        {"data point type", &dataPointTypes, true, CompleteChildren(dataPointTypes),
         InSection<SectionKind::kDataPointTypes>},
        {"value type", &valueTypes, true, CompleteChildren(valueTypes),
         InSection<SectionKind::kValueTypes>},
    };
}

struct ValidationCase {
    std::string name;
    std::string document;
    bool valid;
};

// What the table says of each key of each element, as documents that the schema must accept or
// reject: every key read, in any order and repeated; each key left out, which only a required key
// may not be; an integer key that does not convert; an element that the table does not name.
std::vector<ValidationCase> CasesFromTheTable() {
    std::vector<ValidationCase> cases;
    const std::vector<Target> targets = Targets();
    for (const Target& target : targets) {
        const ElementSchema& schema = *target.schema;
        auto add = [&](const std::string& what, const std::vector<Child>& children, bool valid) {
            cases.push_back({target.name + " " + what,
                             target.document(Element(schema.element, Markup(children))), valid});
        };
        add("with every key it reads", target.complete, true);
        std::vector<Child> twiceReversed(target.complete.rbegin(), target.complete.rend());
        twiceReversed.insert(twiceReversed.end(), target.complete.begin(), target.complete.end());
        add("with its keys in reverse order and twice", twiceReversed, true);
        for (std::size_t i = 0; i < target.complete.size(); ++i) {
            const KeyId key = target.complete[i].first;
            const std::string name(kSchemaKeyTexts[key]);
            std::vector<Child> without = target.complete;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
            const bool required =
                schema.required.Contains(key) || (target.searchedByUrn && key == key::kUrn);
            add("without " + name, without, !required);
            if (key == kChannelDataPointSchema.element) continue;  // markup, not a text
            std::vector<Child> notANumber = target.complete;
            notANumber[i].second = "x7";
            add("with " + name + " x7", notANumber, !schema.integers.Contains(key));
        }
        std::vector<Child> unread = target.complete;
        unread.emplace_back(key::kDefinitions, "t");  // a name that no element reads as a key
        add("with a child element that it does not read", unread, false);
    }
    // The subtype rule: the subtype comes from subtypeUrn or, without one, from subtype.
    const Target& dataPointType =
        *std::find_if(targets.begin(), targets.end(), [](const Target& t) {
            return t.schema == &SchemaOf(SectionKind::kDataPointTypes).definition;
        });
    std::vector<Child> noSubtype;
    for (const Child& child : dataPointType.complete) {
        if (child.first != key::kSubtypeUrn && child.first != key::kSubtype) {
            noSubtype.push_back(child);
        }
    }
    cases.push_back(
        {"data point type without subtypeUrn and subtype",
         dataPointType.document(Element(dataPointType.schema->element, Markup(noSubtype))), false});
    return cases;
}

class ShippedSchema : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
        }
    }
};

TEST_F(ShippedSchema, RequiresTypesAndAllowsEachKeyAsTheTableSays) {
    const std::vector<ValidationCase> cases = CasesFromTheTable();
    TempDir dir;
    std::string files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        files += " '" + dir.Write(std::to_string(i) + ".xml", cases[i].document) + "'";
    }
    // One run for all files: xmllint says of each "FILE validates" or "FILE fails to validate",
    // after its reasons.
    const std::string report = dir / "report.txt";
    const std::string command =
        "xmllint --noout --schema '" + kSchemaFile + "'" + files + " >'" + report + "' 2>&1";
    ASSERT_NE(std::system(command.c_str()), -1);
    std::map<std::string, std::string> said;  // by file, what xmllint said of it
    std::map<std::string, bool> validates;
    for (const std::string& line : Lines(FileText(report))) {
        const std::size_t end = line.find(".xml");
        if (end == std::string::npos) continue;
        const std::string file = line.substr(0, end + 4);
        said[file] += line + "\n";
        if (line == file + " validates") validates[file] = true;
        if (line == file + " fails to validate") validates[file] = false;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string file = dir / (std::to_string(i) + ".xml");
        ASSERT_EQ(validates.count(file), 1u) << "xmllint said nothing of " << cases[i].name << ":\n"
                                             << FileText(report);
        EXPECT_EQ(validates[file], cases[i].valid)
            << cases[i].name << ": the table makes it " << (cases[i].valid ? "valid" : "invalid")
            << ", the schema does not\n"
            << cases[i].document << "\n"
            << said[file];
    }
}

}  // namespace
}  // namespace channeldef
