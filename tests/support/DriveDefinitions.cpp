#include "support/DriveDefinitions.h"

#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <tuple>

#include "DefinitionReader.h"
#include "KroChannelDef.h"
#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"
#include "support/BoundedAllocation.h"
#include "support/LogCapture.h"
#include "support/RecordChecks.h"
#include "support/Service.h"
#include "support/TreeAdapters.h"
#include "support/XmlTree.h"

namespace channeldef::fuzz {
namespace {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;
using test::AllocationBound;
using test::AllocationFailure;
using test::ChannelsHolder;
using test::DataPointTypesHolder;
using test::LogEntry;
using test::SameChannel;
using test::ScopedLogSink;
using test::Service;
using test::ValueTypesHolder;

// The stack of a host thread on a small device.
constexpr std::size_t kHostThreadStack = 256 * 1024;
// URNs asked for per section: enough to reach every definition of a small input.
constexpr std::size_t kUrnsPerSection = 16;
// Names asked for per channel.
constexpr std::size_t kNamesPerChannel = 8;

const std::string kSoundChannelUrn = "urn:fuzz:sound.channel";
const std::string kAbsentUrn = "urn:fuzz:absent";
const std::string kEmptyDocument = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// Splits an input into several definition files; a comment, so that a single file reads the same.
constexpr std::string_view kFileSeparator = "<!--next file-->";
constexpr std::size_t kMaxFiles = 6;

const char kSoundDefinitions[] = R"(<?xml version="1.0" encoding="utf-8"?>
<definitions>
  <channels>
    <channel>
      <urn>urn:fuzz:sound.channel</urn>
      <channelName>Sound</channelName>
      <baseTypeUrn>urn:fuzz:sound.base</baseTypeUrn>
      <defaultReadIndex>1</defaultReadIndex>
      <defaultWriteIndex>0</defaultWriteIndex>
      <dataPoint><index>2</index><dataPointTypeUrn>urn:fuzz:sound.dpt</dataPointTypeUrn><dataPointName>level</dataPointName></dataPoint>
    </channel>
    <channel>
      <urn>urn:fuzz:sound.base</urn>
      <channelName>Sound base</channelName>
      <baseTypeUrn></baseTypeUrn>
      <defaultReadIndex>0</defaultReadIndex>
      <defaultWriteIndex>0</defaultWriteIndex>
      <dataPoint><index>0</index><dataPointTypeUrn>urn:fuzz:sound.dpt</dataPointTypeUrn><dataPointName>state</dataPointName></dataPoint>
    </channel>
  </channels>
  <dataPoints>
    <dataPoint><urn>urn:fuzz:sound.dpt</urn><subtypeUrn>urn:fuzz:subtype.plain</subtypeUrn><description>sound type</description><valueTypeUrn>urn:fuzz:sound.value</valueTypeUrn></dataPoint>
  </dataPoints>
  <values>
    <value><urn>urn:fuzz:sound.value</urn><description>sound value</description></value>
  </values>
</definitions>
)";

// Splits an input into the definition files it stands for.
std::vector<std::string_view> SplitIntoFiles(std::string_view input) {
    std::vector<std::string_view> files;
    for (;;) {
        const std::size_t separator = input.find(kFileSeparator);
        if (separator == std::string_view::npos || files.size() + 1 == kMaxFiles) break;
        files.push_back(input.substr(0, separator));
        input.remove_prefix(separator + kFileSeparator.size());
    }
    files.push_back(input);
    return files;
}

// The directories the step works in, removed when the process ends: "sound" with the sound
// file, and "one" and "two" with the input's files (the first file is one/input.xml, the
// others alternate between two and one).
class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "channeldef-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        fs::create_directory(m_root / "sound");
        Write(m_root / "sound" / "sound.xml", kSoundDefinitions);
        m_configuration = Dir("sound") + ";" + Dir("one") + ";" + Dir("two");
    }
    ~Workspace() {
        boost::system::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    void WriteInputs(const std::vector<std::string_view>& files) const {
        for (const char* dir : {"one", "two"}) {
            fs::remove_all(m_root / dir);
            fs::create_directory(m_root / dir);
        }
        for (std::size_t i = 0; i < files.size(); ++i) Write(InputFile(i), files[i]);
    }
    // The file of the input's i-th file.
    std::string InputFile(std::size_t i) const {
        if (i == 0) return (m_root / "one" / "input.xml").string();
        return (m_root / (i % 2 == 1 ? "two" : "one") / ("file-" + std::to_string(i) + ".xml"))
            .string();
    }
    std::string Dir(const std::string& name) const { return (m_root / name).string(); }
    const std::string& Configuration() const { return m_configuration; }
    std::string SoundOnly() const { return Dir("sound"); }

    static void Write(const fs::path& file, std::string_view content) {
        std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }

private:
    fs::path m_root;
    std::string m_configuration;
};

