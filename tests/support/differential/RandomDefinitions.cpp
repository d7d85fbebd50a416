/*
 * Builds random scenarios for the comparison: XML definition files, sound or broken, and rounds of
 * edits and reloads. Everything random comes from m_random through Chance and Below, and the texts
 * grow outward, from encoded values through keys, definitions and sections to whole files.
 * MakeScenario fixes m_sound first, makes the files, then hands them to a ChangingFiles that lives
 * through all rounds. Make changes its model of the files and records each step in the round's
 * list, so later edits build on earlier ones. The edits draw nothing themselves: Spread derives
 * their picks from one number, so fuzzed bytes can steer them as well.
 */
#include "support/differential/RandomDefinitions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace differential {

namespace {

// The pool is small so that definitions in different files share URNs and refer to each other. The
// last entry differs from the first only in the case of one letter, so a lookup that ignores case
// gives itself away. WithUrnChanged searches for these entries too, so none may be empty: an empty
// one would match at every position.
const std::vector<std::string> kChannelUrns = {"urn:t:ch.a", "urn:t:ch.b", "urn:t:ch.c",
                                               "urn:t:ch.d", "urn:t:ch.e", "Urn:t:ch.a"};
const std::vector<std::string> kTypeUrns = {"urn:t:dpt.speed", "urn:t:dpt.state", "urn:t:dpt.level",
                                            "dptNoDot"};
const std::vector<std::string> kValueUrns = {"urn:t:vt.uint16", "urn:t:vt.text", "noDot",
                                             "urn:t:vt."};
// The shapes around the dots vary: several dots, no dot, nothing after the last dot, and nothing
// at all.
const std::vector<std::string> kSubtypeUrns = {"urn:t:sub.rpm", "abc", "urn:a.", "",
                                               "urn:t:sub.a.b.c"};
const std::vector<std::string> kNames = {"speed", "state", "level", "Speed", "", "spe ed"};
// Integer texts: sound, signed, padded, at and beyond the 32-bit bounds, and not numbers.
const std::vector<std::string> kIntegers = {
    "0",           "1",           " 3 ", "-1", "+7",           "2147483647", "-2147483648",
    "2147483648",  "3a",          "0x3", "",   "1 2",          "&#52;",      "<!--c-->5",
    "-2147483649", "99999999999", "- 1", "12", " 2147483648 ", "\t-7\n"};
// "0" and "1" stand here twice and so are drawn twice as often as the others, 2 times in 17 each.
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

// Quotes stay as they are, because the result is only placed between tags, never inside an
// attribute value.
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

// The remainder lies between 0 and 99, so 0 percent never holds and 100 always does. Each call
// takes one number from m_random, so a call added or removed anywhere shifts every later draw of
// the same seed.
bool RandomDefinitions::Chance(int percent) { return static_cast<int>(m_random() % 100) < percent; }

// In a sound set the condition holds without drawing a number, so sound and unsound sets use up
// different amounts of m_random for the same definition.
bool RandomDefinitions::Sound(int percent) { return m_sound || Chance(percent); }

// `bound` must not be 0, which would divide by zero; callers with a computed bound check the size
// first or know that it is positive.
std::size_t RandomDefinitions::Below(std::size_t bound) { return m_random() % bound; }

// Turns plain text into element content. Half of the draws only escape it; each of the other five
// forms comes up once in ten and adds padding, a comment, a character reference, CDATA or a child
// element.
std::string RandomDefinitions::Encoded(const std::string& text) {
    switch (Below(10)) {
        case 0:
            return "  \n\t" + Escaped(text) + " \n ";
        case 1:
            if (text.size() > 1) {
                // `at` lies between 1 and size - 1, so both halves hold something: "abc" split at
                // 1 becomes "a<!-- split -->bc".
                const std::size_t at = 1 + Below(text.size() - 1);
                return Escaped(text.substr(0, at)) + "<!-- split -->" + Escaped(text.substr(at));
            }
            return Escaped(text) + "<!---->";
        case 2:
            if (!text.empty()) {
                const std::size_t at = Below(text.size());
                // The longest reference to a byte, "&#255;", needs 7 bytes with its terminator.
                // For "speed" and position 1 the result is "s&#112;eed" or, in hexadecimal,
                // "s&#x70;eed".
                char reference[16];
                std::snprintf(reference, sizeof reference, Chance(50) ? "&#%d;" : "&#x%X;",
                              static_cast<unsigned char>(text[at]));
                return Escaped(text.substr(0, at)) + reference + Escaped(text.substr(at + 1));
            }
            return "";
        case 3:
            // Inside CDATA nothing is escaped, so the text goes in raw. It must not contain "]]>",
            // which would end the section early; no text of the lists above does.
            return "<![CDATA[" + text + "]]>";
        case 4:
            return Escaped(text) + "<sub>mixed</sub>";
        default:
            return Escaped(text);
    }
}

// The result is finished XML and belongs in Key, not in TextKey, which would escape its markup.
// Six of the twelve draws give fixed markup, the rest an encoded entry of kFreeTexts.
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

// `inner` must already be XML. An empty one is written as a self-closing tag half of the time,
// else as a start and an end tag with nothing between.
std::string RandomDefinitions::Key(const std::string& key, const std::string& inner) {
    if (inner.empty() && Chance(50)) return "<" + key + (Chance(50) ? "/>" : " />");
    // Any closing tag closes the open element.
    const std::string closing = Chance(3) ? "</x>" : "</" + key + ">";
    return "<" + key + (Chance(8) ? Attributes() : "") + ">" + inner + closing;
}

// Unlike Key, this takes plain text and encodes it. The second element, when there is one, holds
// another value, so an answer built from the wrong one shows up.
std::string RandomDefinitions::TextKey(const std::string& key, const std::string& text) {
    std::string xml = Key(key, Encoded(text));
    if (Chance(4)) xml += Key(key, Encoded(text + ".second"));  // only the first one counts
    return xml;
}

// Each text begins with a space, so it can follow a tag name directly, and none contains '>':
// WithDefinition takes the first '>' after a section's name as the end of its start tag.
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

// Content that belongs to no definition. "DataPoint" differs from the real key only in its first
// letter, which catches a comparison that ignores case.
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
    // A plain index lies between -1 and 5, as Below(7) gives 0 to 6 and one is taken off. With up
    // to four data points to a channel, this range yields both gaps and repeated indices, even in
    // sound sets.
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
        // A flag is present or absent independently of its text, so an element that is there but
        // empty occurs as well as a missing one.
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
        // Nothing keeps the base from being the channel itself or one that derives from it, so
        // chains that run in a circle occur, in sound sets too.
        inner += TextKey("baseTypeUrn",
                         Chance(55) ? "" : (Sound(90) ? Pick(kChannelUrns) : "urn:t:ch.unknown"));
    }
    if (Sound(97)) inner += TextKey("defaultReadIndex", Sound(90) ? "0" : Pick(kIntegers));
    if (Sound(97)) inner += TextKey("defaultWriteIndex", Sound(90) ? "1" : Pick(kIntegers));
    const std::size_t dataPoints = Below(5);
    for (std::size_t i = 0; i < dataPoints; ++i) inner += ChannelDataPoint();
    if (Chance(12)) inner += Foreign();
    // The tags are written here and not by Key, so a channel always ends in "</channel>" and a
    // line feed, which is the ending DefinitionLines looks for.
    return std::string(Chance(15) ? "<channel" + Attributes() + ">" : "<channel>") + inner +
           "</channel>\n";
}

