// Service object, discovery of definition files, reading and merging them.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <list>
#include <string>
#include <vector>

#include "KroChannelDef.h"
#include "channeldefinition/ChannelDefinition.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TreeAdapters.h"

namespace {

using boost::property_tree::ptree;
using channeldef::test::ChannelsHolder;
using channeldef::test::ChannelXml;
using channeldef::test::DataPointTypesHolder;
using channeldef::test::DefinitionsFile;
using channeldef::test::LevelMessage;
using channeldef::test::LogCapture;
using channeldef::test::LogEntry;
using channeldef::test::TempDir;
using channeldef::test::ValueTypesHolder;
using channeldef::test::ValueTypeXml;

// URNs of the children of a holder's section element, in order ("-" for a child without urn).
std::vector<std::string> SectionUrns(const ptree& holder) {
    std::vector<std::string> urns;
    // front() steps past the holder to the section element, so the loop sees that element's direct
    // children. An attribute block is a child too: a section written with attributes contributes a
    // "<xmlattr>" entry, which comes out as "-". The holder must have at least one child.
    for (const auto& child : holder.front().second) {
        urns.push_back(child.second.get<std::string>("urn", "-"));
    }
    return urns;
}

std::vector<std::string> FileNames(const KroChannelDef& service) {
    // Only the last path component is kept, so expectations need not spell out the temporary
    // directory; order and repeats stay as in FileList().
    std::vector<std::string> names;
    for (const auto& file : service.FileList()) names.push_back(file.filename().string());
    return names;
}

// Holds its one section child, with no other children and no text.
void ExpectEmptyHolder(const ptree& holder, const std::string& section) {
    // A fatal failure here leaves only this helper, before front() would be called on an empty
    // tree; the calling test carries on with its next statement.
    ASSERT_EQ(holder.size(), 1u);
    EXPECT_EQ(holder.front().first, section);
    EXPECT_TRUE(holder.front().second.empty());
    EXPECT_EQ(holder.front().second.data(), "");
    EXPECT_EQ(holder.data(), "");
}

// ---------------------------------------------------------------------------------------------
// Splitting the configuration parameter

struct SplitCase {
    // Null is a case of its own, different from the empty string: null yields no path, "" yields
    // one empty path.
    const char* parameter;
    std::list<std::string> paths;
};

// googletest finds this printer by argument-dependent lookup when it describes a parameter. Null
// needs its own branch, because building a std::string from a null pointer is undefined.
void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << (c.parameter == nullptr ? "null" : "\"" + std::string(c.parameter) + "\"");
}

class ConfigurationSplit : public testing::TestWithParam<SplitCase> {};

// The pieces are compared as configured, before it matters whether such paths exist. A parameter
// with n semicolons gives n + 1 pieces: ";a;" has two and gives "", "a", "". Blanks around a piece
// belong to it, so " a ; b" gives " a " and " b". Init answers 1 in each case, also for null.
TEST_P(ConfigurationSplit, EverySemicolonEndsOnePiece) {
    LogCapture log;
    KroChannelDef service;
    EXPECT_EQ(service.Init(GetParam().parameter), 1);
    EXPECT_EQ(service.ConfiguredPaths(), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ConfigurationSplit,
                         testing::Values(SplitCase{"a;b", {"a", "b"}},
                                         SplitCase{"a;;b", {"a", "", "b"}},
                                         SplitCase{";a;", {"", "a", ""}}, SplitCase{"", {""}},
                                         SplitCase{" a ; b", {" a ", " b"}},
                                         SplitCase{nullptr, {}}),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                             // Test names may hold only letters, digits and underscores, which
                             // parameters such as "a;;b" do not satisfy, so the position is used.
                             // Case0 is "a;b" and Case5 is null; a case inserted earlier shifts
                             // the later names.
                             return "Case" + std::to_string(info.index);
                         });

