/*
 * Puts one input through the channel definition service and returns a text for each expectation
 * that failed. A temporary workspace, a reference record of the sound channel and a small-stack
 * thread are set up once and reused by later steps, so calls must not overlap. Each step
 * overwrites the input file, compares the nesting scan with a parsed tree, then has the thread
 * load both directories, query records and texts, refresh and query again. Failed expectations are
 * collected rather than thrown, so one step can report several of them.
 */
#include "DriveDefinitions.h"

#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>

#include "BoundedAllocation.h"
#include "DefinitionReader.h"
#include "KroChannelDef.h"
#include "RecordChecks.h"
#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"

namespace channeldef::fuzz {
namespace {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;
using test::HoldersIntact;
using test::SameChannel;

// The stack of a host thread on a small device.
constexpr std::size_t kHostThreadStack = 256 * 1024;
// URNs asked for per section: enough to reach every definition of a small input.
constexpr std::size_t kUrnsPerSection = 16;
// Names asked for per channel.
constexpr std::size_t kNamesPerChannel = 8;

// Must stay equal to the first channel's urn in kSoundDefinitions, or the reference record would
// be the empty channel.
const std::string kSoundChannelUrn = "urn:fuzz:sound.channel";
const std::string kAbsentUrn = "urn:fuzz:absent";
// Compared byte for byte with the text returned for an undefined URN, line ends included.
const std::string kEmptyDocument = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions/>\n";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The channel owns index 2 and inherits index 0 from its base, so its record should hold three
// entries: state, a filler at position 1, and level. That one record exercises inheritance, gaps
// and type resolution.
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

// The directories the step works in, removed when the process ends.
class Workspace {
public:
    Workspace() {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
        // string and becomes the root afterwards.
        std::string pattern = (fs::temp_directory_path() / "channeldef-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        fs::create_directory(m_root / "sound");
        fs::create_directory(m_root / "input");
        Write(m_root / "sound" / "sound.xml", kSoundDefinitions);
        m_input = (m_root / "input" / "input.xml").string();
        // The sound directory comes first, so the input is configured after definitions that are
        // already known to be good.
        m_configuration = (m_root / "sound").string() + ";" + (m_root / "input").string();
    }
    ~Workspace() {
        // The overload taking an error code does not report file system errors by throwing, which
        // a destructor must not let out.
        boost::system::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    void WriteInput(std::string_view input) const { Write(m_input, input); }
    const std::string& Configuration() const { return m_configuration; }
    std::string SoundOnly() const { return (m_root / "sound").string(); }

private:
    static void Write(const fs::path& file, std::string_view content) {
        // Truncation keeps the tail of a longer earlier input out of this one, and binary mode
        // writes the bytes unchanged.
        std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }

    fs::path m_root;
    std::string m_input;
    std::string m_configuration;
};

// One thread with a small stack that runs the steps one after the other. It lives as long as
// the process, so that a step allocates nothing for a thread of its own (which would make
// every step look like a leak to the fuzzer's leak check).
class HostThread {
public:
    // Uses pthreads directly because std::thread offers no way to choose the stack size. The
    // members' initial values are already set when the constructor body starts the thread, so
    // Serve can read them at once.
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
            // The flag is set under the mutex so that Serve cannot miss the change between testing
            // its condition and going to sleep.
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
        // Only the address is stored, which is enough because Run does not return before the job
        // is finished. Callers must take turns, since a second one could replace the pointer
        // before Serve picks it up, and a job must not call Run itself, since Serve holds the
        // mutex while running it.
        m_job = &job;
        m_changed.notify_all();
        // Waiting releases the mutex, which lets Serve take the job. Serve resets the pointer to
        // null once the job has returned.
        m_changed.wait(lock, [this] { return m_job == nullptr; });
    }

private:
    // Runs jobs until told to stop. An exception leaving a job would leave the thread function and
    // terminate the process, hence the rule on Run.
    static void* Serve(void* context) {
        auto& host = *static_cast<HostThread*>(context);
        std::unique_lock<std::mutex> lock(host.m_mutex);
        for (;;) {
            host.m_changed.wait(lock, [&] { return host.m_stopping || host.m_job != nullptr; });
            // Tests the job rather than the stop flag, so a job that is already pending still runs
            // before the thread ends.
            if (host.m_job == nullptr) return nullptr;
            (*host.m_job)();
            host.m_job = nullptr;
            // Both directions share one condition variable, and each waiter tests its own
            // predicate again after waking.
            host.m_changed.notify_all();
        }
    }

    pthread_t m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Borrowed from the caller of Run; null means that the thread is idle. Guarded by m_mutex, as
    // is m_stopping.
    const std::function<void()>* m_job = nullptr;
    bool m_stopping = false;
};

// Checks every log entry's form while installed; the messages themselves are not kept.
class LogCheck {
public:
    // The configuration is copied in the initializer list, before the body changes its log levels.
    // Instances must not overlap, because the destructor clears the sink instead of bringing back
    // an earlier one.
    explicit LogCheck(std::vector<std::string>& violations)
        : m_savedConfig(g_sc), m_violations(violations) {
        g_sc.activeLogLevels = 0xF;
        VelSetLogSink(&LogCheck::Check, this);
    }
    ~LogCheck() {
        // The sink holds a pointer to this object, so it has to be gone before the object is.
        VelSetLogSink(nullptr, nullptr);
        g_sc = m_savedConfig;
    }
    LogCheck(const LogCheck&) = delete;
    LogCheck& operator=(const LogCheck&) = delete;

private:
    static void Check(void* context, VelLogLevel level, std::string_view message,
                      std::string_view function, std::string_view file, int line) {
        auto* check = static_cast<LogCheck*>(context);
        const bool knownLevel =
            level == VelLogProgress || level == VelLogNotice || level == VelLogError;
        // The file is expected as a bare name, without directory or extension.
        const bool knownFile = file == "KroChannelDef" || file == "ChanneldefinitionParser";
        if (!knownLevel || !knownFile || function.empty() || line <= 0 || message.empty()) {
            check->m_violations.push_back("malformed log entry: level " + std::to_string(level) +
                                          " " + std::string(file) + ":" + std::to_string(line) +
                                          " " + std::string(function));
        }
    }