std::string RandomDefinitions::DataPointType() {
    std::string inner;
    if (Sound(95)) inner += TextKey("urn", Pick(kTypeUrns));
    const bool subtypeUrn = Chance(75);
    if (subtypeUrn) inner += TextKey("subtypeUrn", Pick(kSubtypeUrns));
    // A sound set always has a subtype, even in the quarter of cases where subtypeUrn is left out.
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
    // The line feed lets the first definition start a line, and each definition ends with one for
    // the next. DefinitionLines finds only definitions that start a line; one that follows a
    // foreign element directly is not seen there.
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

// The result is never empty, since the root's tags are always written; File relies on this when it
// draws a place to cut.
std::string RandomDefinitions::DefinitionsFile() {
    std::string text;
    // The order of these parts is fixed by XML: a byte order mark comes before everything else,
    // and the declaration before the document type, comments and the root.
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
    // The root, "channels" and "channel" are levels 1 to 3, so the added elements start at level
    // 4: for 31 levels, 28 of them are opened.
    for (int level = 4; level <= levels; ++level) {
        open += Chance(20) ? "<deep a=\"x\">\n" : "<deep>";
        close = "</deep>" + close;
    }
    // The comment in the innermost element holds text that looks like a tag but opens no element,
    // so it must not count as a further level.
    return "<definitions><channels>\n<channel><urn>urn:t:ch.deep</urn><channelName>d"
           "</channelName><baseTypeUrn/><defaultReadIndex>0</defaultReadIndex>"
           "<defaultWriteIndex>0</defaultWriteIndex>" +
           open + "<!-- <not> -->" + close + "</channel>\n</channels></definitions>\n";
}

// Defines each URN of kTypeUrns and kValueUrns once with all its keys, so that references drawn
// from these lists find a definition. Each definition ends its line, so the edits can pick them
// one by one.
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
    // In a hundred unsound files, about 70 are ordinary, 4 empty, 3 without any element, 10 meant
    // to be malformed, 6 deeply nested and 7 have two roots. The number is drawn for sound sets
    // too, although they always take the first branch.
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
                // The cut falls between 0 and size - 1, so the file may end up empty, or lose only
                // a last line feed and still be well-formed.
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
    // Below(4) gives 0 to 3, so the depth is between 31 and 34.
    if (kind < 93) return TooDeep(31 + static_cast<int>(Below(4)));
    return DefinitionsFile() + DefinitionsFile();  // two roots: the first is read
}

