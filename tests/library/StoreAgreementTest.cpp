// The compact store against Boost's reader and writer on the constructs where a store of its
// own could differ: what each section holds, the text of every query, the reader's error texts
// with their line numbers, and the stream conversion of integers.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "ChanneldefinitionParser.h"
#include "DefinitionReader.h"
#include "KroChannelDef.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TreeAdapters.h"
#include "support/XmlTree.h"

namespace {

using boost::property_tree::ptree;
using channeldef::test::ChannelsHolder;
using channeldef::test::DataPointTypesHolder;
using channeldef::test::LogCapture;
using channeldef::test::ReadXmlTree;
using channeldef::test::TempDir;
using channeldef::test::ValueTypesHolder;
namespace xml = boost::property_tree::xml_parser;

// The holders as the reader and a merge of property trees build them from these files.
struct Oracle {
    ptree channels;
    ptree dataPoints;
    ptree values;

    // Each holder starts with exactly one child, named after its section, before a file is merged.
    // Merge and OracleLookup reach the section through front(), which needs that child to exist,
    // and a section that no file mentions still compares as an empty one.
    Oracle() {
        channels.add_child("channels", ptree());
        dataPoints.add_child("dataPoints", ptree());
        values.add_child("values", ptree());
    }

    // The section name comes from the holder's own child, so the first holder looks up
    // definitions.channels. The path leads to one child per name, which is why a second section of
    // the same name in a document adds nothing. A document with another root, or without the
    // section, leaves the holder as it was.
    void Merge(const ptree& document) {
        for (auto* holder : {&channels, &dataPoints, &values}) {
            const std::string& section = holder->front().first;
            if (const auto found = document.get_child_optional("definitions." + section)) {
                // Children are appended in document order without joining equal keys. The
                // attributes of a section are one child of it in the tree, so two files with
                // section attributes leave two such children. Text directly inside the section is
                // node data, not a child, and is not carried over.
                for (const auto& child : *found) holder->front().second.push_back(child);
            }
        }
    }
};

// The lookup result becomes the content of the definitions element, indented by two spaces per
// level. An empty tree comes out as a self-closed definitions element, the answer of a query that
// finds nothing.
std::string WriteXml(const ptree& found) {
    ptree document;
    document.add_child("definitions", found);
    std::ostringstream text;
    xml::write_xml(text, document, xml::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    return text.str();
}

// The oracle's answer of a text query: the first definition of the URN unless one without
// `urn` stands before it, the whole section for an empty URN.
ptree OracleLookup(const ptree& holder, const std::string& element, const std::string& urn) {
    // The holder has the section as its child, so the written text shows the section element
    // around the definitions.
    if (urn.empty()) return holder;
    for (const auto& [key, definition] : holder.front().second) {
        if (key != element) continue;
        const auto found = definition.get_child_optional("urn");
        // The search ends here even if a later definition would match. In the case
        // OtherRootsAndSecondSections the channels section holds a dataPoint, a bare channel and
        // the channel urn:c: the first is skipped by name, the second has no urn, and the query
        // for urn:c gives the empty tree.
        if (!found) return ptree();
        if (found->data() == urn) {
            ptree result;
            result.add_child(element, definition);
            return result;
        }
    }
    return ptree();
}

struct Case {
    const char* name;
    // One document per entry, in merge order.
    std::vector<std::string> files;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name in a failure
// instead of the bytes of the struct.
void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }

class StoreAgreement : public testing::TestWithParam<Case> {};

// The same texts go two ways: through ReadXmlTree and Merge into the oracle, and through files on
// disk into the service. The held sections are compared before the written answers, which helps to
// tell a difference in the store from one in the writer.
TEST_P(StoreAgreement, SectionsAndTextsAreThoseOfTheReaderAndWriter) {
    TempDir dir;
    Oracle oracle;
    KroChannelDef service;
    // One directory per file, configured in order: the merge order is the files' order.
    std::string configuration;
    for (std::size_t i = 0; i < GetParam().files.size(); ++i) {
        const std::string directory = "d" + std::to_string(i);
        const std::string& text = GetParam().files[i];
        oracle.Merge(ReadXmlTree(text, dir.Write(directory + "/f.xml", text)));
        configuration += (i == 0 ? "" : ";") + (dir / directory);
    }
    service.Init(configuration.c_str());
    const ChannelDefinitionParser& parser = service.Parser();
    // Tree equality covers texts, keys and the order of children, so a merge in another order
    // fails here.
    EXPECT_EQ(ChannelsHolder(parser), oracle.channels);
    EXPECT_EQ(DataPointTypesHolder(parser), oracle.dataPoints);
    EXPECT_EQ(ValueTypesHolder(parser), oracle.values);

    using Query = void (KroChannelDef::*)(const char*, std::string&);
    const struct {
        Query query;
        const ptree* holder;
        const char* element;
    } kinds[] = {{&KroChannelDef::GetChannelDef, &oracle.channels, "channel"},
                 {&KroChannelDef::GetDatapointDef, &oracle.dataPoints, "dataPoint"},
                 {&KroChannelDef::GetValueTypeDef, &oracle.values, "value"}};
    for (const auto& kind : kinds) {
        // The empty URN asks for the whole section and urn:none occurs in none of the cases, so
        // both kinds of answer are checked even for a section without URNs.
        std::vector<std::string> urns{"", "urn:none"};
        for (const auto& [key, definition] : kind.holder->front().second) {
            // The element name is not looked at, so URNs of differently named children are queried
            // too and both sides must answer them alike. The service receives the URN as a C
            // string, so a case must keep zero bytes out of urn.
            if (const auto urn = definition.get_child_optional("urn")) urns.push_back(urn->data());
        }
        for (const std::string& urn : urns) {
            std::string text;
            (service.*kind.query)(urn.c_str(), text);
            EXPECT_EQ(text, WriteXml(OracleLookup(*kind.holder, kind.element, urn)))
                << kind.element << " " << urn;
        }
    }
}

std::string Definitions(const std::string& sections) {
    return "<definitions>" + sections + "</definitions>";
}

// Texts and attribute values of 40 bytes with each byte that is written as an entity at each
// place, across the writer's change from 16-byte blocks to single bytes.
std::string MarkupAtEveryPlace() {
    std::string values;
    int urn = 0;
    for (const char* entity : {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"}) {
        // Each text decodes to 40 bytes: place times a, the special byte, then 39 - place times b.
        // That is two blocks of 16 and a rest of 8, so places 0 to 31 fall into blocks and 32 to
        // 39 into the rest.
        for (std::size_t place = 0; place < 40; ++place) {
            const std::string text = std::string(place, 'a') + entity + std::string(39 - place, 'b');
            // The text is used as attribute value and as element text, since both are escaped.
            // Five entities at 40 places give urn:m0 to urn:m199, and the distinct URNs let the
            // test query each value alone.
            values += "<value note=\"" + text + "\"><urn>urn:m" + std::to_string(urn++) +
                      "</urn><description>" + text + "</description></value>";
        }
    }
    return Definitions("<values>" + values + "</values>");
}

// The last argument turns the case name into the test name, so names must be unique and made of
// letters and digits. The order of the texts in a case matters: AttributesOfSectionsAndElements,
// for instance, has attributes of the same section in its second and third file, after a first
// file without them.
INSTANTIATE_TEST_SUITE_P(
    Constructs, StoreAgreement,
    testing::Values(
        Case{"AttributesOfSectionsAndElements",
             {Definitions("<channels><channel><urn>urn:a</urn></channel></channels>"),
              Definitions("<channels first=\"1\" q='&lt;&quot;&apos;'><channel k=\"v\" e=\"\">"
                          "<urn>urn:b</urn><only a=\"&amp;\"/><both x=\"1\">text</both>"
                          "<around y=\"2\"><in/></around></channel></channels>"),
              Definitions("<channels second=\"2\"/>")}},
        Case{"OnlyAttributesInTheMergedSection",
             {Definitions("<values a=\"1\"/>"), Definitions("<values b=\"2\"></values>")}},
        Case{"SpacesOnlyEntitiesAndReferences",
             {Definitions("<dataPoints><dataPoint><urn>urn:&#x41;&#66;</urn>"
                          "<description><![CDATA[   ]]></description><subtype>&#32;&#32;"
                          "</subtype><valueTypeUrn>a &amp; b &lt; c &gt; d &quot; &apos;"
                          "</valueTypeUrn><u>&#xE4;&#x20AC;</u><nul>a&#0;b</nul>"
                          "<s a=\"  \"/></dataPoint></dataPoints>")}},
        Case{"MixedContentCommentsAndWhitespace",
             {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE x>\n<!-- c -->" +
              Definitions("\n  root text <channels>\t<channel>\n  <urn> urn:x<!-- c -->.y \n"
                          "</urn><note>head <b>bold</b> tail<?pi x?> end</note>"
                          "<c><![CDATA[ <kept> &amp; ]]> and  \r\n more</c>"
                          "<e></e><f/></channel></channels>")}},
        Case{"OtherRootsAndSecondSections",
             {"<other><channels><channel><urn>urn:no</urn></channel></channels></other>" +
                  Definitions("<values><value><urn>urn:v</urn></value></values>"
                              "<values><value><urn>urn:second</urn></value></values>"
                              "<channels><dataPoint/><channel/><channel><urn>urn:c</urn>"
                              "</channel></channels>") +
                  Definitions("<values><value><urn>urn:third</urn></value></values>"),
              "<![CDATA[only data]]>", Definitions("")}},
        Case{"DeepNestingAndManyKeys",
             {Definitions("<channels><channel><urn>urn:deep</urn><l1><l2><l3><l4><l5><l6><l7>"
                          "<l8>deep</l8></l7>t7</l6></l5></l4></l3></l2></l1><k1/><k2/><k3/>"
                          "<k4/><k5/><k6/><k7/><k8/><k9/><k10/><k11/><k12/><k13/><k14/><k15/>"
                          "<k16/><k17/><k18/><k19/><k20/><k21/><k22/><k23/><k24/><k25/>"
                          "</channel></channels>")}},
        Case{"MarkupBytesAtEveryPlaceOfLongerTexts", {MarkupAtEveryPlace()}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Files the reader rejects: Parse logs the message read_xml gives for the same file, with its
// line counted as read_xml counts it; a file nested too deep, unclosed too, the nesting check's.
TEST(StoreAgreement, RejectedFilesGiveTheReadersMessages) {
    std::string tooDeep = "<definitions>\n";
    // The loop opens kMaxElementDepth elements inside definitions, so the deepest one is a single
    // level beyond the constant. Each stands on its own line, which makes the line number in the
    // message depend on where the check stops.
    for (int level = 1; level <= channeldef::kMaxElementDepth; ++level) tooDeep += "<x>\n";
    const std::string texts[] = {
        "<definitions><channels>",
        "<definitions>\n<a>x\n\n\n y</a>\n<b",
        "<definitions>\n  <a b=\"1>\n</definitions>",
        "<definitions><a>&#xZZ;</a>\n</definitions>",
        "text before\n<definitions/>",
        "<definitions><!-- open\n\n",
        "<definitions><a><![CDATA[x</a></definitions>",
        "<definitions></definitions>\ntrailing",
        tooDeep,
    };
    TempDir dir;
    for (const std::string& text : texts) {
        // The file is overwritten in each round. Its path is handed to ReadXmlTree as well,
        // because the reader's message contains the file name and both messages must name the same
        // one.
        const std::string file = dir.Write("bad.xml", text);
        std::string expected;
        try {
            ReadXmlTree(text, file);
        } catch (const xml::xml_parser_error& error) {
            expected = std::string("Parser error exception: ") + error.what();
        }
        // A text that the reader accepts would leave nothing to compare with, so it is stopped
        // here.
        ASSERT_FALSE(expected.empty()) << text;
        // The capture has to exist before Parse runs, and a new one per text starts the count of
        // entries afresh.
        LogCapture log;
        ChannelDefinitionParser parser;
        EXPECT_EQ(parser.Parse(file), 0) << text;
        ASSERT_EQ(log.Entries().size(), 1u) << text;
        EXPECT_EQ(log.Entries()[0].message, expected);
    }
}

// A numpunct that groups digits by three with '.', as some locales do.
struct GroupingPunctuation : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    // The escape is the byte of value 3, not the digit character; a grouping string holds group
    // sizes as byte values, and its last size repeats.
    std::string do_grouping() const override { return "\3"; }
};

// Integer keys convert as the property tree converts them, in the global locale.
TEST(StoreAgreement, IntegersConvertAsTheTreeConvertsThem) {
    // The limits of a 32-bit integer stand next to the first values beyond them, and 1.000 depends
    // on the locale: the classic one stops at the point and leaves characters over, the grouping
    // one reads 1000.
    const char* const texts[] = {
        "3",  "+3",  "-0", "007", "2147483647", "-2147483648", "2147483648",  "-2147483649",
        "3a", "0x3", "",   "3 4", "1.000",      "-",           "99999999999", "00000000000042"};
    const std::locale saved = std::locale::global(std::locale::classic());
    // The ungrouped round must come first, as the grouping locale stays installed once it is set.
    for (const bool grouping : {false, true}) {
        if (grouping)
            std::locale::global(std::locale(std::locale::classic(), new GroupingPunctuation));
        for (const char* text : texts) {
            TempDir dir;
            const std::string file = dir.Write(
                "c.xml", Definitions(std::string("<channels><channel><urn>urn:c</urn>"
                                                 "<channelName>c</channelName><baseTypeUrn/>"
                                                 "<defaultReadIndex>") +
                                     text +
                                     "</defaultReadIndex><defaultWriteIndex>1"
                                     "</defaultWriteIndex></channel></channels>"));
            ptree data;
            data.put_value(std::string(text));
            std::string expectedError;
            int32_t expected = 0;
            // The tree's own conversion sets the expectation: an empty expectedError means that
            // the text converted, otherwise it holds the message the parser has to log.
            try {
                expected = data.get_value<int32_t>();
            } catch (const boost::property_tree::ptree_bad_data& error) {
                expectedError = std::string("STL exception occurred: ") + error.what();
            }
            LogCapture log(0x8);
            ChannelDefinitionParser parser;
            parser.Parse(file);
            const Channel* channel = parser.ReadChannel("urn:c");
            if (expectedError.empty()) {
                EXPECT_EQ(channel->defaultReadIndex, expected) << text << " " << grouping;
                EXPECT_TRUE(log.Entries().empty()) << text;
            } else {
                // A failed read is recognised by address, as ReadChannel then returns the shared
                // empty channel.
                EXPECT_EQ(channel, &EmptyChannel()) << text << " " << grouping;
                // Entry 1 is read next, so a wrong count has to end the test here.
                ASSERT_EQ(log.Entries().size(), 3u) << text;
                EXPECT_EQ(log.Entries()[1].message, expectedError);
            }
        }
    }
    // The global locale belongs to the whole process, so later tests would otherwise convert with
    // grouped digits.
    std::locale::global(saved);
}

}  // namespace