TEST(ServiceObject, InitLogsEntryAndReportsEachUnusablePath) {
    LogCapture log;
    KroChannelDef service;
    // The semicolon comes first, so the parameter splits into "" and "missing". Both are announced
    // at level 0 and then rejected at level 3, which shows that the empty piece is handled like
    // any other path and that one unusable path does not stop the next.
    service.Init(";missing");
    const std::vector<LogEntry> expected{
        {0, "Enter. pszConfigurationParameter = ;missing", "Init", "KroChannelDef"},
        {0, "Will read channel configurations from path \"\"", "DetermineConfigFiles",
         "KroChannelDef"},
        {3,
         "Channel definition path \"\" does not exist or is neither a regular file nor a "
         "directory",
         "DetermineConfigFiles", "KroChannelDef"},
        {0, "Will read channel configurations from path \"missing\"", "DetermineConfigFiles",
         "KroChannelDef"},
        {3,
         "Channel definition path \"missing\" does not exist or is neither a regular file nor a "
         "directory",
         "DetermineConfigFiles", "KroChannelDef"},
    };
    // Whole entries are compared, with function and class names, so an additional, missing or
    // reordered message fails as well.
    EXPECT_EQ(log.Entries(), expected);
}

TEST(ServiceObject, NullParameterLogsThePrefixAloneAndConfiguresNothing) {
    LogCapture log;
    KroChannelDef service;
    EXPECT_EQ(service.Init(nullptr), 1);
    // With null there is no path to announce, so the entry message stays the only one. An empty
    // string would add the announcement of path "".
    EXPECT_EQ(log.LevelMessages(),
              (std::vector<LevelMessage>{{0, "Enter. pszConfigurationParameter = "}}));
    EXPECT_TRUE(service.FileList().empty());
}

TEST(ServiceObject, GetOperationsAnswers255) {
    KroChannelDef service;
    // The calls go through the interface, as from a caller that knows only IChannelDef. Two quite
    // different argument pairs give the same 255, with nothing loaded in the service.
    IChannelDef& channelDef = service;
    EXPECT_EQ(channelDef.GetOperations("", 0), 255);
    EXPECT_EQ(channelDef.GetOperations("anything", 65535), 255);
}

TEST(EntryPoints, InitLoggingCopiesTheConfigurationAndIgnoresNull) {
    // InitLogging overwrites the global g_sc, which outlives this test. The old value is put back
    // at the end, and the checks in between are EXPECT, not ASSERT, so that a failure cannot skip
    // the restoring line.
    const VelSysConfig saved = g_sc;
    VelSysConfig config;
    config.activeLogLevels = 0x5;
    EXPECT_EQ(InitLogging(&config), 1);
    EXPECT_EQ(g_sc.activeLogLevels, 0x5u);
    // Null also answers 1, but the configuration copied by the call before must still be in place.
    EXPECT_EQ(InitLogging(nullptr), 1);
    EXPECT_EQ(g_sc.activeLogLevels, 0x5u);
    g_sc = saved;
}

TEST(EntryPoints, InitReturnsALoadedObjectAndExitAcceptsNull) {
    TempDir dir;
    dir.Write("a.xml", DefinitionsFile(ChannelXml("urn:a")));
    LogCapture log;
    // The free function creates the object and loads the directory in one step: the store already
    // holds urn:a before any further call. The object is handed back through Exit at the end.
    IChannelDef* channelDef = Init(dir.Str().c_str());
    ASSERT_NE(channelDef, nullptr);
    // Parser() is reached through the concrete class, so the interface pointer is cast down first;
    // the cast yields null if Init returned some other implementation.
    auto* service = dynamic_cast<KroChannelDef*>(channelDef);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(SectionUrns(ChannelsHolder(service->Parser())), std::vector<std::string>{"urn:a"});
    EXPECT_EQ(Exit(channelDef), 1);
    EXPECT_EQ(Exit(nullptr), 1);
}

// ---------------------------------------------------------------------------------------------
// Discovery

class Discovery : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the service goes first, while the log capture and
    // the directory still exist. googletest builds a new fixture for each test, so no file, log
    // entry or configured path carries over.
    TempDir dir;
    LogCapture log;
    KroChannelDef service;
};