// Make reads a content for only three kinds of edit: a whole file for kNewContent and kAdd, one
// definition for kAddDefinition. For the last, an empty text tells it to copy a definition that is
// already in the files.
std::string RandomDefinitions::ContentFor(Edit edit) {
    if (edit == Edit::kNewContent || edit == Edit::kAdd) return File();
    if (edit != Edit::kAddDefinition) return "";
    switch (Below(4)) {
        case 0:
            return Channel();
        case 1:
            return DataPointType();
        case 2:
            return ValueType();
        default:
            return "";  // a copy of a definition in the files
    }
}

Round RandomDefinitions::MakeRound(ChangingFiles& files,
                                   const std::vector<std::string>& configuration) {
    Round round;
    // With no edits drawn, the round reloads unchanged files.
    const std::size_t edits = Below(4);
    for (std::size_t i = 0; i < edits; ++i) {
        // The cast needs the kinds that may be drawn here to have the values 0 to kSeededEditKinds
        // - 1.
        const auto edit = static_cast<Edit>(Below(kSeededEditKinds));
        // Drawn in a statement of its own, so that it comes before the draws in ContentFor; the
        // language leaves the order of a call's arguments open.
        const std::uint32_t choice = m_random();
        files.Make(edit, choice, ContentFor(edit), round.changes);
    }
    const std::size_t reload = Below(10);
    // Six rounds in ten refresh, two run Init and two do both, one after the other.
    round.reload = reload < 6   ? Reload::kRefresh
                   : reload < 8 ? Reload::kInit
                                : Reload::kRefreshThenInit;
    round.initIsNull = Chance(4);
    // Besides the scenario's own configuration, an Init may get the two directories in the order
    // d1, d0, or d0 alone, which drops whatever only d1 holds.
    const std::vector<std::vector<std::string>> configurations = {
        configuration, {"d1", "d0"}, {"d0"}};
    round.configuration = Pick(configurations);
    return round;
}

