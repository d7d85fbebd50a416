// Reloads take the blocks of files whose bytes they read before, and answer and log exactly as a
// fresh object on the same files does.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KroChannelDef.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = boost::filesystem;
using channeldef::test::ChannelXml;
using channeldef::test::DataPointTypeXml;
using channeldef::test::DataPointXml;
using channeldef::test::DefinitionsFile;
using channeldef::test::LogCapture;
using channeldef::test::LogEntry;
using channeldef::test::TempDir;
using channeldef::test::ValueTypeXml;

std::string FileOf(const std::string& name) {
    return DefinitionsFile(
        ChannelXml("urn:test:channel." + name, DataPointXml("0", "urn:test:dpt." + name, "value")),
        DataPointTypeXml("urn:test:dpt." + name, "urn:test:vt." + name),
        ValueTypeXml("urn:test:vt." + name));
}

// The node arrays of each file's block, by file name, for a set whose every file has one: the
// same address is the same block.
std::map<std::string, const void*> Blocks(const KroChannelDef& service) {
    const channeldef::DefinitionStore& store = service.Parser().Store();
    std::map<std::string, const void*> blocks;
    if (store.BlockCount() != service.FileList().size()) return blocks;
    for (std::uint32_t block = 0; block < store.BlockCount(); ++block) {
        blocks[service.FileList()[block].filename().string()] = store.Block(block).nodes.get();
    }
    return blocks;
}

// Everything the host reads of the definitions, as texts.
std::string AllTexts(KroChannelDef& service) {
    std::string channels, types, values;
    service.GetChannelDef("", channels);
    service.GetDatapointDef("", types);
    service.GetValueTypeDef("", values);
    return channels + types + values;
}

std::vector<LogEntry> LoadingLog(const std::function<void()>& load) {
    LogCapture log;
    load();
    return log.Entries();
}

class Reload : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"})
            m_dir.Write(std::string(name) + ".xml", FileOf(name));
        m_service.Init(m_dir.Str().c_str());
        m_before = Blocks(m_service);
        ASSERT_EQ(m_before.size(), 3u);
    }

    // After a Refresh, the texts and the log of loading are those of a fresh object.
    void ExpectAsFreshObject() {
        const std::vector<LogEntry> reload = LoadingLog([&] { m_service.Refresh(); });
        KroChannelDef fresh;
        std::vector<LogEntry> init = LoadingLog([&] { fresh.Init(m_dir.Str().c_str()); });
        ASSERT_FALSE(init.empty());
        init.erase(init.begin());  // Init's entry message, which Refresh does not log
        EXPECT_EQ(reload, init);
        EXPECT_EQ(AllTexts(m_service), AllTexts(fresh));
    }

    TempDir m_dir;
    KroChannelDef m_service;
    std::map<std::string, const void*> m_before;
};

TEST_F(Reload, UnchangedAndRewrittenFilesKeepTheirBlocks) {
    m_dir.Write("b.xml", FileOf("b"));  // the same bytes, written again
    ExpectAsFreshObject();
    EXPECT_EQ(Blocks(m_service), m_before);
}

TEST_F(Reload, OnlyAChangedFileIsScannedAgain) {
    m_dir.Write("b.xml", FileOf("b2"));
    ExpectAsFreshObject();
    std::map<std::string, const void*> after = Blocks(m_service);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after["a.xml"], m_before["a.xml"]);
    EXPECT_NE(after["b.xml"], m_before["b.xml"]);
    EXPECT_EQ(after["c.xml"], m_before["c.xml"]);
    EXPECT_EQ(m_service.GetDataPointIndex("urn:test:channel.b2", "value"), 0);
}

// Blocks are found by their bytes, whatever the file's name or place in the order.
TEST_F(Reload, RenamedSwappedAndCopiedFilesTakeTheBlocksOfTheirBytes) {
    fs::rename(m_dir / "a.xml", m_dir / "d.xml");
    m_dir.Write("b.xml", FileOf("c"));
    m_dir.Write("c.xml", FileOf("b"));
    ExpectAsFreshObject();
    const std::map<std::string, const void*> expected = {
        {"b.xml", m_before["c.xml"]}, {"c.xml", m_before["b.xml"]}, {"d.xml", m_before["a.xml"]}};
    EXPECT_EQ(Blocks(m_service), expected);
}

