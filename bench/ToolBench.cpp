// The command-line tool: each of its commands in a fresh process against the example host
// (examples/host: Init, one channel and its text, Exit) run as a whole process on the same set,
// as a host on the device is; its check of a large single file against a small one and of many
// diagnostics against half as many; and its language server's diagnostics after a change of one
// file, on the example device and on the set against a check of it. They measure that the
// tool's commands cost a small multiple of what a host pays for the same set, in time and in
// peak memory, and grow with the input and no faster.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "BenchSupport.h"

extern char** environ;

namespace channeldef::bench {
namespace {

// The tool exits with 1 for problems or changes found; only a crash or a higher status fails.
constexpr int kToolWorstStatus = 1;
// The example host exits with 1 when it did not find the channel asked for: a failed run.
constexpr int kHostWorstStatus = 0;

// Each a whole process as a host on the device is: each command of the tool in a fresh process,
// paired with a fresh run of the host on the same set. Both start from a measuring process
// (RunMeasuringChild), which times them from start to exit and takes their peak resident memory
// from wait4. A row's ratios are the medians of those of its pairs.

constexpr int kToolPairs = 5;

// One side of a row's pairs: its commands, run one after another, each in a fresh process, and
// what each run of the side measured, the times and the peaks of its commands summed.
struct Side {
    const char* label;
    std::vector<Command> commands;
    int worstStatus;  // the highest exit status that counts as a result
    std::vector<MeasuredRun> runs;
};

// One run of `side` on the CPUs of `cpus` (all when empty); false, with the failed command's
// run in `run`, after a command failed.
bool RunSide(const Side& side, const std::string& cpus, MeasuredRun& run) {
    MeasuredRun summed;
    for (const Command& command : side.commands) {
        MeasuredRun one;
        if (!RunMeasured(command, cpus, side.worstStatus, one)) {
            run = one;
            return false;
        }
        summed.status = one.status;
        summed.seconds += one.seconds;
        summed.peakKb += one.peakKb;
    }
    run = summed;
    return true;
}

// One pair an iteration, the order alternating; false after a side failed, which it reports.
bool MeasurePairs(benchmark::State& state, Side& first, Side& second,
                  const std::string& cpus = std::string()) {
    unsigned pairs = 0;
    for (auto _ : state) {
        MeasuredRun a;
        MeasuredRun b;
        const ChildRun runFirst = [&first, &cpus, &a] { return RunSide(first, cpus, a); };
        const ChildRun runSecond = [&second, &cpus, &b] { return RunSide(second, cpus, b); };
        if (!RunPairInChildren(runFirst, runSecond, pairs++ % 2 == 0)) {
            const std::string failure = std::string(first.label) + ": " + Ending(a) + ", " +
                                        second.label + ": " + Ending(b);
            state.SkipWithError(failure.c_str());
            return false;
        }
        state.SetIterationTime(b.seconds);
        first.runs.push_back(a);
        second.runs.push_back(b);
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double MedianOf(const Side& side, double MeasuredRun::*measure) {
    std::vector<double> values;
    for (const MeasuredRun& run : side.runs) values.push_back(run.*measure);
    return Median(values);
}

// The median over the pairs of `top`'s measure / `bottom`'s.
double MedianRatio(const Side& top, const Side& bottom, double MeasuredRun::*measure) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < top.runs.size(); ++i) {
        ratios.push_back(top.runs[i].*measure / bottom.runs[i].*measure);
    }
    return Median(ratios);
}

// The example host on `directory`, asking for a channel that every set of the rows defines.
Command HostCommand(const std::string& host, const fs::path& directory) {
    return {host, directory.string(), ChannelUrn(0)};
}

// A row of the tool against the host: the tool's command, the host runs that stand for it, the
// CPUs that both are kept to (all when empty), and why the row cannot run, when it cannot.
struct HostRow {
    Command tool;
    std::vector<Command> host;
    std::string cpus;
    std::string unfit;
};

void ToolAgainstHost(benchmark::State& state, const HostRow& row) {
    if (!row.unfit.empty()) {
        state.SkipWithError(row.unfit.c_str());
        return;
    }
    Side host{"host", row.host, kHostWorstStatus, {}};
    Side command{"tool", {row.tool}, kToolWorstStatus, {}};
    if (!MeasurePairs(state, host, command, row.cpus)) return;
    state.counters["host_ms"] = 1e3 * MedianOf(host, &MeasuredRun::seconds);
    state.counters["tool_ms"] = 1e3 * MedianOf(command, &MeasuredRun::seconds);
    state.counters["host_peak_MiB"] = MedianOf(host, &MeasuredRun::peakKb) / 1024;
    state.counters["tool_peak_MiB"] = MedianOf(command, &MeasuredRun::peakKb) / 1024;
    state.counters["tool/host"] = MedianRatio(command, host, &MeasuredRun::seconds);
    state.counters["peak_tool/host"] = MedianRatio(command, host, &MeasuredRun::peakKb);
}

// What `channeldef check --json` reports of a set: the files it read, and the file and code of
// each diagnostic. The report is written with two spaces an indentation level, so a diagnostic's
// own keys are the ones at the third level.
struct CheckReport {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> diagnostics;  // file, code
};

// The JSON string that starts at `at` (its opening quote), undecoded.
std::string QuotedAt(const std::string& line, std::size_t at) {
    const std::size_t end = line.rfind('"');
    return at == std::string::npos || end <= at ? std::string() : line.substr(at + 1, end - at - 1);
}

bool ReadCheckReport(const std::string& tool, const fs::path& directory, CheckReport& report) {
    std::string output;
    if (!OutputOfChild({tool, "-p", directory.string(), "check", "--json"}, output)) return false;
    std::istringstream lines(output);
    bool inFiles = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "  \"files\": [") {
            inFiles = true;
        } else if (inFiles && line.rfind("  ]", 0) == 0) {
            inFiles = false;
        } else if (inFiles) {
            report.files.push_back(QuotedAt(line, line.find('"')));
        } else if (line.rfind("      \"file\": \"", 0) == 0) {
            report.diagnostics.emplace_back(QuotedAt(line, line.find('"', 13)), std::string());
        } else if (line.rfind("      \"code\": \"", 0) == 0 && !report.diagnostics.empty()) {
            report.diagnostics.back().second = QuotedAt(line, line.find('"', 13));
        }
    }
    return !report.files.empty();
}