// m_sound is a member, so the choice made here also governs the contents that MakeRound creates
// for later edits. It has to be set before the first file is made.
Scenario RandomDefinitions::MakeScenario() {
    Scenario scenario;
    // A third of the sets hold sound definitions only, so that records with resolved types,
    // base channels and gaps are compared as well as failures; one file then defines every type.
    m_sound = Chance(33);
    if (m_sound) scenario.files.push_back({"d0", "types.xml", EveryType()});
    const bool twoDirectories = Chance(50);
    const std::size_t files = 1 + Below(4);
    // Counting starts after types.xml where there is one, so a sound set with `files` at 1
    // consists of that file alone, and with 3 it gains f1.xml and f2.xml.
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
    // This entry names a file where the others name directories.
    if (Chance(10))
        scenario.configuration.push_back(scenario.files.front().directory + "/" +
                                         scenario.files.front().name);
    if (Chance(10)) scenario.configuration.push_back("d0");

    // The passed-over files are in the model as well, and a rename gives them a new name ending in
    // ".xml": "ignored.xml.bak" becomes, say, "ignored.xmlr1.xml". Links and subdirectories are
    // not in it, so no edit picks them.
    ChangingFiles changing(scenario.files);
    const std::size_t rounds = 2 + Below(3);
    for (std::size_t i = 0; i < rounds; ++i) {
        scenario.rounds.push_back(MakeRound(changing, scenario.configuration));
    }
    return scenario;
}

// ---------------------------------------------------------------------------------------------
// Changes

namespace {

// Spreads `choice` over `bound` values, a small choice (a fuzzed byte) too; `salt` makes the
// picks of one choice differ from each other.
std::size_t Spread(std::uint32_t choice, std::uint32_t salt, std::size_t bound) {
    // Unsigned arithmetic wraps, which is what mixes the bits here. The low 8 bits are dropped
    // because they depend only on the low 8 bits of the input. What is left is below 2^24, enough
    // for the sizes used here, and `bound` must not be 0. The callers use the salts 1 to 15; a new
    // pick within the same edit needs one of its own, or it moves in step with another.
    const std::uint32_t mixed = (choice ^ (salt * 0x9E3779B9u)) * 2654435761u;
    return static_cast<std::size_t>(mixed >> 8) % bound;
}

// The character after the name decides: "<channel" must match neither "<channels>" nor
// "<channelName>", and "<value" not "<valueTypeUrn>". A tag cut off right after its name does not
// match. `at` must not lie beyond the end of `content`, or compare throws.
bool StartsWithTag(const std::string& content, std::size_t at, const std::string& tag) {
    if (content.compare(at, tag.size(), tag) != 0) return false;
    const std::size_t after = at + tag.size();
    return after < content.size() &&
           (content[after] == '>' || content[after] == ' ' || content[after] == '/');
}

// Both arrays are indexed by kind, in the order Section uses, and must stay parallel. The entries
// lack their closing bracket so that attributes may follow; adding 1 to the pointer skips the '<'
// and leaves the bare name.
const char* const kDefinitionTags[] = {"<channel", "<dataPoint", "<value"};
const char* const kSectionTags[] = {"<channels", "<dataPoints", "<values"};

// The kind (0 channel, 1 data point type, 2 value type) of a definition starting at `at`, or -1.
int DefinitionKindAt(const std::string& content, std::size_t at) {
    for (int kind = 0; kind < 3; ++kind) {
        if (StartsWithTag(content, at, kDefinitionTags[kind])) return kind;
    }
    return -1;
}

// The definitions that start a line: [begin, end) from the start tag up to the line feed after
// the closing tag (a text may hold line feeds), else the line.
std::vector<std::pair<std::size_t, std::size_t>> DefinitionLines(const std::string& content) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    for (std::size_t begin = 0; begin < content.size();) {
        const std::size_t feed = content.find('\n', begin);
        std::size_t end = feed == std::string::npos ? content.size() : feed + 1;
        const int kind = DefinitionKindAt(content, begin);
        if (kind >= 0) {
            const std::string closing = std::string("</") + (kDefinitionTags[kind] + 1) + ">\n";
            const std::size_t closed = content.find(closing, begin);
            // In a file cut short the closing tag may be missing, and the range is then just the
            // line. A definition that Key closed with "</x>" runs on to the closing tag of a later
            // one of its kind, if there is one.
            if (closed != std::string::npos) end = std::max(end, closed + closing.size());
            lines.emplace_back(begin, end);
        }
        // Continuing after the whole definition keeps the ranges apart and in ascending order.
        // `end` is always past `begin`, so the loop ends.
        begin = end;
    }
    return lines;
}