// One thread with a small stack that runs the steps one after the other. It lives as long as
// the process, so that a step allocates nothing for a thread of its own (which would make
// every step look like a leak to the fuzzer's leak check).
class HostThread {
public:
    HostThread() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kHostThreadStack);
        const int created = pthread_create(&m_thread, &attributes, &HostThread::Serve, this);
        pthread_attr_destroy(&attributes);
        if (created != 0) throw std::runtime_error("pthread_create failed");
    }
    ~HostThread() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        pthread_join(m_thread, nullptr);
    }
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    // Runs `job` on the thread and waits for it; `job` must not throw.
    void Run(const std::function<void()>& job) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = &job;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_job == nullptr; });
    }

private:
    static void* Serve(void* context) {
        auto& host = *static_cast<HostThread*>(context);
        std::unique_lock<std::mutex> lock(host.m_mutex);
        for (;;) {
            host.m_changed.wait(lock, [&] { return host.m_stopping || host.m_job != nullptr; });
            if (host.m_job == nullptr) return nullptr;
            (*host.m_job)();
            host.m_job = nullptr;
            host.m_changed.notify_all();
        }
    }

    pthread_t m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_job = nullptr;
    bool m_stopping = false;
};

// A log sink that checks the form of every entry; the messages themselves are not kept.
ScopedLogSink::Sink CheckingEntries(std::vector<std::string>& violations) {
    return [&violations](const LogEntry& entry) {
        const bool knownLevel = entry.level == VelLogProgress || entry.level == VelLogNotice ||
                                entry.level == VelLogError;
        const bool knownFile =
            entry.file == "KroChannelDef" || entry.file == "ChanneldefinitionParser";
        if (!knownLevel || !knownFile || entry.function.empty() || entry.line <= 0 ||
            entry.message.empty()) {
            violations.push_back("malformed log entry: level " + std::to_string(entry.level) + " " +
                                 entry.file + ":" + std::to_string(entry.line) + " " +
                                 entry.function);
        }
    };
}

bool IsFiller(const DataPoint& p) {
    return p.index == 0 && p.dataPointTypeUrn.empty() && p.dataPointName.empty() &&
           p.read.empty() && p.write.empty() && p.event.empty() && p.eventAlways.empty() &&
           p.typeUrn.empty() && p.subtype.empty() && p.typeDescription.empty() &&
           p.valueTypeUrn.empty() && p.valueUrn.empty() && p.valueType.empty() &&
           p.valueDescription.empty();
}

// The index of the first data point named `name`, or -3.
int IndexOf(const Channel& channel, const std::string& name) {
    for (const DataPoint& dataPoint : channel.dataPoints) {
        if (dataPoint.dataPointName == name) return dataPoint.index;
    }
    return -3;
}

// The first `urn` texts of the definitions of one merged section, without repeats.
std::vector<std::string> UrnsOf(const ptree& holder, const std::string& elementKey) {
    std::vector<std::string> urns;
    std::set<std::string> seen;
    for (const auto& [key, definition] : holder.front().second) {
        if (key != elementKey) continue;
        const auto urn = definition.find("urn");
        if (urn == definition.not_found()) continue;
        if (seen.insert(urn->second.data()).second) urns.push_back(urn->second.data());
        if (urns.size() == kUrnsPerSection) break;
    }
    return urns;
}

class Step {
public:
    Step(KroChannelDef& service, std::vector<std::string>& violations)
        : m_service(service), m_violations(violations) {}

    void Expect(bool holds, const std::string& what) {
        if (!holds) m_violations.push_back(what);
    }

