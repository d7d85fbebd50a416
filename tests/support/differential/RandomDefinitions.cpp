#include "support/differential/RandomDefinitions.h"

#include <cstdio>

namespace differential {

namespace {

const std::vector<std::string> kChannelUrns = {"urn:t:ch.a", "urn:t:ch.b", "urn:t:ch.c",
                                               "urn:t:ch.d", "urn:t:ch.e", "Urn:t:ch.a"};
const std::vector<std::string> kTypeUrns = {"urn:t:dpt.speed", "urn:t:dpt.state", "urn:t:dpt.level",
                                            "dptNoDot"};
const std::vector<std::string> kValueUrns = {"urn:t:vt.uint16", "urn:t:vt.text", "noDot",
                                             "urn:t:vt."};
const std::vector<std::string> kSubtypeUrns = {"urn:t:sub.rpm", "abc", "urn:a.", "",
                                               "urn:t:sub.a.b.c"};
const std::vector<std::string> kNames = {"speed", "state", "level", "Speed", "", "spe ed"};
// Integer texts: sound, signed, padded, at and beyond the 32-bit bounds, and not numbers.
const std::vector<std::string> kIntegers = {
    "0",           "1",           " 3 ", "-1", "+7",           "2147483647", "-2147483648",
    "2147483648",  "3a",          "0x3", "",   "1 2",          "&#52;",      "<!--c-->5",
    "-2147483649", "99999999999", "- 1", "12", " 2147483648 ", "\t-7\n"};
const std::vector<std::string> kIndices = {"0",  "1",          "2",         "3",  "5",     "8",
                                           "-1", "-4",         " 2 ",       "0",  "1",     "x",
                                           "",   "2147483648", "200000000", "+1", "&#x32;"};
const std::vector<std::string> kFreeTexts = {
    "plain",
    "a < b",
    "x & y > z",
    "\"quoted\" and it's",
    "  spaced \t\n out  ",
    "",
    "euro \xE2\x82\xAC",
    "line1\r\nline2",
    "   ",
};

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

bool RandomDefinitions::Chance(int percent) { return static_cast<int>(m_random() % 100) < percent; }

bool RandomDefinitions::Sound(int percent) { return m_sound || Chance(percent); }

std::size_t RandomDefinitions::Below(std::size_t bound) { return m_random() % bound; }

std::string RandomDefinitions::Encoded(const std::string& text) {
    switch (Below(10)) {
        case 0:
            return "  \n\t" + Escaped(text) + " \n ";
        case 1:
            if (text.size() > 1) {
                const std::size_t at = 1 + Below(text.size() - 1);
                return Escaped(text.substr(0, at)) + "<!-- split -->" + Escaped(text.substr(at));
            }
            return Escaped(text) + "<!---->";
        case 2:
            if (!text.empty()) {
                const std::size_t at = Below(text.size());
                char reference[16];
                std::snprintf(reference, sizeof reference, Chance(50) ? "&#%d;" : "&#x%X;",
                              static_cast<unsigned char>(text[at]));
                return Escaped(text.substr(0, at)) + reference + Escaped(text.substr(at + 1));
            }
            return "";
        case 3:
            return "<![CDATA[" + text + "]]>";
        case 4:
            return Escaped(text) + "<sub>mixed</sub>";
        default:
            return Escaped(text);
    }
}

std::string RandomDefinitions::FreeText() {
    switch (Below(12)) {
        case 0:
            return "<![CDATA[   ]]>";
        case 1:
            return "&#32;&#32;&#32;";
        case 2:
            return "head<b>child</b>tail";
        case 3:
            return "<!-- only a comment -->";
        case 4:
            return "&quot;&apos;&amp;&lt;&gt;&#9;&#xA;";
        case 5:
            return "<![CDATA[<not markup> & ]]>";
        default:
            return Encoded(Pick(kFreeTexts));
    }
}

std::string RandomDefinitions::Key(const std::string& key, const std::string& inner) {
    if (inner.empty() && Chance(50)) return "<" + key + (Chance(50) ? "/>" : " />");
    // Any closing tag closes the open element.
    const std::string closing = Chance(3) ? "</x>" : "</" + key + ">";
    return "<" + key + (Chance(8) ? Attributes() : "") + ">" + inner + closing;
}

std::string RandomDefinitions::TextKey(const std::string& key, const std::string& text) {
    std::string xml = Key(key, Encoded(text));
    if (Chance(4)) xml += Key(key, Encoded(text + ".second"));  // only the first one counts
    return xml;
}

std::string RandomDefinitions::Attributes() {
    switch (Below(4)) {
        case 0:
            return " id=\"1\"";
        case 1:
            return " note='a &amp; b \"q\"' lang=\"de\"";
        case 2:
            return " urn=\"urn:t:ch.a\"";
        default:
            return " empty=\"\" spaces=\"  \"";
    }
}

std::string RandomDefinitions::Foreign() {
    switch (Below(6)) {
        case 0:
            return "<note>foreign</note>";
        case 1:
            return "<DataPoint><index>0</index></DataPoint>";
        case 2:
            return "<?pi inside?>";
        case 3:
            return "loose text";
        case 4:
            return "<empty/>";
        default:
            return "<nested><deeper a=\"1\">x</deeper></nested>";
    }
}

std::string RandomDefinitions::ChannelDataPoint() {
    std::string inner;
    if (Sound(96))
        inner += TextKey(
            "index", Sound(70) ? std::to_string(static_cast<int>(Below(7)) - 1) : Pick(kIndices));
    if (Chance(75)) {
        inner += TextKey("dataPointTypeUrn",
                         Sound(85) ? Pick(kTypeUrns) : (Chance(50) ? "" : "urn:t:dpt.unknown"));
    }
    if (Chance(80)) inner += TextKey("dataPointName", Pick(kNames));
    const char* const flags[] = {"read", "write", "event", "eventAlways"};
    for (const char* flag : flags) {
        if (Chance(40)) inner += Key(flag, FreeText());
    }
    if (Chance(10)) inner += Foreign();
    return Key("dataPoint", inner);
}

std::string RandomDefinitions::Channel() {
    std::string inner;
    const std::string urn = Pick(kChannelUrns);
    if (Sound(96)) inner += TextKey("urn", urn);
    if (Sound(96)) inner += Key("channelName", FreeText());
    if (Sound(97)) {
        inner += TextKey("baseTypeUrn",
                         Chance(55) ? "" : (Sound(90) ? Pick(kChannelUrns) : "urn:t:ch.unknown"));
    }
    if (Sound(97)) inner += TextKey("defaultReadIndex", Sound(90) ? "0" : Pick(kIntegers));
    if (Sound(97)) inner += TextKey("defaultWriteIndex", Sound(90) ? "1" : Pick(kIntegers));
    const std::size_t dataPoints = Below(5);
    for (std::size_t i = 0; i < dataPoints; ++i) inner += ChannelDataPoint();
    if (Chance(12)) inner += Foreign();
    return std::string(Chance(15) ? "<channel" + Attributes() + ">" : "<channel>") + inner +
           "</channel>\n";
}

std::string RandomDefinitions::DataPointType() {
    std::string inner;
    if (Sound(95)) inner += TextKey("urn", Pick(kTypeUrns));
    const bool subtypeUrn = Chance(75);
    if (subtypeUrn) inner += TextKey("subtypeUrn", Pick(kSubtypeUrns));
    if (m_sound || Chance(40)) inner += Key("subtype", FreeText());
    if (Sound(95)) inner += Key("description", FreeText());
    if (Sound(95)) {
        inner += TextKey("valueTypeUrn", Sound(90) ? Pick(kValueUrns) : "urn:t:vt.unknown");
    }
    if (Chance(10)) inner += Foreign();
    return Key("dataPoint", inner) + "\n";
}

std::string RandomDefinitions::ValueType() {
    std::string inner;
    if (Sound(95)) inner += TextKey("urn", Pick(kValueUrns));
    if (Sound(95)) inner += Key("description", FreeText());
    if (Chance(15)) inner += Foreign();
    return Key("value", inner) + "\n";
}

// kind 0: channels, 1: data point types, 2: value types.
std::string RandomDefinitions::Section(const std::string& key, int kind) {
    std::string inner = "\n";
    const std::size_t definitions = Below(5);
    for (std::size_t i = 0; i < definitions; ++i) {
        inner += kind == 0 ? Channel() : kind == 1 ? DataPointType() : ValueType();
        if (Chance(6)) inner += Foreign();
        // A definition of another kind in the wrong section is skipped by every search.
        if (Chance(4)) inner += kind == 0 ? DataPointType() : Channel();
    }
    return "<" + key + (Chance(8) ? Attributes() : "") + ">" + inner + "</" + key + ">\n";
}

std::string RandomDefinitions::DefinitionsFile() {
    std::string text;
    if (Chance(10)) text += "\xEF\xBB\xBF";
    if (Chance(60)) text += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    if (Chance(5)) text += "<!DOCTYPE definitions [ <!ELEMENT definitions ANY> ]>\n";
    if (Chance(10)) text += "<!-- a comment before the root -->\n";
    const std::string root = Chance(6) ? "other" : "definitions";
    text += "<" + root + (Chance(8) ? Attributes() : "") + ">\n";
    const char* const keys[] = {"channels", "dataPoints", "values"};
    for (int kind = 0; kind < 3; ++kind) {
        if (Chance(80)) text += Section(keys[kind], kind);
        if (Chance(8)) text += Section(keys[kind], kind);  // a second section: not merged
        if (Chance(6)) text += Foreign();
    }
    if (Chance(5)) text += DataPointType();  // directly under the root: never read
    text += "</" + root + ">\n";
    if (Chance(4)) text += "<definitions><channels>" + Channel() + "</channels></definitions>";
    return text;
}

// A sound file whose one channel holds an element nested `levels` deep (the root is level 1).
std::string RandomDefinitions::TooDeep(int levels) {
    std::string open, close;
    for (int level = 4; level <= levels; ++level) {
        open += Chance(20) ? "<deep a=\"x\">\n" : "<deep>";
        close = "</deep>" + close;
    }
    return "<definitions><channels>\n<channel><urn>urn:t:ch.deep</urn><channelName>d"
           "</channelName><baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
           "<defaultWriteIndex>0</defaultWriteIndex>" +
           open + "<!-- <not> -->" + close + "</channel>\n</channels></definitions>\n";
}

std::string RandomDefinitions::EveryType() {
    std::string types, values;
    for (const std::string& urn : kTypeUrns) {
        types += "<dataPoint>" + TextKey("urn", urn) + TextKey("subtypeUrn", Pick(kSubtypeUrns)) +
                 Key("subtype", FreeText()) + Key("description", FreeText()) +
                 TextKey("valueTypeUrn", Pick(kValueUrns)) + "</dataPoint>\n";
    }
    for (const std::string& urn : kValueUrns) {
        values += "<value>" + TextKey("urn", urn) + Key("description", FreeText()) + "</value>\n";
    }
    return "<definitions><dataPoints>\n" + types + "</dataPoints><values>\n" + values +
           "</values></definitions>\n";
}

std::string RandomDefinitions::File() {
    const std::size_t kind = Below(100);
    if (kind < 70 || m_sound) return DefinitionsFile();
    if (kind < 74) return "";
    if (kind < 77)
        return Pick(std::vector<std::string>{"<?xml version=\"1.0\"?>\n", "<!-- only a comment -->",
                                             "  \n\t ", "\xEF\xBB\xBF"});
    if (kind < 87) {
        // Malformed: a sound file cut short, or with broken markup inside.
        std::string text = DefinitionsFile();
        switch (Below(5)) {
            case 0:
                return text.substr(0, Below(text.size()));
            case 1:
                return text + "<";
            case 2:
                return "<definitions><channels><channel a=b></channel></channels></definitions>";
            case 3:
                return "<definitions><!-- unclosed comment </definitions>";
            default:
                return "<definitions>&#xFFFFFFFF; <values/></definitions>";
        }
    }
    if (kind < 93) return TooDeep(31 + static_cast<int>(Below(4)));
    return DefinitionsFile() + DefinitionsFile();  // two roots: the first is read
}

Scenario RandomDefinitions::MakeScenario() {
    Scenario scenario;
    // A third of the sets hold sound definitions only, so that records with resolved types,
    // base channels and gaps are compared as well as failures; one file then defines every type.
    m_sound = Chance(33);
    if (m_sound) scenario.files.push_back({"d0", "types.xml", EveryType()});
    const bool twoDirectories = Chance(50);
    const std::size_t files = 1 + Below(4);
    for (std::size_t i = scenario.files.size(); i < files; ++i) {
        const std::string directory = twoDirectories && Chance(50) ? "d1" : "d0";
        scenario.files.push_back({directory, "f" + std::to_string(i) + ".xml", File()});
    }
    // Files that discovery passes over.
    if (Chance(15)) scenario.files.push_back({"d0", "ignored.XML", File()});
    if (Chance(15)) scenario.files.push_back({"d0", "ignored.xml.bak", File()});
    // A link to a definition file counts as that file; a dangling one and a directory do not.
    if (Chance(15))
        scenario.links.push_back(
            {"d1", "link.xml",
             "../" + scenario.files.front().directory + "/" + scenario.files.front().name});
    if (Chance(10)) scenario.links.push_back({"d0", "dangling.xml", "gone.xml"});
    if (Chance(10)) scenario.subdirectories.push_back("d0/sub.xml");

    scenario.configuration = {"d0"};
    if (twoDirectories) scenario.configuration.push_back("d1");
    if (Chance(10)) scenario.configuration.push_back("");
    if (Chance(10)) scenario.configuration.push_back("missing");
    if (Chance(10))
        scenario.configuration.push_back(scenario.files.front().directory + "/" +
                                         scenario.files.front().name);
    if (Chance(10)) scenario.configuration.push_back("d0");

    const std::size_t changes = Below(3);
    for (std::size_t i = 0; i < changes; ++i) {
        const DefinitionFile& file = Pick(scenario.files);
        switch (Below(3)) {
            case 0:
                scenario.changes.push_back({{file.directory, file.name, File()}, false});
                break;
            case 1:
                scenario.changes.push_back({file, true});
                break;
            default:
                scenario.changes.push_back(
                    {{file.directory, "new" + std::to_string(i) + ".xml", File()}, false});
        }
    }

    scenario.secondIsNull = Chance(5);
    scenario.secondConfiguration =
        Chance(50) ? std::vector<std::string>{"d1", "d0"} : std::vector<std::string>{"d0"};
    return scenario;
}

}  // namespace differential