// `definition` inserted after a start tag of its section in `content`; without one, in a new
// section after the root's start tag, else at the end.
std::string WithDefinition(const std::string& content, const std::string& definition,
                           std::uint32_t choice) {
    // A text that starts with no known tag gives -1 and is treated as a channel, which keeps the
    // array index valid.
    const int kind = std::max(0, DefinitionKindAt(definition, 0));
    std::vector<std::size_t> places;
    for (std::size_t at = content.find(kSectionTags[kind]); at != std::string::npos;
         at = content.find(kSectionTags[kind], at + 1)) {
        if (StartsWithTag(content, at, kSectionTags[kind])) {
            const std::size_t close = content.find('>', at);
            if (close != std::string::npos) places.push_back(close + 1);
        }
    }
    std::string inserted = definition;
    if (places.empty()) {
        // A document type line does not match, since its "definitions" has no '<' right before it.
        // When the root or its '>' is not found, `close` ends up as npos and the new section goes
        // to the end.
        const std::size_t root = content.find("<definitions");
        const std::size_t close = root == std::string::npos ? root : content.find('>', root);
        places.push_back(close == std::string::npos ? content.size() : close + 1);
        inserted = std::string(kSectionTags[kind]) + ">\n" + definition + "</" +
                   (kSectionTags[kind] + 1) + ">\n";
    }
    std::string changed = content;
    changed.insert(places[Spread(choice, 5, places.size())], inserted);
    return changed;
}

// One letter or digit outside markup changed into another of its class, or else one byte
// flipped: the size stays.
std::string WithCharacterChanged(const std::string& content, std::uint32_t choice) {
    // Tag names and attributes are left alone, and so is the text of a CDATA section up to its
    // first '>'. The letters of a reference such as "&lt;" do count as outside markup, so the
    // change can also break one.
    std::vector<std::size_t> places;
    bool inMarkup = false;
    for (std::size_t at = 0; at < content.size(); ++at) {
        const char c = content[at];
        if (c == '<') inMarkup = true;
        if (!inMarkup && std::isalnum(static_cast<unsigned char>(c))) places.push_back(at);
        if (c == '>') inMarkup = false;
    }
    std::string changed = content;
    // An empty text has nothing to change, so here alone the size grows, to one byte.
    if (changed.empty()) return "x";
    if (places.empty()) {
        changed[Spread(choice, 6, changed.size())] ^= 1;
        return changed;
    }
    char& c = changed[places[Spread(choice, 6, places.size())]];
    // The step is 1 to 8, less than the 10 digits or 26 letters, so the character always changes:
    // '9' with step 3 becomes '2', and 'y' with step 4 becomes 'c'.
    const int step = 1 + static_cast<int>(Spread(choice, 7, 8));
    if (std::isdigit(static_cast<unsigned char>(c))) {
        c = static_cast<char>('0' + (c - '0' + step) % 10);
    } else {
        const char base = std::islower(static_cast<unsigned char>(c)) ? 'a' : 'A';
        c = static_cast<char>(base + (c - base + step) % 26);
    }
    return changed;
}

