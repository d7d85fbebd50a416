// The core interface for tools: typed read failures, the whole-document scan with node places,
// and a set loaded for tools that answers and logs exactly as Init does.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KroChannelDef.h"
#include "LoadedDefinitions.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace channeldef {
namespace {

using test::LogCapture;
using test::TempDir;
namespace fs = boost::filesystem;

// Gives the last part of a path, so that files can be looked up and compared without the temporary
// directory in front.
std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

// Each failure as a tool sees it, and the text the library logs for it.
TEST(ReadFailures, AreTypedAndWordedAsTheLibraryLogsThem) {
    const TempDir dir;
    struct Case {
        std::string name;
        std::string content;
        ReadError error;
        std::string text;  // what follows "FILE"
    };
    // Forty elements are opened and none is closed. With <definitions> around them the depth
    // passes 32 while there is still input left, so the expected failure is the nesting limit and
    // not the missing end tags.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "<a>";
    const std::vector<Case> cases{
        {"bad.xml", "<definitions>\n<channels>\n</definitions", ReadError::kNotWellFormed,
         "(3): expected >"},
        {"deep.xml", "<definitions>\n" + deep, ReadError::kNestedTooDeep,
         "(2): elements nested deeper than 32 levels"},
        // read_xml counts lines by line feeds alone, and so does the log, whatever tools count.
        {"deep-cr.xml", "<definitions>\r<values>\r\n" + deep, ReadError::kNestedTooDeep,
         "(2): elements nested deeper than 32 levels"},
        {"bad-cr.xml", "<definitions>\r<channels>\r</definitions", ReadError::kNotWellFormed,
         "(1): expected >"},
        {"good.xml", "<definitions/>", ReadError::kNone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.content);
        // A new key table and new sections for each case keep what one document left behind out of
        // the next result.
        KeyTable keys;
        FileSections sections;
        const ReadFailure failure = ReadDefinitionFile(path, keys, sections);
        EXPECT_EQ(failure.error, c.error);
        // A failure converts to true only when something went wrong, so good.xml, whose error is
        // kNone, has no text to compare. The other texts begin with the path as it was passed,
        // followed directly by the line in brackets.
        if (failure) {
            EXPECT_EQ(ReadFailureText(failure, path), path + c.text);
        }
    }

    // The system's error number is kept beside the typed error, while the text leaves it out. The
    // text takes its file name from the argument: the read was of none.xml, yet the wording starts
    // with "f".
    KeyTable keys;
    FileSections sections;
    const ReadFailure missing = ReadDefinitionFile(dir / "none.xml", keys, sections);
    EXPECT_EQ(missing.error, ReadError::kCannotOpen);
    EXPECT_EQ(missing.systemError, ENOENT);
    EXPECT_EQ(ReadFailureText(missing, "f"), "f: cannot open file");

    // An ordinary blocking open of a FIFO for reading waits until a writer appears, and none ever
    // does here. The read must therefore turn the file down without waiting, or the test would
    // hang.
    ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0644), 0);
    const ReadFailure fifo = ReadDefinitionFile(dir / "fifo.xml", keys, sections);
    EXPECT_EQ(fifo.error, ReadError::kNotRegularFile);
    EXPECT_EQ(fifo.message, "not a regular file");
}

