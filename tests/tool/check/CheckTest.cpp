// channeldef check: one broken fixture for each kind of diagnostic, compared line by line, and
// the agreement of check with the library on which channels fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "LoadedLibrary.h"
#include "ToolRunner.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

using Json = nlohmann::json;

// The required keys of a channel other than `urn`, and a plain data point, each on one line.
const std::string kKeys =
    "<channelName>N</channelName><baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
    "<defaultWriteIndex>0</defaultWriteIndex>";
// Index 0 is also the default read and write index in kKeys, so a channel made of both gets no
// warning about a default outside its record. The point names no data point type, so it needs no
// <dataPoints> or <values> section beside it.
const std::string kPoint =
    "<dataPoint><index>0</index><dataPointName>p</dataPointName></dataPoint>";

// The column numbers in kCases rest on this exact layout. The channel starts in the column where
// the caller stands, and `inside` follows the end tag of <urn> directly: with urn:c,
// "<channel><urn>urn:c</urn>" takes 25 characters, so the first key stands at column 26, where
// MisspelledRequiredKeys expects <chanelName>. The newline at the end puts the next channel on a
// line of its own. Neither argument is escaped, which lets a case pass markup or a character
// reference such as "&#10;" in the URN.
std::string Channel(const std::string& urn, const std::string& inside = kKeys + kPoint) {
    return "<channel><urn>" + urn + "</urn>" + inside + "</channel>\n";
}

// One row of the table kCases: the files to write, the paths to check and what check must answer.
// Each test of CheckDiagnostics runs once for each row.
struct CheckCase {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique, not empty and
    // made of letters and digits without spaces.
    std::string name;
    // A path may name a directory that looks like a file: "defs/e.xml/f.xml" puts a directory
    // called e.xml among the definition files.
    std::vector<std::pair<std::string, std::string>> files;  // path below the directory, text
    // One or more directories separated by ';', relative to the fixture's directory. A row may
    // give a path that does not exist, as the row SeparatorInADirectoryName does.
    std::string paths;                                       // the -p argument
    // In the order of the report, with each note as a line of its own after its diagnostic and
    // with the codes in brackets left out. A line starts with "channeldef:" where the diagnostic
    // belongs to no file.
    std::vector<std::string> diagnostics;                    // standard output but the summary
    // In this table 0 goes with warnings alone, 1 with errors in the definitions, and 2 with a
    // configured path that the library cannot use, even when other errors are reported beside it.
    int exitCode;
};

// GoogleTest prints the parameter of a failed test with this operator; without it the message
// would carry a dump of the whole row. It must stay in the namespace of CheckCase, where
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const CheckCase& c) { return out << c.name; }

// A diagnostic line of check's text report without its code: "... message [code]".
std::string WithoutCode(const std::string& line) {
    // The search runs from the end, so a " [" inside the message itself stays. "a.xml:2:38: error:
    // text [not-utf8]" becomes "a.xml:2:38: error: text".
    const std::size_t code = line.rfind(" [");
    // Both conditions must hold, so notes and the summary, which carry no code, come back
    // unchanged. The order of the tests matters too: an empty line has no " [", and so back() is
    // not called on an empty string, which would be undefined.
    return code != std::string::npos && line.back() == ']' ? line.substr(0, code) : line;
}

// Standard output's lines without excerpts and without the codes of diagnostics.
std::vector<std::string> MessageLines(const ToolResult& result) {
    // The summary is still the last of these lines. Callers that compare diagnostics alone have to
    // take it off themselves.
    std::vector<std::string> lines = result.OutLinesWithoutExcerpts();
    for (std::string& line : lines) line = WithoutCode(line);
    return lines;
}

