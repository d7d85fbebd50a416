// A reading with a markup visitor tells it, in its single pass, what the nesting scan over the
// whole text tells: the same events in the same order at the same offsets, also where the pass
// stops early in a text it rejects. The reading itself comes out as it does without a visitor.
// Tricky markup is tried whole, cut short at every byte, and inside a definitions document; the
// fuzzing inputs kept in the tree are replayed, each file of a multi-file input on its own too.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DefinitionReader.h"
#include "support/Definitions.h"
#include "support/KeptInputs.h"

namespace channeldef::test {
namespace {

using namespace std::string_literals;

// Every event, written out with its offsets; names are copied when told, since a rejected text
// is changed afterwards.
class EventLog : public MarkupVisitor {
public:
    // The order of this list is part of what is compared, so events are appended as they are told
    // and not sorted or merged.
    std::vector<std::string> events;

    // An empty-element tag gives one event ending in "/>", which keeps "<d/>" apart from "<d>"
    // followed by "</d>" in the log.
    void StartTag(std::size_t at, std::string_view name, bool empty) override {
        Add("start " + std::to_string(at) + " <" + std::string(name) + (empty ? "/>" : ">"));
    }
    void EndTag(std::size_t at, std::string_view name) override {
        Add("end " + std::to_string(at) + " </" + std::string(name) + ">");
    }
    void CharacterData(std::size_t begin, std::size_t end) override { Span("data", begin, end); }
    void AttributeName(std::size_t begin, std::size_t end) override { Span("name", begin, end); }
    void AttributeValue(std::size_t begin, std::size_t end) override { Span("value", begin, end); }
    void OtherMarkup(std::size_t begin, std::size_t end) override { Span("other", begin, end); }
    void TextEnd(std::size_t at) override { Add("text end " + std::to_string(at)); }
    void Unended(std::size_t at) override { Add("unended " + std::to_string(at)); }

private:
    void Add(std::string event) { events.push_back(std::move(event)); }
    // Both offsets are written, so two passes that agree on the kind of event but split the text
    // at different places still differ in the log.
    void Span(const char* what, std::size_t begin, std::size_t end) {
        Add(std::string(what) + " " + std::to_string(begin) + "-" + std::to_string(end));
    }
};

// A reading written out in full: the failure, or the block's nodes with their keys' texts.
std::string Reading(const ReadFailure& failure, const FileSections& file, const KeyTable& keys) {
    // After a failure only the error number and its message are compared; what the reading left in
    // the sections is not looked at.
    if (failure) {
        return "failure " + std::to_string(static_cast<int>(failure.error)) + " " +
               ReadFailureText(failure, "definitions.xml");
    }
    std::string text = file.hasElement ? "element" : "no element";
    // The node ids of the sections are written as numbers, so that a section attached to another
    // node shows even if the nodes themselves are equal.
    for (const NodeId section : file.sections) text += " " + std::to_string(section);
    const FileBlock& block = file.block;
    // A block without nodes is passed over by the test of the pointer, before anything is read
    // through it.
    for (std::uint32_t node = 0; block.nodes && node < block.nodeCount; ++node) {
        const StoredNode& stored = block.nodes[node];
        // Keys are written as text and not as ids, while the text and extent fields are written as
        // the raw numbers stored in the node.
        text += "\n" + std::string(keys.Text(stored.key)) + " " + std::to_string(stored.text) +
                " " + std::to_string(stored.extent);
    }
    // The length is passed explicitly, because a string built from the pointer alone would end at
    // the first NUL byte.
    if (block.texts) text += "\n" + std::string(block.texts.get(), block.textBytes);
    // Offsets are turned into line and column through the file's line table, so a difference in
    // that table shows up as well as one in the offsets.
    for (const std::uint32_t offset : file.offsets) {
        const TextPosition position = file.lines.PositionOf(offset);
        text += " " + std::to_string(position.line) + ":" + std::to_string(position.column);
    }
    return text;
}

// It holds plain strings only, so that it stays valid after the key table and the sections of the
// reading are gone.
struct Read {
    std::string reading;
    std::vector<std::string> events;
};

// The bytes are taken by value because a reading may change its text; each reading thus starts
// from the original. The scratch is shared with the caller's other readings, so state left over
// from an earlier text would show as a disagreement in a later one.
Read ReadWith(std::string bytes, const ScanOptions& options, bool visitor, ScanScratch& scratch) {
    KeyTable keys;
    FileSections file;
    EventLog log;
    const ReadFailure failure =
        ParseDefinitionBytes(bytes, keys, file, scratch, options, visitor ? &log : nullptr);
    // The reading is written out here, while the key table and the sections it refers to still
    // exist. The log is empty when no visitor was passed.
    return {Reading(failure, file, keys), std::move(log.events)};
}

// Where reading `bytes` with a visitor departs from the nesting scan's events or from the
// reading without one; empty when it does not.
std::string Disagreement(const std::string& bytes, ScanScratch& scratch) {
    // The nesting scan runs once on the untouched bytes, and its events are the reference for both
    // sets of options below.
    EventLog nesting;
    ScanElements(bytes, kMaxElementDepth, &nesting);
    // As the library reads for hosts, and as a tool's load reads.
    for (const ScanOptions& options : {ScanOptions{}, ScanOptions{true, true}}) {
        const Read watched = ReadWith(bytes, options, true, scratch);
        const Read plain = ReadWith(bytes, options, false, scratch);
        // The readings are compared before the events, so a visitor that alters the result is
        // reported as such and not as a difference in events.
        if (watched.reading != plain.reading) {
            return "read with a visitor:\n" + watched.reading + "\nwithout:\n" + plain.reading;
        }
        const std::vector<std::string>& told = watched.events;
        // The loop runs to the end of the longer list, so a missing or surplus event counts too.
        // With 3 events told and 4 from the nesting scan, the step for i = 3 compares "nothing"
        // with the fourth event and reports "event 3".
        for (std::size_t i = 0; i < std::max(told.size(), nesting.events.size()); ++i) {
            const std::string got = i < told.size() ? told[i] : "nothing";
            const std::string wanted = i < nesting.events.size() ? nesting.events[i] : "nothing";
            if (got != wanted) {
                return "event " + std::to_string(i) + ": " + got + ", the nesting scan: " + wanted;
            }
        }
    }
    return "";
}

// Each entry is a name for the failure message and the text to read. Texts with a NUL need the s
// suffix: without it the string would be built from a plain pointer and end at the NUL, so
// "a\0b<d/>" would shrink to "a".
const std::vector<std::pair<const char*, std::string>> kTricky = {
    {"comments", "<d><!-- <a b='>'> --> x <!----></d>"},
    {"comment closed too early", "<d><!--->x--></d>"},
    {"comment with '--' inside", "<d><!-- a -- b --></d>"},
    {"CDATA", "<d>a<![CDATA[<e a='1'>&amp;]]]>b<![CDATA[]]></d>"},
    {"CDATA at the document level", "<![CDATA[x]]><d/>"},
    {"CDATA almost closed", "<d><![CDATA[ x ]]</d>"},
    {"declaration and processing instructions", "<?xml version='1.0'?><d><?pi a='?'>'?></d>"},
    {"processing instruction without a target", "<?><d/>?>"},
    {"document type with internal subset",
     "<!DOCTYPE d [ <!ENTITY e '>'> [x] <!ATTLIST d a CDATA 'v'> ]>\n<d/>"},
    {"document type, brackets closed too often", "<!DOCTYPE d []]]><d/>>"},
    {"document type after a tab", "<!DOCTYPE\td [<!ENTITY e 'x'>]><d/>"},
    {"no document type without white space", "<!DOCTYPEd [>]><d/>"},
    {"unknown markup", "<!doctype d [>]><!x><d/>"},
    {"quotes in attribute values", "<d a=\"it's\" b='say \"x\"'>t</d>"},
    {"'>' and '<' in attribute values", "<d a='x>y' b=\"<e/>\">t</d>"},
    {"white space around '='", "<d a \n=\n 'x'\t/>"},
    {"attributes without space between", "<d a='1'b='2'/>"},
    {"quotes in names", "<d \"a\"='1' b\"c='2'/><e'f/>"},
    {"attribute without a value", "<d a/>"},
    {"attribute without quotes", "<d a=1/>"},
    {"attribute name with '<'", "<d a<b='1'/>"},
    {"unclosed attribute value", "<d a='1/><e/>"},
    {"unclosed start tag", "<d a='1' <e/>"},
    {"unclosed end tag", "<d></d <e/>"},
    {"unclosed comment", "<d><!-- x"},
    {"unclosed CDATA", "<d><![CDATA[ x"},
    {"unclosed processing instruction", "<d><?pi ?"},
    {"unclosed document type", "<!DOCTYPE d [ <!ENTITY e '>'> "},
    {"unclosed element", "<d>x"},
    {"NUL before the root", "a\0b<d/>"s},
    {"NUL in data", "<d>x\0y</d>"s},
    {"NUL in a tag", "<d\0/>"s},
    {"NUL in an attribute value", "<d a='\0'/>"s},
    {"NUL in a comment", "<d><!--\0--></d>"s},
    {"NUL after the root", "<d/>\0<e"s},
    {"empty-element tags", "<d><e/><f /><g a='1'/><h a='1' /></d>"},
    {"'/' not followed by '>'", "<d/ >"},
    {"'?' in a start tag", "<d?>"},
    {"space after '<'", "< d/>"},
    {"'<' after '<'", "<<d/>"},
    {"empty markup", "<d><></d>"},
    {"named references", "<d a='&amp;&lt;'>&gt;&quot;&apos;</d>"},
    {"numeric references", "<d a='&#x41;'>&#66;&#xe9;&#x1F600;</d>"},
    {"reference beyond U+10FFFF in data", "<d>a&#x110000;</d><e/>"},
    {"reference beyond U+10FFFF in a value", "<d a='&#x110000;' b='2'/><e/>"},
    {"reference without ';'", "<d>&#65 b</d><e/>"},
    {"reference without ';' in a value", "<d a='&#65' b='2'>x</d>"},
    {"unknown references", "<d>&unknown; &am; & &#</d>"},
    {"mismatched end tag", "<d>x</e>"},
    {"end tag with space", "<d>x</d \n>"},
    {"end tag not closed", "<d>x</d y>"},
    {"end tag of the document level", "</d><d/>"},
    {"end tags beyond the root", "<d></d></d></d><e/>"},
    {"text before the root", "x<d/>"},
    {"text after the root", "<d/>text<e/>"},
    {"byte order mark", "\xEF\xBB\xBF <d/>"},
    {"second byte order mark", "\xEF\xBB\xBF\xEF\xBB\xBF<d/>"},
    {"two roots", "<a>x</a>\n<b/>\n"},
    {"white space only", " \r\n\t "},
    {"empty", ""},
    {"mixed content", "<d a='1'>x<e>y</e> z <![CDATA[w]]><f/>v</d>"},
    {"32 levels", test::NestedDefinitions(32, "", "x")},
    {"33 levels", test::NestedDefinitions(33, "", "x")},
    {"33 levels, empty-element tag", test::NestedDefinitions(32, "", "<e/>")},
    {"33 levels after a reference error", test::NestedDefinitions(33, "&#x110000;", "")},
    {"33 levels after a reference without ';'", test::NestedDefinitions(33, "&#65 ", "")},
    {"33 levels in an unended tag", test::NestedDefinitions(33, "", "<e a='1")},
    {"32 levels after an end tag without its start", test::NestedDefinitions(33, "</x>", "")},
    {"33 levels after an unclosed comment", test::NestedDefinitions(33, "<!--", "")},
    {"33 levels, then an error", test::NestedDefinitions(33, "", "&#x110000;")},
    {"32 levels, then an error", test::NestedDefinitions(32, "", "&#x110000;")},
    {"33 levels after a stray end tag at the document level",
     "</x>" + test::NestedDefinitions(33, "", "")},
};

// The parts of the tricky inputs where they would be read in a definition file.
const std::pair<std::string, std::string> kInDefinitions = {
    "<definitions>\n<channels>\n<channel a='1'>\n", "\n</channel>\n</channels>\n</definitions>\n"};

// One scratch serves all the readings of this test, from valid documents to ones cut off inside a
// tag, so each reading also has to cope with what the one before left in it.
TEST(MarkupEvents, TrickyMarkupWholeCutShortAndInsideDefinitions) {
    ScanScratch scratch;
    for (const auto& [name, text] : kTricky) {
        const std::string inside = kInDefinitions.first + text + kInDefinitions.second;
        const std::pair<const char*, std::string> places[] = {{"alone", text}, {"inside", inside}};
        for (const auto& [place, document] : places) {
            // The upper bound is included, so the last round reads the whole document and the
            // first an empty one. "< d/>" has 5 bytes and is therefore read 6 times when alone.
            for (std::size_t size = 0; size <= document.size(); ++size) {
                EXPECT_EQ(Disagreement(document.substr(0, size), scratch), "")
                    << name << ", " << place << ", first " << size << " of " << document.size()
                    << " bytes";
            }
        }
    }
}

// Where the nesting scan, and the tool's reading of editor text with it, takes markup other than
// a tag to end.
TEST(NestingScan, WhereSkippedMarkupEnds) {
    // The expected offsets are just past the closing characters. In "<!--->x-->" the dashes of the
    // opening do not count towards the end, so the comment runs to offset 10 and not 6. Quotes do
    // not protect the end of a processing instruction: "<?pi a='?>'?>" ends at 10, inside the
    // quotes. A surplus "]" does not hold a document type open, so "<!DOCTYPE d []]>]>" ends at
    // its first ">", at 16. "<!doctype d [>]>" is no document type, its bracket has no meaning,
    // and it ends at 14.
    const struct {
        const char* name;
        std::string text;
        std::size_t past;  // npos: unended; 0: a tag
    } cases[] = {
        {"comment", "<!-- <a> -- > -->x", 17},
        {"comment closed too early", "<!--->x-->", 10},
        {"unclosed comment", "<!-- x --", std::string::npos},
        {"CDATA", "<![CDATA[ ]] > ]]>]]>", 18},
        {"processing instruction", "<?pi a='?>'?>", 10},
        {"processing instruction without a target", "<?>?>", 5},
        {"document type", "<!DOCTYPE d>x", 12},
        {"internal subset", "<!DOCTYPE d [<!ENTITY e 'urn:a'>]>x", 34},
        {"'>' in nested brackets", "<!DOCTYPE d [ [>] <!ENTITY e '>'> ]>x", 36},
        {"brackets closed too often", "<!DOCTYPE d []]>]>", 16},
        {"after a line feed", "<!DOCTYPE\nd [>]>", 16},
        {"no document type without white space", "<!DOCTYPEd [>]>", 13},
        {"lowercase doctype", "<!doctype d [>]>", 14},
        {"unclosed internal subset", "<!DOCTYPE d [ > ", std::string::npos},
        {"other markup", "<!x>", 4},
        {"unclosed other markup", "<!x", std::string::npos},
        {"'<!' at the end", "<!", std::string::npos},
        {"start tag", "<d a='>'>", 0},
        {"end tag", "</d>", 0},
        {"'<' at the end", "<", 0},
    };
    // An unended markup gives npos and a tag gives 0, so a caller can tell the two apart. Both are
    // compared as plain offsets here.
    for (const auto& c : cases) EXPECT_EQ(PastOtherMarkup(c.text, 0), c.past) << c.name;
    // Only from `at` on.
    EXPECT_EQ(PastOtherMarkup("<d><!-- x -->", 3), 13u);
}

// The kept inputs of a folder; those of the differential target hold several files, each of
// which is also read alone, as a load reads it.
void ReplayFolder(const boost::filesystem::path& folder) {
    // An empty or misnamed folder would otherwise pass without a single input read. The ASSERT
    // leaves only this function, so the folders after it are still replayed.
    const auto inputs = KeptInputsIn(folder);
    ASSERT_FALSE(inputs.empty()) << folder;
    ScanScratch scratch;
    for (const auto& input : inputs) {
        std::string bytes = FileBytes(input);
        // The input is first read whole, separators included, as one more odd text.
        EXPECT_EQ(Disagreement(bytes, scratch), "") << input.filename().string();
        // Whatever follows the rounds marker is not part of a file and is cut off. Without the
        // marker, find gives npos and substr keeps the whole text.
        bytes = bytes.substr(0, bytes.find("\n====rounds\n"));
        // An input without a separator does not hold several files, so there is nothing to split.
        if (bytes.find("\n====\n") == std::string::npos) continue;
        std::size_t file = 0;
        // The bound is inclusive, so a text that ends in a separator gives one last, empty file.
        // After the last file, begin moves past the size and the loop ends.
        for (std::size_t begin = 0; begin <= bytes.size(); ++file) {
            // For the last file find gives npos, and min turns that into the end of the text.
            const std::size_t end = std::min(bytes.find("\n====\n", begin), bytes.size());
            EXPECT_EQ(Disagreement(bytes.substr(begin, end - begin), scratch), "")
                << input.filename().string() << ", file " << file;
            // The separator is 6 bytes long, its two line feeds included. In "a\n====\nb", of 8
            // bytes, file 0 is 0 to 1 and file 1 is 7 to 8; begin then becomes 14, which ends the
            // loop. Changing the separator means changing this number too.
            begin = end + 6;
        }
    }
}

TEST(MarkupEvents, KeptFuzzInputs) {
    const boost::filesystem::path fuzz(CHANNELDEF_FUZZ_INPUTS);
    for (const char* folder : {"reader-corpus", "corpus", "regressions"}) {
        // The failure messages in ReplayFolder name only the input file, so the trace adds the
        // folder it came from.
        SCOPED_TRACE(folder);
        ReplayFolder(fuzz / folder);
    }
    // These inputs have a path of their own and so stand outside the loop. Their files are split
    // at the separators and read one by one, in addition to the reading of the whole.
    ReplayFolder(CHANNELDEF_DIFFERENTIAL_INPUTS);
}

}  // namespace
}  // namespace channeldef::test