// Two runs of one length exchanged, a multiple of 64 bytes apart, where a digest that adds up
// words without their places would not see the change.
std::string WithRunsSwapped(const std::string& content, std::uint32_t choice) {
    static constexpr std::size_t kLengths[] = {8, 16, 32, 64};
    const std::size_t length = kLengths[Spread(choice, 13, 4)];
    // Two runs 64 bytes apart need 64 + length bytes. A shorter text would make the subtractions
    // below wrap around.
    if (content.size() < 64 + length) return WithCharacterChanged(content, choice);
    // At a multiple of 8 bytes from the start, where whole words of the digest move.
    const std::size_t first = 8 * Spread(choice, 14, (content.size() - length - 64) / 8 + 1);
    // The farthest distance still keeps the second run inside the text. With 200 bytes, length 16
    // and `first` at 40, (200 - 16 - 40) / 64 is 2, so the distance is 64 or 128 and the second
    // run ends at 184 at the latest.
    const std::size_t distance =
        64 * (1 + Spread(choice, 15, (content.size() - length - first) / 64));
    std::string swapped = content;
    // swap_ranges needs separate ranges; they are, as no length exceeds 64 and no distance is
    // below it. Two equal runs leave the text as it was.
    std::swap_ranges(swapped.begin() + first, swapped.begin() + first + length,
                     swapped.begin() + first + distance);
    return swapped;
}

// One occurrence of a known URN replaced by another of its kind; "" when there is none.
std::string WithUrnChanged(const std::string& content, std::uint32_t choice) {
    const std::vector<std::string>* const lists[] = {&kChannelUrns, &kTypeUrns, &kValueUrns};
    struct Found {
        std::size_t at;
        std::size_t length;
        const std::vector<std::string>* list;
    };
    std::vector<Found> found;
    for (const auto* list : lists) {
        for (const std::string& urn : *list) {
            // A URN is also found inside a longer one: "urn:t:vt." matches the start of
            // "urn:t:vt.uint16", and replacing it there by "noDot" gives "noDotuint16".
            for (std::size_t at = content.find(urn); at != std::string::npos;
                 at = content.find(urn, at + 1)) {
                found.push_back({at, urn.size(), list});
            }
        }
    }
    if (found.empty()) return "";
    const Found& one = found[Spread(choice, 8, found.size())];
    // The whole list is open to the pick, so it can also hit the same URN, which leaves the text
    // unchanged.
    const std::string& other = (*one.list)[Spread(choice, 9, one.list->size())];
    std::string changed = content;
    changed.replace(one.at, one.length, other);
    return changed;
}

}  // namespace

// m_entries follows the edits, while m_first keeps the first contents for Restore. `files` must
// not be empty: Make and Restore take a file from m_first without checking.
ChangingFiles::ChangingFiles(const std::vector<DefinitionFile>& files) : m_first(files) {
    for (const DefinitionFile& file : files) m_entries.push_back({file});
}

// The result holds positions in m_entries, which no longer fit once an entry is erased. Entries
// that have become directories are left out, so no edit picks them.
std::vector<std::size_t> ChangingFiles::Files() const {
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].isDirectory) files.push_back(i);
    }
    return files;
}

// Compares directory and name, not content, and finds entries that are directories too. The
// pointer leads into m_entries and does not outlast an insertion or removal there.
ChangingFiles::Entry* ChangingFiles::Find(const DefinitionFile& file) {
    for (Entry& entry : m_entries) {
        if (entry.file.directory == file.directory && entry.file.name == file.name) return &entry;
    }
    return nullptr;
}

DefinitionFile ChangingFiles::NewName(const DefinitionFile& near, char letter,
                                      std::uint32_t choice) {
    // Names grow by a letter and a number at each step: past this, the stem starts short again,
    // so that names stay far below the file system's 255 bytes, however many rounds rename.
    constexpr std::size_t kLongestStem = 100;
    std::string stem = near.name.substr(0, near.name.rfind('.'));
    if (stem.size() > kLongestStem) stem.resize(1);
    DefinitionFile named;
    // The stem and a letter sort right after `near`, before the next name of the set.
    named.name = stem + letter + std::to_string(++m_names) + ".xml";
    named.directory =
        Spread(choice, 10, 3) == 0 ? (near.directory == "d0" ? "d1" : "d0") : near.directory;
    return named;
}

