// The text queries write the lookup's answer from where it stands in the store; the tree adapters
// copy what the same lookups find. Written with write_xml, the copy must give the same text.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ChanneldefinitionParser.h"
#include "support/Definitions.h"
#include "support/ServiceFixture.h"
#include "support/TreeAdapters.h"

namespace {

using boost::property_tree::ptree;
using channeldef::test::ChannelTypeAsPtree;
using channeldef::test::ChannelXml;
using channeldef::test::DataPointTypeAsPtree;
using channeldef::test::DataPointTypeXml;
using channeldef::test::DataPointXml;
using channeldef::test::DefinitionsFile;
using channeldef::test::ServiceFixture;
using channeldef::test::ValueTypeAsPtree;
using channeldef::test::ValueTypeXml;

// The document of a text query, `definitions` holding the lookup's tree, written by write_xml.
std::string WrittenAsDocument(ptree found) {
    ptree document;
    // push_back returns an iterator to the new child, and swap moves the tree into it. The
    // parameter was taken by value, so emptying it does not touch the caller's tree.
    document.push_back(ptree::value_type("definitions", ptree()))->second.swap(found);
    std::ostringstream text;
    // The comparison is exact text, so indentation by two blanks and the encoding name in the
    // declaration must agree with what the service writes.
    boost::property_tree::write_xml(
        text, document,
        boost::property_tree::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    return text.str();
}

class QueryPaths : public ServiceFixture {
protected:
    // The service and the separate parser must read the same files in the same order, or
    // duplicates would resolve differently. The path built here has to match where Load puts file
    // i: the first is d0/definitions.xml.
    void LoadBoth(const std::vector<std::string>& files) {
        Load(files);
        for (std::size_t i = 0; i < files.size(); ++i) {
            parser.Parse(dir / ("d" + std::to_string(i) + "/definitions.xml"));
        }
    }

    ChannelDefinitionParser parser;
};

TEST_F(QueryPaths, TextQueriesWriteWhatTheSubtreeLookupsCopy) {
    // The contents are chosen to be awkward to write: escaped characters in an attribute and a
    // text, empty elements, blank text, and text mixed with elements. urn:a occurs in all three
    // sections, and twice among the channels, so the choice between duplicates is compared too.
    LoadBoth({DefinitionsFile(
                  "<note>kept</note>"
                  "<channel kind=\"a&amp;b\"><urn>urn:a</urn><channelName>A</channelName>"
                  "<baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
                  "<defaultWriteIndex>0</defaultWriteIndex><vendor id=\"7\"/>" +
                      DataPointXml("0", "urn:a") + "<note>mixed <b>bold</b> text</note></channel>",
                  DataPointTypeXml("urn:a", "urn:a", "urn:s.x", "&lt;speed&gt;") + "<x/>",
                  ValueTypeXml("urn:a", "   ") + "<value only=\"attribute\"/>"),
              DefinitionsFile(
                  ChannelXml("urn:a", "", "", "second") + "<channel/>" + ChannelXml("urn:late"),
                  DataPointTypeXml("urn:b", "urn:a"), ValueTypeXml("urn:b"))});
    // urn:late exists only as a channel of the second file and urn:none nowhere, so the document
    // for a failed lookup is compared as well.
    for (const char* urn : {"urn:a", "urn:b", "urn:late", "", "urn:none"}) {
        std::string text;
        service.GetChannelDef(urn, text);
        EXPECT_EQ(text, WrittenAsDocument(ChannelTypeAsPtree(parser, urn))) << urn;
        // The same string is passed again, so each query must replace the previous text rather
        // than append to it.
        service.GetDatapointDef(urn, text);
        EXPECT_EQ(text, WrittenAsDocument(DataPointTypeAsPtree(parser, urn))) << urn;
        service.GetValueTypeDef(urn, text);
        EXPECT_EQ(text, WrittenAsDocument(ValueTypeAsPtree(parser, urn))) << urn;
    }
}

}  // namespace
