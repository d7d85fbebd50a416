// Text queries: the XML text of one definition or of a whole section, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Definitions.h"
#include "support/ServiceFixture.h"

namespace {

using channeldef::test::ChannelXml;
using channeldef::test::DataPointTypeXml;
using channeldef::test::DefinitionsFile;
using channeldef::test::LevelMessage;
using channeldef::test::LogEntry;
using channeldef::test::ServiceFixture;
using channeldef::test::ValueTypeXml;

// Strings of one source file are initialised in the order of their definitions, so this one must
// stay above kNothing, which is built from it.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// The answer to a query without a match is a complete document, not an empty string.
const std::string kNothing = kDeclaration + "<definitions/>\n";

// The helpers call one query each with a fresh string, so a result cannot contain text from an
// earlier call.
class TextQuery : public ServiceFixture {
protected:
    // The parameter is a plain pointer so that tests can pass null as well as an empty string.
    std::string Channel(const char* urn) {
        std::string text;
        service.GetChannelDef(urn, text);
        return text;
    }
    std::string DataPointType(const char* urn) {
        std::string text;
        service.GetDatapointDef(urn, text);
        return text;
    }
    std::string ValueType(const char* urn) {
        std::string text;
        service.GetValueTypeDef(urn, text);
        return text;
    }
};

// The description is given as XML source. Loading decodes the entity to a single character and
// writing escapes it again, so the expected text equals the input; escaping the stored source as
// it stands would turn the ampersand into another entity.
TEST_F(TextQuery, WritesAFoundValueType) {
    Load({DefinitionsFile("", "", ValueTypeXml("urn:v.a", "a &lt; b"))});
    EXPECT_EQ(ValueType("urn:v.a"), kDeclaration +
                                        "<definitions>\n"
                                        "  <value>\n"
                                        "    <urn>urn:v.a</urn>\n"
                                        "    <description>a &lt; b</description>\n"
                                        "  </value>\n"
                                        "</definitions>\n");
}

// The written order is that of the elements in the file, with valueTypeUrn last, although the
// helper takes the value type as its second argument.
TEST_F(TextQuery, WritesAFoundDataPointType) {
    Load({DefinitionsFile("", DataPointTypeXml("urn:t", "urn:v", "urn:s.x", "Speed"))});
    EXPECT_EQ(DataPointType("urn:t"), kDeclaration +
                                          "<definitions>\n"
                                          "  <dataPoint>\n"
                                          "    <urn>urn:t</urn>\n"
                                          "    <subtypeUrn>urn:s.x</subtypeUrn>\n"
                                          "    <description>Speed</description>\n"
                                          "    <valueTypeUrn>urn:v</valueTypeUrn>\n"
                                          "  </dataPoint>\n"
                                          "</definitions>\n");
}

// The answer comes from the stored tree and not from the fields of a Channel, so vendor and the
// attributes survive. What changes is the form: single quotes become double ones, the layout is
// indented anew, and the text pieces around the element b are trimmed and joined to mixedtext,
// which is written before that element.
TEST_F(TextQuery, WritesAChannelAsStoredWithAttributesUnreadElementsAndMixedContent) {
    Load({DefinitionsFile(
        "<channel kind=\"pump\" b='2'>\n"
        "  <urn>urn:c</urn>\n"
        "  <!-- comments are not kept -->\n"
        "  <channelName>Pump</channelName>\n"
        "  <baseTypeUrn/>\n"
        "  <vendor id=\"7\"/>\n"
        "  <dataPoint><index>0</index><dataPointTypeUrn>urn:t</dataPointTypeUrn></dataPoint>\n"
        "  <note>mixed <b>bold</b> text</note>\n"
        "</channel>\n")});
    EXPECT_EQ(Channel("urn:c"), kDeclaration +
                                    "<definitions>\n"
                                    "  <channel kind=\"pump\" b=\"2\">\n"
                                    "    <urn>urn:c</urn>\n"
                                    "    <channelName>Pump</channelName>\n"
                                    "    <baseTypeUrn/>\n"
                                    "    <vendor id=\"7\"/>\n"
                                    "    <dataPoint>\n"
                                    "      <index>0</index>\n"
                                    "      <dataPointTypeUrn>urn:t</dataPointTypeUrn>\n"
                                    "    </dataPoint>\n"
                                    "    <note>\n"
                                    "      mixedtext\n"
                                    "      <b>bold</b>\n"
                                    "    </note>\n"
                                    "  </channel>\n"
                                    "</definitions>\n");
}

// The five special characters are escaped in attribute values and in texts alike. A text of spaces
// only has its first space written as a character reference, so that it cannot be taken for
// layout: three spaces become the reference and two plain spaces, one space becomes the reference
// alone.
TEST_F(TextQuery, EscapesTextsAndAttributeValues) {
    Load({DefinitionsFile("", "",
                          "<value note=\"&lt;&amp;&gt;&quot;&apos;\"><urn>urn:v</urn>"
                          "<description>&amp; &lt; &gt; &quot; &apos; ok</description>"
                          "<spaces><![CDATA[   ]]></spaces><one><![CDATA[ ]]></one></value>")});
    EXPECT_EQ(ValueType("urn:v"),
              kDeclaration +
                  "<definitions>\n"
                  "  <value note=\"&lt;&amp;&gt;&quot;&apos;\">\n"
                  "    <urn>urn:v</urn>\n"
                  "    <description>&amp; &lt; &gt; &quot; &apos; ok</description>\n"
                  "    <spaces>&#32;  </spaces>\n"
                  "    <one>&#32;</one>\n"
                  "  </value>\n"
                  "</definitions>\n");
}

// A whole section is written from the merged store: the channels of both files stand in one
// channels element in file order, and the note, which is no channel, is kept in its place.
TEST_F(TextQuery, WritesTheWholeSectionForAnEmptyOrNullUrn) {
    Load({DefinitionsFile("<note>kept</note>" + ChannelXml("urn:a")),
          DefinitionsFile(ChannelXml("urn:b"))});
    const std::string expected = kDeclaration +
                                 "<definitions>\n"
                                 "  <channels>\n"
                                 "    <note>kept</note>\n"
                                 "    <channel>\n"
                                 "      <urn>urn:a</urn>\n"
                                 "      <channelName>urn:a</channelName>\n"
                                 "      <baseTypeUrn/>\n"
                                 "      <defaultReadIndex>0</defaultReadIndex>\n"
                                 "      <defaultWriteIndex>0</defaultWriteIndex>\n"
                                 "    </channel>\n"
                                 "    <channel>\n"
                                 "      <urn>urn:b</urn>\n"
                                 "      <channelName>urn:b</channelName>\n"
                                 "      <baseTypeUrn/>\n"
                                 "      <defaultReadIndex>0</defaultReadIndex>\n"
                                 "      <defaultWriteIndex>0</defaultWriteIndex>\n"
                                 "    </channel>\n"
                                 "  </channels>\n"
                                 "</definitions>\n";
    EXPECT_EQ(Channel(""), expected);
    EXPECT_EQ(Channel(nullptr), expected);
    // Null is logged like the empty string, so the two calls leave identical entries.
    EXPECT_EQ(log.LevelMessages(),
              (std::vector<LevelMessage>{{1, "Enter. pszURN = "}, {1, "Enter. pszURN = "}}));
}

// With no file loaded the three sections still exist. The answer therefore contains the empty
// section element, which sets it apart from kNothing, the answer to a URN that is not found.
TEST_F(TextQuery, WritesEmptySectionsWhenNothingIsLoaded) {
    Load({});
    EXPECT_EQ(Channel(""), kDeclaration + "<definitions>\n  <channels/>\n</definitions>\n");
    EXPECT_EQ(DataPointType(nullptr),
              kDeclaration + "<definitions>\n  <dataPoints/>\n</definitions>\n");
    EXPECT_EQ(ValueType(""), kDeclaration + "<definitions>\n  <values/>\n</definitions>\n");
}

// URNs are compared exactly: urn:A does not find urn:a, and a leading space is neither trimmed
// from the query nor from the log entry.
TEST_F(TextQuery, ANonMatchingUrnReplacesTheStringWithTheEmptyDocument) {
    Load({DefinitionsFile(ChannelXml("urn:a"))});
    // The string starts out filled because a query must replace its content; appending would leave
    // this text in front of the document.
    std::string text = "previous content that must go";
    service.GetChannelDef("urn:A", text);
    EXPECT_EQ(text, kNothing);
    // The declaration with its line break has 39 bytes and the empty element with its own has 15.
    EXPECT_EQ(text.size(), 54u);
    service.GetDatapointDef(" urn:a", text);
    EXPECT_EQ(text, kNothing);
    EXPECT_TRUE(Messages() == (std::vector<LevelMessage>{{1, "Enter. pszURN = urn:A"},
                                                         {1, "Enter. pszURN =  urn:a"}}));
}

// The entry is logged even though no definition is loaded, and a plain miss adds no message of its
// own. The comparison covers level, message, method and class, so a query that borrowed another
// one's name would fail.
TEST_F(TextQuery, LogsEntryUnderTheQuerysOwnName) {
    Load({});
    Channel("x");
    DataPointType("y");
    ValueType("z");
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{
                                 {1, "Enter. pszURN = x", "GetChannelDef", "KroChannelDef"},
                                 {1, "Enter. pszURN = y", "GetDatapointDef", "KroChannelDef"},
                                 {1, "Enter. pszURN = z", "GetValueTypeDef", "KroChannelDef"}}));
}