// Documents whose shape the whole-document scan must keep apart from what the store merges.
const std::vector<std::string>& Documents() {
    // After a plain set come a root of another name, a file with two <values> sections and a
    // second <definitions>, channels under a wrong root, and an empty file. URNs such as urn:late
    // and urn:x occur only in the odd places, so asking for them shows how each place is treated.
    // The first entry also serves other tests as an ordinary good file.
    static const std::vector<std::string> documents{
        test::DefinitionsFile(test::ChannelXml("urn:c", "", test::DataPointXml("0", "urn:t")),
                              test::DataPointTypeXml("urn:t", "urn:v"),
                              test::ValueTypeXml("urn:v")),
        "<?xml version=\"1.0\"?>\n<other>text</other>",
        "<definitions a=\"1\">lead<values x=\"y\"><value><urn>urn:v</urn><description>d"
        "</description></value></values><values><value><urn>urn:w</urn></value></values>"
        "<channels/></definitions><definitions><dataPoints><dataPoint><urn>urn:late</urn>"
        "</dataPoint></dataPoints></definitions>",
        "<wrong><channels><channel><urn>urn:x</urn></channel></channels></wrong>"
        "<definitions><dataPoints><dataPoint b='2'><urn>urn:t2</urn></dataPoint></dataPoints>"
        "</definitions>",
        "",
    };
    return documents;
}

// Puts each of 8 URNs to each of 3 queries, 24 answers in a fixed order, so two services can be
// compared by comparing the vectors. A URN is also asked of the kinds it does not belong to, which
// brings misses and their messages into the comparison.
std::vector<std::string> TextAnswers(IChannelDef& service) {
    std::vector<std::string> answers;
    for (const char* urn :
         {"", "urn:c", "urn:t", "urn:v", "urn:w", "urn:late", "urn:x", "urn:t2"}) {
        for (auto query : {&IChannelDef::GetChannelDef, &IChannelDef::GetDatapointDef,
                           &IChannelDef::GetValueTypeDef}) {
            // The entry is added before the call, so a query that finds nothing still takes up its
            // position and later answers do not shift.
            answers.emplace_back();
            (service.*query)(urn, answers.back());
        }
    }
    return answers;
}

TEST(LoadedDefinitions, AnswersAndLogsAsInitDoesOnTheSameFiles) {
    for (const std::string& document : Documents()) {
        SCOPED_TRACE(document);
        const TempDir dir;
        dir.Write("one.xml", document);
        // The second file is the same for every document. When the document is the first one too,
        // both files define the same URNs, so duplicates are covered as well.
        dir.Write("two.xml", Documents()[0]);
        // The semicolon separates two directories. The second does not exist, so whatever loading
        // logs about it has to match too.
        const std::string parameter = dir.Str() + ";" + dir / "missing";

        // The capture has to exist before Init so that it holds the loading messages. It serves
        // all three loads in turn: the entries are copied out and cleared after the first, and
        // cleared again after the second, so that each comparison sees one load alone.
        LogCapture plainLog;
        KroChannelDef plain;
        plain.Init(parameter.c_str());
        const std::vector<std::string> plainAnswers = TextAnswers(plain);
        const std::vector<test::LogEntry> plainEntries = plainLog.Entries();
        plainLog.Clear();

        LoadedDefinitions loaded(parameter);
        // The queries run before the log is compared, because the expected entries hold the
        // messages of loading and of the same 24 queries.
        EXPECT_EQ(TextAnswers(loaded.Service()), plainAnswers);
        EXPECT_EQ(plainLog.Entries(), plainEntries);
        plainLog.Clear();

        // Leaving out the places may save their offsets but must not change an answer or a
        // message. A file can have no block at all, hence the null test before its offsets are
        // looked at.
        LoadedDefinitions withoutPlaces(parameter, {}, LoadedDefinitions::Places::kNotKept);
        EXPECT_EQ(TextAnswers(withoutPlaces.Service()), plainAnswers);
        EXPECT_EQ(plainLog.Entries(), plainEntries);
        for (const LoadedFile& file : withoutPlaces.Files()) {
            EXPECT_TRUE(file.block == nullptr || file.block->offsets.empty()) << file.path;
        }
    }
}

