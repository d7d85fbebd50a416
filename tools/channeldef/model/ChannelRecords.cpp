// Verdicts in list order (ChannelRecords.h): from 256 channels, with more than one usable CPU,
// up to 32 workers each extract every n-th channel into a ring of 8 slots of their own, and the
// walk takes slot after slot in list order, waiting on the lane's condition variable. A worker's
// exception waits in its slot to be rethrown by the walk; when a thread cannot be started, the
// walk extracts every channel itself on the calling thread.
#include "ChannelRecords.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ChannelLookups.h"
#include "LibraryHost.h"
#include "Log.h"
#include "UsableCpus.h"

namespace channeldef::tool {

namespace {

// Below this many channels a walk is quick on one thread, and threads would cost more.
constexpr std::size_t kParallelFrom = 256;
// Records that each worker may hold ready ahead of the walk.
constexpr std::size_t kSlotsPerWorker = 8;
constexpr unsigned kMostWorkers = 32;

void Read(const LoadedDefinitions& loaded, const std::string& urn, WalkOptions options,
          ChannelVerdict& verdict) {
    verdict.errors.clear();
    verdict.lookups.clear();
    IgnoredFaults ignored;
    ErrorMessages errors(verdict.errors);
    FaultObserver& faults = options.errors ? static_cast<FaultObserver&>(errors) : ignored;
    verdict.extracted =
        loaded.ExtractChannel(urn, verdict.record, faults) == 0 && !IsEmptyChannel(verdict.record);
    if (!options.lookups) return;
    ForEachLookup(loaded.Store(), urn, [&verdict](SectionKind kind, std::string_view searched) {
        verdict.lookups.push_back(LookupHash(kind, searched));
    });
}

// Worker w of n extracts channels w, w + n, w + 2n... into a ring of slots of its own, ahead of
// the walk, which takes the verdicts in order. Each slot is only ever filled by one thread, so
// that the records' memory goes back to the heap arena of the thread that took it.
class Workers {
public:
    Workers(const LoadedDefinitions& loaded, const std::vector<std::string>& urns,
            WalkOptions options)
        : m_loaded(loaded), m_urns(urns), m_options(options) {}

    ~Workers() { Stop(); }

    // Starts `count` workers, or none when the system refuses one.
    void Start(unsigned count) {
        for (unsigned lane = 0; lane < count; ++lane) m_lanes.push_back(std::make_unique<Lane>());
        for (unsigned lane = 0; lane < count; ++lane) {
            try {
                m_lanes[lane]->thread = std::thread([this, lane] { Work(lane); });
            } catch (const std::system_error&) {
                Stop();
                m_lanes.clear();
                return;
            }
        }
    }
    bool Started() const { return !m_lanes.empty(); }

    void Walk(const TakeVerdict& take) {
        const std::size_t lanes = m_lanes.size();
        for (std::size_t index = 0; index < m_urns.size(); ++index) {
            Lane& lane = *m_lanes[index % lanes];
            const std::size_t turn = index / lanes;
            Slot& slot = lane.slots[turn % kSlotsPerWorker];
            {
                std::unique_lock<std::mutex> lock(lane.mutex);
                lane.changed.wait(lock, [&lane, turn] { return lane.filled > turn; });
            }
            if (slot.failure) std::rethrow_exception(slot.failure);
            take(index, slot.verdict);
            {
                std::lock_guard<std::mutex> lock(lane.mutex);
                ++lane.taken;
            }
            lane.changed.notify_all();
        }
    }

private:
    struct Slot {
        ChannelVerdict verdict;
        std::exception_ptr failure;
    };
    struct Lane {
        std::thread thread;
        std::array<Slot, kSlotsPerWorker> slots;
        std::mutex mutex;
        std::condition_variable changed;  // a slot was filled or taken, or the walk stops
        std::size_t filled = 0;           // turns filled by the worker
        std::size_t taken = 0;            // turns taken by the walk
        bool stop = false;
    };

    void Work(unsigned laneIndex) {
        Lane& lane = *m_lanes[laneIndex];
        const std::size_t lanes = m_lanes.size();
        for (std::size_t turn = 0;; ++turn) {
            const std::size_t index = laneIndex + turn * lanes;
            if (index >= m_urns.size()) return;
            {
                std::unique_lock<std::mutex> lock(lane.mutex);
                lane.changed.wait(lock, [&lane, turn] {
                    return lane.stop || turn < lane.taken + kSlotsPerWorker;
                });
                if (lane.stop) return;
            }
            Slot& slot = lane.slots[turn % kSlotsPerWorker];
            try {
                Read(m_loaded, m_urns[index], m_options, slot.verdict);
            } catch (...) {
                slot.failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(lane.mutex);
                ++lane.filled;
            }
            lane.changed.notify_all();
            if (slot.failure) return;
        }
    }

    void Stop() noexcept {
        for (const std::unique_ptr<Lane>& lane : m_lanes) {
            {
                std::lock_guard<std::mutex> lock(lane->mutex);
                lane->stop = true;
            }
            lane->changed.notify_all();
        }
        for (const std::unique_ptr<Lane>& lane : m_lanes) {
            if (lane->thread.joinable()) lane->thread.join();
        }
    }

    const LoadedDefinitions& m_loaded;
    const std::vector<std::string>& m_urns;
    WalkOptions m_options;
    std::vector<std::unique_ptr<Lane>> m_lanes;
};

}  // namespace

std::uint64_t LookupHash(SectionKind kind, std::string_view urn) {
    constexpr std::uint64_t kKindStep = 0x9E3779B97F4A7C15u;
    return std::hash<std::string_view>{}(urn) ^ (static_cast<std::uint64_t>(kind) + 1) * kKindStep;
}

void ErrorMessages::Noted(const ExtractionFault& fault) {
    DescribeFault(fault, [this](VelLogLevel level, std::string_view /*function*/, int /*line*/,
                                const auto&... pieces) {
        if (level == VelLogError) m_into.push_back(LogText(pieces...));
    });
}

void ReadEachChannel(const LoadedDefinitions& loaded, const std::vector<std::string>& urns,
                     WalkOptions options, const TakeVerdict& take) {
    const unsigned workers = std::min(UsableCpus(), kMostWorkers);
    if (urns.size() >= kParallelFrom && workers > 1) {
        Workers extraction(loaded, urns, options);
        extraction.Start(workers);
        if (extraction.Started()) {
            extraction.Walk(take);
            return;
        }
    }
    ChannelVerdict verdict;
    for (std::size_t index = 0; index < urns.size(); ++index) {
        Read(loaded, urns[index], options, verdict);
        take(index, verdict);
    }
}

}  // namespace channeldef::tool