// Why the set at `directory` does not fit a row that needs it free of diagnostics (`code`
// empty) or with exactly one diagnostic of `code` in every file; empty when it fits.
std::string UnfitSet(const std::string& tool, const fs::path& directory, const std::string& code) {
    CheckReport report;
    if (!ReadCheckReport(tool, directory, report)) {
        return "channeldef check --json of " + directory.string() + " failed";
    }
    if (code.empty()) {
        if (report.diagnostics.empty()) return std::string();
        return "the set is not free of diagnostics: " + std::to_string(report.diagnostics.size()) +
               ", the first " + report.diagnostics.front().second + " in " +
               report.diagnostics.front().first;
    }
    std::map<std::string, int> perFile;
    for (const auto& [file, found] : report.diagnostics) {
        if (found != code) return "a diagnostic other than " + code + ": " + found + " in " + file;
        ++perFile[file];
    }
    for (const std::string& file : report.files) {
        if (perFile[file] != 1) {
            return std::to_string(perFile[file]) + " diagnostics instead of one in " + file;
        }
    }
    if (perFile.size() != report.files.size()) return "a diagnostic in a file not read";
    return std::string();
}

// The tool's check of a larger single file against a smaller one, per byte of each.
void ToolPerByte(benchmark::State& state, const Command& smallerCheck, const Command& largerCheck,
                 double smallerBytes, double largerBytes) {
    Side smaller{"smaller file", {smallerCheck}, kToolWorstStatus, {}};
    Side larger{"larger file", {largerCheck}, kToolWorstStatus, {}};
    if (!MeasurePairs(state, smaller, larger)) return;
    state.counters["smaller_MB"] = smallerBytes / 1e6;
    state.counters["larger_MB"] = largerBytes / 1e6;
    state.counters["smaller_ms"] = 1e3 * MedianOf(smaller, &MeasuredRun::seconds);
    state.counters["larger_ms"] = 1e3 * MedianOf(larger, &MeasuredRun::seconds);
    state.counters["per_byte_larger/smaller"] =
        MedianRatio(larger, smaller, &MeasuredRun::seconds) * smallerBytes / largerBytes;
}