// Each change carries the whole new content. Make passes keepTime as true for changes of
// characters or runs, which leave the size of a non-empty file alone, so that only the bytes tell
// the versions apart. Writing to an entry that was a directory makes it a file again.
void ChangingFiles::Write(std::size_t index, std::string content, bool keepTime,
                          std::vector<FileChange>& changes) {
    Entry& entry = m_entries[index];
    entry.file.content = std::move(content);
    entry.isDirectory = false;
    changes.push_back({FileStep::kWrite, entry.file, {}, keepTime});
}

void ChangingFiles::Add(DefinitionFile file, std::vector<FileChange>& changes) {
    // An added file is kept in m_first as well, so Restore can bring it back after a later edit.
    // The copy has to come before the move in the next statement.
    m_first.push_back(file);
    m_entries.push_back({std::move(file)});
    changes.push_back({FileStep::kWrite, m_entries.back().file, {}, false});
}

// Back to the first content of a file the changes have altered, wherever it is now.
void ChangingFiles::Restore(std::uint32_t choice, std::vector<FileChange>& changes) {
    // A renamed file is no longer found under its first name and counts as altered. Restoring it
    // writes it anew at the old place, and the renamed one stays, so its definitions then exist
    // twice.
    std::vector<const DefinitionFile*> altered;
    for (const DefinitionFile& first : m_first) {
        const Entry* now = Find(first);
        if (now == nullptr || now->isDirectory || now->file.content != first.content) {
            altered.push_back(&first);
        }
    }
    // When nothing is altered, any file will do and is written again with the bytes it has.
    const DefinitionFile first = altered.empty() ? m_first[Spread(choice, 11, m_first.size())]
                                                 : *altered[Spread(choice, 11, altered.size())];
    if (Entry* now = Find(first)) {
        Write(static_cast<std::size_t>(now - m_entries.data()), first.content, false, changes);
    } else {
        m_entries.push_back({first});
        changes.push_back({FileStep::kWrite, first, {}, false});
    }
}

// The definition at a line of `from` cut out and inserted into `to` (maybe the same file).
void ChangingFiles::MoveDefinition(std::size_t from, std::size_t to, std::uint32_t choice,
                                   std::vector<FileChange>& changes) {
    const std::string& source = m_entries[from].file.content;
    const auto lines = DefinitionLines(source);
    if (lines.empty()) return Write(from, WithCharacterChanged(source, choice), true, changes);
    const auto [begin, end] = lines[Spread(choice, 12, lines.size())];
    // `source` refers to the entry itself, which the first Write changes, so the definition is
    // copied out before that.
    const std::string definition = source.substr(begin, end - begin);
    Write(from, std::string(source).erase(begin, end - begin), false, changes);
    // The target's content is read only after the first Write. If both are the same file, the
    // definition is thus inserted into the text it was just cut from, and moves instead of being
    // doubled.
    Write(to, WithDefinition(m_entries[to].file.content, definition, choice), false, changes);
}