TEST(LoadedDefinitions, KeepsEveryElementOfAFileWithItsPlace) {
    const TempDir dir;
    const std::string path =
        dir.Write("a.xml",
                  "<wrong/>\n<definitions>\n  <values>\n    <value attr=\"1\"><urn>urn:v</urn>"
                  "</value>\n  </values>\n</definitions>\n");
    LoadedDefinitions loaded(dir.Str());
    ASSERT_EQ(loaded.Files().size(), 1u);
    const LoadedFile& file = loaded.Files()[0];
    EXPECT_FALSE(file.failure);
    const std::vector<NodeRef> top = file.TopLevel();
    // The <wrong/> element counts as a top-level node although it is no part of the definitions:
    // the file view shows the document as written.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(loaded.KeyText(top[0].Key()), "wrong");
    EXPECT_EQ(loaded.KeyText(top[1].Key()), "definitions");
    EXPECT_EQ(file.PositionOf(top[1]).line, 2);

    // A section entry is a node id within this file, indexed by the section's kind. It can be
    // kNoNode, as the channels entry is at the end of this test, so it has to be known to exist
    // before it is turned into a node.
    const NodeRef values =
        file.Node(file.sections[static_cast<std::size_t>(SectionKind::kValueTypes)]);
    EXPECT_EQ(values.Key(), key::kValues);
    EXPECT_EQ(file.PositionOf(values).line, 3);
    EXPECT_EQ(file.PositionOf(values).column, 3);
    const NodeRef value = values.FirstChild(key::kValue);
    const NodeRef attributes = value.FirstChild(key::kXmlAttr);
    EXPECT_EQ(file.PositionOf(value).column, 5);
    // Attributes hang under a node of their own that has no tag in the text, so it takes the place
    // of its first attribute. With four spaces before it, <value starts at column 5 and fills
    // columns 5 to 10, a space is column 11 and attr starts at 12. attr="1" then ends at 19 and >
    // is 20, which puts <urn> at 21.
    EXPECT_EQ(file.PositionOf(attributes).column, 12);  // its first attribute
    EXPECT_EQ(file.PositionOf(value.FirstChild(key::kUrn)).column, 21);
    EXPECT_EQ(file.sections[static_cast<std::size_t>(SectionKind::kChannels)], kNoNode);
}

// Places as editors show them: columns in characters, lines ended by LF, CRLF or a lone CR.
TEST(LoadedDefinitions, PlacesCountCharactersAndEveryLineEnd) {
    const TempDir dir;
    dir.Write(
        "a.xml",
        "<definitions>\r<values>\r\n<value><urn>\xE9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xA7</urn>"
        "<description>x</description></value>\n</values></definitions>");
    LoadedDefinitions loaded(dir.Str());
    ASSERT_EQ(loaded.Files().size(), 1u);
    const LoadedFile& file = loaded.Files()[0];
    const NodeRef values =
        file.Node(file.sections[static_cast<std::size_t>(SectionKind::kValueTypes)]);
    const NodeRef value = values.FirstChild(key::kValue);
    const auto place = [&file](NodeRef node) {
        const TextPosition at = file.PositionOf(node);
        return std::pair(at.line, at.column);
    };
    EXPECT_EQ(place(values), std::pair(2, 1));
    EXPECT_EQ(place(value), std::pair(3, 1));
    // A Latin-1 byte, no UTF-8, and characters of two, three and four bytes: one column each.
    EXPECT_EQ(place(value.FirstChild(key::kDescription)), std::pair(3, 23));
}

TEST(LoadedDefinitions, RecordsHowEachFileRead) {
    const TempDir dir;
    dir.Write("bad.xml", "<definitions>");
    dir.Write("empty.xml", "");
    dir.Write("good.xml", Documents()[0]);
    LoadedDefinitions loaded(dir.Str());
    std::map<std::string, const LoadedFile*> files;
    // The map points into the list of loaded files, so it is good only while that set stays loaded
    // and unchanged. The size is asserted first because operator[] would add a null pointer for a
    // name that is not there.
    for (const LoadedFile& file : loaded.Files()) files[Name(file.path)] = &file;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files["bad.xml"]->failure.error, ReadError::kNotWellFormed);
    EXPECT_EQ(files["bad.xml"]->nodeCount, 0u);
    // An empty file is no failure. It is told apart from a file with content by hasElement, not by
    // its error.
    EXPECT_FALSE(files["empty.xml"]->failure);
    EXPECT_FALSE(files["empty.xml"]->hasElement);
    EXPECT_TRUE(files["good.xml"]->hasElement);
    EXPECT_GT(files["good.xml"]->nodeCount, 0u);
}