// Used to build deep nesting without writing it out: 31 times "<x>" inside <definitions> and
// <values> makes 33 levels, one more than the 32 that the library accepts. A count of zero or less
// gives an empty string.
std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// Places are line:column, counted from 1, and follow from the exact text, so a change to kKeys,
// kPoint or the indentation moves them. In KeysMisspelledOrTwice, 4 spaces, 25 characters up to
// </urn> and the 120 of kKeys put the second <channelName> at column 150. The table must stay
// below kKeys and kPoint: they are initialised in the order of their definition, and the rows read
// them while they are built.
const std::vector<CheckCase> kCases = {
    {"NotWellFormed",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <values>\n"
       "    <value><urn>urn:v</urn></value\n"
       "  </values>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:4: error: not well-formed XML: expected >; the library reads nothing of this "
      "file"},
     1},
    // Rejected by the library's reading step before the reader sees it: 33 levels, the 33rd on
    // line 3.
    {"NestedTooDeep",
     {{"defs/a.xml", "<definitions>\n  <values>\n" + Repeated("<x>", 31) + Repeated("</x>", 31) +
                         "\n  </values>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:3: error: elements nest deeper than 32 levels here; the library refuses such "
      "files to keep within a host's stack and reads nothing of this file"},
     1},
    {"EmptyFiles",
     {{"defs/a.xml", ""}, {"defs/b.xml", "<?xml version=\"1.0\"?>\n<!-- nothing yet -->\n"}},
     "defs",
     {"channeldef: error: the 2 definition files hold no definition; a host finds no channel "
      "at all",
      "defs/a.xml: warning: no element in the file; the library ignores it",
      "defs/b.xml: warning: no element in the file; the library ignores it"},
     1},
    {"WrongRoot",
     {{"defs/a.xml",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<definition>\n"
       "  <values/>\n"
       "</definition>\n"}},
     "defs",
     {"channeldef: error: the one definition file holds no definition; a host finds no channel "
      "at all",
      "defs/a.xml:2:1: warning: root element is <definition>, not <definitions>; the library "
      "ignores the file"},
     1},
    {"NoSections",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <value>\n"
       "    <urn>urn:v</urn>\n"
       "    <description>v</description>\n"
       "  </value>\n"
       "</definitions>\n"}},
     "defs",
     {"channeldef: error: the one definition file holds no definition; a host finds no channel "
      "at all",
      "defs/a.xml:1:1: warning: <definitions> has no <channels>, <dataPoints> or <values> "
      "section; the file contributes nothing",
      "defs/a.xml:2:3: warning: element <value> in <definitions> is not read (<value> "
      "definitions belong in <values>)"},
     1},
    {"SecondSectionAndUnreadChildren",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <values>\n"
       "    <value><urn>urn:v</urn><description>v</description></value>\n"
       "  </values>\n"
       "  <values>\n"
       "    <value><urn>urn:w</urn><description>w</description></value>\n"
       "  </values>\n"
       "  <channels>\n"
       "    <dataPoint><urn>urn:t</urn></dataPoint>\n"
       "    <comment>written by hand</comment>\n"
       "  </channels>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:5:3: warning: second <values> section is ignored; only the first is read",
      "defs/a.xml:2:3: note: the one read",
      "defs/a.xml:9:5: warning: element <dataPoint> in <channels> is not read by any lookup "
      "(<dataPoint> definitions belong in <dataPoints>)",
      "defs/a.xml:10:5: warning: element <comment> in <channels> is not read by any lookup"},
     0},
    {"KeysGivenAsAttributes",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <values>\n"
       "    <value urn=\"urn:v\">\n"
       "      <description lang=\"en\">v</description>\n"
       "    </value>\n"
       "  </values>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:5: warning: value type without <urn> is never read; it ends every value "
      "type search that reaches it",
      "defs/a.xml:3:5: warning: attributes of value type without <urn> are not read (keys are "
      "child elements): urn",
      "defs/a.xml:4:7: warning: attributes of <description> in value type without <urn> are "
      "not read (keys are child elements): lang"},
     0},
    {"DefinitionWithoutUrnEndsSearches",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n" +
           Channel("urn:a") + "<channel>" + kKeys + kPoint + "</channel>\n" + Channel("urn:c") +
           "  </channels>\n"
           "</definitions>\n"}},
     "defs",
     {"defs/a.xml:4:1: error: channel without <urn> ends every channel search that reaches it; "
      "the library cannot find the channels after it: urn:c",
      "defs/a.xml:5:1: note: channel urn:c fails because of this: the search for it ends there"},
     1},
    {"DuplicateUrnAcrossDirectories",
     {{"a/x.xml",
       "<definitions>\n<channels>\n" + Channel("urn:c") + "</channels>\n</definitions>\n"},
      {"b/y.xml",
       "<definitions>\n<channels>\n" + Channel("urn:c") + "</channels>\n</definitions>\n"}},
     "a;b",
     {"b/y.xml:3:1: warning: channel urn:c is already defined; this later definition is never "
      "read",
      "a/x.xml:3:1: note: the definition that lookups return"},
     0},
    {"DirectoryConfiguredTwice",
     {{"defs/a.xml", "<definitions>\n<channels>\n<channel id=\"1\"><urn>urn:c</urn>" + kKeys +
                         kPoint + "</channel>\n</channels>\n</definitions>\n"}},
     "defs;defs",
     {"defs/a.xml: warning: the file is loaded a second time (its path is configured twice); "
      "lookups find the definitions of its first load",
      "defs/a.xml: note: its first load",
      "defs/a.xml:3:1: warning: attributes of channel urn:c are not read (keys are child "
      "elements): id"},
     0},
    {"MissingKeys",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n"
       "    <channel><urn>urn:c</urn><baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
       "<defaultWriteIndex>0</defaultWriteIndex><dataPoint><index>0</index>"
       "<dataPointTypeUrn>urn:t</dataPointTypeUrn></dataPoint></channel>\n"
       "  </channels>\n"
       "  <dataPoints>\n"
       "    <dataPoint><urn>urn:t</urn><valueTypeUrn>urn:v</valueTypeUrn></dataPoint>\n"
       "  </dataPoints>\n"
       "  <values>\n"
       "    <value><urn>urn:v</urn></value>\n"
       "  </values>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:9:5: error: value type urn:v misses <description>",
      "defs/a.xml:3:149: note: channel urn:c fails because of this: its data point type is "
      "urn:t",
      "defs/a.xml:6:5: error: data point type urn:t has neither <subtypeUrn> nor <subtype>",
      "defs/a.xml:3:149: note: channel urn:c fails because of this: its data point type is "
      "urn:t",
      "defs/a.xml:6:5: error: data point type urn:t misses <description>",
      "defs/a.xml:3:149: note: channel urn:c fails because of this: its data point type is "
      "urn:t",
      "defs/a.xml:3:5: error: channel urn:c misses <channelName>"},
     1},
    {"IntegersThatDoNotConvert",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n"
       "    <channel><urn>urn:c</urn><channelName>C</channelName><baseTypeUrn/>"
       "<defaultReadIndex>+1</defaultReadIndex><defaultWriteIndex>0x3</defaultWriteIndex>\n"
       "      <dataPoint><index>3a</index></dataPoint>\n"
       "      <dataPoint><index>2147483648</index></dataPoint>\n"
       "      <dataPoint><dataPointName>nameless</dataPointName></dataPoint>\n"
       "    </channel>\n"
       "  </channels>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:111: error: <defaultWriteIndex> of channel urn:c is not a 32-bit integer: "
      "\"0x3\"",
      "defs/a.xml:4:18: error: <index> of a data point of channel urn:c is not a 32-bit "
      "integer: \"3a\"",
      "defs/a.xml:5:18: error: <index> of a data point of channel urn:c is not a 32-bit "
      "integer: \"2147483648\"",
      "defs/a.xml:6:7: error: data point 'nameless' of channel urn:c misses <index>"},
     1},
    {"ReferencesThatDoNotResolve",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n"
       "    <channel><urn>urn:c</urn><channelName>C</channelName>"
       "<baseTypeUrn>urn:missing</baseTypeUrn><defaultReadIndex>0</defaultReadIndex>"
       "<defaultWriteIndex>0</defaultWriteIndex>\n"
       "      <dataPoint><index>0</index><dataPointTypeUrn>urn:t.missing</dataPointTypeUrn>"
       "<dataPointName>p</dataPointName></dataPoint>\n"
       "      <dataPoint><index>1</index><dataPointTypeUrn>urn:t.late</dataPointTypeUrn>"
       "</dataPoint>\n"
       "    </channel>\n"
       "  </channels>\n"
       "  <dataPoints>\n"
       "    <dataPoint><urn>urn:t</urn><subtype>s</subtype><description>d</description>"
       "<valueTypeUrn>urn:v.missing</valueTypeUrn></dataPoint>\n"
       "    <dataPoint><subtype>s</subtype><description>nameless</description>"
       "<valueTypeUrn>urn:v</valueTypeUrn></dataPoint>\n"
       "    <dataPoint><urn>urn:t.late</urn><subtype>s</subtype><description>d</description>"
       "<valueTypeUrn>urn:v</valueTypeUrn></dataPoint>\n"
       "  </dataPoints>\n"
       "  <values>\n"
       "    <value><urn>urn:v</urn><description>v</description></value>\n"
       "  </values>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:9:80: error: data point type urn:t names value type urn:v.missing, which is "
      "not defined",
      "defs/a.xml:10:5: error: data point type without <urn> ends every data point type search "
      "that reaches it; the library cannot find the data point types after it: urn:t.late",
      "defs/a.xml:5:34: note: channel urn:c fails because of this: its data point type is "
      "urn:t.late",
      "defs/a.xml:3:58: error: channel urn:c names base channel urn:missing, which is not "
      "defined",
      "defs/a.xml:4:34: error: data point 'p' of channel urn:c names data point type "
      "urn:t.missing, which is not defined",
      "defs/a.xml:5:34: error: a data point of channel urn:c names data point type urn:t.late, "
      "which the library cannot find: a data point type without <urn> ends the search before "
      "its definition",
      "defs/a.xml:10:5: note: the data point type without <urn> that ends the search",
      "defs/a.xml:11:5: note: the definition it hides"},
     1},
    {"BaseChannelCycle",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n"
       "    <channel><urn>urn:c</urn><channelName>C</channelName><baseTypeUrn>urn:c</baseTypeUrn>"
       "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>" +
           kPoint + "</channel>\n" +
           "    "
           "<channel><urn>urn:d</urn><channelName>D</channelName><baseTypeUrn>urn:c</baseTypeUrn>"
           "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>"
           "</channel>\n"
           "  </channels>\n"
           "</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:58: error: the base channels of channel urn:c come back to it: urn:c -> "
      "urn:c",
      "defs/a.xml:4:58: note: channel urn:d fails because of this: it builds on channel urn:c"},
     1},
    {"NegativeAndRepeatedIndices",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n"
       "    <channel><urn>urn:c</urn>" +
           kKeys +
           "\n"
           "      <dataPoint><index>0</index><dataPointName>first</dataPointName>"
           "</dataPoint>\n"
           "      <dataPoint><index>-1</index><dataPointName>spare</dataPointName>"
           "</dataPoint>\n"
           "      <dataPoint><index>0</index><dataPointName>second</dataPointName>"
           "</dataPoint>\n"
           "      <dataPoint><index>0</index></dataPoint>\n"
           "    </channel>\n"
           "  </channels>\n"
           "</definitions>\n"}},
     "defs",
     {"defs/a.xml:5:7: warning: data point 'spare' of channel urn:c has the negative index -1; "
      "the library leaves it out",
      "defs/a.xml:6:7: warning: data point 'second' of channel urn:c has index 0, as an "
      "earlier data point has; this later one replaces it",
      "defs/a.xml:4:7: note: the data point it replaces",
      "defs/a.xml:7:7: warning: a data point of channel urn:c has index 0, as an earlier data "
      "point has; this later one replaces it",
      "defs/a.xml:6:7: note: the data point it replaces"},
     0},
    {"KeysMisspelledOrTwice",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n"
       "    <channel><urn>urn:c</urn>" +
           kKeys +
           "<channelName>again</channelName><DataPoint><index>0</index></DataPoint>\n"
           "      <dataPoint><index>0</index><dataPointname>p</dataPointname>"
           "</dataPoint>\n"
           "    </channel>\n"
           "  </channels>\n"
           "</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:150: warning: second <channelName> in channel urn:c is ignored; the first "
      "is read",
      "defs/a.xml:3:30: note: the one read",
      "defs/a.xml:3:182: warning: element <DataPoint> in channel urn:c is not read; did you "
      "mean <dataPoint>?",
      "defs/a.xml:4:34: warning: element <dataPointname> in a data point of channel urn:c is "
      "not read; did you mean <dataPointName>?"},
     0},
    {"ChannelWithoutDataPoints",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <channels>\n" +
           Channel("urn:c", kKeys) +
           "    <channel><urn>urn:d</urn><channelName>D</channelName>"
           "<baseTypeUrn>urn:e</baseTypeUrn><defaultReadIndex>0</defaultReadIndex>"
           "<defaultWriteIndex>0</defaultWriteIndex></channel>\n" +
           Channel("urn:e") +
           "  </channels>\n"
           "</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:1: warning: channel urn:c has no data points"},
     0},
    {"LinesPastCommentsAndCdata",
     {{"defs/a.xml",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<!DOCTYPE definitions [\n"
       "  <!ELEMENT definitions ANY>\n"
       "]>\n"
       "<definitions>\n"
       "  <!-- 1 > 0, and <channel> in a comment\n"
       "       that spans lines -->\n"
       "  <channels>\n"
       "    <channel><urn>urn:c</urn>" +
           kKeys + kPoint +
           "<note><![CDATA[<channel> is no tag here\n"
           "]]></note></channel>\n"
           "    <?note <channel> ?>\n"
           "    <channel note=\"a > b\"><urn>urn:c</urn>" +
           kKeys + kPoint +
           "</channel>\n"
           "  </channels>\n"
           "</definitions>\n"}},
     "defs",
     {"defs/a.xml:9:221: warning: element <note> in channel urn:c is not read",
      "defs/a.xml:12:5: warning: channel urn:c is already defined; this later definition is "
      "never read",
      "defs/a.xml:9:5: note: the definition that lookups return",
      "defs/a.xml:12:5: warning: attributes of channel urn:c are not read (keys are child "
      "elements): note"},
     0},
    // Markup that XML forbids and the library reads: the file loads, other tools reject it.
    {"MalformedButAccepted",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <values>\n"
       "    <value><urn>urn:v</urn><description>A & B</description></value>\n"
       "    <value><urn>urn:w</urn><description>&amp; &#38; &lt;</description></vaule>\n"
       "  </values>\n"
       "  <Channels/>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:43: error: not well-formed XML: bare '&'; XML 1.0 requires '&' to start "
      "a reference, such as '&amp;' for the character itself; the library reads the file, but "
      "editors and other XML tools reject it",
      "defs/a.xml:4:71: error: not well-formed XML: end tag </vaule> closes <value> of line "
      "4:5; XML 1.0 requires an end tag to repeat its start tag's name (Element Type Match); "
      "the library reads the file, but editors and other XML tools reject it",
      "defs/a.xml:6:3: warning: element <Channels> in <definitions> is not read; did you mean "
      "<channels>?"},
     1},
    // Bytes as the library reads them: Latin-1 letters beside a well-formed UTF-8 one, and
    // declared encodings, of which only UTF-8 is what the library does.
    {"BytesThatAreNotUtf8",
     {{"defs/a.xml",
       "<definitions>\n"
       "  <values>\n"
       "    <value><urn>urn:v</urn><description>caf\xe9 cr\xe8me na\xc3\xafve</description>"
       "</value>\n"
       "  </values>\n"
       "</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:44: error: 2 bytes not UTF-8, the first here; the library passes such "
      "bytes on as they are, but editors and other XML tools reject them, and channeldef's JSON "
      "output shows each as \\xHH"},
     1},
    {"DeclaredEncodings",
     {{"defs/a.xml",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<definitions><values/></definitions>\n"},
      {"defs/b.xml",
       "<?xml version='1.0' encoding='UTF8'?>\n<definitions><values/></definitions>\n"},
      {"defs/c.xml",
       "<?xml version=\"1.0\" encoding=\"Utf-8\"?>\n<definitions><values/></definitions>\n"}},
     "defs",
     {"channeldef: error: the 3 definition files hold no definition; a host finds no channel "
      "at all",
      "defs/a.xml:1:31: warning: the XML declaration names the encoding \"ISO-8859-1\", which the "
      "library ignores: it reads the bytes as they are, and hosts get them unconverted"},
     1},
    // Channels that the library extracts and that still let a host down.
    {"TrapsInExtractedRecords",
     {{"defs/a.xml",
       "<definitions>\n<channels>\n" +
           Channel("urn:sparse", kKeys +
                                     "<dataPoint><index>0</index><dataPointName>a</dataPointName>"
                                     "<read>yes</read></dataPoint>\n"
                                     "<dataPoint><index>1</index><dataPointName>a</dataPointName>"
                                     "</dataPoint>\n"
                                     "<dataPoint><index>40</index></dataPoint>\n") +
           Channel("urn:large", kKeys + "<dataPoint><index>3000</index></dataPoint>") +
           Channel("urn:base", kKeys + kPoint) +
           Channel("urn:derived",
                   "<channelName>D</channelName><baseTypeUrn>urn:base</baseTypeUrn>"
                   "<defaultReadIndex>1</defaultReadIndex><defaultWriteIndex>-2"
                   "</defaultWriteIndex><dataPoint><index>1</index><dataPointName>p"
                   "</dataPointName><event>TRUE</event></dataPoint>") +
           "<channel><urn/>" + kKeys + kPoint + "</channel>\n</channels>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:1: warning: the record of channel urn:sparse holds 41 entries, 38 of them "
      "fillers for unused indices; a host builds and copies all of them when it reads the "
      "channel",
      "defs/a.xml:3:210: warning: <read> of data point 'a' of channel urn:sparse is \"yes\"; "
      "the library passes it on unchanged, and hosts expect true or false",
      "defs/a.xml:4:1: warning: channel urn:sparse has two data points named 'a', at index 0 "
      "and 1; the index query answers 0",
      "defs/a.xml:7:1: warning: the record of channel urn:large holds 3001 entries, 2999 of "
      "them fillers for unused indices; a host builds and copies all of them when it reads the "
      "channel",
      "defs/a.xml:9:133: warning: <defaultWriteIndex> of channel urn:derived is -2, but its "
      "record holds data points 0 to 1",
      "defs/a.xml:9:174: warning: channel urn:derived has two data points named 'p', at index "
      "0 and 1; the index query answers 0",
      "defs/a.xml:9:233: warning: <event> of data point 'p' of channel urn:derived is "
      "\"TRUE\"; the library passes it on unchanged, and hosts expect true or false",
      "defs/a.xml:10:1: warning: channel with an empty <urn> answers lookups of the empty URN; "
      "its record is hard to tell from the empty channel of a failed read"},
     0},
    // Two files of one directory define a URN: the listing order decides. Files that look like
    // definition files but are not read.
    {"SameDirectoryAndSkippedFiles",
     {{"defs/a.xml",
       "<definitions><channels>\n" + Channel("urn:c") + "</channels></definitions>\n"},
      {"defs/b.xml",
       "<definitions><channels>\n" + Channel("urn:c") + "</channels></definitions>\n"},
      {"defs/C.XML", "<definitions/>\n"},
      {"defs/d.xml.bak", "<definitions/>\n"},
      {"defs/e.xml/f.xml", "<definitions/>\n"},
      {"defs/notes.txt", "not a definition file, and not taken for one\n"}},
     "defs",
     {"defs/C.XML: warning: not a definition file for the library: its extension is not "
      "exactly \".xml\" (the case counts); it is never read",
      "defs/d.xml.bak: warning: not a definition file for the library: its name does not end "
      "in \".xml\"; it is never read",
      "defs/e.xml: warning: not a definition file for the library: a directory; subdirectories "
      "are not searched; it is never read",
      "defs/a.xml:2:1: warning: channel urn:c is defined twice in the same directory, alike; "
      "which one lookups return depends on the order in which the directory lists its files",
      "defs/b.xml:2:1: note: the other definition"},
     0},
    // A reference that names a definition of another kind says which kind it names.
    {"ReferencesOfTheWrongKind",
     {{"defs/a.xml",
       "<definitions>\n<channels>\n" +
           Channel("urn:c",
                   "<channelName>C</channelName><baseTypeUrn>urn:t</baseTypeUrn>"
                   "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                   "</defaultWriteIndex>") +
           Channel("urn:d", kKeys + "<dataPoint><index>0</index><dataPointTypeUrn>urn:v"
                                    "</dataPointTypeUrn></dataPoint>") +
           "</channels>\n<dataPoints>\n"
           "<dataPoint><urn>urn:t</urn><subtype>s</subtype><description>d</description>"
           "<valueTypeUrn>urn:c</valueTypeUrn></dataPoint>\n"
           "</dataPoints>\n<values>\n"
           "<value><urn>urn:v</urn><description>v</description></value>\n"
           "</values>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:7:76: error: data point type urn:t names value type urn:c, which is a "
      "channel, not a value type",
      "defs/a.xml:3:54: error: channel urn:c names base channel urn:t, which is a data point "
      "type, not a channel",
      "defs/a.xml:4:173: error: a data point of channel urn:d names data point type urn:v, "
      "which is a value type, not a data point type"},
     1},
    // One error for a cycle of three base channels, at its first channel in merge order; every
    // channel that fails by it is named in a note.
    {"BaseCycleOfThree",
     {{"defs/a.xml", "<definitions>\n<channels>\n" +
                         Channel("urn:d",
                                 "<channelName>D</channelName><baseTypeUrn>urn:b</baseTypeUrn>"
                                 "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                                 "</defaultWriteIndex>") +
                         Channel("urn:a",
                                 "<channelName>A</channelName><baseTypeUrn>urn:b</baseTypeUrn>"
                                 "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                                 "</defaultWriteIndex>") +
                         Channel("urn:c",
                                 "<channelName>C</channelName><baseTypeUrn>urn:a</baseTypeUrn>"
                                 "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                                 "</defaultWriteIndex>") +
                         Channel("urn:b",
                                 "<channelName>B</channelName><baseTypeUrn>urn:c</baseTypeUrn>"
                                 "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                                 "</defaultWriteIndex>") +
                         "</channels>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:4:54: error: the base channels of channel urn:a come back to it: urn:a -> "
      "urn:b -> urn:c -> urn:a",
      "defs/a.xml:6:54: note: channel urn:b fails because of this: it is one of the channels "
      "of this cycle",
      "defs/a.xml:3:54: note: channel urn:d fails because of this: it builds on channel urn:b",
      "defs/a.xml:5:54: note: channel urn:c fails because of this: it is one of the channels "
      "of this cycle"},
     1},
    // Each cycle of a set gets its error, a channel that is its own base too; the bases are
    // found once for the whole set, not walked again from every channel.
    {"EveryBaseCycleOnce",
     {{"defs/a.xml", "<definitions>\n<channels>\n" +
                         Channel("urn:x",
                                 "<channelName>X</channelName><baseTypeUrn>urn:x</baseTypeUrn>"
                                 "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                                 "</defaultWriteIndex>") +
                         Channel("urn:q",
                                 "<channelName>Q</channelName><baseTypeUrn>urn:p</baseTypeUrn>"
                                 "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                                 "</defaultWriteIndex>") +
                         Channel("urn:p",
                                 "<channelName>P</channelName><baseTypeUrn>urn:q</baseTypeUrn>"
                                 "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0"
                                 "</defaultWriteIndex>") +
                         "</channels>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:54: error: the base channels of channel urn:x come back to it: urn:x -> "
      "urn:x",
      "defs/a.xml:4:54: error: the base channels of channel urn:q come back to it: urn:q -> "
      "urn:p -> urn:q",
      "defs/a.xml:5:54: note: channel urn:p fails because of this: it is one of the channels "
      "of this cycle"},
     1},
    // A required key that is misspelled: the misspelling is the cause and comes first.
    {"MisspelledRequiredKeys",
     {{"defs/a.xml",
       "<definitions>\n<channels>\n"
       "<channel><urn>urn:c</urn><chanelName>C</chanelName><baseTypeUrn/>"
       "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>\n"
       "<dataPoint><indx>0</indx><dataPointName>p</dataPointName></dataPoint></channel>\n"
       "</channels>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:26: warning: element <chanelName> in channel urn:c is not read; did you "
      "mean <channelName>?",
      "defs/a.xml:3:1: error: channel urn:c misses <channelName>",
      "defs/a.xml:3:26: note: <chanelName> here is probably meant as <channelName>",
      "defs/a.xml:4:12: warning: element <indx> in data point 'p' of channel urn:c is not "
      "read; did you mean <index>?",
      "defs/a.xml:4:1: error: data point 'p' of channel urn:c misses <index>",
      "defs/a.xml:4:12: note: <indx> here is probably meant as <index>"},
     1},
    // Two files of one directory that define a URN differently: the device's answer depends
    // on the listing order.
    {"AmbiguousDefinitionsThatDiffer",
     {{"defs/a.xml",
       "<definitions><values>\n<value><urn>urn:v</urn><description>one</description></value>\n"
       "</values></definitions>\n"},
      {"defs/b.xml",
       "<definitions><values>\n<value><urn>urn:v</urn><description>two</description></value>\n"
       "</values></definitions>\n"}},
     "defs",
     {"defs/a.xml:2:1: error: value type urn:v is defined twice in the same directory, "
      "differently; which one lookups return depends on the order in which the directory lists "
      "its files, so a host's answer may change from one device to the next",
      "defs/b.xml:2:1: note: the other definition"},
     1},
    // Elements in a namespace of their own are for other tools; unprefixed or undeclared ones
    // are still unread elements.
    {"ForeignElements",
     {{"defs/a.xml",
       "<definitions xmlns:acme=\"urn:acme\">\n"
       "<acme:about>notes</acme:about>\n"
       "<channels><acme:owner/>\n" +
           Channel("urn:c", kKeys + "<acme:note>n</acme:note><dataPoint><index>0</index>"
                                    "<acme:unit>rpm</acme:unit></dataPoint>"
                                    "<other:note>o</other:note><note>n</note>") +
           "</channels>\n<values>\n"
           "<value><urn>urn:v</urn><description>v</description>"
           "<x:doc xmlns:x=\"urn:x\">d</x:doc></value>\n"
           "</values>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:4:235: warning: element <other:note> in channel urn:c is not read",
      "defs/a.xml:4:261: warning: element <note> in channel urn:c is not read"},
     0},
    // Texts that look alike, told apart: an invisible character, a control character.
    {"InvisibleCharactersShown",
     {{"defs/a.xml",
       "<definitions>\n<channels>\n" +
           Channel("urn:t:c", kKeys + "<dataPoint><index>0</index><dataPointTypeUrn>urn:t:dpt.speed"
                                      "&#x200B;</dataPointTypeUrn></dataPoint>") +
           Channel("urn:t:a&#10;b", kKeys) +
           "</channels>\n<dataPoints>\n"
           "<dataPoint><urn>urn:t:dpt.speed</urn><subtype>s</subtype><description>d"
           "</description><valueTypeUrn>urn:v</valueTypeUrn></dataPoint>\n"
           "</dataPoints>\n<values>\n"
           "<value><urn>urn:v</urn><description>v</description></value>\n"
           "</values>\n</definitions>\n"}},
     "defs",
     {"defs/a.xml:3:175: error: a data point of channel urn:t:c names data point type "
      "urn:t:dpt.speed<U+200B>, which is not defined; did you mean urn:t:dpt.speed?",
      "defs/a.xml:4:1: warning: channel urn:t:a<U+000A>b has no data points"},
     1},
    // The same directory under two spellings: the library loads its files twice; check says
    // so once, and nothing of the second load.
    {"OneDirectoryUnderTwoPaths",
     {{"defs/a.xml",
       "<definitions>\n<channels>\n" + Channel("urn:c") + "</channels>\n</definitions>\n"}},
     "defs;./defs",
     {"./defs/a.xml: warning: the file is loaded a second time (under another path: its "
      "directory is configured twice, spelled differently, or a link leads to it); lookups "
      "find the definitions of its first load",
      "defs/a.xml: note: its first load"},
     0},
    // A directory whose name holds the separator cannot be configured.
    {"SeparatorInADirectoryName",
     {{"my;defs/a.xml",
       "<definitions>\n<channels>\n" + Channel("urn:c") + "</channels>\n</definitions>\n"}},
     "my;defs",
     {"channeldef: error: the library cannot use the definition path \"my\" (No such file or "
      "directory) and skips it; the library splits paths at ';': the directory \"my;defs\" "
      "cannot be configured under its name",
      "channeldef: error: the library cannot use the definition path \"defs\" (No such file or "
      "directory) and skips it; the library splits paths at ';': the directory \"my;defs\" "
      "cannot be configured under its name",
      "channeldef: error: the configured paths hold no definition file; a host finds no "
      "channel at all"},
     2},
};

// A fixture written into a fresh directory, in which the tool then runs.
class Fixture {
public:
    // The case is kept by reference and not copied, so it must outlive the fixture; the parameters
    // that GetParam() returns do. The files are written in the order of the row, before any call
    // of Run or AbsolutePaths.
    explicit Fixture(const CheckCase& c) : m_case(c) {
        for (const auto& [path, text] : c.files) m_dir.Write(path, text);
    }
    // The arguments come by value because the paths are put in front of them: {"check", "--json"}
    // becomes {"-p", "defs", "check", "--json"}. Callers therefore pass the command and its
    // options without -p.
    ToolResult Run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"-p", m_case.paths});
        // The tool runs inside the fixture's directory, so the reports show relative paths such as
        // defs/a.xml, and the expected lines do not depend on the name of the temporary directory.
        return RunTool(arguments, m_dir.Str());
    }
    // The library's own load of the same paths.
    std::string AbsolutePaths() const {
        // Unlike the tool, the library object is given no working directory, so every part of the
        // path list has to start with the fixture's directory. Putting that directory in front of
        // the whole list would change the first part alone.
        std::string paths;
        std::size_t start = 0;
        // Splits at each ';', as the library does with configured paths. For "a;b" the loop finds
        // the separator at 1, adds the directory's "a;" and goes on at 2, where no further
        // separator is found. A directory named "my;defs" is therefore split here too, and the
        // library gets the same two unusable paths as the tool.
        for (std::size_t end; (end = m_case.paths.find(';', start)) != std::string::npos;
             start = end + 1) {
            paths += m_dir / m_case.paths.substr(start, end - start) + ";";
        }
        // The part after the last ';' has no separator behind it, so the loop leaves it over. For
        // a list of one path this is the whole result.
        return paths + (m_dir / m_case.paths.substr(start));
    }

private:
    // A reference, so a Fixture must not be built from a temporary CheckCase and used in a later
    // statement.
    const CheckCase& m_case;
    // Belongs to the fixture, which must therefore live as long as the tool or the library still
    // reads the files.
    TempDir m_dir;
};

// Holds no state. Each test builds its own Fixture from the row, so tests share no files and may
// run in any order.
class CheckDiagnostics : public testing::TestWithParam<CheckCase> {};

// The channels that errors are about, directly or in a note saying that the channel fails
// because of the error.
std::set<std::string> ReportedChannels(const Json& report) {
    // A set, because a channel may be named by several errors and notes: in MissingKeys, urn:c
    // stands in one error of its own and in three notes, and it must count once.
    std::set<std::string> reported;
    for (const Json& diagnostic : report["diagnostics"]) {
        // Warnings name channels as well, such as one without data points, but those channels can
        // still be read. The notes of a warning are skipped with it.
        if (diagnostic["severity"] != "error") continue;
        // An error may be about something other than a channel, such as a value type or a file.
        // The key has to be tested first, since reading a missing key of a const Json object with
        // [] is undefined.
        if (diagnostic.contains("channel"))
            reported.insert(diagnostic["channel"].get<std::string>());
        // Here come the channels that fail through something else. In BaseChannelCycle the error
        // is about urn:c, and its note says that urn:d fails because it builds on urn:c; both
        // belong in the result.
        for (const Json& note : diagnostic["notes"]) {
            if (note.contains("channel")) reported.insert(note["channel"].get<std::string>());
        }
    }
    return reported;
}

// Compares the whole text report, so a missing line, an extra line and a changed order all fail.
// Codes are cut off before the comparison, so this test does not notice a changed code.
TEST_P(CheckDiagnostics, ReportsEachProblemOnItsLine) {
    const CheckCase& c = GetParam();
    // The temporary Fixture lives until the end of this statement, which is long enough: the tool
    // has finished by then, and the result is a copy of its output.
    const ToolResult result = Fixture(c).Run({"check"});
    std::vector<std::string> lines = MessageLines(result);
    // Must stop the test, not merely fail it, because pop_back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    lines.pop_back();  // the summary
    EXPECT_EQ(lines, c.diagnostics);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Diagnostics belong on standard output. Standard error has to stay empty even in the rows
    // where check ends with 1 or 2.
    EXPECT_EQ(result.err, "");
}

// Every channel that the library fails to extract is an error of check, and no other is.
TEST_P(CheckDiagnostics, AgreesWithTheLibraryOnFailingChannels) {
    // A named object and not a temporary, because the same files are read twice: by the tool, and
    // then by the library two lines below.
    const Fixture fixture(GetParam());
    // Output that is not a single JSON document makes parse() throw, which fails the test.
    const Json report = Json::parse(fixture.Run({"check", "--json"}).out);
    // The library is the reference here. The table holds no list of failing channels; what check
    // claims is measured against what the library really does with the same files.
    LoadedLibrary library(fixture.AbsolutePaths());
    // Comparing sets catches both mistakes: a channel that fails without an error in the report,
    // and an error about a channel that the library can extract.
    EXPECT_EQ(ReportedChannels(report), library.FailingChannels());
    // The report also carries its own list of failing channels. It is compared on its own because
    // the first comparison is built from the diagnostics and would not show that this list
    // differs.
    EXPECT_EQ(report["failingChannels"].get<std::set<std::string>>(), library.FailingChannels());
    // Holds check's count of channels to the library's own list, also for rows where a URN is
    // defined twice or a search ends early.
    EXPECT_EQ(report["channels"], library.ChannelUrns().size());
}

// Every code that check reports is in the table that explain and the SARIF rules read.
TEST_P(CheckDiagnostics, ReportsOnlyExplainedCodes) {
    // Goes through JSON because the code is a field of its own there and need not be cut out of a
    // line of text.
    const Json report = Json::parse(Fixture(GetParam()).Run({"check", "--json"}).out);
    for (const Json& d : report["diagnostics"]) {
        // Starts the tool once more for each diagnostic and takes exit code 0 as the sign that
        // explain knows the code. The command gets no definition path and works in the current
        // directory, since it needs no fixture.
        EXPECT_EQ(RunTool({"explain", d["code"]}, ".").exitCode, 0) << d["code"];
    }
}

// Makes one test of every TEST_P above for every row of kCases, so a new row is also compared with
// the library and has its codes looked up, with no further code.
INSTANTIATE_TEST_SUITE_P(Fixtures, CheckDiagnostics, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             // Names the test after its row, as in
                             // Fixtures/CheckDiagnostics.ReportsEachProblemOnItsLine/EmptyFiles.
                             // By default GoogleTest would number the rows, and a row inserted in
                             // the middle would rename all that follow.
                             return info.param.name;
                         });

// The macro must give the path of the directory with the example definitions. The tests below use
// two of its subdirectories: definitions, which has no problems, and broken.
const std::string kExamples = CHANNELDEF_EXAMPLES;

// The counterpart of the broken fixtures: definitions in good order must bring no diagnostic at
// all.
TEST(Check, PassesTheExampleDefinitions) {
    const ToolResult result = RunTool({"-p", "definitions", "check"}, kExamples);
    // The whole output is compared, so any diagnostic before the summary fails the test. Adding a
    // file or a channel to these examples changes the counts here and in the next test.
    EXPECT_EQ(result.out, "3 files, 4 channels: 0 errors, 0 warnings\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
}

// Runs inside the directory that the test above names with -p, and must give the same summary.
TEST(Check, ReadsTheCurrentDirectoryWithoutPath) {
    const ToolResult result = RunTool({"check"}, kExamples + "/definitions");
    EXPECT_EQ(result.out, "3 files, 4 channels: 0 errors, 0 warnings\n");
    EXPECT_EQ(result.exitCode, 0);
}

// The same agreement as in the parameterised tests, on the larger set of broken examples, where
// several files and many kinds of problem are read together.
TEST(Check, AgreesWithTheLibraryOnTheBrokenExamples) {
    const ToolResult result = RunTool({"-p", "broken", "check", "--json"}, kExamples);
    EXPECT_EQ(result.exitCode, 1);
    const Json report = Json::parse(result.out);
    // The same directory as the tool's "broken", which is relative to kExamples; the library gets
    // the path in full.
    LoadedLibrary library(kExamples + "/broken");
    const std::set<std::string> failing = library.FailingChannels();
    EXPECT_EQ(ReportedChannels(report), failing);
    // The broken examples show both sides: channels that fail and channels with warnings only.
    EXPECT_FALSE(failing.empty());
    // At least one channel must not fail. If all of them failed, a check that reported every
    // channel as failing would pass the comparison above.
    EXPECT_LT(failing.size(), library.ChannelUrns().size());
}

// Entries named like definition files that discovery passes over, each with why: links that
// lead nowhere or in a circle, and files that are no regular files.
TEST(Check, LinksAndOtherFileTypesAreSkippedFiles) {
    namespace fs = boost::filesystem;
    // One way to make an entry that has the name of a definition file and still cannot be read as
    // one.
    struct SkippedCase {
        std::string name;
        // Makes the entry at the first path. The second argument is the directory of the case,
        // where a link can have its target outside defs, so that the target is not listed as an
        // entry itself.
        std::function<void(const std::string& entry, const std::string& dir)> make;
        // The reason alone, which the test sets between the fixed start and end of the warning.
        std::string why;
    };
    const std::vector<SkippedCase> cases = {
        {"dangling link",
         [](const std::string& entry, const std::string& dir) {
             // The target is not made at any point, and a symbolic link may be created without it.
             // The overloads of create_symlink used in these cases throw when they fail, so a case
             // cannot go on quietly without its entry.
             fs::create_symlink(dir + "/nowhere.xml", entry);
         },
         "a symbolic link to nothing"},
        {"loop of links",
         [](const std::string& entry, const std::string& dir) {
             // The two links point at each other: defs/b.xml to other.xml, and other.xml back to
             // defs/b.xml. Following either of them ends in the system's error for too many links,
             // whose text is part of the expected reason.
             fs::create_symlink(dir + "/other.xml", entry);
             fs::create_symlink(entry, dir + "/other.xml");
         },
         "a loop of symbolic links (Too many levels of symbolic links)"},
        {"FIFO",
         [](const std::string& entry, const std::string&) {
             // Opening a FIFO to read normally waits until something opens it to write, so the
             // tool has to recognise the type of the entry before it opens it. A failed ASSERT
             // leaves this lambda and not the test, which then fails at the comparison as well.
             ASSERT_EQ(mkfifo(entry.c_str(), 0644), 0);
         },
         "not a regular file: a FIFO"},
        {"link to /dev/null",
         [](const std::string& entry, const std::string&) {
             // The reason expected here is about the target, a character device, and not about the
             // link, so the type has to be read through the link.
             fs::create_symlink("/dev/null", entry);
         },
         "not a regular file: a character device"},
    };
    // Every case gets a directory of its own, since all of them make the same entry, defs/b.xml.
    for (const SkippedCase& c : cases) {
        TempDir dir;
        // A readable file beside the entry. Without it check would also report that there is no
        // definition file, as for the path "empty" further down, and the entry's warning would not
        // stand alone. Writing it also creates defs, so it has to come before make.
        dir.Write("defs/a.xml",
                  "<definitions><values><value><urn>urn:v</urn><description>v"
                  "</description></value></values></definitions>\n");
        c.make(dir.Str() + "/defs/b.xml", dir.Str());
        const ToolResult result = RunTool({"-p", "defs", "check"}, dir.Str());
        // The summary is compared too: "1 file" shows that the skipped entry is not counted among
        // the definition files, and "0 channels" follows from a.xml, which defines a value type
        // alone.
        EXPECT_EQ(MessageLines(result),
                  (std::vector<std::string>{"defs/b.xml: warning: not a definition file for the "
                                            "library: " +
                                                c.why + "; it is never read",
                                            "1 file, 0 channels: 0 errors, 1 warning"}))
            << c.name;
    }
}

// Library codes and exception texts are internals: only -v shows them, as notes.
TEST(Check, LibraryMessagesOnlyWhenVerbose) {
    // Run without -v, as the standard for both halves of the test: its output must lack the
    // library's texts, and its exit code must be the one that -v gives.
    const ToolResult quiet = RunTool({"-p", "broken", "check"}, kExamples);
    // Three fragments that stand for the library's own wording: the start of a printed error code,
    // the word for an exception and the name of a function.
    for (const char* internal : {"error = -", "exception", "ExtractChannel"}) {
        EXPECT_EQ(quiet.out.find(internal), std::string::npos) << internal;
    }
    const ToolResult verbose = RunTool({"-p", "broken", "-v", "check"}, kExamples);
    // The search starts at ": note:" and so leaves the place in front of it open. It ends with a
    // line break, which also shows that the note carries no code in brackets. The misspelled URN
    // is in the example on purpose; the message must repeat it as it stands.
    EXPECT_NE(verbose.out.find(": note: the library, reading channel urn:broken:channel.mixer: "
                               "DataPoint of urn:broken:channel.mixer misses the definition for DP "
                               "URN: urn:broken:dpt.sped\n"),
              std::string::npos)
        << verbose.out;
    // With -v the report says more, but the verdict on the definitions stays the same.
    EXPECT_EQ(verbose.exitCode, quiet.exitCode);
}

// The JSON form holds the same diagnostics as the text form, in the same order.
TEST(Check, JsonHoldsTheTextDiagnostics) {
    // The two forms are compared by building the text lines again from the JSON. This works on the
    // broken examples because they bring diagnostics with and without notes, and errors as well as
    // warnings.
    const ToolResult text = RunTool({"-p", "broken", "check"}, kExamples);
    const ToolResult json = RunTool({"-p", "broken", "check", "--json"}, kExamples);
    EXPECT_EQ(json.exitCode, text.exitCode);
    const Json report = Json::parse(json.out);

    // Gets one line for each diagnostic and each note, in the form of the text report, so that the
    // two lists can be compared directly.
    std::vector<std::string> fromJson;
    std::size_t errors = 0;
    const auto place = [](const Json& at) {
        std::string text = at["file"].is_null() ? "channeldef" : at["file"].get<std::string>();
        for (const char* number : {"line", "column"}) {
            // The JSON form holds null, and does not drop the key, where a number is unknown, so
            // the test is for null. The key itself must be there, since `at` is const.
            if (!at[number].is_null()) text += ":" + std::to_string(at[number].get<int>());
        }
        return text;
    };
    for (const Json& d : report["diagnostics"]) {
        // Severity, message and code are put together with the same punctuation as in the text
        // report. A change to that layout has to be made here as well.
        fromJson.push_back(place(d) + ": " + d["severity"].get<std::string>() + ": " +
                           d["message"].get<std::string>() + " [" +
                           d["code"].get<std::string>() + "]");
        // Notes follow their own diagnostic directly and have no code, so nothing is added in
        // brackets.
        for (const Json& note : d["notes"]) {
            fromJson.push_back(place(note) + ": note: " + note["message"].get<std::string>());
        }
        // Counted from the diagnostics themselves, to be compared below with the totals that the
        // report states.
        if (d["severity"] == "error") ++errors;
        EXPECT_FALSE(d["code"].get<std::string>().empty());
    }
    // Taken without MessageLines, because the codes must stay on the lines here: they are part of
    // what the two forms have in common.
    std::vector<std::string> fromText = text.OutLinesWithoutExcerpts();
    // Stops the test before back() and pop_back(), which are undefined on an empty vector.
    ASSERT_FALSE(fromText.empty());
    // A copy and not a reference, because pop_back() destroys the last element in the next
    // statement.
    const std::string summary = fromText.back();
    fromText.pop_back();
    EXPECT_EQ(fromJson, fromText);
    EXPECT_EQ(report["errors"], errors);
    // Counts everything that is not an error as a warning. That fits a report in which notes are
    // held inside their diagnostics and do not appear as entries of their own.
    const std::size_t warnings = report["diagnostics"].size() - errors;
    EXPECT_EQ(report["warnings"], warnings);
    // Written with plural words throughout. The summary says "1 file" or "1 error" for a count of
    // one, so this comparison needs examples in which none of the four counts is 1.
    EXPECT_EQ(summary, std::to_string(report["files"].size()) + " files, " +
                           std::to_string(report["channels"].get<int>()) +
                           " channels: " + std::to_string(errors) + " errors, " +
                           std::to_string(warnings) + " warnings");
    // Pins the number of broken examples, so the test also fails when files are not found. It has
    // to be raised when a file is added there.
    EXPECT_EQ(report["files"].size(), 7u);
}

// The diagnostics of a file's bytes in the JSON form: their codes and places, the byte escaped.
TEST(Check, ByteWarningsInJson) {
    // Uses a file of its own with two problems of encoding, one in the declaration and one in the
    // bytes.
    TempDir dir;
    // The expected places follow from this text. The name of the encoding starts after 30
    // characters of the declaration, so at 1:31. On the second line, 37 characters stand before
    // the byte 0x80, so it is at 2:38. The '<' behind \x80 ends the escape; a hexadecimal digit
    // there would be taken as part of it.
    dir.Write("defs/a.xml",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
              "<definitions><values><value><urn>urn:\x80</urn><description>d</description>"
              "</value></values></definitions>\n");
    const ToolResult result = RunTool({"-p", "defs", "check", "--json"}, dir.Str());
    EXPECT_EQ(result.exitCode, 1);  // bytes that are not UTF-8 are an error
    // Parsing is a check in itself: the JSON library refuses text that is not valid UTF-8, so the
    // byte from the URN must have been escaped wherever the output shows it.
    const Json report = Json::parse(result.out);
    std::vector<std::tuple<std::string, int, int>> found;
    for (const Json& d : report["diagnostics"]) {
        // The values are converted from JSON as they are added. A line or column that is null
        // would throw here, so both diagnostics must have a full place.
        found.emplace_back(d["code"], d["line"], d["column"]);
    }
    EXPECT_EQ(found, (std::vector<std::tuple<std::string, int, int>>{{"declared-encoding", 1, 31},
                                                                     {"not-utf8", 2, 38}}));
    // Looks at the raw output, since parsing hides how it is written. The search pins the space
    // after the colon and the relative path of the file.
    EXPECT_NE(result.out.find("\"file\": \"defs/a.xml\""), std::string::npos);
}

// Permissions do not stop root from opening a file, so the failure that this test needs cannot be
// brought about there, and the test is skipped.
TEST(Check, UnreadableFileIsAnIoError) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    // Write gives back the path of the file, which the next call needs in order to change the
    // permissions.
    const std::string file = dir.Write("defs/a.xml", "<definitions/>\n");
    // Takes the rights from the file alone. The directory can still be listed, so the file is
    // found and the failure comes when it is opened.
    boost::filesystem::permissions(file, boost::filesystem::no_perms);
    const ToolResult result = RunTool({"-p", "defs", "check"}, dir.Str());
    // Compares the first line alone, so the I/O error has to come before anything that check says
    // as a consequence of it.
    EXPECT_EQ(MessageLines(result).front(),
              "defs/a.xml: error: cannot open the file: Permission denied");
    // The same code as for a path that cannot be used: 2 says that something could not be read,
    // while 1 says that definitions were read and have errors.
    EXPECT_EQ(result.exitCode, 2);
}

// Like a host, check goes on with the paths that it can use.
TEST(Check, UnusablePathsAreDiagnosedAndTheRestIsChecked) {
    // One directory serves all the cases, because check reads it and the cases differ in the -p
    // argument alone.
    TempDir dir;
    // A definition without any problem, so that the single diagnostic of each case comes from its
    // paths. It is a value type, which is why the summaries count 0 channels.
    dir.Write("defs/a.xml",
              "<definitions><values><value><urn>urn:v</urn>"
              "<description>v</description></value></values></definitions>\n");
    // A smaller row than CheckCase: the files are the same for all, and each row has two exit
    // codes, without and with --werror.
    struct PathCase {
        std::string paths;
        // Holds the summary as its last line, unlike CheckCase::diagnostics, because the number of
        // files shows whether check went on with the usable path.
        std::vector<std::string> out;
        int exitCode;
        // Differs from exitCode in the first case alone, where the one diagnostic is a warning: 0
        // becomes 1. Cases with an error keep their code, 1 or 2.
        int werrorExitCode;  // with --werror: the warnings fail too
    };
    // Four ways in which a path gives nothing: it is empty, it leads through a file as if that
    // were a directory, it does not exist, or it is a directory without definition files. The last
    // one can be opened, so it ends with 1 and not 2.
    const std::vector<PathCase> cases = {
        {"defs;",
         {"channeldef: warning: the definition path list holds an empty path (a \";\" too many?); "
          "the library reports it and goes on with the others",
          "1 file, 0 channels: 0 errors, 1 warning"},
         0,
         1},
        {"defs/a.xml/below;defs",
         {"channeldef: error: the library cannot use the definition path \"defs/a.xml/below\" (Not "
          "a directory) and skips it",
          "1 file, 0 channels: 1 error, 0 warnings"},
         2,
         2},
        {"nowhere;defs",
         {"channeldef: error: the library cannot use the definition path \"nowhere\" (No such "
          "file or directory) and skips it",
          "1 file, 0 channels: 1 error, 0 warnings"},
         2,
         2},
        {"empty",
         {"channeldef: error: the configured paths hold no definition file; a host finds no "
          "channel at all",
          "0 files, 0 channels: 1 error, 0 warnings"},
         1,
         1},
    };
    // Must exist before the loop runs. Without it the path "empty" would be a missing directory,
    // and the case would give the error and the exit code of "nowhere".
    dir.MakeDir("empty");
    for (const PathCase& c : cases) {
        // The tool runs three times for each row, once plain, once with --werror and once with
        // --json. The path list is added to each failure message, since one loop covers all the
        // rows.
        const ToolResult result = RunTool({"-p", c.paths, "check"}, dir.Str());
        EXPECT_EQ(MessageLines(result), c.out) << c.paths;
        // Problems with paths are reported like all others, on standard output, so nothing may be
        // left on standard error.
        EXPECT_EQ(result.err, "") << c.paths;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.paths;
        // --json is one document whatever happens.
        EXPECT_EQ(RunTool({"-p", c.paths, "check", "--werror"}, dir.Str()).exitCode,
                  c.werrorExitCode)
            << c.paths;
        // Parses the whole of standard output, so any plain text before or after the document
        // would make it throw, even where check ends with 2.
        const ToolResult json = RunTool({"-p", c.paths, "check", "--json"}, dir.Str());
        // Each row is made to bring exactly one diagnostic. A second one would mean that the
        // unusable path was reported twice, or that the good file brought a problem of its own.
        EXPECT_EQ(Json::parse(json.out)["diagnostics"].size(), 1u) << c.paths;
    }
}

}  // namespace
}  // namespace channeldef::test