// How many times `needle` occurs in what `command` prints, counted as the output comes; -1 when
// the command cannot start.
long OccurrencesInOutput(const Command& command, std::string_view needle) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    const pid_t child = Spawn(command, pipeEnds[1]);
    close(pipeEnds[1]);
    long count = 0;
    std::string window;  // the end of the last read that may start an occurrence, then a read
    char buffer[64 * 1024];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        window.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t at = window.find(needle); at != std::string::npos;
             at = window.find(needle, at + needle.size())) {
            ++count;
        }
        window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
    }
    close(pipeEnds[0]);
    int status = 0;
    return child != 0 && waitpid(child, &status, 0) == child ? count : -1;
}

// The tool's check of a file of many diagnostics against one of half as many: the peak memory
// that each further diagnostic costs, its record, its message and its share of the set's
// channels included.
void ToolPerDiagnostic(benchmark::State& state, const Command& fewerCheck, const Command& moreCheck,
                       long fewerDiagnostics, long moreDiagnostics) {
    Side fewer{"fewer diagnostics", {fewerCheck}, kToolWorstStatus, {}};
    Side more{"more diagnostics", {moreCheck}, kToolWorstStatus, {}};
    if (fewerDiagnostics <= 0 || moreDiagnostics <= fewerDiagnostics) {
        state.SkipWithError("the files' diagnostics could not be counted");
        return;
    }
    if (!MeasurePairs(state, fewer, more)) return;
    const double fewerPeak = MedianOf(fewer, &MeasuredRun::peakKb) * 1024;
    const double morePeak = MedianOf(more, &MeasuredRun::peakKb) * 1024;
    state.counters["diagnostics"] = static_cast<double>(moreDiagnostics);
    state.counters["more_peak_MiB"] = morePeak / (1024.0 * 1024.0);
    state.counters["more_ms"] = 1e3 * MedianOf(more, &MeasuredRun::seconds);
    state.counters["peak_B_per_diagnostic"] =
        (morePeak - fewerPeak) / static_cast<double>(moreDiagnostics - fewerDiagnostics);
}

// A file of `channels` channels that have a URN and nothing else: several diagnostics each.
std::string KeylessChannelsFile(int channels) {
    std::string text = "<definitions><channels>\n";
    for (int i = 0; i < channels; ++i) {
        text += "<channel><urn>urn:load:c" + std::to_string(i) + "</urn></channel>\n";
    }
    return text + "</channels></definitions>\n";
}

// A single file with the make-up of the set `like`: its types and value types in proportion to
// `channels`.
DefinitionSetParameters OneFileLike(const DefinitionSetParameters& like, int channels) {
    const auto inProportion = [&like, channels](int count) {
        return std::max(1,
                        static_cast<int>(static_cast<long long>(count) * channels / like.channels));
    };
    DefinitionSetParameters file = like;
    file.files = 1;
    file.channels = channels;
    file.dataPointTypes = inProportion(like.dataPointTypes);
    file.valueTypes = inProportion(like.valueTypes);
    return file;
}

// ---------------------------------------------------------------------------------------------
// channeldef lsp as an editor drives it: one server on pipes with one file of the set open, the
// time from a didChange of that file until the server has checked the new state (the answer to a
// request sent right after it), against a fresh `channeldef check` of the same set.

// Text as a JSON string, quotes included.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