TEST_F(Discovery, TakesRegularXmlFilesDirectlyInTheDirectoryInListingOrder) {
    // The link target lies outside the searched directory and ends in ".txt". That e.xml is still
    // accepted shows that the link's own name decides about the extension, and the target only
    // about being a regular file.
    const std::string target = dir.Write("elsewhere/target.txt", "");
    const std::string defs = dir.MakeDir("defs");
    dir.Write("defs/a.xml", "");
    // The extension is matched with case, so b.XML is left out; c.xml.bak fails because ".xml" is
    // not at its end, while a name consisting of ".xml" alone passes.
    dir.Write("defs/b.XML", "");
    dir.Write("defs/c.xml.bak", "");
    dir.Write("defs/.xml", "");
    // Writing this inner file makes d.xml a directory. It has the right name but is no regular
    // file, and the search does not descend into it or into sub.
    dir.Write("defs/d.xml/inner.xml", "");
    dir.Write("defs/sub/nested.xml", "");
    dir.Symlink(target, "defs/e.xml");
    // The link has a fitting name but leads nowhere, so there is no regular file behind it and it
    // is left out.
    dir.Symlink(dir / "nothing-here", "defs/f.xml");

    // The order in which a directory is listed is unspecified, so the expectation is read from the
    // same directory instead of being written down. The filter names the three entries that must
    // be found: a.xml, e.xml and .xml.
    std::vector<std::string> listingOrder;
    for (boost::filesystem::directory_iterator it(defs), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name == "a.xml" || name == "e.xml" || name == ".xml") listingOrder.push_back(name);
    }

    service.Init(defs.c_str());
    EXPECT_EQ(FileNames(service), listingOrder);
    for (const auto& file : service.FileList()) {
        // The link is recorded under its own path and not resolved; otherwise e.xml would show
        // "elsewhere" as its parent.
        EXPECT_EQ(file.parent_path().string(), defs);
    }
}

// The progress entries of an Init of the one directory `defs` that holds the one file `file`.
std::vector<LevelMessage> LoadingOneFile(const std::string& defs, const std::string& file) {
    // The sequence ends with the announcement of parsing, so a file that loads without complaint
    // gives exactly these four entries. Tests whose file provokes more messages append them.
    return {
        {0, "Enter. pszConfigurationParameter = " + defs},
        {0, "Will read channel configurations from path \"" + defs + "\""},
        {0, "XML file found: \"" + file + "\""},
        {0, "Will parse channel configuration file \"" + file + "\""},
    };
}

TEST_F(Discovery, LogsEachPathAndEachFileFound) {
    const std::string defs = dir.MakeDir("defs");
    // A file with a value type only is enough: absent or empty channel and data point sections add
    // no message to the four.
    dir.Write("defs/a.xml", DefinitionsFile("", "", ValueTypeXml("urn:v")));
    service.Init(defs.c_str());
    const std::string file = (boost::filesystem::path(defs) / "a.xml").string();
    EXPECT_EQ(log.LevelMessages(), LoadingOneFile(defs, file));
}

// Names come from outside: their control characters are escaped, so that no name adds a line to
// a line-based log or reaches a terminal as a control sequence.
TEST_F(Discovery, LogsControlCharactersOfNamesEscaped) {
    const std::string defs = dir.MakeDir("defs");
    // The name holds a real line feed. The file is empty, so loading it also gives the level 1
    // message, which repeats the name and has to escape it again.
    dir.Write("defs/a\nFAKE [3] forged log line.xml", "");
    service.Init(defs.c_str());
    service.GetChannelDefStructure("urn:\x1b[31mred\t\r\x7f");
    // Here the backslash and the "n" are two ordinary characters, as the log must show them. In
    // the URN below, tab and carriage return likewise become letters, while 0x1b and 0x7f become
    // "\x" with two hex digits.
    const std::string file = defs + "/a\\nFAKE [3] forged log line.xml";
    std::vector<LevelMessage> expected = LoadingOneFile(defs, file);
    expected.push_back({1, "XML-DOM empty! Wrong file? (" + file + ")"});
    expected.push_back({0, "Enter. pszURN = urn:\\x1b[31mred\\t\\r\\x7f"});
    EXPECT_EQ(log.LevelMessages(), expected);
}