    // The record for `urn` (null allowed), checked; a copy, since the buffer is overwritten.
    Channel ReadChannel(const char* urn) {
        const Channel* channel = m_service.GetChannelDefStructure(urn);
        if (channel == nullptr) {
            Expect(false, "GetChannelDefStructure returned null");
            return Channel();
        }
        const std::string requested = urn == nullptr ? "" : urn;
        // A failed read answers the empty channel; a channel whose URN is empty answers the
        // empty URN with its own record.
        if (channel == &EmptyChannel()) {
            Expect(channel->urn.empty() && channel->baseTypeUrn.empty() &&
                       channel->dataPoints.empty() && channel->defaultReadIndex == -1 &&
                       channel->defaultWriteIndex == -1 && channel->channelName.empty(),
                   "the empty channel changed");
        } else {
            Expect(channel->urn == requested, "record of another URN for " + requested);
        }
        for (std::size_t position = 0; position < channel->dataPoints.size(); ++position) {
            const DataPoint& dataPoint = channel->dataPoints[position];
            Expect(static_cast<std::size_t>(dataPoint.index) == position || IsFiller(dataPoint),
                   "data point at position " + std::to_string(position) + " of " + requested +
                       " has index " + std::to_string(dataPoint.index));
        }
        return *channel;
    }

    void CheckChannel(const std::string& urn) {
        const Channel first = ReadChannel(urn.c_str());
        const Channel again = ReadChannel(urn.c_str());
        Expect(SameChannel(first, again), "second read of " + urn + " differs");
        std::set<std::string> names{"\x01 no such name"};
        for (const DataPoint& dataPoint : first.dataPoints) {
            if (names.size() > kNamesPerChannel) break;
            // A name holding a NUL byte cannot be asked for through a C string.
            if (dataPoint.dataPointName.find('\0') == std::string::npos) {
                names.insert(dataPoint.dataPointName);
            }
        }
        for (const std::string& name : names) {
            Expect(m_service.GetDataPointIndex(urn.c_str(), name.c_str()) == IndexOf(first, name),
                   "index of " + name + " in " + urn);
        }
        Expect(m_service.GetDataPointIndex(urn.c_str(), nullptr) == -3, "null name in " + urn);
    }

    using Query = void (KroChannelDef::*)(const char*, std::string&);

    std::string CheckText(Query query, const char* urn, const char* name) {
        std::string text = "previous";
        (m_service.*query)(urn, text);
        std::string again;
        (m_service.*query)(urn, again);
        const std::string label = std::string(name) + "(" + (urn == nullptr ? "null" : urn) + ")";
        Expect(text == again, label + " differs when asked twice");
        Expect(text.compare(0, kDeclaration.size(), kDeclaration) == 0 && text.back() == '\n',
               label + " is not a whole document");
        return text;
    }

    void CheckTexts(Query query, const char* name, const std::vector<std::string>& urns) {
        for (const std::string& urn : urns) CheckText(query, urn.c_str(), name);
        Expect(CheckText(query, nullptr, name) == CheckText(query, "", name),
               std::string(name) + " differs for a null and an empty URN");
        bool absentDefined = false;
        for (const std::string& urn : urns) absentDefined = absentDefined || urn == kAbsentUrn;
        Expect(absentDefined || CheckText(query, kAbsentUrn.c_str(), name) == kEmptyDocument,
               std::string(name) + " of an absent URN is not the empty document");
    }

private:
    KroChannelDef& m_service;
    std::vector<std::string>& m_violations;
};

// The sound channel's record when only the sound file is loaded.
const Channel& SoundChannel(const Workspace& workspace) {
    static const Channel channel = [&] {
        std::vector<std::string> ignored;
        const ScopedLogSink log(CheckingEntries(ignored));
        Service service(Init(workspace.SoundOnly().c_str()));
        return *service->GetChannelDefStructure(kSoundChannelUrn.c_str());
    }();
    return channel;
}

// Element depth of a tree as the reader built it (attributes are not elements).
int ElementDepth(const ptree& tree) {
    int deepest = 0;
    for (const auto& [key, child] : tree) {
        if (key != "<xmlattr>") deepest = std::max(deepest, 1 + ElementDepth(child));
    }
    return deepest;
}

// Inputs up to this size are also read directly to check the nesting scan against the tree;
// their depth stays far below what the test thread's stack takes.
constexpr std::size_t kLargestCrossCheckedInput = 1024;