class LspDriver {
public:
    // Starts the server with `paths` as its definition paths.
    LspDriver(const std::string& tool, const std::string& paths) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const char* arguments[] = {tool.c_str(), "lsp", nullptr};
        if (posix_spawn(&m_child, tool.c_str(), &actions, nullptr,
                        const_cast<char* const*>(arguments), environ) != 0) {
            m_child = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
        Send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},)"
             R"("initializationOptions":{"paths":)" +
             JsonString(paths) + "}}}");
        m_ready = m_child != 0 && WaitFor("\"id\":1,\"result\"");
        Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    }
    ~LspDriver() {
        Send(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
        Send(R"({"jsonrpc":"2.0","method":"exit"})");
        if (m_input >= 0) close(m_input);
        if (m_output >= 0) close(m_output);
        if (m_child != 0) waitpid(m_child, nullptr, 0);
    }
    LspDriver(const LspDriver&) = delete;
    LspDriver& operator=(const LspDriver&) = delete;

    // Opens `file` with its contents and waits until the server has checked the set with it.
    bool Open(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        m_uri = "file://" + fs::absolute(file).lexically_normal().string();
        m_text = text.str();
        Send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
             R"({"uri":)" +
             JsonString(m_uri) + R"(,"languageId":"xml","version":1,"text":)" + JsonString(m_text) +
             "}}}");
        return m_ready && WaitForCheck();
    }
    // Changes the open file, every other time by a comment at its end; the seconds until the
    // server has checked the new state, or a negative number when it does not answer.
    double Change() {
        ++m_version;
        const std::string text = m_version % 2 == 0 ? m_text : m_text + "<!-- edited -->\n";
        const std::string message =
            R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
            R"({"uri":)" +
            JsonString(m_uri) + ",\"version\":" + std::to_string(m_version) +
            R"(},"contentChanges":[{"text":)" + JsonString(text) + "}]}}";
        const auto start = std::chrono::steady_clock::now();
        Send(message);
        if (!WaitForCheck()) return -1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count();
    }

private:
    void Send(const std::string& body) {
        if (m_input < 0) return;
        const std::string framed =
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        for (std::size_t written = 0; written < framed.size();) {
            const ssize_t put = write(m_input, framed.data() + written, framed.size() - written);
            if (put <= 0) return;
            written += static_cast<std::size_t>(put);
        }
    }
    // Reads messages until one holds `text`; false when the output ends first.
    bool WaitFor(const std::string& text) {
        while (true) {
            const std::size_t header = m_buffer.find("\r\n\r\n");
            if (header != std::string::npos) {
                const std::size_t length =
                    std::strtoull(m_buffer.c_str() + m_buffer.find(':') + 1, nullptr, 10);
                if (m_buffer.size() >= header + 4 + length) {
                    const bool found =
                        m_buffer.substr(header + 4, length).find(text) != std::string::npos;
                    m_buffer.erase(0, header + 4 + length);
                    if (found) return true;
                    continue;
                }
            }
            char chunk[65536];
            const ssize_t got = read(m_output, chunk, sizeof chunk);
            if (got <= 0) return false;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // The server publishes a file's diagnostics only when they changed, so the end of a check is
    // told by the answer to a request sent right after the change: the server checks the state
    // that the changes left before it answers a request about a document.
    bool WaitForCheck() {
        const int id = m_nextId++;
        Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"textDocument/documentSymbol","params":{"textDocument":{"uri":)" +
             JsonString(m_uri) + "}}}");
        return WaitFor("\"id\":" + std::to_string(id) + ",\"result\"");
    }

    pid_t m_child = 0;
    int m_input = -1;
    int m_output = -1;
    bool m_ready = false;
    std::string m_buffer;
    std::string m_uri;
    std::string m_text;
    int m_version = 1;
    int m_nextId = 3;  // 1 and 2: initialize and shutdown
};

// The first definition file of `directory` in name order.
std::string FirstDefinitionFile(const fs::path& directory) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".xml") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files.empty() ? std::string() : files.front();
}