TEST_F(Discovery, FilesOfTheFirstDirectoryComeFirstAndRepeatedDirectoriesRepeat) {
    const std::string one = dir.MakeDir("one");
    const std::string two = dir.MakeDir("two");
    dir.Write("one/1.xml", DefinitionsFile(ChannelXml("urn:one")));
    dir.Write("two/2.xml", DefinitionsFile(ChannelXml("urn:two")));
    // The parameter reads two, one, two, which is neither sorted nor free of repeats. Directories
    // are taken as given, so 2.xml is listed twice and its channel is merged twice: urn:two,
    // urn:one, urn:two.
    service.Init((two + ";" + one + ";" + two).c_str());
    EXPECT_EQ(FileNames(service), (std::vector<std::string>{"2.xml", "1.xml", "2.xml"}));
    EXPECT_EQ(SectionUrns(ChannelsHolder(service.Parser())),
              (std::vector<std::string>{"urn:two", "urn:one", "urn:two"}));
}

TEST_F(Discovery, ARegularFileNamedAsPathIsTakenAsItStands) {
    // The extension is checked only for entries found in a directory. A configured path that is
    // itself a regular file is accepted with any name.
    const std::string file = dir.Write("single.definitions", DefinitionsFile(ChannelXml("urn:s")));
    service.Init(file.c_str());
    ASSERT_EQ(service.FileList().size(), 1u);
    EXPECT_EQ(service.FileList().front().string(), file);
    // Entries 0 and 1 are the entry message and the announcement of the path, so the file found
    // comes at index 2.
    EXPECT_EQ(log.LevelMessages()[2], (LevelMessage{0, "XML file found: \"" + file + "\""}));
    EXPECT_EQ(SectionUrns(ChannelsHolder(service.Parser())), std::vector<std::string>{"urn:s"});
}

TEST_F(Discovery, AFilesystemErrorSkipsThatPathOnly) {
    // The link points to itself, so following it fails with an error instead of answering that
    // nothing is there. This takes the exception route, unlike a path that simply does not exist.
    const std::string loop = dir.Symlink(dir / "loop", "loop");
    const std::string good = dir.MakeDir("good");
    dir.Write("good/g.xml", DefinitionsFile(ChannelXml("urn:g")));
    service.Init((loop + ";" + good).c_str());

    std::string expectedError;
    // The exception text contains the path and the system's own wording, so it is produced here by
    // the same query rather than written out. The assertion after it makes sure that the query did
    // throw.
    try {
        boost::filesystem::status(loop);
    } catch (const boost::filesystem::filesystem_error& error) {
        expectedError = error.what();
    }
    ASSERT_FALSE(expectedError.empty());
    const auto messages = log.LevelMessages();
    // The entries are indexed up to 3 below, so the test stops here if there are fewer.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[1],
              (LevelMessage{0, "Will read channel configurations from path \"" + loop + "\""}));
    EXPECT_EQ(messages[2], (LevelMessage{3, expectedError}));
    EXPECT_EQ(messages[3],
              (LevelMessage{0, "Will read channel configurations from path \"" + good + "\""}));
    EXPECT_EQ(FileNames(service), std::vector<std::string>{"g.xml"});
}

// An entry whose status cannot be queried is reported and skipped, wherever the listing puts it;
// one not named ".xml" is not queried at all.
TEST_F(Discovery, ABrokenEntryIsSkippedAndTheRestOfItsDirectoryIsKept) {
    const std::string defs = dir.MakeDir("defs");
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) dir.Write(std::string("defs/") + name, "");
    const std::string loop = dir.Symlink(dir / "defs/loop.xml", "defs/loop.xml");
    // This second loop lacks the extension. Querying its status would throw as well, so the single
    // error counted at the end shows that names are checked before the status is asked for.
    dir.Symlink(dir / "defs/loop", "defs/loop");
    // The listing may put the broken entry first, in the middle or last. Reading the expected
    // names in listing order keeps the test valid for each position and still demands all three
    // good files.
    std::vector<std::string> expected;
    for (boost::filesystem::directory_iterator it(defs), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name != "loop.xml" && name != "loop") expected.push_back(name);
    }
    std::string loopError;
    try {
        boost::filesystem::status(loop);
    } catch (const boost::filesystem::filesystem_error& error) {
        loopError = error.what();
    }
    ASSERT_FALSE(loopError.empty());

    service.Init(defs.c_str());
    EXPECT_EQ(FileNames(service), expected);
    std::vector<LogEntry> errors;
    for (const LogEntry& entry : log.Entries()) {
        if (entry.level == 3) errors.push_back(entry);
    }
    // One error for two broken links; the assertion also guards the access to the first element.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, loopError);
    EXPECT_EQ(errors[0].function, "DetermineConfigFiles");
}