// The depth scan must reject exactly the well-formed inputs that nest too deep.
void CheckNestingScan(std::string_view input, std::vector<std::string>& violations) {
    if (input.size() > kLargestCrossCheckedInput) return;
    int depth = 0;
    try {
        depth =
            ElementDepth(test::ReadXmlTree(std::string(input), "input.xml", test::kNoNestingLimit));
    } catch (const boost::property_tree::xml_parser_error&) {
        return;  // not well-formed: the scan's verdict does not matter
    }
    const bool rejected = FindTooDeepElement(input, kMaxElementDepth) != std::string_view::npos;
    if ((depth > kMaxElementDepth) != rejected) {
        violations.push_back("nesting scan " + std::string(rejected ? "rejects" : "accepts") +
                             " a file of depth " + std::to_string(depth));
    }
}

// A small hash of the input, for choices of the step that the input itself does not make.
std::uint32_t Fnv1a(std::string_view input) {
    std::uint32_t hash = 2166136261u;
    for (const char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

bool SameDocument(const ChannelDefinitionParser& a, const ChannelDefinitionParser& b) {
    return ChannelsHolder(a) == ChannelsHolder(b) &&
           DataPointTypesHolder(a) == DataPointTypesHolder(b) &&
           ValueTypesHolder(a) == ValueTypesHolder(b);
}

// After a reload `reloaded` must answer what an object loaded afresh with `configuration`
// answers, except for the channels its cache held before (`cacheBefore`), which stay as they were.
void ExpectSameAsFresh(Step& step, KroChannelDef& reloaded,
                       const std::map<std::string, Channel>& cacheBefore,
                       const std::string& configuration, const std::string& reload) {
    KroChannelDef fresh;
    fresh.Init(configuration.c_str());
    step.Expect(SameDocument(reloaded.Parser(), fresh.Parser()),
                reload + " does not load what a fresh Init loads");
    for (const auto& [urn, record] : cacheBefore) {
        const auto cached = reloaded.Parser().ChannelCache().find(urn);
        step.Expect(
            cached != reloaded.Parser().ChannelCache().end() && SameChannel(cached->second, record),
            "cached record of " + urn + " changed by " + reload);
    }
    for (const std::string& urn : UrnsOf(ChannelsHolder(fresh.Parser()), "channel")) {
        if (cacheBefore.count(urn) != 0) continue;
        const Channel expected = *fresh.GetChannelDefStructure(urn.c_str());
        step.Expect(SameChannel(step.ReadChannel(urn.c_str()), expected),
                    "record of " + urn + " after " + reload + " differs from a fresh Init's");
    }
    const std::pair<Step::Query, const char*> sections[] = {
        {&KroChannelDef::GetChannelDef, "channel"},
        {&KroChannelDef::GetDatapointDef, "dataPoint"},
        {&KroChannelDef::GetValueTypeDef, "value"}};
    const ptree holders[] = {ChannelsHolder(fresh.Parser()), DataPointTypesHolder(fresh.Parser()),
                             ValueTypesHolder(fresh.Parser())};
    for (std::size_t section = 0; section < 3; ++section) {
        const auto [query, element] = sections[section];
        for (const std::string& urn : UrnsOf(holders[section], element)) {
            std::string expected, answered;
            (fresh.*query)(urn.c_str(), expected);
            (reloaded.*query)(urn.c_str(), answered);
            step.Expect(answered == expected, std::string("definition text of ") + element + " " +
                                                  urn + " after " + reload + " differs");
        }
    }
}

// Rotates the first file away (a new file takes its name), removes the second, adds one.
void ChangeFiles(const Workspace& workspace, const std::vector<std::string_view>& files) {
    const std::string first = workspace.InputFile(0);
    fs::rename(first, first + ".1");
    Workspace::Write(first, files.back());
    if (files.size() > 1) fs::remove(workspace.InputFile(1));
    Workspace::Write(workspace.Dir("two") + "/added.xml", files.front());
}

// Refresh after the files changed, then Init on the same object with other paths: each load
// sees exactly its files, and the cache keeps what it held.
void CheckReloads(const Workspace& workspace, const std::vector<std::string_view>& files,
                  std::uint32_t seed, KroChannelDef& object, Step& step) {
    ChangeFiles(workspace, files);
    auto cacheBefore = object.Parser().ChannelCache();
    object.Refresh();
    ExpectSameAsFresh(step, object, cacheBefore, workspace.Configuration(), "Refresh");

    const std::string one = workspace.Dir("one"), two = workspace.Dir("two");
    const std::string parameters[] = {"", one + ";" + one,
                                      two + ";;" + workspace.Dir("missing") + ";",
                                      two + ";" + one + ";" + workspace.SoundOnly()};
    for (const std::uint32_t choice : {seed % 4, (seed / 4) % 4}) {
        const std::string& parameter = parameters[choice];
        cacheBefore = object.Parser().ChannelCache();
        object.Init(parameter.c_str());
        ExpectSameAsFresh(step, object, cacheBefore, parameter,
                          "Init(" + std::to_string(choice) + ")");
    }
}

// The first definition of `element` in `holder` with the URN `urn`, by the rule every search
// follows: in merge order, and a definition without `urn` before the match ends the search.
const ptree* FindByWalking(const ptree& holder, const std::string& element,
                           const std::string& urn) {
    for (const auto& [key, definition] : holder.front().second) {
        if (key != element) continue;
        const auto found = definition.find("urn");
        if (found == definition.not_found()) return nullptr;
        if (found->second.data() == urn) return &definition;
    }
    return nullptr;
}

// True when the lookup found the definition the walk found: both nothing, or the same tree.
bool SameDefinition(const ChannelDefinitionParser& parser, const DefinitionInPlace& found,
                    const ptree* walked) {
    if (!found.definition || walked == nullptr) return !found.definition && walked == nullptr;
    return test::CopyToPtree(found.definition, parser.Store().Keys()) == *walked;
}

// Parses `files` into `parser`, from `from` up to `to`, leaving out `skipped`.
void ParseFiles(ChannelDefinitionParser& parser, const std::vector<std::string>& files,
                std::size_t from, std::size_t to, std::size_t skipped) {
    for (std::size_t i = from; i < to; ++i) {
        if (i != skipped) parser.Parse(files[i]);
    }
}

// The `failAt`-th allocation fails while `files[failing]` is merged: the merge of each section
// is undone or kept whole, and the URN lookups agree with a walk over the merged definitions.
void CheckMergeFailureAt(const std::vector<std::string>& files, std::size_t failing,
                         std::size_t failAt, std::vector<std::string>& violations) {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    ChannelDefinitionParser failed;
    ParseFiles(failed, files, 0, failing, kNone);
    bool reached = false;
    {
        AllocationFailure failure(failAt);
        try {
            failed.Parse(files[failing]);
        } catch (const std::bad_alloc&) {
            // Parse lets exhausted memory pass; each section of the file is merged whole or not
            // at all.
        }
        reached = failure.Failed();
    }
    ParseFiles(failed, files, failing + 1, files.size(), kNone);
    ChannelDefinitionParser without, with;
    ParseFiles(without, files, 0, files.size(), failing);
    ParseFiles(with, files, 0, files.size(), kNone);

    using Holder = ptree (*)(const ChannelDefinitionParser&);
    using Lookup = DefinitionInPlace (ChannelDefinitionParser::*)(const std::string&);
    const std::tuple<Holder, Lookup, const char*> sections[] = {
        {&ChannelsHolder, &ChannelDefinitionParser::FindChannelDefinition, "channel"},
        {&DataPointTypesHolder, &ChannelDefinitionParser::FindDataPointTypeDefinition, "dataPoint"},
        {&ValueTypesHolder, &ChannelDefinitionParser::FindValueTypeDefinition, "value"}};
    for (const auto& [holder, lookup, element] : sections) {
        const ptree merged = holder(failed);
        const bool whole = merged == holder(with);
        if (!whole && (!reached || merged != holder(without))) {
            violations.push_back(std::string("merge of the ") + element +
                                 " section neither undone nor kept whole after a failure");
        }
        for (const std::string& urn : UrnsOf(holder(with), element)) {
            if (urn.empty()) continue;  // the empty URN asks for the whole section
            if (!SameDefinition(failed, (failed.*lookup)(urn),
                                FindByWalking(merged, element, urn))) {
                violations.push_back(std::string("lookup of ") + element + " " + urn +
                                     " disagrees with the merged definitions after a failed merge");
            }
        }
    }
}

// Fails one allocation anywhere in the parsing of one file, and one late in it, where the
// sections are merged after the file was read.
void CheckMergeFailure(const Workspace& workspace, std::uint32_t seed,
                       std::vector<std::string>& violations) {
    std::vector<std::string> files;
    {
        KroChannelDef discovery;
        discovery.Init(workspace.Configuration().c_str());
        for (const fs::path& file : discovery.FileList()) files.push_back(file.string());
    }
    if (files.empty()) return;
    const std::size_t failing = seed % files.size();
    std::size_t allocations = 0;
    {
        ChannelDefinitionParser counting;
        ParseFiles(counting, files, 0, failing, failing);
        AllocationFailure count(0);
        counting.Parse(files[failing]);
        allocations = count.Count();
    }
    if (allocations == 0) return;
    CheckMergeFailureAt(files, failing, 1 + (seed / 7) % allocations, violations);
    // The merge comes last and takes a few percent of the allocations.
    const std::size_t lateOnes = allocations / 10 + 1;
    CheckMergeFailureAt(files, failing, allocations + 1 - (1 + (seed / 5) % lateOnes), violations);
}

void Drive(const Workspace& workspace, const std::vector<std::string_view>& files,
           std::uint32_t seed, std::vector<std::string>& violations) {
    const ScopedLogSink log(CheckingEntries(violations));
    Service service(Init(workspace.Configuration().c_str()));
    auto& object = static_cast<KroChannelDef&>(*service);
    Step step(object, violations);
    step.Expect(service->GetOperations("operation", 1) == 255, "GetOperations");

    const Channel sound = step.ReadChannel(kSoundChannelUrn.c_str());
    step.Expect(SameChannel(sound, SoundChannel(workspace)), "the sound channel changed");

    const auto channelUrns = UrnsOf(ChannelsHolder(object.Parser()), "channel");
    const auto typeUrns = UrnsOf(DataPointTypesHolder(object.Parser()), "dataPoint");
    const auto valueUrns = UrnsOf(ValueTypesHolder(object.Parser()), "value");
    for (const std::string& urn : channelUrns) step.CheckChannel(urn);
    for (const std::string& urn : typeUrns) step.ReadChannel(urn.c_str());
    step.ReadChannel(nullptr);
    step.ReadChannel("");
    step.ReadChannel(kAbsentUrn.c_str());
    step.Expect(service->GetDataPointIndex(nullptr, "state") == -2, "null channel URN");

    step.CheckTexts(&KroChannelDef::GetChannelDef, "GetChannelDef", channelUrns);
    step.CheckTexts(&KroChannelDef::GetDatapointDef, "GetDatapointDef", typeUrns);
    step.CheckTexts(&KroChannelDef::GetValueTypeDef, "GetValueTypeDef", valueUrns);

    // Records read before a reload are answered from the cache after it.
    std::vector<Channel> before;
    for (const std::string& urn : channelUrns) {
        before.push_back(*service->GetChannelDefStructure(urn.c_str()));
    }
    service->Refresh();
    for (std::size_t i = 0; i < channelUrns.size(); ++i) {
        const Channel after = step.ReadChannel(channelUrns[i].c_str());
        step.Expect(before[i].urn.empty() || SameChannel(before[i], after),
                    "cached record of " + channelUrns[i] + " changed by Refresh");
    }
    step.Expect(SameChannel(step.ReadChannel(kSoundChannelUrn.c_str()), sound),
                "the sound channel changed after Refresh");

    CheckReloads(workspace, files, seed, object, step);
    CheckMergeFailure(workspace, seed, violations);
}

}  // namespace

std::vector<std::string> DriveDefinitions(std::string_view input) {
    static const Workspace workspace;
    SoundChannel(workspace);
    const std::vector<std::string_view> files = SplitIntoFiles(input);
    workspace.WriteInputs(files);
    std::vector<std::string> violations;
    for (const std::string_view file : files) CheckNestingScan(file, violations);
    const std::uint32_t seed = Fnv1a(input);

    // The step runs as the host calls the library on a small device: on a thread with a small
    // stack, and with single allocations bounded.
    static HostThread host;
    host.Run([&] {
        try {
            AllocationBound bound;
            Drive(workspace, files, seed, violations);
        } catch (const std::bad_alloc&) {
            // Exhausted memory passes out of the operations that do not catch it; the
            // allocation bound makes that happen long before the machine runs out.
        } catch (const std::exception& error) {
            violations.push_back(std::string("exception passed out: ") + error.what());
        }
    });
    return violations;
}

}  // namespace channeldef::fuzz