// Two files whose bytes differ only by where two 8-byte words stand: 63-character lines and a
// newline, one URN in the definition and another in a comment, both at the same aligned column.
std::string PaddedLinesFile(const std::string& urn, const std::string& commented) {
    const auto line = [](std::string text) {
        text.resize(63, ' ');
        return text + '\n';
    };
    return line("<definitions><channels><channel>") +
           line("<channelName>pump</channelName><baseTypeUrn></baseTypeUrn>") +
           line("<defaultReadIndex>0</defaultReadIndex>") +
           line("<defaultWriteIndex>0</defaultWriteIndex>") +
           line("       <urn>u:t:" + urn + "</urn>") +
           line("       <!-- u:t:" + commented + " -->") +
           line("</channel></channels></definitions>");
}

std::string ChannelText(KroChannelDef& service, const std::string& urn) {
    std::string text;
    service.GetChannelDef(urn.c_str(), text);
    return text;
}

TEST(ReloadOfMovedBytes, EachFileOfOneLoadAnswersWithItsOwnDefinitions) {
    TempDir dir;
    dir.Write("a.xml", PaddedLinesFile("pump0001", "pump0002"));
    dir.Write("b.xml", PaddedLinesFile("pump0002", "pump0001"));
    KroChannelDef service;
    service.Init(dir.Str().c_str());
    EXPECT_NE(ChannelText(service, "u:t:pump0001").find("<urn>u:t:pump0001</urn>"),
              std::string::npos);
    EXPECT_NE(ChannelText(service, "u:t:pump0002").find("<urn>u:t:pump0002</urn>"),
              std::string::npos);
    EXPECT_EQ(service.GetChannelDefStructure("u:t:pump0002")->channelName, "pump");
}

TEST(ReloadOfMovedBytes, AFileWhoseWordsMovedIsReadAgain) {
    TempDir dir;
    dir.Write("a.xml", PaddedLinesFile("pump0001", "pump0002"));
    KroChannelDef service;
    service.Init(dir.Str().c_str());
    ASSERT_NE(ChannelText(service, "u:t:pump0001"), "");
    dir.Write("a.xml", PaddedLinesFile("pump0002", "pump0001"));
    service.Refresh();
    EXPECT_NE(ChannelText(service, "u:t:pump0002").find("<urn>u:t:pump0002</urn>"),
              std::string::npos);
    EXPECT_EQ(ChannelText(service, "u:t:pump0001").find("pump0001</urn>"), std::string::npos);
}

TEST_F(Reload, FilesThatFailLogAsInAFullLoad) {
    m_dir.Write("b.xml", "<definitions><channels>");
    m_dir.Write("c.xml", "");
    std::string tooDeep;
    for (int level = 0; level < 40; ++level) tooDeep += "<x>";
    m_dir.Write("d.xml", tooDeep);
    ExpectAsFreshObject();  // scanned
    ExpectAsFreshObject();  // taken again
    const channeldef::DefinitionStore& store = m_service.Parser().Store();
    ASSERT_EQ(store.BlockCount(), 1u);
    EXPECT_EQ(store.Block(0).nodes.get(), m_before["a.xml"]);
}

// A shared key table keeps the names of files that changed; it starts afresh before it holds
// more than twice the names it had after its last fresh start, so it stays bounded by the sets
// loaded, however often they change.
TEST_F(Reload, TheKeyTableStaysBoundedWhileNamesChange) {
    const std::size_t afterInit = m_service.Parser().Store().Keys().Size();
    std::size_t largest = 0;
    for (int round = 0; round < 30; ++round) {
        std::string extra;
        for (int i = 0; i < 20; ++i) {
            extra += "<n" + std::to_string(round) + "_" + std::to_string(i) + "/>";
        }
        m_dir.Write("b.xml", DefinitionsFile(ChannelXml("urn:test:channel.b", extra)));
        m_service.Refresh();
        largest = std::max(largest, m_service.Parser().Store().Keys().Size());
        std::string text;
        m_service.GetChannelDef("urn:test:channel.b", text);
        ASSERT_NE(text.find("<n" + std::to_string(round) + "_19"), std::string::npos) << text;
    }
    EXPECT_LE(largest, 2 * (afterInit + 20) + 20);
    EXPECT_GT(largest, afterInit + 20);  // names were kept across reloads
}

}  // namespace