TEST(LoadedDefinitions, ExtractsTheRecordOfAReadWithoutTheCache) {
    const TempDir dir;
    dir.Write("a.xml",
              test::DefinitionsFile(
                  test::ChannelXml("urn:base", "", test::DataPointXml("1", "urn:t", "speed")) +
                      test::ChannelXml("urn:derived", "urn:base",
                                       test::DataPointXml("2", "urn:t", "torque")) +
                      test::ChannelXml("urn:broken", "", test::DataPointXml("0", "urn:none")),
                  test::DataPointTypeXml("urn:t", "urn:v"), test::ValueTypeXml("urn:v")));
    KroChannelDef plain;
    plain.Init(dir.Str().c_str());
    LoadedDefinitions loaded(dir.Str());

    for (const std::string urn : {"urn:derived", "urn:broken", "urn:unknown"}) {
        SCOPED_TRACE(urn);
        // Only messages of error level are captured here, so the two ways of reading are held to
        // the same errors and not to the same messages of other levels.
        LogCapture plainLog(VelLogLevelBit(VelLogError));
        // The record is copied out of the service, so that the comparison does not depend on how
        // long the returned pointer's target keeps its content.
        const Channel expected = *plain.GetChannelDefStructure(urn.c_str());
        const std::vector<test::LogEntry> expectedEntries = plainLog.Entries();
        plainLog.Clear();
        Channel record;
        const int code = loaded.ExtractChannel(urn, record);
        EXPECT_EQ(code == 0, !expected.urn.empty());
        EXPECT_EQ(record.urn, expected.urn);
        EXPECT_EQ(record.dataPoints.size(), expected.dataPoints.size());
        // back() needs at least one element, and the record of a failed read has none.
        if (!record.dataPoints.empty()) {
            EXPECT_EQ(record.dataPoints.back().dataPointName,
                      expected.dataPoints.back().dataPointName);
            EXPECT_EQ(record.dataPoints.back().valueDescription,
                      expected.dataPoints.back().valueDescription);
        }
        EXPECT_EQ(plainLog.Entries(), expectedEntries);
    }
    // Shows that the ordinary reads did fill a cache, so that the empty cache expected below means
    // something.
    EXPECT_FALSE(plain.Parser().ChannelCache().empty());
    // Nothing of the extraction stays behind, base channels included.
    const auto& service = static_cast<const KroChannelDef&>(loaded.Service());
    EXPECT_TRUE(service.Parser().ChannelCache().empty());
}

// What a tool sees of a file: its path, failure, nodes with their texts and places.
std::vector<std::string> Seen(const LoadedDefinitions& loaded) {
    // Each file becomes one string: its name, its error number, then key@line:column=text for each
    // node. Keys are written as texts through the set's own table, so two sets compare equal
    // whatever numbers their tables gave the names.
    std::vector<std::string> seen;
    for (const LoadedFile& file : loaded.Files()) {
        std::string text =
            Name(file.path) + " " + std::to_string(static_cast<int>(file.failure.error));
        // Node ids run from 0 to nodeCount - 1, so counting reaches each node without walking the
        // tree. A file with no nodes yields its name and error alone.
        for (NodeId node = 0; node < file.nodeCount; ++node) {
            const NodeRef ref = file.Node(node);
            const TextPosition at = file.PositionOf(ref);
            text += " " + std::string(loaded.KeyText(ref.Key())) + "@" + std::to_string(at.line) +
                    ":" + std::to_string(at.column) + "=" + std::string(ref.Text());
        }
        seen.push_back(std::move(text));
    }
    return seen;
}