void ChangingFiles::Make(Edit edit, std::uint32_t choice, const std::string& content,
                         std::vector<FileChange>& changes) {
    const std::vector<std::size_t> files = Files();
    // With no file left to edit, every kind but kAdd turns into a Restore, so the set cannot stay
    // empty for good.
    if (edit == Edit::kRestore || (files.empty() && edit != Edit::kAdd)) {
        return Restore(choice, changes);
    }
    if (files.empty()) {
        DefinitionFile added = NewName(m_first.front(), 'm', choice);
        added.content = content;
        return Add(std::move(added), changes);
    }
    // `other` is found by walking on from `pick`. With three files and `pick` at 2, the offset is
    // 1 or 2, which gives 0 or 1 and never 2 again. A single file gives itself, so the edits below
    // must cope with `one` equal to `other`.
    const std::size_t pick = Spread(choice, 1, files.size());
    const std::size_t one = files[pick];
    // Another file whenever there are two.
    const std::size_t other =
        files[(pick + 1 + Spread(choice, 2, std::max<std::size_t>(files.size() - 1, 1))) %
              files.size()];
    // A copy, because the entries are rewritten, moved or erased below.
    const std::string bytes = m_entries[one].file.content;
    switch (edit) {
        case Edit::kSameBytes:
            return Write(one, bytes, false, changes);
        case Edit::kCharacter:
            return Write(one, WithCharacterChanged(bytes, choice), true, changes);
        case Edit::kNewContent:
            return Write(one, content, false, changes);
        case Edit::kDropDefinition: {
            const auto lines = DefinitionLines(bytes);
            if (lines.empty())
                return Write(one, WithCharacterChanged(bytes, choice), true, changes);
            const auto [begin, end] = lines[Spread(choice, 3, lines.size())];
            return Write(one, std::string(bytes).erase(begin, end - begin), false, changes);
        }
        case Edit::kAddDefinition: {
            if (!content.empty())
                return Write(one, WithDefinition(bytes, content, choice), false, changes);
            // Without a content, a definition of the other file is copied, so its URN is then
            // defined in two places, or twice in one file if there is only one.
            const std::string& source = m_entries[other].file.content;
            const auto lines = DefinitionLines(source);
            if (lines.empty())
                return Write(one, WithCharacterChanged(bytes, choice), true, changes);
            const auto [begin, end] = lines[Spread(choice, 3, lines.size())];
            return Write(one, WithDefinition(bytes, source.substr(begin, end - begin), choice),
                         false, changes);
        }
        case Edit::kUrn: {
            // An empty result can only mean that no URN was found, since no list holds an empty
            // one. A new URN may have another length, so keepTime is set only for the character
            // change.
            const std::string changed = WithUrnChanged(bytes, choice);
            return Write(one, changed.empty() ? WithCharacterChanged(bytes, choice) : changed,
                         changed.empty(), changes);
        }
        case Edit::kCut:
            // The check for an empty file keeps the bound of Spread above 0. The cut always takes
            // away at least the last byte.
            return Write(one, bytes.substr(0, bytes.empty() ? 0 : Spread(choice, 4, bytes.size())),
                         false, changes);
        case Edit::kEmpty:
            return Write(one, "", false, changes);
        case Edit::kMalformed:
            return Write(one, bytes + "<", false, changes);
        case Edit::kDirectory:
            m_entries[one].isDirectory = true;
            m_entries[one].file.content.clear();
            changes.push_back({FileStep::kDirectory, m_entries[one].file, {}, false});
            return;
        case Edit::kRemove:
            // Recorded before the erase, which destroys the entry and shifts those after it.
            changes.push_back({FileStep::kRemove, m_entries[one].file, {}, false});
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(one));
            return;
        case Edit::kAdd:
        case Edit::kDuplicate: {
            const bool duplicate = edit == Edit::kDuplicate;
            // The name comes from the other file and the content from `one`, so a duplicate sorts
            // next to a file that is usually not its original.
            DefinitionFile added = NewName(m_entries[other].file, duplicate ? 'd' : 'm', choice);
            added.content = duplicate ? bytes : content;
            return Add(std::move(added), changes);
        }
        case Edit::kRename: {
            const DefinitionFile target = NewName(m_entries[one].file, 'r', choice);
            // The record needs the old name, so it is made before the entry takes the new one. The
            // content stays with the entry, and `target` carries none.
            changes.push_back({FileStep::kRename, m_entries[one].file, target, false});
            m_entries[one].file.directory = target.directory;
            m_entries[one].file.name = target.name;
            return;
        }
        case Edit::kSwap:
            if (one == other) return Write(one, bytes, false, changes);
            // The record holds both files with their contents from before the exchange, so it has
            // to come before the swap in the model.
            changes.push_back({FileStep::kSwap, m_entries[one].file, m_entries[other].file, false});
            std::swap(m_entries[one].file.content, m_entries[other].file.content);
            return;
        case Edit::kMoveDefinition:
            return MoveDefinition(one, other, choice, changes);
        case Edit::kSwapRuns:
            return Write(one, WithRunsSwapped(bytes, choice), true, changes);
        // Already handled before the switch, like every edit on a set without files except kAdd.
        case Edit::kRestore:
            return;
    }
}

}  // namespace differential
