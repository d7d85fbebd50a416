// The fixes that check offers for a did-you-mean: the text as written and its replacement, on
// the diagnostics themselves, for editors to apply. Checked in the process, as editors get them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Check.h"
#include "support/TempDir.h"

namespace channeldef::tool {
namespace {

using Fix = std::tuple<std::string, std::string, std::string>;  // code, misspelled, suggestion

// Keeps a diagnostic when either text is set, so one that had a misspelling without a suggestion,
// or the reverse, would show up as a tuple with an empty string and fail the comparison.
// Diagnostics with neither text are dropped. The order of the report is kept, so callers check
// that order too.
std::vector<Fix> FixesOf(const CheckReport& report) {
    std::vector<Fix> fixes;
    for (const Diagnostic& d : report.diagnostics) {
        if (!d.Misspelled().empty() || !d.Suggestion().empty()) {
            fixes.emplace_back(d.code, d.Misspelled(), d.Suggestion());
        }
    }
    return fixes;
}

TEST(Fixes, EveryDidYouMeanCarriesItsReplacement) {
    test::TempDir dir;
    // Three slips are element names and three are references. Each misspelt reference has its near
    // match defined in this same file: channel.bsae has channel.base, dpt.sped has dpt.speed, and
    // vt.unit16 has vt.uint16. Renaming one of those targets takes away the URN that the test
    // expects as the suggestion.
    dir.Write("defs/a.xml",
              "<definitions>\n"
              "<channels>\n"
              "<channel><urn>urn:x:channel.c</urn><chanelName>C</chanelName>"
              "<baseTypeUrn>urn:x:channel.bsae</baseTypeUrn><defaultReadIndex>0"
              "</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>"
              "<dataPoint><index>0</index><dataPointTypeUrn>urn:x:dpt.sped</dataPointTypeUrn>"
              "</dataPoint></channel>\n"
              "<channel><urn>urn:x:channel.base</urn><channelName>B</channelName><baseTypeUrn/>"
              "<defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>"
              "<dataPoint><index>0</index></dataPoint></channel>\n"
              "</channels>\n"
              "<dataPoints>\n"
              "<dataPoint><urn>urn:x:dpt.speed</urn><subtype>s</subtype><description>d"
              "</description><valueTypeUrn>urn:x:vt.unit16</valueTypeUrn></dataPoint>\n"
              "</dataPoints>\n"
              "<Values/>\n"
              "<values><value><urn>urn:x:vt.uint16</urn><description>v</description></value>"
              "<valeu><urn>urn:x:vt.int16</urn></valeu></values>\n"
              "</definitions>\n");
    const CheckedSet checked(dir / "defs", {});
    // The expected order is the report's, not the file's: the slips in the values come first, then
    // the one in the data point type, then those in the channel, although the channels stand at
    // the top of the file.
    EXPECT_EQ(FixesOf(checked.Report()),
              (std::vector<Fix>{
                  {"unread-element", "Values", "values"},
                  {"unread-element", "valeu", "value"},
                  {"unresolved-reference", "urn:x:vt.unit16", "urn:x:vt.uint16"},
                  {"unread-element", "chanelName", "channelName"},
                  {"unresolved-reference", "urn:x:channel.bsae", "urn:x:channel.base"},
                  {"unresolved-reference", "urn:x:dpt.sped", "urn:x:dpt.speed"},
              }));
}

}  // namespace
}  // namespace channeldef::tool