// Both files define the same URN. The later definition is shadowed, not merged into the first, so
// its description must not appear in the answer.
TEST_F(TextQuery, TheFirstMatchInMergeOrderIsWritten) {
    Load({DefinitionsFile("", "", ValueTypeXml("urn:v", "first")),
          DefinitionsFile("", "", ValueTypeXml("urn:v", "second"))});
    EXPECT_NE(ValueType("urn:v").find("<description>first</description>"), std::string::npos);
    EXPECT_EQ(ValueType("urn:v").find("second"), std::string::npos);
}

// Each section has a definition without urn in front of the one that is asked for, so the three
// searches end early with the empty document.
TEST_F(TextQuery, ADefinitionWithoutUrnBeforeTheMatchEndsTheSearch) {
    Load({DefinitionsFile(
        "<channel><channelName>no urn</channelName></channel>" + ChannelXml("urn:c"),
        "<dataPoint><description>no urn</description></dataPoint>" +
            DataPointTypeXml("urn:t", "urn:v"),
        "<value><description>no urn</description></value>" + ValueTypeXml("urn:v"))});
    EXPECT_EQ(Channel("urn:c"), kNothing);
    EXPECT_EQ(DataPointType("urn:t"), kNothing);
    EXPECT_EQ(ValueType("urn:v"), kNothing);
    // The entry of the query comes first, then the report of the parser method that did the
    // search. Level and wording differ between the kinds: the channel search reports at level 1,
    // the other two at level 3. The texts are compared exactly, so a change to a message has to be
    // made here too.
    EXPECT_EQ(log.Entries(),
              (std::vector<LogEntry>{
                  {1, "Enter. pszURN = urn:c", "GetChannelDef", "KroChannelDef"},
                  {1, "GetChannelTypeAsPtree misses a URN tag within a Channel definition.(urn:c)",
                   "GetChannelTypeAsPtree", "ChanneldefinitionParser"},
                  {1, "Enter. pszURN = urn:t", "GetDatapointDef", "KroChannelDef"},
                  {3, "DataPointType misses a URN tag: urn:t)", "GetDataPointTypeAsPtree",
                   "ChanneldefinitionParser"},
                  {1, "Enter. pszURN = urn:v", "GetValueTypeDef", "KroChannelDef"},
                  {3, "ValueType misses a URN tag.(urn:v)", "GetValueTypeAsPtree",
                   "ChanneldefinitionParser"}}));
}