    VelSysConfig m_savedConfig;
    std::vector<std::string>& m_violations;
};

// Lets unique_ptr end the service through the library's own Exit, also when an exception unwinds
// the step.
struct ServiceExit {
    void operator()(IChannelDef* service) const { Exit(service); }
};
using Service = std::unique_ptr<IChannelDef, ServiceExit>;

bool IsFiller(const DataPoint& p) {
    return p.index == 0 && p.dataPointTypeUrn.empty() && p.dataPointName.empty() &&
           p.read.empty() && p.write.empty() && p.event.empty() && p.eventAlways.empty() &&
           p.typeUrn.empty() && p.subtype.empty() && p.typeDescription.empty() &&
           p.valueTypeUrn.empty() && p.valueUrn.empty() && p.valueType.empty() &&
           p.valueDescription.empty();
}

// The index of the first data point named `name`, or -3.
int IndexOf(const Channel& channel, const std::string& name) {
    // A filler has an empty name and index 0, so looking up the empty name in a record of state,
    // filler and level gives 0, not -3.
    for (const DataPoint& dataPoint : channel.dataPoints) {
        if (dataPoint.dataPointName == name) return dataPoint.index;
    }
    return -3;
}

// The first `urn` texts of the definitions of one merged section, without repeats.
std::vector<std::string> UrnsOf(const ptree& holder, const std::string& elementKey) {
    std::vector<std::string> urns;
    std::set<std::string> seen;
    // The holder must have a child, because front() is called without a test. The definitions are
    // the children of that one child.
    for (const auto& [key, definition] : holder.front().second) {
        if (key != elementKey) continue;
        const auto urn = definition.find("urn");
        if (urn == definition.not_found()) continue;
        if (seen.insert(urn->second.data()).second) urns.push_back(urn->second.data());
        // Repeats do not count towards the limit: with 20 definitions sharing 5 URNs the loop runs
        // to the end and returns 5.
        if (urns.size() == kUrnsPerSection) break;
    }
    return urns;
}

// Holds references to the service and the violation list, so both must outlive it.
class Step {
public:
    Step(KroChannelDef& service, std::vector<std::string>& violations)
        : m_service(service), m_violations(violations) {}

    // Records a failure and carries on, so code after a call cannot assume that the condition
    // held.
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
        // A null URN is treated as the empty text, since std::string cannot be built from a null
        // pointer.
        const std::string requested = urn == nullptr ? "" : urn;
        Expect(channel->urn.empty() || channel->urn == requested,
               "record of another URN for " + requested);
        if (channel->urn.empty()) {
            // A failed read is recognised by its empty urn and must then look like a default
            // constructed Channel.
            Expect(channel->dataPoints.empty() && channel->defaultReadIndex == -1 &&
                       channel->defaultWriteIndex == -1 && channel->channelName.empty(),
                   "failed read of " + requested + " is not the empty channel");
        }
        for (std::size_t position = 0; position < channel->dataPoints.size(); ++position) {
            const DataPoint& dataPoint = channel->dataPoints[position];
            // A negative index turns into a huge unsigned value here, so it matches no position
            // and is reported.
            Expect(static_cast<std::size_t>(dataPoint.index) == position || IsFiller(dataPoint),
                   "data point at position " + std::to_string(position) + " of " + requested +
                       " has index " + std::to_string(dataPoint.index));
        }
        return *channel;
    }