TEST(LoadedDefinitions, AReloadRescansOnlyWhatChangedAndAnswersAsAFreshLoad) {
    const TempDir dir;
    const std::string values = test::ValueTypeXml("urn:v");
    dir.Write("a.xml",
              test::DefinitionsFile(test::ChannelXml("urn:a", test::DataPointXml("0", "urn:t")),
                                    test::DataPointTypeXml("urn:t", "urn:v"), values));
    dir.Write("b.xml",
              test::DefinitionsFile(test::ChannelXml("urn:b", test::DataPointXml("1", "urn:t"))));
    dir.Write("c.xml", "<notes><line>kept as it is</line></notes>");
    // urn:b uses a type that only a.xml defines, so after the reload a rescanned file has to
    // resolve against another one. urn:b2 names a type that no file defines, which gives a failing
    // extraction to compare.
    const std::string changed =
        test::DefinitionsFile(test::ChannelXml("urn:b", test::DataPointXml("3", "urn:t", "p")) +
                              test::ChannelXml("urn:b2", test::DataPointXml("0", "urn:none")));
    // Stands in for the disk: true means the bytes were supplied, false leaves the file to be read
    // as usual. Only b.xml is replaced, and its content on disk stays as it was.
    const auto overlay = [&dir, &changed](const std::string& file, std::string& bytes) {
        if (file != dir / "b.xml") return false;
        bytes = changed;
        return true;
    };

    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched);
        // The visitor overrides nothing, since its presence alone is what matters. The observer is
        // set in both rounds, and returning null is how it declines to watch a file.
        struct Watcher : MarkupVisitor {
        } watcher;
        const LoadedDefinitions::BytesObserver observer =
            [&watcher, watched](const std::string&, std::string_view) -> MarkupVisitor* {
            return watched ? &watcher : nullptr;
        };
        LoadedDefinitions loaded(dir.Str(), observer);
        // The address of a file's node array identifies its block. The addresses are only compared
        // after the reload and not followed, as the block of a changed file need not exist any
        // longer.
        std::map<std::string, const StoredNode*> before;
        for (const LoadedFile& file : loaded.Files()) before[Name(file.path)] = file.nodes;

        loaded.Reload(overlay);
        // The fresh set gets the same overlay, so both sets have read the changed b.xml.
        const LoadedDefinitions fresh(dir.Str(), observer, LoadedDefinitions::Places::kKept,
                                      overlay);
        EXPECT_EQ(Seen(loaded), Seen(fresh));
        for (const LoadedFile& file : loaded.Files()) {
            // Unwatched, a.xml and c.xml must keep their address and b.xml must not. Watched, all
            // three must have a new one, because a visitor sees a file only if it is scanned.
            const std::string name = Name(file.path);
            // Unchanged files keep their blocks unless an observer watches every scan.
            EXPECT_EQ(file.nodes == before[name], !watched && name != "b.xml") << name;
        }
        for (const std::string urn : {"urn:a", "urn:b", "urn:b2"}) {
            LogCapture log;
            Channel reloaded;
            const int code = loaded.ExtractChannel(urn, reloaded);
            // The entries of the first extraction are set aside and the log cleared, so that the
            // last check compares them with those of the second extraction alone.
            const std::vector<test::LogEntry> entries = log.Entries();
            log.Clear();
            Channel expected;
            EXPECT_EQ(code, const_cast<LoadedDefinitions&>(fresh).ExtractChannel(urn, expected))
                << urn;
            EXPECT_EQ(reloaded.dataPoints.size(), expected.dataPoints.size()) << urn;
            EXPECT_EQ(entries, log.Entries()) << urn;
        }
    }
}

}  // namespace
}  // namespace channeldef
