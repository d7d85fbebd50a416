// Loading: Init of a generated set against Boost's read_xml and against general XML parsers alone
// on the same bytes, and Init, Refresh, read_xml and the parsers on multiples of the set, each run
// in a fresh process. They measure what a host pays once at start-up, in time, in the heap that
// the loaded set holds and in the peak resident memory on the way, against what reading the same
// files otherwise costs, and whether those costs grow with the set and no faster.
#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <locale>
#include <memory>
#include <sstream>

#if CHANNELDEF_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include "BenchSupport.h"

namespace channeldef::bench {
namespace {

using boost::property_tree::ptree;

constexpr int kReaderFlags = boost::property_tree::xml_parser::no_comments |
                             boost::property_tree::xml_parser::trim_whitespace;

// The parser that Boost's read_xml wraps, with the flags that read_xml passes it for
// no_comments | trim_whitespace.
namespace bundled = boost::property_tree::detail::rapidxml;
constexpr int kBundledParserFlags =
    bundled::parse_normalize_whitespace | bundled::parse_trim_whitespace;

// The loadings that also run on the multiples of the set (--scales), besides Init and read_xml.
// The parsers keep their documents there, as Init keeps its store, so that their heap shows too.
struct ScaledLoading {
    const char* kind;
    Loading loading;
};
const ScaledLoading kScaledLoadings[] = {
    {"Refresh", Loading::RefreshUnchanged},
#if CHANNELDEF_BENCH_PUGIXML
    {"Pugixml", Loading::PugixmlKept},
#endif
    {"BoostParser", Loading::BundledParserKept},
};

bool KeepsDocuments(Loading parser) {
    return parser == Loading::PugixmlKept || parser == Loading::BundledParserKept;
}

// Parses `text` (NUL-terminated, `size` bytes before the NUL) in place with `parser`, adding the
// time of the parse alone to `seconds`. The document, made before the timing, goes to `kept`, or
// with `kept` null is destroyed after it. False when the parser rejects the text.
bool ParseInPlace(Loading parser, char* text, std::size_t size, double& seconds,
                  std::vector<std::shared_ptr<void>>* kept) {
    if (parser == Loading::BundledParserInPlace || parser == Loading::BundledParserKept) {
        const auto document = std::make_shared<bundled::xml_document<char>>();
        try {
            seconds += SecondsOf([&] { document->parse<kBundledParserFlags>(text); });
        } catch (const bundled::parse_error&) {
            return false;
        }
        if (kept != nullptr) kept->push_back(document);
        return true;
    }
#if CHANNELDEF_BENCH_PUGIXML
    const auto document = std::make_shared<pugi::xml_document>();
    const unsigned flags =
        parser == Loading::PugixmlMinimal ? pugi::parse_minimal : pugi::parse_default;
    pugi::xml_parse_result result;
    seconds += SecondsOf([&] { result = document->load_buffer_inplace(text, size, flags); });
    if (kept != nullptr) kept->push_back(document);
    return static_cast<bool>(result);
#else
    (void)size;
    return false;
#endif
}

void SetMemoryCounters(benchmark::State& state, const LoadingRun& run, const SetOnDisk& set) {
    state.counters["set_MB"] = set.set.bytes / 1e6;
    state.counters["heap/bytes"] = static_cast<double>(run.heapBytes) / set.set.bytes;
    state.counters["peak_MiB"] = run.peakKb / 1024.0;
    state.counters["after_MiB"] = run.afterKb / 1024.0;
    state.counters["before_MiB"] = run.beforeKb / 1024.0;
    state.counters["heap_MiB"] = run.heapBytes / (1024.0 * 1024.0);
    state.counters["peak/after"] = static_cast<double>(run.peakKb) / run.afterKb;
}

void LoadSet(benchmark::State& state, SetOnDisk& set, Loading loading) {
    LoadingRun run;
    for (auto _ : state) {
        if (!RunInChild(loading, set.directory, run)) {
            state.SkipWithError("the loading process failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    SetMemoryCounters(state, run, set);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.set.bytes));
}

// Init, paired with the reader alone (trees kept).
void InitSet(benchmark::State& state, SetOnDisk& set) {
    LoadingRun init;
    LoadingRun reader;
    PairTimes times;
    if (!PairsWithInit(state, set.directory, Loading::ReadXmlKeep, false, init, reader, times)) {
        return;
    }
    SetMemoryCounters(state, init, set);
    state.counters["paired_read_xml_ms"] = 1e3 * times.second / state.iterations();
    state.counters["Init/read_xml"] = times.first / times.second;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.set.bytes));
}

// Init against a general XML parser alone on the same files, in pairs: Init reads the files, the
// parser gets their bytes in memory and keeps or drops its documents as `parser` says.
// Init/`name` is the ratio of their times.
void InitAgainstParser(benchmark::State& state, SetOnDisk& set, Loading parser,
                       const std::string& name) {
    LoadingRun parsed;
    PairTimes times;
    if (!TimedAgainstInit(state, set, set.directory, parser, name, parsed, times)) return;
    state.counters["Init/" + name] = times.first / times.second;
}

}  // namespace

// Init of each directory, all kept.
void RunInitChild(const std::vector<std::string>& directories) {
    MeasureLoading([&directories] {
        return SecondsOf([&directories] {
            for (const std::string& directory : directories) {
                benchmark::DoNotOptimize(Init(directory.c_str()));
            }
        });
    });
}

// The reader alone: every tree kept (as a loaded document keeps them) or each dropped when the
// next file is read.
void RunReaderChild(Loading loading, const std::vector<std::string>& directories) {
    const std::vector<std::string> files = FilesOf(directories);
    std::vector<ptree> trees(loading == Loading::ReadXmlKeep ? files.size() : 1);
    MeasureLoading([&files, &trees] {
        return SecondsOf([&files, &trees] {
            for (std::size_t i = 0; i < files.size(); ++i) {
                boost::property_tree::read_xml(files[i], trees[i % trees.size()], kReaderFlags,
                                               std::locale());
            }
        });
    });
}

// A parser alone on the bytes of every file, read before the timing. In-place parsing writes into
// its buffer: a parse whose document is dropped gets a fresh copy of the bytes, made untimed, in
// one buffer for all; documents that are kept each keep the bytes they were parsed from.
void RunParserChild(Loading parser, const std::vector<std::string>& directories) {
    std::vector<std::string> texts;
    for (const std::string& file : FilesOf(directories)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    std::vector<std::shared_ptr<void>> documents;
    documents.reserve(texts.size());
    MeasureLoading([parser, &texts, &documents] {
        double seconds = 0;
        std::vector<char> buffer;
        for (std::string& text : texts) {
            if (KeepsDocuments(parser)) {
                if (!ParseInPlace(parser, text.data(), text.size(), seconds, &documents)) {
                    return -1.0;
                }
                continue;
            }
            buffer.assign(text.begin(), text.end());
            buffer.push_back('\0');
            if (!ParseInPlace(parser, buffer.data(), text.size(), seconds, nullptr)) return -1.0;
        }
        return seconds;
    });
}

void RegisterLoadingRows(SetOnDisk& set) {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("ReadXml/keep", LoadSet, std::ref(set), Loading::ReadXmlKeep)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    RegisterBenchmark("ReadXml/drop", LoadSet, std::ref(set), Loading::ReadXmlDrop)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    RegisterBenchmark("Init", InitSet, std::ref(set))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    AddTarget("memory held after Init per byte of files", "Init", "heap/bytes", 0.5);
    AddTarget("Init / read_xml (trees kept)", "Init", "Init/read_xml", 0.35);
    AddTarget("peak RSS during Init / RSS after Init", "Init", "peak/after", 1.2);
    AddSeparateRatio("Init / read_xml (trees kept)", "Init", "ReadXml/keep");
    AddSeparateRatio("Init / read_xml (trees dropped)", "Init", "ReadXml/drop");
}

void RegisterParserRows(SetOnDisk& set) {
    struct ParserRow {
        const char* name;
        Loading parser;
        const char* counter;
        const char* what;
        double target;  // 0: for comparison only
    };
    const ParserRow parsers[] = {
#if CHANNELDEF_BENCH_PUGIXML
        {"Parsers/pugixml-inplace-kept", Loading::PugixmlKept, "pugixml_kept",
         "Init / pugixml's in-place parse, documents kept (default flags)", 1.0},
        {"Parsers/pugixml-inplace", Loading::PugixmlInPlace, "pugixml",
         "Init / pugixml's in-place parse, each document dropped (default flags)", 0},
        {"Parsers/pugixml-minimal-inplace", Loading::PugixmlMinimal, "pugixml_minimal",
         "Init / pugixml's in-place parse, each document dropped (parse_minimal)", 0},
#endif
        {"Parsers/boost-bundled-inplace-kept", Loading::BundledParserKept, "boost_parser_kept",
         "Init / Boost's bundled parser in place, documents kept, read_xml's flags", 0.8},
        {"Parsers/boost-bundled-inplace", Loading::BundledParserInPlace, "boost_parser",
         "Init / Boost's bundled parser in place, each document dropped", 0},
    };
    for (const ParserRow& row : parsers) {
        benchmark::RegisterBenchmark(row.name, InitAgainstParser, std::ref(set), row.parser,
                                     row.counter)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kReloadPairs);
        AddTarget(row.what, row.name, std::string("Init/") + row.counter, row.target);
    }
}

void RegisterScaleRows(const SetSize& size, SetOnDisk& set, const std::vector<int>& scales,
                       const fs::path& setsDirectory, std::vector<SetOnDisk>& multiples) {
    // The multiples of the loading set; the set itself stands for 1.
    multiples.reserve(scales.size());
    for (const int scale : scales) {
        if (scale == 1) {
            multiples.push_back(SetOnDisk{set.parameters, set.directory, set.set, nullptr});
            continue;
        }
        DefinitionSetParameters parameters = size.loading;
        parameters.files *= scale;
        parameters.channels *= scale;
        parameters.dataPointTypes *= scale;
        parameters.valueTypes *= scale;
        const std::string label = std::string(size.name) + "-x" + std::to_string(scale);
        multiples.push_back(Generate(label, parameters, setsDirectory / label));
    }
    const auto row = [](const std::string& name, SetOnDisk& multiple, Loading loading) {
        benchmark::RegisterBenchmark(name.c_str(), LoadSet, std::ref(multiple), loading)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    };
    for (std::size_t i = 0; i < multiples.size(); ++i) {
        const std::string scale = "x" + std::to_string(scales[i]);
        row("Scale/ReadXml/" + scale, multiples[i], Loading::ReadXmlKeep);
        row("Scale/Init/" + scale, multiples[i], Loading::Init);
        for (const ScaledLoading& scaled : kScaledLoadings) {
            row("Scale/" + std::string(scaled.kind) + "/" + scale, multiples[i], scaled.loading);
        }
        ListRowFigures("Scale/ReadXml/" + scale);
        ListRowFigures("Scale/Init/" + scale);
    }
}

}  // namespace channeldef::bench