    void CheckChannel(const std::string& urn) {
        // By the interface's rules the first successful read of a URN comes from the channel
        // buffer and later ones from the cache, so two reads compare both sources.
        const Channel first = ReadChannel(urn.c_str());
        const Channel again = ReadChannel(urn.c_str());
        Expect(SameChannel(first, again), "second read of " + urn + " differs");
        // Starts with a name meant to be missing, for which -3 is expected. The space after \x01
        // also ends the hex escape.
        std::set<std::string> names{"\x01 no such name"};
        for (const DataPoint& dataPoint : first.dataPoints) {
            // The set already holds one entry, so the loop stops at nine: the made-up name and
            // eight from the record.
            if (names.size() > kNamesPerChannel) break;
            // A name holding a NUL byte cannot be asked for through a C string.
            if (dataPoint.dataPointName.find('\0') == std::string::npos) {
                names.insert(dataPoint.dataPointName);
            }
        }
        for (const std::string& name : names) {
            // After a failed read the copy has no data points, so -3 is expected for each name.
            Expect(m_service.GetDataPointIndex(urn.c_str(), name.c_str()) == IndexOf(first, name),
                   "index of " + name + " in " + urn);
        }
        Expect(m_service.GetDataPointIndex(urn.c_str(), nullptr) == -3, "null name in " + urn);
    }

    using Query = void (KroChannelDef::*)(const char*, std::string&);

    std::string CheckText(Query query, const char* urn, const char* name) {
        // One string starts filled and the other empty, so a query that appended to its argument
        // or left it alone would give two different texts.
        std::string text = "previous";
        (m_service.*query)(urn, text);
        std::string again;
        (m_service.*query)(urn, again);
        const std::string label = std::string(name) + "(" + (urn == nullptr ? "null" : urn) + ")";
        Expect(text == again, label + " differs when asked twice");
        // An empty text already fails the comparison with the declaration, so back() is not
        // reached on an empty string.
        Expect(text.compare(0, kDeclaration.size(), kDeclaration) == 0 && text.back() == '\n',
               label + " is not a whole document");
        return text;
    }

