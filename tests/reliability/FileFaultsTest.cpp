// Faults around the definition files: files that change between discovery and parsing, paths
// that loop, directories that change while they are listed, bytes that are not UTF-8 and NUL
// bytes. No crash, the documented message, and nothing lost from the files that are fine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "GoodDefinitions.h"
#include "KroChannelDef.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

namespace fs = boost::filesystem;

std::string ValueFile(const std::string& urn, const std::string& description = "a value") {
    return DefinitionsFile("", "", ValueTypeXml(urn, description));
}

bool HasValueType(IChannelDef& service, const std::string& urn) {
    std::string text;
    service.GetValueTypeDef(urn.c_str(), text);
    return text.find("<urn>" + urn + "</urn>") != std::string::npos;
}

// Acts once, when the library announces that it is about to parse `file`.
LogCapture::Hook BeforeParsing(const std::string& file, std::function<void()> action) {
    return [file, action, done = false](const LogEntry& entry) mutable {
        if (!done && entry.message == "Will parse channel configuration file \"" + file + "\"") {
            done = true;
            action();
        }
    };
}

// The description text of the filesystem error that querying `path` raises.
std::string StatusErrorText(const std::string& path) {
    try {
        fs::status(path);
    } catch (const fs::filesystem_error& error) {
        return error.what();
    }
    return "no error";
}

class FileFaults : public ::testing::Test {
protected:
    void SetUp() override { m_dir.Write("good/good.xml", GoodDefinitions()); }

    // The good directory first, so that its definitions come first whatever the other holds.
    std::string Configuration(const std::string& other) const {
        return m_dir / "good" + ";" + m_dir / other;
    }

    TempDir m_dir;
};

TEST_F(FileFaults, AFileRemovedBetweenDiscoveryAndParsingIsReportedNotFound) {
    const std::string victim = m_dir.Write("faulty/victim.xml", ValueFile("urn:faulty:value"));
    LogCapture log(BeforeParsing(victim, [&] { fs::remove(victim); }));
    Service service = LoadService(Configuration("faulty"));
    EXPECT_TRUE(log.Has(3, "Given XML-File: " + victim + " not found!"));
    EXPECT_EQ(log.Errors().size(), 1u);
    ExpectGoodDefinitionsLoaded(*service);
}

// What a definition file may have become between discovery and parsing.
struct Replacement {
    const char* name;
    std::function<void(const std::string& victim)> replace;
};

class FileReplacedBeforeParsing : public ::testing::TestWithParam<Replacement> {};

