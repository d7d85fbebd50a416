// Queries: the extraction of a channel's record, cold and cached, on sets of 100 to 100,000 data
// point types, against copying the finished record; and the text queries, for the first and the
// last definition of a section and for whole sections, against Boost's write_xml of the same
// section. They measure that a lookup costs about the same wherever its definitions lie and however
// many there are, and that an answer costs little more than its bytes.
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "BenchSupport.h"
#include "KroChannelDef.h"
#include "support/TreeAdapters.h"

namespace channeldef::bench {
namespace {

using boost::property_tree::ptree;
using test::Service;

const int kScalingTypeCounts[] = {100, 10000, 100000};

// ---------------------------------------------------------------------------------------------
// Channel extraction

std::vector<std::string> ChannelUrns(const SetOnDisk& set) {
    std::vector<std::string> urns;
    for (int channel = 0; channel < set.parameters.channels; ++channel) {
        urns.push_back(ChannelUrn(channel));
    }
    return urns;
}

void SetPerDataPoint(benchmark::State& state, const SetOnDisk& set) {
    state.counters["per_dp"] = benchmark::Counter(
        set.parameters.dataPointsPerChannel,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every iteration reads a channel not read before: one iteration per channel of the set, all
// of the same size (base depth 0).
void ColdChannel(benchmark::State& state, SetOnDisk& set) {
    const std::vector<std::string> urns = ChannelUrns(set);
    Service service = Load(set);
    const std::size_t expected = static_cast<std::size_t>(set.parameters.dataPointsPerChannel);
    std::size_t next = 0;
    bool complete = true;
    for (auto _ : state) {
        const Channel* channel = service->GetChannelDefStructure(urns[next++].c_str());
        complete = complete && channel->dataPoints.size() == expected;
    }
    if (!complete) state.SkipWithError("a channel came back without its data points");
    SetPerDataPoint(state, set);
}

// Every channel read once before the timing; the iterations read them again in turn.
void CachedChannel(benchmark::State& state, SetOnDisk& set) {
    const std::vector<std::string> urns = ChannelUrns(set);
    IChannelDef& service = Loaded(set);
    for (const std::string& urn : urns) service.GetChannelDefStructure(urn.c_str());
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.GetChannelDefStructure(urns[next].c_str()));
        if (++next == urns.size()) next = 0;
    }
    SetPerDataPoint(state, set);
}

// ---------------------------------------------------------------------------------------------
// Pairs: the two sides of a target's ratio in alternating batches (RunPair).

constexpr int kChannelsPerBatch = 100;

// Cold extraction per data point on the set with few types and on the one with many: each
// iteration extracts the next batch of channels of both (not read before in either).
void ColdChannelPair(benchmark::State& state, SetOnDisk& few, SetOnDisk& many) {
    const std::vector<std::string> urns = ChannelUrns(few);
    Service fewService = Load(few);
    Service manyService = Load(many);
    const auto batch = [&urns](IChannelDef& service, std::size_t start) {
        return [&urns, &service, start] {
            for (std::size_t i = start; i < start + kChannelsPerBatch; ++i) {
                benchmark::DoNotOptimize(service.GetChannelDefStructure(urns[i].c_str()));
            }
        };
    };
    PairTimes times;
    unsigned calls = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        state.SetIterationTime(
            RunPair(calls, batch(*fewService, next), batch(*manyService, next), times));
        next += kChannelsPerBatch;
    }
    const double dataPoints = static_cast<double>(next) * few.parameters.dataPointsPerChannel;
    state.counters["few_per_dp_us"] = 1e6 * times.first / dataPoints;
    state.counters["many_per_dp_us"] = 1e6 * times.second / dataPoints;
    state.counters["many/few"] = times.second / times.first;
}

// Cold extraction against copying the finished records of the same channels (copy and
// destruction, as the record is copied into the channel buffer), batch by batch.
void ColdVsCopyPair(benchmark::State& state, SetOnDisk& set) {
    const std::vector<std::string> urns = ChannelUrns(set);
    std::vector<Channel> finished;
    {
        Service reference = Load(set);
        for (const std::string& urn : urns) {
            finished.push_back(*reference->GetChannelDefStructure(urn.c_str()));
        }
    }
    Service cold = Load(set);
    PairTimes times;
    unsigned calls = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto copying = [&finished, next] {
            for (std::size_t i = next; i < next + kChannelsPerBatch; ++i) {
                Channel copy = finished[i];
                benchmark::DoNotOptimize(copy.dataPoints.data());
            }
        };
        const auto extracting = [&urns, &cold, next] {
            for (std::size_t i = next; i < next + kChannelsPerBatch; ++i) {
                benchmark::DoNotOptimize(cold->GetChannelDefStructure(urns[i].c_str()));
            }
        };
        state.SetIterationTime(RunPair(calls, copying, extracting, times));
        next += kChannelsPerBatch;
    }
    const double dataPoints = static_cast<double>(next) * set.parameters.dataPointsPerChannel;
    state.counters["copy_per_dp_us"] = 1e6 * times.first / dataPoints;
    state.counters["cold_per_dp_us"] = 1e6 * times.second / dataPoints;
    state.counters["cold/copy"] = times.second / times.first;
}