// Changes of one file until its diagnostics, each paired with a fresh `channeldef check` of the
// set when `againstCheck`, in alternating order.
void LspChange(benchmark::State& state, const std::string& tool, const fs::path& directory,
               bool againstCheck) {
    LspDriver editor(tool, directory.string());
    if (!editor.Open(FirstDefinitionFile(directory))) {
        state.SkipWithError("the server gave no diagnostics for the opened file");
        return;
    }
    std::vector<double> changes;
    std::vector<double> ratios;
    std::vector<double> checks;
    const Command check{tool, "-p", directory.string(), "check"};
    for (auto _ : state) {
        MeasuredRun checked;
        const bool checkFirst = changes.size() % 2 == 1;
        if (againstCheck && checkFirst && !RunMeasured(check, "", kToolWorstStatus, checked)) break;
        const double change = editor.Change();
        if (againstCheck && !checkFirst && !RunMeasured(check, "", kToolWorstStatus, checked)) {
            break;
        }
        if (change < 0) {
            state.SkipWithError("the server gave no diagnostics after a change");
            return;
        }
        state.SetIterationTime(change);
        changes.push_back(change);
        if (againstCheck) {
            checks.push_back(checked.seconds);
            ratios.push_back(change / checked.seconds);
        }
    }
    if (changes.size() < static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("channeldef check failed");
        return;
    }
    state.counters["change_ms"] = 1e3 * Median(changes);
    state.counters["change/50ms"] = 1e3 * Median(changes) / 50;
    if (!againstCheck) return;
    state.counters["check_ms"] = 1e3 * Median(checks);
    state.counters["change/check"] = Median(ratios);
}

// The language server rows.
void RegisterLspRows(const std::string& tool, const SetOnDisk& set) {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("Tool/lsp-change-examples", LspChange, tool,
                      fs::path(CHANNELDEF_EXAMPLES) / "definitions", false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(4 * kToolPairs);
    RegisterBenchmark("Tool/lsp-change", LspChange, tool, set.directory, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kToolPairs);
    AddTarget("channeldef lsp change to diagnostics, examples / 50 ms", "Tool/lsp-change-examples",
              "change/50ms", 1);
    AddTarget("channeldef lsp change to diagnostics / channeldef check: time", "Tool/lsp-change",
              "change/check", 0.2);
}

}  // namespace