// Whatever takes the file's place, opening it does not block, it is rejected with a level-3
// message naming it, and loading goes on with the next file.
TEST_P(FileReplacedBeforeParsing, IsRejectedAsNotARegularFile) {
    TempDir dir;
    dir.Write("good/good.xml", GoodDefinitions());
    const std::string victim = dir.Write("faulty/a.xml", ValueFile("urn:faulty:a"));
    dir.Write("faulty/b.xml", ValueFile("urn:faulty:b"));
    LogCapture log(BeforeParsing(victim, [&] {
        fs::remove(victim);
        GetParam().replace(victim);
    }));
    KroChannelDef service;
    // Loading runs on a thread of its own, so that a blocking open fails the test instead of
    // hanging it; opening the FIFO for writing releases such a reader.
    auto loading = std::async(std::launch::async,
                              [&] { service.Init((dir / "good;" + dir / "faulty").c_str()); });
    if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "opening the replaced file blocked";
        const int writer = ::open(victim.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    loading.get();
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"Parser error exception: " + victim +
                                                     ": not a regular file"});
    ExpectGoodDefinitionsLoaded(service);
    EXPECT_FALSE(HasValueType(service, "urn:faulty:a"));
    EXPECT_TRUE(HasValueType(service, "urn:faulty:b"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileReplacedBeforeParsing,
    ::testing::Values(
        Replacement{
            "Fifo",
            [](const std::string& victim) { ASSERT_EQ(::mkfifo(victim.c_str(), 0600), 0); }},
        Replacement{"Directory", [](const std::string& victim) { fs::create_directory(victim); }},
        Replacement{"LinkToACharacterDevice",
                    [](const std::string& victim) { fs::create_symlink("/dev/null", victim); }},
        // Reports size 0, yet has bytes to read.
        Replacement{
            "LinkToAProcFile",
            [](const std::string& victim) { fs::create_symlink("/proc/version", victim); }}),
    [](const ::testing::TestParamInfo<Replacement>& info) { return info.param.name; });

TEST_F(FileFaults, AConfiguredPathThatIsASymbolicLinkLoopIsReportedWithTheErrorText) {
    const std::string loop = m_dir.Symlink(m_dir / "loop", "loop");
    LogCapture log;
    Service service = LoadService(loop + ";" + m_dir / "good");
    EXPECT_TRUE(log.Has(3, StatusErrorText(loop)));
    EXPECT_EQ(log.Errors().size(), 1u);
    ExpectGoodDefinitionsLoaded(*service);
}

// The existence test of Parse fails on a link loop; Parse reports the error's text and loading
// goes on with the next file.
TEST_F(FileFaults, AFileReplacedByALinkLoopBeforeParsingIsReportedAndSkipped) {
    const std::string victim = m_dir.Write("faulty/a.xml", ValueFile("urn:faulty:a"));
    m_dir.Write("faulty/b.xml", ValueFile("urn:faulty:b"));
    LogCapture log(BeforeParsing(victim, [&] {
        fs::remove(victim);
        fs::create_symlink(victim, victim);
    }));
    KroChannelDef service;
    EXPECT_NO_THROW(service.Init(Configuration("faulty").c_str()));
    const std::string loopError = StatusErrorText(victim);
    std::vector<LogEntry> errors;
    for (const LogEntry& entry : log.Entries()) {
        if (entry.level == 3) errors.push_back(entry);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, loopError);
    EXPECT_EQ(errors[0].function, "Parse");
    ExpectGoodDefinitionsLoaded(service);
    EXPECT_TRUE(HasValueType(service, "urn:faulty:b"));

    fs::remove(victim);
    m_dir.Write("faulty/a.xml", ValueFile("urn:faulty:a"));
    service.Refresh();
    EXPECT_TRUE(HasValueType(service, "urn:faulty:a"));
}

// While Refresh lists the directory, one file goes, one comes, one becomes a directory and one
// is rewritten. Whatever the listing still shows, nothing crashes, only the messages for vanished
// or unreadable files appear, and the next Refresh sees exactly the new state.
TEST_F(FileFaults, ADirectoryWhoseEntriesChangeDuringRefreshLosesNothingElse) {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        m_dir.Write(std::string("changing/") + name + ".xml",
                    ValueFile(std::string("urn:changing:") + name));
    }
    LogCapture log;
    KroChannelDef service;
    service.Init(Configuration("changing").c_str());
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        EXPECT_TRUE(HasValueType(service, std::string("urn:changing:") + name)) << name;
    }

    const std::string changing = m_dir / "changing";
    log.Clear();
    log.SetHook([&, done = false](const LogEntry& entry) mutable {
        if (done || entry.message.rfind("XML file found: \"" + changing, 0) != 0) return;
        done = true;
        fs::remove(changing + "/b.xml");
        m_dir.Write("changing/f.xml", ValueFile("urn:changing:f"));
        fs::remove(changing + "/c.xml");
        fs::create_directory(changing + "/c.xml");
        m_dir.Write("changing/d.xml", ValueFile("urn:changing:d2"));
    });
    EXPECT_NO_THROW(service.Refresh());
    for (const std::string& error : log.Errors()) {
        const bool vanished = error == "Given XML-File: " + changing + "/b.xml not found!";
        const bool unreadable =
            error == "Parser error exception: " + changing + "/c.xml: not a regular file";
        EXPECT_TRUE(vanished || unreadable) << error;
    }
    ExpectGoodDefinitionsLoaded(service);
    EXPECT_TRUE(HasValueType(service, "urn:changing:a"));
    EXPECT_TRUE(HasValueType(service, "urn:changing:e"));

    log.SetHook(nullptr);
    log.Clear();
    service.Refresh();
    EXPECT_TRUE(log.Errors().empty());
    for (const char* name : {"a", "d2", "e", "f"}) {
        EXPECT_TRUE(HasValueType(service, std::string("urn:changing:") + name)) << name;
    }
    EXPECT_FALSE(HasValueType(service, "urn:changing:b"));
    EXPECT_FALSE(HasValueType(service, "urn:changing:d"));
}