// ---------------------------------------------------------------------------------------------
// Text queries

using TextQuery = void (IChannelDef::*)(const char*, std::string&);

struct TextQueryKind {
    const char* name;
    TextQuery query;
    ptree (*holder)(const ChannelDefinitionParser&);
    const char* elementKey;
};

const TextQueryKind kTextQueries[] = {
    {"GetChannelDef", &IChannelDef::GetChannelDef, &test::ChannelsHolder, "channel"},
    {"GetDatapointDef", &IChannelDef::GetDatapointDef, &test::DataPointTypesHolder, "dataPoint"},
    {"GetValueTypeDef", &IChannelDef::GetValueTypeDef, &test::ValueTypesHolder, "value"},
};

enum class Position { First, Last, WholeSection };

// The URN of the first or last definition of the section in merge order, "" for the section.
std::string UrnAt(IChannelDef& service, const TextQueryKind& kind, Position position) {
    if (position == Position::WholeSection) return std::string();
    const ptree holder = kind.holder(static_cast<KroChannelDef&>(service).Parser());
    const ptree& list = holder.front().second;
    if (position == Position::First) {
        for (const auto& [key, definition] : list) {
            if (key == kind.elementKey) return definition.get<std::string>("urn");
        }
    } else {
        for (auto child = list.rbegin(); child != list.rend(); ++child) {
            if (child->first == kind.elementKey) return child->second.get<std::string>("urn");
        }
    }
    return std::string();
}

void TextQueryAt(benchmark::State& state, SetOnDisk& set, const TextQueryKind& kind,
                 Position position) {
    IChannelDef& service = Loaded(set);
    const std::string urn = UrnAt(service, kind, position);
    std::string text;
    for (auto _ : state) {
        (service.*kind.query)(urn.c_str(), text);
        benchmark::DoNotOptimize(text.data());
    }
    // An answer without a definition is the 54 bytes of an empty `definitions` element.
    if (text.size() <= 54) state.SkipWithError("the query found no definition");
    state.counters["answer_bytes"] = static_cast<double>(text.size());
}

constexpr int kQueriesPerBatch = 200;

// The query for the last definition of the section next to the one for the first.
void TextQueryPair(benchmark::State& state, SetOnDisk& set, const TextQueryKind& kind) {
    IChannelDef& service = Loaded(set);
    const std::string first = UrnAt(service, kind, Position::First);
    const std::string last = UrnAt(service, kind, Position::Last);
    std::string text;
    const auto batch = [&](const std::string& urn) {
        return [&service, &kind, &text, &urn] {
            for (int i = 0; i < kQueriesPerBatch; ++i) {
                (service.*kind.query)(urn.c_str(), text);
                benchmark::DoNotOptimize(text.data());
            }
        };
    };
    PairTimes times;
    unsigned calls = 0;
    for (auto _ : state) {
        state.SetIterationTime(RunPair(calls, batch(first), batch(last), times));
    }
    const double queries = static_cast<double>(state.iterations()) * kQueriesPerBatch;
    state.counters["first_us"] = 1e6 * times.first / queries;
    state.counters["last_us"] = 1e6 * times.second / queries;
    state.counters["last/first"] = times.second / times.first;
}