TEST_F(Discovery, RefreshSeesAddedAndRemovedFiles) {
    const std::string a = dir.Write("a.xml", DefinitionsFile(ChannelXml("urn:a")));
    service.Init(dir.Str().c_str());
    EXPECT_EQ(SectionUrns(ChannelsHolder(service.Parser())), std::vector<std::string>{"urn:a"});

    boost::filesystem::remove(a);
    dir.Write("b.xml", DefinitionsFile(ChannelXml("urn:b")));
    // Without clearing, front() would be the entry message of Init. Refresh has no such message
    // and begins with the path, which it remembers from Init.
    log.Clear();
    EXPECT_EQ(service.Refresh(), 1);
    EXPECT_EQ(SectionUrns(ChannelsHolder(service.Parser())), std::vector<std::string>{"urn:b"});
    EXPECT_EQ(
        log.LevelMessages().front(),
        (LevelMessage{0, "Will read channel configurations from path \"" + dir.Str() + "\""}));
}

TEST_F(Discovery, ASecondInitKeepsNothingOfTheFirst) {
    const std::string one = dir.MakeDir("one");
    const std::string two = dir.MakeDir("two");
    dir.Write("one/1.xml", DefinitionsFile(ChannelXml("urn:one")));
    dir.Write("two/2.xml", DefinitionsFile(ChannelXml("urn:two")));
    service.Init(one.c_str());
    service.Init(two.c_str());
    // The paths, the files and the merged channels are checked separately, since each could keep
    // remains of the first load on its own.
    EXPECT_EQ(service.ConfiguredPaths(), std::list<std::string>{two});
    EXPECT_EQ(FileNames(service), std::vector<std::string>{"2.xml"});
    EXPECT_EQ(SectionUrns(ChannelsHolder(service.Parser())), std::vector<std::string>{"urn:two"});
}

// ---------------------------------------------------------------------------------------------
// Reading and merging files

class DocumentStore : public testing::Test {
protected:
    TempDir dir;
    LogCapture log;
    // The parser is used directly, without a service around it, so these tests choose the files
    // and their order themselves and the log holds only what the parser writes.
    ChannelDefinitionParser parser;
};

TEST_F(DocumentStore, StartsAndResetsToOneEmptyChildPerHolder) {
    ExpectEmptyHolder(ChannelsHolder(parser), "channels");
    ExpectEmptyHolder(DataPointTypesHolder(parser), "dataPoints");
    ExpectEmptyHolder(ValueTypesHolder(parser), "values");

    parser.Parse(
        dir.Write("a.xml", DefinitionsFile(ChannelXml("urn:a"), "", ValueTypeXml("urn:v"))));
    // Clearing must bring back the starting shape, a holder with one empty section child, and not
    // a bare tree: code that takes the holder's first child relies on it. The channel buffer
    // returns to -1 for both indexes and an empty URN.
    parser.ClearXMLDOM();
    ExpectEmptyHolder(ChannelsHolder(parser), "channels");
    ExpectEmptyHolder(DataPointTypesHolder(parser), "dataPoints");
    ExpectEmptyHolder(ValueTypesHolder(parser), "values");
    EXPECT_EQ(parser.ChannelBuffer().defaultReadIndex, -1);
    EXPECT_EQ(parser.ChannelBuffer().defaultWriteIndex, -1);
    EXPECT_TRUE(parser.ChannelBuffer().urn.empty());
}