// Texts are bytes: what is not UTF-8 is kept and written back unchanged.
TEST_F(FileFaults, BytesThatAreNotUtf8AreKeptAsTheyAre) {
    const std::string latin1 = "caf\xE9 \xFF\xFE \xC3";
    m_dir.Write("faulty/bytes.xml",
                DefinitionsFile(
                    ChannelXml("urn:bytes:channel", DataPointXml("0", "urn:bytes:dpt", "n\x80me")),
                    DataPointTypeXml("urn:bytes:dpt", "urn:bytes:value"),
                    ValueTypeXml("urn:bytes:value", latin1)));
    LogCapture log;
    Service service = LoadService(Configuration("faulty"));
    EXPECT_TRUE(log.Errors().empty());
    const Channel* channel = service->GetChannelDefStructure("urn:bytes:channel");
    ASSERT_EQ(channel->dataPoints.size(), 1u);
    EXPECT_EQ(channel->dataPoints[0].dataPointName, "n\x80me");
    EXPECT_EQ(channel->dataPoints[0].valueDescription, latin1);
    std::string text;
    service->GetValueTypeDef("urn:bytes:value", text);
    EXPECT_NE(text.find("<description>" + latin1 + "</description>"), std::string::npos);
    ExpectGoodDefinitionsLoaded(*service);
}

TEST_F(FileFaults, AUtf16FileIsRejectedByTheReader) {
    std::string utf16 = "\xFF\xFE";
    for (char c : DefinitionsFile("", "", ValueTypeXml("urn:utf16:value"))) {
        utf16 += c;
        utf16 += '\0';
    }
    const std::string path = m_dir.Write("faulty/utf16.xml", utf16);
    LogCapture log;
    Service service = LoadService(Configuration("faulty"));
    EXPECT_TRUE(log.Has(3, "Parser error exception: " + path + "(1): expected <"));
    ExpectGoodDefinitionsLoaded(*service);
}

// The reader takes a NUL byte as the end of the text.
TEST_F(FileFaults, ANulByteEndsTheFileForTheReader) {
    using namespace std::string_literals;
    const std::string inside =
        m_dir.Write("faulty/inside.xml",
                    "<definitions>\n<values><value><urn>urn:nul:inside</urn>"
                    "<description>a\0b</description></value></values></definitions>\n"s);
    m_dir.Write("faulty/after.xml", ValueFile("urn:nul:after") + "\0<unclosed>"s);
    LogCapture log;
    Service service = LoadService(Configuration("faulty"));
    EXPECT_TRUE(log.Has(3, "Parser error exception: " + inside + "(2): unexpected end of data"));
    EXPECT_EQ(log.Errors().size(), 1u);
    EXPECT_FALSE(HasValueType(*service, "urn:nul:inside"));
    EXPECT_TRUE(HasValueType(*service, "urn:nul:after"));
    ExpectGoodDefinitionsLoaded(*service);
}

// A character reference to NUL puts the byte into the text; it stays there, also in the output.
TEST_F(FileFaults, ANulCharacterReferenceIsKeptInTheText) {
    using namespace std::string_literals;
    m_dir.Write("faulty/reference.xml", ValueFile("urn:nul:reference", "a&#0;b"));
    LogCapture log;
    Service service = LoadService(Configuration("faulty"));
    EXPECT_TRUE(log.Errors().empty());
    std::string text;
    service->GetValueTypeDef("urn:nul:reference", text);
    EXPECT_NE(text.find("<description>a\0b</description>"s), std::string::npos);
    ExpectGoodDefinitionsLoaded(*service);
}

}  // namespace
}  // namespace channeldef::test