// The whole data point types section (empty URN) next to Boost's write_xml of the same section
// built as a property tree document beforehand.
void SectionTextPair(benchmark::State& state, SetOnDisk& set) {
    IChannelDef& service = Loaded(set);
    ptree document;
    document.add_child("definitions",
                       test::DataPointTypesHolder(static_cast<KroChannelDef&>(service).Parser()));
    const auto settings =
        boost::property_tree::xml_parser::xml_writer_make_settings<std::string>(' ', 2, "utf-8");
    std::string fromStore;
    std::string fromTree;
    PairTimes times;
    unsigned calls = 0;
    for (auto _ : state) {
        const auto writeXml = [&] {
            std::ostringstream out;
            boost::property_tree::write_xml(out, document, settings);
            fromTree = out.str();
        };
        const auto query = [&] { service.GetDatapointDef("", fromStore); };
        state.SetIterationTime(RunPair(calls, writeXml, query, times));
    }
    if (fromStore != fromTree) state.SkipWithError("the two texts differ");
    state.counters["answer_bytes"] = static_cast<double>(fromStore.size());
    state.counters["write_xml_ms"] = 1e3 * times.first / state.iterations();
    state.counters["store_ms"] = 1e3 * times.second / state.iterations();
    state.counters["store/write_xml"] = times.second / times.first;
}

}  // namespace

void RegisterQueryRows(const SetSize& size, SetOnDisk& set, const fs::path& setsDirectory,
                       std::vector<SetOnDisk>& scaling) {
    // Sets that differ in their number of data point types alone.
    scaling.reserve(std::size(kScalingTypeCounts));
    for (const int types : kScalingTypeCounts) {
        const DefinitionSetParameters parameters{20, size.scalingChannels, 50, types, 100, 0, 2};
        const std::string label = "types-" + std::to_string(types);
        scaling.push_back(Generate(label, parameters, setsDirectory / label));
    }

    using benchmark::RegisterBenchmark;
    for (SetOnDisk& scaled : scaling) {
        const std::string types = std::to_string(scaled.parameters.dataPointTypes);
        RegisterBenchmark(("ColdChannel/types:" + types).c_str(), ColdChannel, std::ref(scaled))
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->Iterations(scaled.parameters.channels);
        RegisterBenchmark(("CachedChannel/types:" + types).c_str(), CachedChannel, std::ref(scaled))
            ->Unit(benchmark::kNanosecond)
            ->UseRealTime();
    }
    for (const TextQueryKind& kind : kTextQueries) {
        const std::string base = std::string("TextQuery/") + kind.name;
        RegisterBenchmark((base + "/first").c_str(), TextQueryAt, std::ref(set), kind,
                          Position::First)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        RegisterBenchmark((base + "/last").c_str(), TextQueryAt, std::ref(set), kind,
                          Position::Last)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    RegisterBenchmark("Pair/ColdChannel/types:100000:100", ColdChannelPair,
                      std::ref(scaling.front()), std::ref(scaling.back()))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(scaling.front().parameters.channels / kChannelsPerBatch);
    RegisterBenchmark("Pair/ColdChannel/copy:100", ColdVsCopyPair, std::ref(scaling.front()))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(scaling.front().parameters.channels / kChannelsPerBatch);
    for (const TextQueryKind& kind : kTextQueries) {
        RegisterBenchmark((std::string("Pair/TextQuery/") + kind.name).c_str(), TextQueryPair,
                          std::ref(set), kind)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    RegisterBenchmark("Pair/TextQuery/GetDatapointDef/section", SectionTextPair, std::ref(set))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    // Whole sections, to show what the answer's size costs; the channels section is left out
    // (some 150 MB of text for the large set).
    for (const TextQueryKind& kind : {kTextQueries[1], kTextQueries[2]}) {
        RegisterBenchmark((std::string("TextQuery/") + kind.name + "/section").c_str(), TextQueryAt,
                          std::ref(set), kind, Position::WholeSection)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    AddTarget("cold extraction / copying the record, 100 types", "Pair/ColdChannel/copy:100",
              "cold/copy", 2);
    AddTarget("cold extraction per data point, 100,000 / 100 types",
              "Pair/ColdChannel/types:100000:100", "many/few", 1.5);
    for (const TextQueryKind& kind : kTextQueries) {
        AddTarget(std::string(kind.name) + " last / first",
                  std::string("Pair/TextQuery/") + kind.name, "last/first", 1.5);
    }
    AddTarget("whole data point types text / write_xml of it",
              "Pair/TextQuery/GetDatapointDef/section", "store/write_xml", 0.25);
    AddSeparateRatio("cold extraction per data point, 100,000 / 100 types",
                     "ColdChannel/types:100000", "ColdChannel/types:100");
    AddSeparateRatio("cold extraction per data point, 10,000 / 100 types",
                     "ColdChannel/types:10000", "ColdChannel/types:100");
    for (const TextQueryKind& kind : kTextQueries) {
        const std::string base = std::string("TextQuery/") + kind.name;
        AddSeparateRatio(std::string(kind.name) + " last / first", base + "/last", base + "/first");
    }
}

}  // namespace channeldef::bench