// Writes the edited copy of the set, the copy with a warning in every file and the single files,
// and registers the rows, which refer to the inputs where `inputs` holds them. For the diff, the
// other side is the host on the set and the host on the edited copy, one after the other: their
// times and their peaks summed, since the diff holds both sets at once.
void RegisterToolRows(const std::string& tool, const std::string& host, const SetOnDisk& set,
                      const SetSize& size, const fs::path& directory,
                      std::deque<PreparedInput>& inputs) {
    using benchmark::RegisterBenchmark;
    benchmark::AddCustomContext("tool_rows", "median of " + std::to_string(kToolPairs) +
                                                 " pairs of processes, in alternating order");
    benchmark::AddCustomContext("example_host", host);
    const std::string name = size.name;
    const PreparedInput& copy = inputs.emplace_back(
        PrepareInput(directory / (name + "-edited"), "edited copy of " + Describe(set.parameters),
                     set.parameters.files,
                     [&set](const fs::path& at) { return WriteEditedCopy(set.directory, at); }));
    const PreparedInput& warned = inputs.emplace_back(PrepareInput(
        directory / (name + "-warning-per-file"),
        "copy with a non-boolean flag per file of " + Describe(set.parameters),
        set.parameters.files,
        [&set](const fs::path& at) { return WriteCopyWithFlagWarnings(set.directory, at); }));
    const auto againstHost = [](const std::string& row, const HostRow& hostRow) {
        RegisterBenchmark(("Tool/" + row).c_str(), ToolAgainstHost, hostRow)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kToolPairs);
    };
    const auto checkOf = [&tool](const fs::path& at) {
        return Command{tool, "-p", at.string(), "check"};
    };
    const std::string path = set.directory.string();
    const std::vector<Command> hostOnSet{HostCommand(host, set.directory)};
    const std::string unfitClean = UnfitSet(tool, set.directory, "");
    againstHost("check", {checkOf(set.directory), hostOnSet, "", unfitClean});
    AddTarget("channeldef check / example host: time, no diagnostics, all CPUs", "Tool/check",
              "tool/host", 2.0);
    AddTarget("channeldef check / example host: peak memory, no diagnostics", "Tool/check",
              "peak_tool/host", 2.0);

    // Two CPUs, both processes kept to the same two: a device has few cores.
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() >= 2) {
        const std::string list = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
        againstHost("check-2-cpus", {checkOf(set.directory), hostOnSet, list, unfitClean});
        AddTarget("channeldef check / example host: time, both on CPUs " + list,
                  "Tool/check-2-cpus", "tool/host", 3.0);
    } else {
        const std::string why = "skipped: the benchmark may run on " + std::to_string(cpus.size()) +
                                " CPU, the row needs 2";
        std::fprintf(stderr, "Tool/check-2-cpus %s\n", why.c_str());
        AddSkippedTarget("channeldef check / example host: time, both on 2 CPUs", why);
    }

    againstHost("check-warnings", {checkOf(warned.directory),
                                   {HostCommand(host, warned.directory)},
                                   "",
                                   UnfitSet(tool, warned.directory, "non-boolean-flag")});
    AddTarget("channeldef check / example host: time, a warning in every file",
              "Tool/check-warnings", "tool/host", 2.5);
    AddTarget("channeldef check / example host: peak memory, a warning in every file",
              "Tool/check-warnings", "peak_tool/host", 2.0);

    againstHost("list", {{tool, "-p", path, "list"}, hostOnSet, "", ""});
    againstHost("graph", {{tool, "-p", path, "graph", "--types"}, hostOnSet, "", ""});
    againstHost("diff", {{tool, "diff", path, copy.directory.string()},
                         {HostCommand(host, set.directory), HostCommand(host, copy.directory)},
                         "",
                         ""});
    AddTarget("channeldef list / example host: time", "Tool/list", "tool/host", 3);
    AddTarget("channeldef graph --types / example host: time", "Tool/graph", "tool/host", 3);
    AddTarget("channeldef diff / the example host on each set: time", "Tool/diff", "tool/host", 3);
    AddTarget("channeldef diff / the same, the two peaks summed: peak memory", "Tool/diff",
              "peak_tool/host", 3);

    const auto oneFile = [&](int channels) {
        return PrepareGeneratedSet(directory / ("one-file-" + std::to_string(channels)), "one file",
                                   OneFileLike(size.loading, channels));
    };
    const PreparedInput& smaller = inputs.emplace_back(oneFile(size.smallerFileChannels));
    const PreparedInput& larger = inputs.emplace_back(oneFile(size.largerFileChannels));
    const auto check = [&checkOf](const PreparedInput& input) { return checkOf(input.directory); };
    RegisterBenchmark("Tool/check-per-byte", ToolPerByte, check(smaller), check(larger),
                      static_cast<double>(smaller.bytes), static_cast<double>(larger.bytes))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kToolPairs);
    char what[96];
    std::snprintf(what, sizeof what, "channeldef check per byte, %.1f / %.1f MB file",
                  larger.bytes / 1e6, smaller.bytes / 1e6);
    AddTarget(what, "Tool/check-per-byte", "per_byte_larger/smaller", 1.5);

    const auto keyless = [&](int channels) {
        return PrepareOneFile(directory / ("keyless-" + std::to_string(channels)),
                              "keyless channels " + std::to_string(channels), channels,
                              [channels] { return KeylessChannelsFile(channels); });
    };
    const PreparedInput& fewer = inputs.emplace_back(keyless(64 * size.largerFileChannels));
    const PreparedInput& more = inputs.emplace_back(keyless(128 * size.largerFileChannels));
    const auto diagnosticsOf = [&tool](const PreparedInput& input) {
        return OccurrencesInOutput({tool, "-p", input.directory.string(), "check", "--json"},
                                   "\"code\": \"");
    };
    RegisterBenchmark("Tool/check-per-diagnostic", ToolPerDiagnostic, check(fewer), check(more),
                      diagnosticsOf(fewer), diagnosticsOf(more))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kToolPairs);
    AddTarget(
        "channeldef check: peak bytes per diagnostic (record, message, share of "
        "the set)",
        "Tool/check-per-diagnostic", "peak_B_per_diagnostic", 400);
    RegisterLspRows(tool, set);
}

}  // namespace channeldef::bench