TEST_F(DocumentStore, MergesSectionsInParseOrderKeepingDuplicatesAndEverything) {
    // The first file carries things beyond plain channels: an attribute on the section, an unknown
    // element with an attribute inside the channel, and a note beside it. The second repeats
    // urn:x, so dropped extras or removed duplicates would both show.
    const std::string first = dir.Write(
        "1.xml",
        "<definitions><channels a='1'><channel><urn>urn:x</urn><extra k='v'>e</extra></channel>"
        "<note>n</note></channels><values><value><urn>urn:v</urn></value></values>"
        "</definitions>");
    const std::string second =
        dir.Write("2.xml",
                  "<definitions><channels><channel><urn>urn:x</urn></channel>"
                  "<channel><urn>urn:y</urn></channel></channels></definitions>");
    EXPECT_EQ(parser.Parse(first), 1);
    EXPECT_EQ(parser.Parse(second), 1);
    // The second file has no values section and neither file has data points; a section that is
    // absent is no reason for a message.
    EXPECT_TRUE(log.Entries().empty());

    // get_child returns a reference into this tree, so the tree is held in a variable that lives
    // as long as the reference.
    const ptree holder = ChannelsHolder(parser);
    const ptree& channels = holder.get_child("channels");
    std::vector<std::string> keys;
    for (const auto& child : channels) keys.push_back(child.first);
    // Attributes stand in front as one "<xmlattr>" child. The second file's two channels are
    // appended after the note, so the first file's children keep their places.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"<xmlattr>", "channel", "note", "channel", "channel"}));
    EXPECT_EQ(channels.data(), "");
    // The two "-" are the attribute block and the note, which have no urn.
    EXPECT_EQ(SectionUrns(ChannelsHolder(parser)),
              (std::vector<std::string>{"-", "urn:x", "-", "urn:x", "urn:y"}));
    EXPECT_EQ(ChannelsHolder(parser).get<std::string>("channels.channel.extra.<xmlattr>.k"), "v");
    EXPECT_EQ(SectionUrns(ValueTypesHolder(parser)), std::vector<std::string>{"urn:v"});
    ExpectEmptyHolder(DataPointTypesHolder(parser), "dataPoints");
}

TEST_F(DocumentStore, OnlyTheFirstSectionOfEachNameIsMerged) {
    // The file has two channels sections and two definitions roots. Only the first of each counts:
    // urn:2 is passed over, and so is urn:v, although the first root has no values section of its
    // own.
    parser.Parse(dir.Write("a.xml",
                           "<definitions><channels><channel><urn>urn:1</urn></channel></channels>"
                           "<channels><channel><urn>urn:2</urn></channel></channels></definitions>"
                           "<definitions><values><value><urn>urn:v</urn></value></values>"
                           "</definitions>"));
    EXPECT_EQ(SectionUrns(ChannelsHolder(parser)), std::vector<std::string>{"urn:1"});
    ExpectEmptyHolder(ValueTypesHolder(parser), "values");
}

TEST_F(DocumentStore, AnotherRootOrNoSectionMergesNothingSilently) {
    // The return value tells whether the document could be read, not whether it contributed
    // anything. A file with another root and one with an unknown section both answer 1, without a
    // log entry.
    EXPECT_EQ(parser.Parse(dir.Write("other.xml",
                                     "<channels><channel><urn>u</urn></channel>"
                                     "</channels>")),
              1);
    EXPECT_EQ(parser.Parse(dir.Write("bare.xml", "<definitions><misc/></definitions>")), 1);
    EXPECT_TRUE(log.Entries().empty());
    ExpectEmptyHolder(ChannelsHolder(parser), "channels");
    // With no channel merged there is nothing to glue, which is answered with -1.
    EXPECT_EQ(parser.GlueChannels(), -1);
}

TEST_F(DocumentStore, EmptyDocumentsAreReportedAtLevelOne) {
    // A file of no bytes and one with only a declaration and a comment are treated alike: neither
    // has an element. They get a message at level 1 and the answer 0, unlike syntax errors, which
    // are logged at level 3.
    for (const std::string content : {"", "<?xml version=\"1.0\"?>\n<!-- only a comment -->\n"}) {
        // The same file is rewritten in each pass, so the log is emptied first and each comparison
        // covers one message only.
        log.Clear();
        const std::string file = dir.Write("empty.xml", content);
        EXPECT_EQ(parser.Parse(file), 0);
        EXPECT_EQ(log.Entries(),
                  (std::vector<LogEntry>{{1, "XML-DOM empty! Wrong file? (" + file + ")", "Parse",
                                          "ChanneldefinitionParser"}}));
    }
}

