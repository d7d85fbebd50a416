// Two service objects on two threads at once: each runs its whole life (Init, every lookup,
// Refresh, a second Init, Exit) and must answer and log exactly what it does alone. Separate
// objects share nothing mutable; the ThreadSanitizer build reports any data race between them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channeldefinition/ChannelDefinition.h"
#include "support/Definitions.h"
#include "support/LogCapture.h"
#include "support/RecordChecks.h"
#include "support/TempDir.h"

namespace channeldef::test {
namespace {

constexpr int kRounds = 20;

// One definition set per object, with its own URNs and a base channel, in two directories.
void WriteDefinitions(const TempDir& dir, const std::string& name) {
    const std::string prefix = "urn:" + name + ":";
    dir.Write(
        name + "/first/channels.xml",
        DefinitionsFile(ChannelXml(prefix + "derived",
                                   DataPointXml("1", prefix + "dpt", "own") +
                                       DataPointXml("3", prefix + "dpt", "far"),
                                   prefix + "base") +
                        ChannelXml(prefix + "base", DataPointXml("0", prefix + "dpt", "base"))));
    dir.Write(name + "/second/types.xml",
              DefinitionsFile("", DataPointTypeXml(prefix + "dpt", prefix + "value"),
                              ValueTypeXml(prefix + "value", name + " value")));
}

// Everything an object answered and logged during its life, in order.
struct Life {
    std::vector<Channel> channels;
    std::vector<std::string> answers;
    std::vector<LogEntry> log;
};

// Log entries, kept per thread without a lock: a lock shared by both threads would order their
// calls and hide races from ThreadSanitizer. The sink is the platform's process-wide setting.
std::vector<LogEntry>& ThreadEntries() {
    static thread_local std::vector<LogEntry> entries;
    return entries;
}

void AskEverything(IChannelDef& service, const std::string& name, Life& life) {
    const std::string prefix = "urn:" + name + ":";
    for (const std::string& urn : {prefix + "derived", prefix + "base", prefix + "absent"}) {
        life.channels.push_back(*service.GetChannelDefStructure(urn.c_str()));
        for (const char* dataPoint : {"own", "far", "base", "none"}) {
            life.answers.push_back(
                std::to_string(service.GetDataPointIndex(urn.c_str(), dataPoint)));
        }
        std::string text;
        service.GetChannelDef(urn.c_str(), text);
        life.answers.push_back(text);
    }
    for (const std::string& urn : {prefix + "dpt", std::string()}) {
        std::string text;
        service.GetDatapointDef(urn.c_str(), text);
        life.answers.push_back(text);
    }
    for (const std::string& urn : {prefix + "value", std::string()}) {
        std::string text;
        service.GetValueTypeDef(urn.c_str(), text);
        life.answers.push_back(text);
    }
    life.answers.push_back(std::to_string(service.GetOperations(name, 1)));
}

Life LiveOnce(const TempDir& dir, const std::string& name) {
    Life life;
    const std::string both = dir / (name + "/first") + ";" + dir / (name + "/second");
    IChannelDef* service = Init(both.c_str());
    for (int round = 0; round < kRounds; ++round) {
        AskEverything(*service, name, life);
        service->Refresh();
    }
    // Another Init on the same object: only the types, then both again.
    service->Init((dir / (name + "/second")).c_str());
    AskEverything(*service, name, life);
    service->Init(both.c_str());
    AskEverything(*service, name, life);
    Exit(service);
    life.log.swap(ThreadEntries());
    return life;
}

void ExpectSameLife(const Life& alone, const Life& together, const std::string& name) {
    ASSERT_EQ(together.channels.size(), alone.channels.size()) << name;
    for (std::size_t i = 0; i < alone.channels.size(); ++i) {
        EXPECT_TRUE(SameChannel(together.channels[i], alone.channels[i])) << name << " read " << i;
    }
    EXPECT_EQ(together.answers, alone.answers) << name;
    EXPECT_EQ(together.log, alone.log) << name;
}

TEST(TwoObjects, OnTwoThreadsAnswerAndLogAsEachDoesAlone) {
    TempDir dir;
    const std::vector<std::string> names = {"left", "right"};
    for (const std::string& name : names) WriteDefinitions(dir, name);
    const ScopedLogSink sink([](const LogEntry& entry) { ThreadEntries().push_back(entry); });

    std::map<std::string, Life> alone;
    for (const std::string& name : names) alone[name] = LiveOnce(dir, name);
    ASSERT_FALSE(alone["left"].log.empty());
    ASSERT_EQ(alone["left"].channels[0].dataPoints.size(), 4u);

    // Both threads start together, so that their lives overlap.
    std::mutex mutex;
    std::condition_variable started;
    int waiting = 0;
    std::map<std::string, Life> together;
    std::vector<std::thread> threads;
    for (const std::string& name : names) {
        threads.emplace_back([&, name] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++waiting;
                started.notify_all();
                started.wait(lock, [&] { return waiting == static_cast<int>(names.size()); });
            }
            Life life = LiveOnce(dir, name);
            std::lock_guard<std::mutex> lock(mutex);
            together[name] = std::move(life);
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const std::string& name : names) ExpectSameLife(alone[name], together[name], name);
}

}  // namespace
}  // namespace channeldef::test
