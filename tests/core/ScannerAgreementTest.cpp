// The scanner reads every text as the bundled parser's node tree did: the same error with the same
// message and line, or the same block, node by node and byte by byte. Tricky fragments are tried
// where their texts are kept, where they are not, and at the document level; the corpus that
// fuzzing the two against each other left is replayed.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/Definitions.h"
#include "support/KeptInputs.h"
#include "support/ReaderOracle.h"

namespace channeldef::test {
namespace {

using namespace std::string_literals;

// What tools read: every element of the document.
const ScanOptions kWholeDocument{true, false};

// Fragments of markup and text that the parser reads in some peculiar way.
const std::vector<std::pair<const char*, std::string>> kFragments = {
    {"named references", "&amp;&lt;&gt;&quot;&apos;"},
    {"numeric references", "&#x41;&#66;&#xe9;&#x20AC;&#x1F600;&#x10FFFF;"},
    {"reference beyond U+10FFFF", "a&#x110000;"},
    {"reference to NUL", "a&#0;b"},
    {"reference without digits", "&#;&#x;"},
    {"hexadecimal digits in a decimal reference", "&#1f;"},
    {"uppercase X is no hexadecimal reference", "&#X41;"},
    {"reference whose code wraps around", "&#x10000000000000041;"},
    {"reference without ';'", "&#65 b"},
    {"reference without ';' at the end", "&#65"},
    {"unknown and incomplete references", "&am; &ampx &quo; &#"},
    {"'&' alone", "a & b &"},
    {"white space runs", "  a \n\n b\t\tc  "},
    {"CR LF", "a\r\nb\r\n"},
    {"white space only", " \r\n\t "},
    {"space from a reference, trimmed", "a&#32;"},
    {"space from a reference, kept", "&#32;a"},
    {"newline from a reference", "a&#10;b"},
    {"newlines condensed before an error", "a\n\n\nb &#x110000;"},
    {"newlines condensed before a missing ';'", "a\n\n\nb &#65\n"},
    {"CDATA between texts", "a <![CDATA[ b ]]> c"},
    {"empty CDATA", "<![CDATA[]]>"},
    {"markup in CDATA", "<![CDATA[<x a='1'>&amp;]]>"},
    {"unclosed CDATA", "<![CDATA[ never"},
    {"CDATA almost closed", "<![CDATA[ x ]]"},
    {"attributes with both quotes", "<e a=\"it's\" b='say \"x\"'/>"},
    {"attribute values not trimmed", "<e a='  x  \n y ' b=''/>"},
    {"references in attribute values", "<e a='&lt;&#10;&#x110000;'/>"},
    {"'<' in an attribute value", "<e a='x<y'/>"},
    {"white space around '='", "<e a \n=\n 'x'/>"},
    {"attribute without a value", "<e a/>"},
    {"attribute without quotes", "<e a=1/>"},
    {"unclosed attribute value", "<e a='1/>"},
    {"attributes without space between", "<e a='1'b='2'/>"},
    {"quote in an attribute name", "<e \"a\"='1'/>"},
    {"newline after an attribute name, then an error", "<e a\n='1'>\n&#x110000;</e>"},
    {"element with attributes and text", "<e id='a'>x </e><e b='c'>  y<f/>z </e>"},
    {"comment", "<!-- a <b> -->"},
    {"unclosed comment", "<!-- a"},
    {"comment closed too early", "<!--->"},
    {"processing instruction", "<?pi a='<'?>"},
    {"declaration", "<?xml version='1.0'?>"},
    {"unclosed processing instruction", "<?pi ?"},
    {"document type with internal subset", "<!DOCTYPE d [ <!ENTITY e '>'> [x] ]>"},
    {"unclosed document type", "<!DOCTYPE d [ <!ENTITY e '>'> "},
    {"unknown markup", "<!doctype d><!x>"},
    {"unclosed unknown markup", "<!x"},
    {"mismatched end tag", "<e>x</f>"},
    {"end tag with space", "<e>x</e \n>"},
    {"end tag not closed", "<e>x</e y>"},
    {"stray end tag", "</e>"},
    {"unclosed element", "<e>x"},
    {"unclosed start tag", "<e"},
    {"space after '<'", "< e/>"},
    {"'/' not followed by '>'", "<e/ >"},
    {"'?' in a start tag", "<e?>"},
    {"NUL in the middle", "a\0b<e/>"s},
    {"NUL in a tag", "<e\0/>"s},
    {"NUL in an attribute value", "<e a='\0'/>"s},
    {"text after markup", "<e/>text"},
    {"references at the edges of the UTF-8 lengths",
     "&#x7F;&#x80;&#x7FF;&#x800;&#xFFFF;&#x10000;&#xD800;&#1114111;&#0000065;&#x0;"},
    {"decimal reference just beyond U+10FFFF", "&#1114112;"},
    {"text around a child, read after it", "x<f>y<g/>z</f>w"},
    {"texts of three levels interleaved", "a<f b='1'>c<g d='2'>e<h/>i</g>j</f>k"},
    {"CDATA pieces around children", "<![CDATA[a]]><f/><![CDATA[]]>b<![CDATA[c]]><g>d</g>e"},
    {"attributes, then text, then a child with attributes",
     "<f a='1' b=\"2\">t<g c='3'>u</g>v</f>"},
    {"reference after a child", "<f/>&amp;<g/>&#65;"},
};

// Where a fragment is read: inside an element whose text is kept, inside a section element, whose
// own text is not, outside the kept sections, and as the whole document.
const std::vector<std::pair<const char*, std::pair<std::string, std::string>>> kPlaces = {
    {"kept",
     {"<definitions>\n<channels>\n<channel a='1'>\n",
      "\n</channel>\n</channels>\n"
      "</definitions>\n"}},
    {"section", {"<definitions>\n<values>\n", "\n</values>\n</definitions>\n"}},
    {"not kept", {"<definitions>\n<other>\n", "\n</other>\n</definitions>\n"}},
    {"document", {"", ""}},
};

// One scratch for all readings, as a caller keeps it from file to file.
TEST(ScannerAgreement, TrickyFragmentsEverywhere) {
    ScanScratch scratch;
    for (const auto& [fragment, text] : kFragments) {
        for (const auto& [place, frame] : kPlaces) {
            const std::string document = frame.first + text + frame.second;
            EXPECT_EQ(ScannerOutcome(document, scratch), RapidxmlOutcome(document))
                << fragment << ", " << place;
            EXPECT_EQ(ScannerOutcome(document, scratch, kWholeDocument),
                      RapidxmlOutcome(document, true))
                << fragment << ", " << place << ", whole document";
        }
    }
}

// Runs of every length up to three 16-byte blocks, in data, white space, names and attribute
// values, each ended by what ends it and at the end of the text, where the searches go from
// blocks to single bytes.
TEST(ScannerAgreement, RunsOfEveryLengthAcrossBlocks) {
    ScanScratch scratch;
    for (std::size_t length = 1; length <= 48; ++length) {
        const std::string run(length, 'r');
        const std::string spaces(length, ' ');
        const std::vector<std::string> fragments = {
            run + "&amp;" + spaces + run + "\n" + spaces,
            "<" + run + spaces + run + "='" + run + "&lt;" + run + "'" + spaces + "/>",
            "<" + run + ">" + run + "</" + run + spaces + ">",
            run + "&#x" + std::string(length, '1') + ";",
        };
        for (const std::string& fragment : fragments) {
            for (const auto& [place, frame] : kPlaces) {
                for (const std::string& document :
                     {frame.first + fragment + frame.second, frame.first + fragment}) {
                    EXPECT_EQ(ScannerOutcome(document, scratch), RapidxmlOutcome(document))
                        << length << ", " << place << ": " << document;
                }
            }
        }
    }
}

// The nesting check decides before the parser's errors, as it ran first over the whole text: an
// element at level 33 fails the file even after an error the parser meets first, unless the
// nesting scan itself stops before it. Level 32 is accepted.
TEST(ScannerAgreement, NestingDeeperThan32LevelsFailsWhateverErrorComesFirst) {
    const auto nested = test::NestedDefinitions;
    struct Case {
        const char* name;
        std::string text;
        const char* failure;  // the outcome's start
    };
    const std::vector<Case> cases = {
        {"32 levels", nested(32, "", "x"), "has an element"},
        {"33 levels", nested(33, "", "x"), "failure 7 definitions.xml(33)"},
        {"33 levels, empty-element tag", nested(32, "", "<e/>"), "failure 7 definitions.xml(33)"},
        {"33 levels after a reference error", nested(33, "&#x110000;", ""),
         "failure 7 definitions.xml(33)"},
        {"33 levels after a reference without ';'", nested(33, "&#65 ", ""),
         "failure 7 definitions.xml(33)"},
        {"32 levels after an end tag without its start", nested(33, "</x>", ""), "failure 6"},
        {"33 levels after an unclosed comment", nested(33, "<!--", ""), "failure 6"},
        {"33 levels, then an error", nested(33, "", "&#x110000;"), "failure 7 definitions.xml(33)"},
        {"32 levels, then an error", nested(32, "", "&#x110000;"), "failure 6"},
    };
    ScanScratch scratch;
    for (const Case& c : cases) {
        const std::string outcome = ScannerOutcome(c.text, scratch);
        EXPECT_EQ(outcome.rfind(c.failure, 0), 0u) << c.name << ": " << outcome;
        EXPECT_EQ(outcome, RapidxmlOutcome(c.text)) << c.name;
    }
}

// Whole documents: their roots, sections and what stands around them.
const std::vector<std::pair<const char*, std::string>> kDocuments = {
    {"empty", ""},
    {"white space only", " \n "},
    {"no definitions root", "<other><channels><c>x</c></channels></other>"},
    {"empty root", "<definitions/>"},
    {"byte order mark", "\xEF\xBB\xBF<definitions><values><v>x</v></values></definitions>"},
    {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF<definitions/>"},
    {"text before the root", "x<definitions/>"},
    {"text after the root", "<definitions/>\ntext"},
    {"second root ignored", "<definitions/><definitions><values><v>x</v></values></definitions>"},
    {"root after another element", "<a/><definitions><channels><c>x</c></channels></definitions>"},
    {"sections in reverse order",
     "<definitions><values><v>1</v></values><dataPoints a='b'><d>2</d></dataPoints>"
     "<channels><c>3</c></channels></definitions>"},
    {"second section of a kind ignored",
     "<definitions><values><v>1</v></values><values><v>2</v></values></definitions>"},
    {"section below another element",
     "<definitions><x><channels><c>1</c></channels></x></definitions>"},
    {"mixed content",
     "<definitions><channels><c a='1'>x<d>y</d> z <![CDATA[w]]><e/>v</c></channels>"
     "</definitions>"},
    {"an error after the root", "<definitions><values><v>1</v></values></definitions><"},
    {"CDATA at the document level", "<![CDATA[x]]><definitions/>"},
};

TEST(ScannerAgreement, Documents) {
    ScanScratch scratch;
    for (const auto& [name, text] : kDocuments) {
        EXPECT_EQ(ScannerOutcome(text, scratch), RapidxmlOutcome(text)) << name;
        EXPECT_EQ(ScannerOutcome(text, scratch, kWholeDocument), RapidxmlOutcome(text, true))
            << name << ", whole document";
    }
}

// read_xml counts an error's line in its buffer as the parser has changed it: condensed white
// space leaves fewer line ends before the error than the file has.
TEST(ScannerAgreement, AnErrorsLineIsCountedInTheChangedText) {
    const std::string text = "<definitions>\n<values>\n<v>a\n\n\nb &#x110000;</v>";
    const std::string outcome = ScannerOutcome(text);
    EXPECT_EQ(outcome, "failure 6 definitions.xml(3): invalid numeric character entity\n");
    EXPECT_EQ(outcome, RapidxmlOutcome(text));
}

TEST(ScannerAgreement, KeptCorpus) {
    const auto inputs =
        KeptInputsIn(boost::filesystem::path(CHANNELDEF_FUZZ_INPUTS) / "reader-corpus");
    ASSERT_FALSE(inputs.empty());
    ScanScratch scratch;
    for (const auto& input : inputs) {
        const std::string bytes = FileBytes(input);
        EXPECT_EQ(ScannerOutcome(bytes, scratch), RapidxmlOutcome(bytes))
            << input.filename().string();
        EXPECT_EQ(ScannerOutcome(bytes, scratch, kWholeDocument), RapidxmlOutcome(bytes, true))
            << input.filename().string() << ", whole document";
    }
}

}  // namespace
}  // namespace channeldef::test