    void CheckTexts(Query query, const char* name, const std::vector<std::string>& urns) {
        for (const std::string& urn : urns) CheckText(query, urn.c_str(), name);
        Expect(CheckText(query, nullptr, name) == CheckText(query, "", name),
               std::string(name) + " differs for a null and an empty URN");
        // The input may define the absent URN itself, in which case the empty document is not the
        // right answer.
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
    // Computed on the first call only. The record is returned by value, so it is copied before the
    // service that owns the original ends.
    static const Channel channel = [&] {
        std::vector<std::string> ignored;
        LogCheck log(ignored);
        Service service(Init(workspace.SoundOnly().c_str()));
        return *service->GetChannelDefStructure(kSoundChannelUrn.c_str());
    }();
    return channel;
}

// Element depth of a tree as the reader built it (attributes are not elements).
int ElementDepth(const ptree& tree) {
    // A leaf has depth 0 and each level of children adds one, so a document holding an element a
    // with a child b gives 2.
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
    // An opening tag takes at least three bytes, so 1024 bytes cannot nest deeper than 341
    // elements, which bounds the recursion of the parser and of ElementDepth.
    if (input.size() > kLargestCrossCheckedInput) return;
    std::istringstream stream{std::string(input)};
    ptree tree;
    try {
        boost::property_tree::read_xml(stream, tree, 6);
    } catch (const boost::property_tree::xml_parser_error&) {
        return;  // not well-formed: the scan's verdict does not matter
    }
    // A depth of exactly kMaxElementDepth is still allowed, so the scan must accept it and reject
    // one level more.
    const bool tooDeep = ElementDepth(tree) > kMaxElementDepth;
    const bool rejected = FindTooDeepElement(input, kMaxElementDepth) != std::string_view::npos;
    if (tooDeep != rejected) {
        violations.push_back("nesting scan " + std::string(rejected ? "rejects" : "accepts") +
                             " a file of depth " + std::to_string(ElementDepth(tree)));
    }
}

void Drive(const Workspace& workspace, std::vector<std::string>& violations) {
    // Declared before the service, so it is destroyed after it and also checks what is logged
    // while the service loads and ends.
    LogCheck log(violations);
    Service service(Init(workspace.Configuration().c_str()));
    // The cast relies on Init creating a KroChannelDef; the merged trees are reached through that
    // type's Parser().
    auto& object = static_cast<KroChannelDef&>(*service);
    Step step(object, violations);
    step.Expect(HoldersIntact(object.Parser()), "a holder lost its one child after Init");
    step.Expect(service->GetOperations("operation", 1) == 255, "GetOperations");

    const Channel sound = step.ReadChannel(kSoundChannelUrn.c_str());
    // Demanded for each input without exception, also for one that reuses the sound URNs.
    step.Expect(SameChannel(sound, SoundChannel(workspace)), "the sound channel changed");

    // The URNs are copied out as strings, so they stay usable after Refresh has reloaded the
    // definitions.
    const auto channelUrns = UrnsOf(object.Parser().ChannelsHolder(), "channel");
    const auto typeUrns = UrnsOf(object.Parser().DataPointTypesHolder(), "dataPoint");
    const auto valueUrns = UrnsOf(object.Parser().ValueTypesHolder(), "value");
    for (const std::string& urn : channelUrns) step.CheckChannel(urn);
    // These URNs name data point types, so the empty channel is an accepted answer; a record must
    // still carry the requested URN.
    for (const std::string& urn : typeUrns) step.ReadChannel(urn.c_str());
    step.ReadChannel(nullptr);
    step.ReadChannel("");
    step.ReadChannel(kAbsentUrn.c_str());
    // A null channel URN gives -2, unlike the -3 for a name that a channel lacks.
    step.Expect(service->GetDataPointIndex(nullptr, "state") == -2, "null channel URN");

    step.CheckTexts(&KroChannelDef::GetChannelDef, "GetChannelDef", channelUrns);
    step.CheckTexts(&KroChannelDef::GetDatapointDef, "GetDatapointDef", typeUrns);
    step.CheckTexts(&KroChannelDef::GetValueTypeDef, "GetValueTypeDef", valueUrns);

    // Records read before a reload are answered from the cache after it.
    std::vector<Channel> before;
    for (const std::string& urn : channelUrns) {
        // CheckChannel has read each of these URNs twice by now, so the successful ones are
        // expected to come from the cache.
        before.push_back(*service->GetChannelDefStructure(urn.c_str()));
    }
    service->Refresh();
    step.Expect(HoldersIntact(object.Parser()), "a holder lost its one child after Refresh");
    for (std::size_t i = 0; i < channelUrns.size(); ++i) {
        const Channel after = step.ReadChannel(channelUrns[i].c_str());
        // A read that failed before the reload has no cached record to compare with, so its result
        // is left open.
        step.Expect(before[i].urn.empty() || SameChannel(before[i], after),
                    "cached record of " + channelUrns[i] + " changed by Refresh");
    }
    step.Expect(SameChannel(step.ReadChannel(kSoundChannelUrn.c_str()), sound),
                "the sound channel changed after Refresh");
}

}  // namespace

std::vector<std::string> DriveDefinitions(std::string_view input) {
    static const Workspace workspace;
    // Called early so that the reference is built before Drive installs its own LogCheck. Built
    // inside Drive, it would clear that sink when done, and its allocations would fall under the
    // bound.
    SoundChannel(workspace);
    workspace.WriteInput(input);
    std::vector<std::string> violations;
    // Runs on the calling thread, outside the small stack and the allocation bound.
    CheckNestingScan(input, violations);

    // The step runs as the host calls the library on a small device: on a thread with a small
    // stack, and with single allocations bounded.
    static HostThread host;
    // The job writes to violations without a lock of its own, because the calling thread is
    // blocked in Run meanwhile. The bound is created inside the job since it applies to the thread
    // that creates it.
    host.Run([&] {
        try {
            AllocationBound bound;
            Drive(workspace, violations);
        } catch (const std::bad_alloc&) {
            // Exhausted memory passes out of the operations that do not catch it; the
            // allocation bound makes that happen long before the machine runs out.
        } catch (const std::exception& error) {
            // Unwinding has already destroyed the bound here, so building this message is not
            // limited by it.
            violations.push_back(std::string("exception passed out: ") + error.what());
        }
    });
    return violations;
}

}  // namespace channeldef::fuzz