TEST_F(DocumentStore, AMissingFileIsReportedAndChangesNothing) {
    parser.Parse(dir.Write("a.xml", DefinitionsFile(ChannelXml("urn:a"))));
    const std::string missing = dir / "gone.xml";
    EXPECT_EQ(parser.Parse(missing), 0);
    EXPECT_EQ(log.Entries(),
              (std::vector<LogEntry>{{3, "Given XML-File: " + missing + " not found!", "Parse",
                                      "ChanneldefinitionParser"}}));
    // The failed call must leave the sections merged earlier as they were.
    EXPECT_EQ(SectionUrns(ChannelsHolder(parser)), std::vector<std::string>{"urn:a"});
}

TEST_F(DocumentStore, UnreadableFilesBetweenGoodOnesContributeNothing) {
    // The text breaks off inside a channel, after the channels section has been opened. Nothing of
    // it may reach the store, so merging must not happen before the whole file has proved
    // readable.
    const std::string bad = dir.Write("bad.xml", "<definitions>\n<channels>\n<channel>\n");
    // A directory with a fitting name exists but has no content to read, so it gives a different
    // message from a missing file.
    const std::string unreadable = dir.MakeDir("dir.xml");
    EXPECT_EQ(parser.Parse(dir.Write("1.xml", DefinitionsFile(ChannelXml("urn:1")))), 1);
    EXPECT_EQ(parser.Parse(bad), 0);
    EXPECT_EQ(parser.Parse(unreadable), 0);
    EXPECT_EQ(parser.Parse(dir.Write("2.xml", DefinitionsFile(ChannelXml("urn:2")))), 1);
    EXPECT_EQ(SectionUrns(ChannelsHolder(parser)), (std::vector<std::string>{"urn:1", "urn:2"}));

    const auto messages = log.LevelMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].level, 3);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix. The
    // text after the parenthesis depends on the parser and is left open, but shown on failure.
    EXPECT_EQ(messages[0].message.rfind("Parser error exception: " + bad + "(", 0), 0u)
        << messages[0].message;
    EXPECT_EQ(messages[1].level, 3);
    EXPECT_EQ(messages[1].message,
              "Parser error exception: " + unreadable + ": not a regular file");
}

TEST_F(DocumentStore, ReaderTrimsTextsAndJoinsPiecesSplitByComments) {
    // The comment splits the URN into " urn:x" and ".y "; the pieces are joined without a gap and
    // the outer blanks dropped, giving "urn:x.y". In the description, the run of blank, tab, line
    // feed and blank between the words shrinks to one blank.
    parser.Parse(dir.Write("a.xml",
                           "<definitions><values><value>\n  <urn> urn:x<!-- c -->.y </urn>\n"
                           "<description>  two \t\n words </description></value></values>"
                           "</definitions>"));
    const ptree holder = ValueTypesHolder(parser);
    const ptree& value = holder.get_child("values.value");
    EXPECT_EQ(value.get<std::string>("urn"), "urn:x.y");
    EXPECT_EQ(value.get<std::string>("description"), "two words");
}

TEST_F(DocumentStore, PathHelpers) {
    parser.Parse(dir.Write("a.xml", DefinitionsFile(ChannelXml("urn:a"))));
    const ptree& holder = ChannelsHolder(parser);
    // An empty path stands for the node itself, so it is valid on any holder.
    EXPECT_TRUE(parser.IsChildNodeValid(holder, ""));
    EXPECT_TRUE(parser.IsChildNodeValid(holder, "channels"));
    EXPECT_TRUE(parser.IsChildNodeValid(holder, "channels.channel.urn"));
    EXPECT_FALSE(parser.IsChildNodeValid(holder, "channels.Channel"));
    // The holder has its dataPoints child even with nothing loaded, so it is the last step of the
    // path that fails here.
    EXPECT_FALSE(parser.IsChildNodeValid(DataPointTypesHolder(parser), "dataPoints.dataPoint"));

    ptree node;
    // The marker text shows whether a failed lookup writes to the output node; it must not.
    // GetNode answers 0 for found and -1 for not found, whereas Parse answers 1 for success.
    node.put_value("untouched");
    EXPECT_EQ(parser.GetNode(holder, node, "channels.nothing"), -1);
    EXPECT_EQ(node.data(), "untouched");
    EXPECT_EQ(parser.GetNode(holder, node, "channels.channel"), 0);
    EXPECT_EQ(node.get<std::string>("urn"), "urn:a");
}

}  // namespace
