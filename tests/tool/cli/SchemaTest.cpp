// The XML Schema of definition files, checked with xmllint: it accepts what the library reads
// completely and rejects structural mistakes. channeldef schema prints the installed file.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

// Runs xmllint through the shell and turns its exit status into a yes or no, which the fixture's
// tests hold against an expected verdict. One test walks the example directories and also compares
// the files it validated with those the tool reports; the other wraps small fragments in a root
// element and validates them from a temporary directory. The fixture skips both where xmllint is
// missing, while the test of the printed schema needs only the tool.
const std::string kSourceDir = CHANNELDEF_SOURCE_DIR;
// Must stay below kSourceDir: constants in one source file are initialised in the order they are
// defined.
const std::string kSchema = kSourceDir + "/share/channeldefinition/definitions.xsd";

// True when xmllint finds `file` valid against the schema.
bool Validates(const std::string& file) {
    const std::string command =
        "xmllint --noout --schema '" + kSchema + "' '" + file + "' >/dev/null 2>&1";
    // Any nonzero status gives false, also for a file or schema that xmllint cannot read, so the
    // cases expected to be valid are what show that the schema itself loads.
    return std::system(command.c_str()) == 0;
}

class Schema : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running.
        if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
        }
    }
};

// The files validated are the files that check reads in each set, so that none is left out.
TEST_F(Schema, AcceptsTheExampleDefinitionsAndRejectsEveryBrokenFile) {
    namespace fs = boost::filesystem;
    const std::string examples = kSourceDir + "/examples";
    for (const std::string set : {"definitions", "broken"}) {
        std::set<std::string> validated;
        for (const fs::directory_entry& file : fs::directory_iterator(examples + "/" + set)) {
            if (file.path().extension() != ".xml") continue;
            EXPECT_EQ(Validates(file.path().string()), set == "definitions") << file.path();
            // Keyed as "broken/x.xml", the form the report uses when the tool runs in examples
            // with -p broken.
            validated.insert(set + "/" + file.path().filename().string());
        }
        const ToolResult check = RunTool({"-p", set, "check", "--json"}, examples);
        const nlohmann::json report = nlohmann::json::parse(check.out);
        // Sets, because directory_iterator yields files in no specified order.
        std::set<std::string> read;
        for (const auto& file : report["files"]) read.insert(file);
        EXPECT_EQ(validated, read) << set;
    }
}

struct SchemaCase {
    const char* name;
    std::string inside;  // the content of <definitions>
    bool valid;
};

// Holds no urn, so each case adds one, places it before or after these keys, or leaves it out to
// be rejected.
const std::string kKeys =
    "<channelName>N</channelName><baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
    "<defaultWriteIndex>0</defaultWriteIndex>";

TEST_F(Schema, AcceptsWhatTheLibraryReadsAndRejectsStructuralMistakes) {
    // The index 2147483648 is one more than the largest signed 32-bit integer, 2147483647, while "
    // 3 " shows that blanks around a number are accepted.
    const std::vector<SchemaCase> cases = {
        {"keys in any order, repeated, with attributes and foreign elements",
         "<channels x='1'><channel id='c'>" + kKeys +
             "<urn lang='en'>urn:c</urn><urn>urn:ignored</urn>"
             "<n:note xmlns:n='urn:notes'>hand-written</n:note>"
             "<dataPoint><dataPointName>p</dataPointName><index> 3 </index><read>true</read>"
             "</dataPoint></channel></channels>"
             "<dataPoints><dataPoint><valueTypeUrn>urn:v</valueTypeUrn><urn>urn:t</urn>"
             "<subtype>s</subtype><description>d</description></dataPoint></dataPoints>"
             "<values><value><urn>urn:v</urn><description>d</description></value></values>",
         true},
        {"empty sections and no sections", "<channels/><values/>", true},
        {"channel without urn", "<channels><channel>" + kKeys + "</channel></channels>", false},
        {"urn as an attribute", "<channels><channel urn='urn:c'>" + kKeys + "</channel></channels>",
         false},
        {"data point without index",
         "<channels><channel><urn>urn:c</urn>" + kKeys +
             "<dataPoint><dataPointName>p</dataPointName></dataPoint></channel></channels>",
         false},
        {"index that is no integer",
         "<channels><channel><urn>urn:c</urn>" + kKeys +
             "<dataPoint><index>3a</index></dataPoint></channel></channels>",
         false},
        {"index beyond 32 bits",
         "<channels><channel><urn>urn:c</urn>" + kKeys +
             "<dataPoint><index>2147483648</index></dataPoint></channel></channels>",
         false},
        {"default index that is no integer",
         "<channels><channel><urn>urn:c</urn><defaultReadIndex>first</defaultReadIndex>"
         "</channel></channels>",
         false},
        {"value type in the data point types",
         "<dataPoints><value><urn>urn:v</urn></value></dataPoints>", false},
        {"data point type without urn",
         "<dataPoints><dataPoint><subtype>s</subtype></dataPoint>"
         "</dataPoints>",
         false},
        {"misspelled section", "<Channels/>", false},
        {"misspelled key",
         "<values><value><urn>urn:v</urn><Description>d</Description></value>"
         "</values>",
         false},
    };
    TempDir dir;
    for (const SchemaCase& c : cases) {
        // Each case is written under the same name and validated before the next, so a failure is
        // told apart by c.name, not by the file.
        const std::string file =
            dir.Write("a.xml", "<definitions>" + c.inside + "</definitions>\n");
        EXPECT_EQ(Validates(file), c.valid) << c.name;
    }
    // Kept out of the table because the loop puts every case inside a correct root element.
    const std::string wrongRoot = dir.Write("b.xml", "<definition><channels/></definition>\n");
    EXPECT_FALSE(Validates(wrongRoot));
}

TEST(SchemaCommand, PrintsTheSchemaFile) {
    std::ifstream in(kSchema);
    std::ostringstream text;
    text << in.rdbuf();
    const ToolResult result = RunTool({"schema"}, kSourceDir);
    // Compares the whole text, so a changed blank or a missing final newline fails too.
    EXPECT_EQ(result.out, text.str());
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace channeldef::test