// The search returns at the match and does not reach the definition of the second file, so neither
// the answer nor the log shows a trace of it.
TEST_F(TextQuery, ADefinitionWithoutUrnAfterTheMatchChangesNothing) {
    Load({DefinitionsFile("", "", ValueTypeXml("urn:v", "d")),
          DefinitionsFile("", "", "<value><description>no urn</description></value>")});
    EXPECT_EQ(ValueType("urn:v"), kDeclaration +
                                      "<definitions>\n"
                                      "  <value>\n"
                                      "    <urn>urn:v</urn>\n"
                                      "    <description>d</description>\n"
                                      "  </value>\n"
                                      "</definitions>\n");
    // Only the entry message may be there; a report about the later definition would make this
    // list longer.
    EXPECT_EQ(Messages(), (std::vector<LevelMessage>{{1, "Enter. pszURN = urn:v"}}));
    // Without a match, the definition without urn ends the search with its message.
    EXPECT_EQ(ValueType("urn:other"), kNothing);
    // This search passes urn:v, which does not match, and then meets the definition without urn.
    EXPECT_EQ(Messages().back(), (LevelMessage{3, "ValueType misses a URN tag.(urn:other)"}));
}

// The dataPoints section begins with a value and a channel that carry the wanted URN. The element
// name decides before the URN does, so the answer is the dataPoint behind them.
TEST_F(TextQuery, ChildrenWithAnotherElementNameAreSkipped) {
    Load({DefinitionsFile("", "<value><urn>urn:t</urn></value>" + ChannelXml("urn:t") +
                                  "<dataPoint><urn>urn:t</urn>"
                                  "<description>real</description>"
                                  "</dataPoint>")});
    EXPECT_EQ(DataPointType("urn:t"), kDeclaration +
                                          "<definitions>\n"
                                          "  <dataPoint>\n"
                                          "    <urn>urn:t</urn>\n"
                                          "    <description>real</description>\n"
                                          "  </dataPoint>\n"
                                          "</definitions>\n");
}

// The second urn of a definition is stored but does not serve as a key, so asking for it finds
// nothing.
TEST_F(TextQuery, ADefinitionIsMatchedByItsFirstUrnOnly) {
    Load({DefinitionsFile("", "", "<value><urn>urn:first</urn><urn>urn:second</urn></value>")});
    EXPECT_NE(ValueType("urn:first"), kNothing);
    EXPECT_EQ(ValueType("urn:second"), kNothing);
}

// Writing must not alter the store: the same query gives the same text twice, the channel can
// still be read as an object afterwards, and the whole section is written alike for an empty and a
// null URN.
TEST_F(TextQuery, IsRepeatableAndLeavesTheDocumentUnchanged) {
    Load({DefinitionsFile(ChannelXml("urn:c"))});
    const std::string first = Channel("urn:c");
    EXPECT_EQ(Channel("urn:c"), first);
    EXPECT_EQ(Get("urn:c")->urn, "urn:c");
    EXPECT_EQ(Channel(""), Channel(nullptr));
}

}  // namespace
