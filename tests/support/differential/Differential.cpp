/*
 * Runs the library beside an oracle over a scenario of definition files, and lists where their
 * answers, log entries or record addresses differ. Compare writes the files into a temporary
 * directory, loads both sides and asks them everything, then for each round changes files, reloads
 * and asks again. SideBySide does the asking: it calls the library, then the oracle, compares and
 * empties both logs, and after a reload puts the same question to a newly loaded object. The
 * objects share one log capture, so entries have to be taken out before the next object is called.
 * ScenarioFromBytes turns fuzzed bytes into such a scenario.
 */
#include "support/differential/Differential.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "channeldefinition/ChannelDefinition.h"
#include "support/LogCapture.h"
#include "support/Service.h"
#include "support/TempDir.h"
#include "support/differential/Oracle.h"

namespace differential {

namespace {

namespace fs = boost::filesystem;
using channeldef::test::LogCapture;
using channeldef::test::TempDir;

// Enough differences to locate a fault; the rest would only repeat it.
constexpr std::size_t kMostDifferences = 6;

// For messages: control bytes, an embedded NUL among them, become visible, while bytes from 0x80
// up pass unchanged, so UTF-8 stays readable. The loop variable is unsigned so that those bytes do
// not count as below 0x20.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A null pointer appears without quotes, which tells it from the text "null".
std::string Shown(const char* text) { return text == nullptr ? "null" : Quoted(text); }

// A template because the library's and the oracle's log entries are different types with the same
// four fields.
template <typename Entry>
std::string ShownEntry(const Entry& entry) {
    return "[" + std::to_string(entry.level) + "] " + entry.file + " " + entry.function + ": " +
           Quoted(entry.message);
}

// Who gave the two answers that are compared.
struct Sides {
    const char* got;
    const char* expected;
};
// Names for the two sides in messages; the first is whatever is passed as `got`.
constexpr Sides kAgainstOracle{"library", "oracle"};
constexpr Sides kAgainstFresh{"reloaded", "fresh"};

// The first field in which two records differ, or "".
std::string FirstDifference(const Channel& got, const Channel& expected,
                            const Sides& sides = kAgainstOracle) {
    auto field = [&sides](const std::string& name, const auto& a, const auto& b) -> std::string {
        std::ostringstream out;
        if (a == b) return "";
        out << name << ": " << sides.got << " " << a << ", " << sides.expected << " " << b;
        return out.str();
    };
    // Once this is set, later checks do nothing, so the first differing field is the one reported.
    std::string difference;
    auto check = [&](const std::string& name, const auto& a, const auto& b) {
        if (difference.empty()) difference = field(name, a, b);
    };
    check("urn", Quoted(got.urn), Quoted(expected.urn));
    check("channelName", Quoted(got.channelName), Quoted(expected.channelName));
    check("baseTypeUrn", Quoted(got.baseTypeUrn), Quoted(expected.baseTypeUrn));
    check("defaultReadIndex", got.defaultReadIndex, expected.defaultReadIndex);
    check("defaultWriteIndex", got.defaultWriteIndex, expected.defaultWriteIndex);
    check("dataPoints.size", got.dataPoints.size(), expected.dataPoints.size());
    // Differing sizes have already set `difference`, so the loop runs only when both vectors have
    // the same length and `i` is valid in both.
    for (std::size_t i = 0; difference.empty() && i < got.dataPoints.size(); ++i) {
        // `a` is the answer under test and `b` the expected one, in the order that `field` labels
        // them.
        const DataPoint& a = got.dataPoints[i];
        const DataPoint& b = expected.dataPoints[i];
        const std::string at = "dataPoints[" + std::to_string(i) + "].";
        check(at + "index", a.index, b.index);
        // The text fields by name. A text field added to DataPoint has to be listed here, or its
        // differences go unnoticed.
        const std::pair<const char*, std::string DataPoint::*> texts[] = {
            {"dataPointTypeUrn", &DataPoint::dataPointTypeUrn},
            {"dataPointName", &DataPoint::dataPointName},
            {"read", &DataPoint::read},
            {"write", &DataPoint::write},
            {"event", &DataPoint::event},
            {"eventAlways", &DataPoint::eventAlways},
            {"typeUrn", &DataPoint::typeUrn},
            {"subtype", &DataPoint::subtype},
            {"typeDescription", &DataPoint::typeDescription},
            {"valueTypeUrn", &DataPoint::valueTypeUrn},
            {"typeReserved1", &DataPoint::typeReserved1},
            {"typeReserved2", &DataPoint::typeReserved2},
            {"typeReserved3", &DataPoint::typeReserved3},
            {"valueUrn", &DataPoint::valueUrn},
            {"valueType", &DataPoint::valueType},
            {"valueDescription", &DataPoint::valueDescription},
            {"valueReserved1", &DataPoint::valueReserved1},
            {"valueReserved2", &DataPoint::valueReserved2},
            {"valueReserved3", &DataPoint::valueReserved3},
        };
        for (const auto& [name, member] : texts)
            check(at + name, Quoted(a.*member), Quoted(b.*member));
    }
    return difference;
}

// The first line at which two texts differ, with both lines.
std::string TextDifference(const std::string& got, const std::string& expected,
                           const Sides& sides = kAgainstOracle) {
    std::istringstream a(got), b(expected);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        // Both streams are read before anything is decided, so they stay on the same line number.
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        // Meant for texts already known to differ. getline drops the line feed, so "a" and "a"
        // with a line feed give equal lines and end together.
        if (!moreA && !moreB) return "texts differ only in their last line feed";
        if (!moreA || !moreB || lineA != lineB) {
            return "line " + std::to_string(line) + ": " + sides.got + " " +
                   (moreA ? Quoted(lineA) : "(end)") + ", " + sides.expected + " " +
                   (moreB ? Quoted(lineB) : "(end)");
        }
    }
}

// The nesting limit's message for `expected.deepFile`.
bool AllowedNestingMessage(const std::string& message, const oracle::LogEntry& expected) {
    // Accepts any line number: with deepFile "f.xml", the message "Parser error exception:
    // f.xml(12): elements nested deeper than 32 levels" passes, since "12" is all digits. An entry
    // without a deepFile allows no such message. The length test leaves at least one character
    // between prefix and suffix, which also keeps the length given to substr from wrapping.
    const std::string prefix = "Parser error exception: " + expected.deepFile + "(";
    const std::string suffix = "): elements nested deeper than 32 levels";
    if (expected.deepFile.empty() || message.size() <= prefix.size() + suffix.size() ||
        message.compare(0, prefix.size(), prefix) != 0 ||
        message.compare(message.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string line =
        message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
    return line.find_first_not_of("0123456789") == std::string::npos;
}

// The allowance covers the message alone; level, file and function must still match. Source lines
// are not compared here, but they are in CompareWithFreshLog.
bool SameEntry(const channeldef::test::LogEntry& got, const oracle::LogEntry& expected) {
    return got.level == expected.level &&
           (got.message == expected.message || AllowedNestingMessage(got.message, expected)) &&
           got.file == expected.file && got.function == expected.function;
}

using LibraryLog = std::vector<channeldef::test::LogEntry>;

std::string ShownEntry(const channeldef::test::LogEntry& entry, bool withLine) {
    const std::string shown = ShownEntry<channeldef::test::LogEntry>(entry);
    return withLine ? shown + " (line " + std::to_string(entry.line) + ")" : shown;
}

// The library on one side, the oracle on the other; after each reload also a fresh object,
// loaded by Init from the same files with the same parameter, whose every answer and log entry
// the reloaded object must give too. Only channels read before the reload may differ: the cache
// keeps their records, which are compared with the oracle's alone.
class SideBySide {
public:
    // Only a reference is kept, so the vector has to outlive this object.
    SideBySide(std::vector<std::string>& differences) : m_differences(differences) {}

    // From this point Differ drops what it is given. Steps already under way still run to their
    // end; the loops over channels and rounds stop early.
    bool Done() const { return m_differences.size() >= kMostDifferences; }

    void Differ(const std::string& step, const std::string& what) {
        if (!Done()) m_differences.push_back(step + ": " + what);
    }

    // The first call makes the object through the library's entry point, which returns a pointer
    // and no result code, so `result` keeps its 1. Later calls reload that same object, which is
    // what lets records handed out earlier be checked across reloads.
    void Init(const std::string& round, const char* parameter) {
        const std::string step = round + "Init(" + Shown(parameter) + ")";
        const bool first = m_library == nullptr;
        int result = 1;
        if (first) {
            m_library.reset(::Init(parameter));
        } else {
            result = m_library->Init(parameter);
        }
        m_oracle.Init(parameter);
        // Copied, because a later Refresh loads a fresh object with this parameter after the
        // caller's string may be gone. The optional keeps a null parameter apart from an empty
        // one.
        m_parameter = parameter == nullptr ? std::nullopt : std::optional<std::string>(parameter);
        if (result != 1) Differ(step, "returned " + std::to_string(result));
        // Takes the loading entries out of the shared capture; this must happen before
        // CompareWithFresh loads another object into it.
        const LibraryLog loading = CompareLog(step);
        CompareBuffer(step);
        // After the first Init the library object is itself new, so there is nothing to compare it
        // with, and m_fresh stays null.
        if (!first) CompareWithFresh(step, loading, true);
    }

    void Refresh(const std::string& round) {
        // Init must have been called before, as it makes the object used here.
        const std::string step = round + "Refresh";
        const int result = m_library->Refresh();
        m_oracle.Refresh();
        if (result != 1) Differ(step, "returned " + std::to_string(result));
        const LibraryLog loading = CompareLog(step);
        CompareBuffer(step);
        CompareWithFresh(step, loading, false);
    }

    // Every query of the set as it is loaded now, channels read in the given order.
    void AskEverything(const std::string& phase, bool reversed) {
        std::vector<std::string> channels = ChannelUrns();
        if (reversed) channels.assign(channels.rbegin(), channels.rend());
        for (const std::string& urn : channels) {
            if (Done()) return;
            // Each channel is read twice, so a repeated read is held to the oracle as well, in its
            // record, log entries and address.
            Structure(phase, urn.c_str());
            const oracle::Answer again = Structure(phase, urn.c_str());
            std::vector<std::string> names = {"", "no such name"};
            for (const DataPoint& dataPoint : again.record.dataPoints) {
                // Names are passed as C strings, so one with an embedded NUL would arrive cut
                // short and ask for something else.
                if (dataPoint.dataPointName.find('\0') == std::string::npos) {
                    names.push_back(dataPoint.dataPointName);
                }
            }
            for (const std::string& name : names) Index(phase, urn.c_str(), name.c_str());
            Index(phase, urn.c_str(), nullptr);
        }
        Structure(phase, nullptr);
        Index(phase, nullptr, "speed");

        const std::vector<std::string> urns = AllUrns();
        // Each URN goes to all three text queries, whichever section it came from, so answers for
        // a URN of another kind are compared too.
        for (const std::string& urn : urns) Texts(phase, urn.c_str());
        Texts(phase, nullptr);
        // Comes last, to show whether any query of the phase disturbed a record handed out before.
        CompareCachedRecords(phase);
    }

private:
    // A fresh object loads what the reload loaded; its log is the reload's log, but for the entry
    // message that only Init writes (`initLogged`: the reload is an Init and wrote it too).
    void CompareWithFresh(const std::string& step, const LibraryLog& loading, bool initLogged) {
        m_fresh.reset();
        // The old fresh object is gone, so its addresses mean nothing now and could even be reused
        // by the next one. Addresses of the reloaded object stay, because its places must keep
        // them across reloads.
        for (auto it = m_addresses.begin(); it != m_addresses.end();) {
            it = it->first.rfind("fresh ", 0) == 0 ? m_addresses.erase(it) : std::next(it);
        }
        m_kept.clear();
        // Taken before the queries of the new phase, which may put further channels into the
        // oracle's cache.
        for (const auto& cached : m_oracle.Cache()) m_kept.insert(cached.first);
        m_fresh.reset(::Init(m_parameter ? m_parameter->c_str() : nullptr));
        LibraryLog fresh = m_log.Entries();
        m_log.Clear();
        // After a Refresh the fresh log has one entry more, at its front. It is checked and then
        // removed, so that the rest lines up entry by entry.
        if (!initLogged) {
            const std::string entry = "Enter. pszConfigurationParameter = ";
            if (fresh.empty() || fresh.front().function != "Init" || fresh.front().level != 0 ||
                fresh.front().message.compare(0, entry.size(), entry) != 0) {
                Differ(step, "a fresh object's Init does not begin with its entry message");
                return;
            }
            fresh.erase(fresh.begin());
        }
        CompareWithFreshLog(step + ", loading", loading, fresh);
    }

    // Whether the fresh object is asked too: not for a channel that the reloaded object's cache
    // held before the reload.
    bool FreshAnswers(const char* urn) const {
        // False for every query before the first reload, when there is no fresh object. A null URN
        // names no cached channel, so it is asked whenever there is one.
        return m_fresh != nullptr && (urn == nullptr || m_kept.count(urn) == 0);
    }

    oracle::Answer Structure(const std::string& phase, const char* urn) {
        const std::string step = phase + ", GetChannelDefStructure(" + Shown(urn) + ")";
        const Channel* got = m_library->GetChannelDefStructure(urn);
        oracle::Answer expected = m_oracle.GetChannelDefStructure(urn);
        // Has to run before the fresh object is asked, since that object writes into the same
        // capture.
        const LibraryLog entries = CompareLog(step);
        if (got == nullptr) {
            Differ(step, "null record");
            return expected;
        }
        const std::string difference = FirstDifference(*got, expected.record);
        if (!difference.empty()) Differ(step, difference);
        // The oracle says where the record should live. The place is turned into a name, under
        // which CompareAddress remembers the pointer that the library returned.
        const std::string place = expected.place == oracle::Place::Empty ? "empty channel"
                                  : expected.place == oracle::Place::Buffer
                                      ? "buffer"
                                      : "cache " + Quoted(expected.cacheKey);
        CompareAddress(step, place, got);
        if (FreshAnswers(urn)) {
            const Channel* fresh = m_fresh->GetChannelDefStructure(urn);
            CompareWithFreshLog(step, entries, FreshEntries());
            if (fresh == nullptr) {
                Differ(step, "null record from the fresh object");
                return expected;
            }
            const std::string freshDifference = FirstDifference(*got, *fresh, kAgainstFresh);
            if (!freshDifference.empty()) Differ(step, freshDifference);
            // The empty channel keeps its plain name, so both objects must return the same address
            // for it. Buffer and cache places get a prefix, as each object has its own.
            CompareAddress(step, place == "empty channel" ? place : "fresh " + place, fresh);
        }
        return expected;
    }

    // The same place always has the same address, and different places differ.
    void CompareAddress(const std::string& step, const std::string& place, const Channel* got) {
        // emplace leaves an existing entry alone, so `known` holds the first address seen for the
        // place. If "buffer" was first seen at p, a later buffer answer must be p again, and a
        // cache entry first seen at p is reported.
        const auto [known, added] = m_addresses.emplace(place, got);
        if (!added && known->second != got) Differ(step, "not the address of the " + place);
        if (added) {
            for (const auto& [other, address] : m_addresses) {
                if (other != place && address == got) {
                    Differ(step, "the " + place + " has the address of the " + other);
                }
            }
        }
    }

    void Index(const std::string& phase, const char* urn, const char* name) {
        const std::string step =
            phase + ", GetDataPointIndex(" + Shown(urn) + ", " + Shown(name) + ")";
        // Both sides are asked before the logs are compared, since CompareLog empties both.
        const int got = m_library->GetDataPointIndex(urn, name);
        const int expected = m_oracle.GetDataPointIndex(urn, name);
        const LibraryLog entries = CompareLog(step);
        if (got != expected) {
            Differ(step, "library " + std::to_string(got) + ", oracle " + std::to_string(expected));
        }
        if (FreshAnswers(urn)) {
            const int fresh = m_fresh->GetDataPointIndex(urn, name);
            CompareWithFreshLog(step, entries, FreshEntries());
            if (got != fresh) {
                Differ(step,
                       "reloaded " + std::to_string(got) + ", fresh " + std::to_string(fresh));
            }
        }
    }

    void Texts(const std::string& phase, const char* urn) {
        using LibraryQuery = void (IChannelDef::*)(const char*, std::string&);
        using OracleQuery = std::string (oracle::Service::*)(const char*);
        // Pointers to members, so that one loop handles all three text queries alike.
        const std::tuple<const char*, LibraryQuery, OracleQuery> queries[] = {
            {"GetChannelDef", &IChannelDef::GetChannelDef, &oracle::Service::GetChannelDef},
            {"GetDatapointDef", &IChannelDef::GetDatapointDef, &oracle::Service::GetDatapointDef},
            {"GetValueTypeDef", &IChannelDef::GetValueTypeDef, &oracle::Service::GetValueTypeDef},
        };
        for (const auto& [name, library, oracle] : queries) {
            const std::string step = phase + ", " + name + "(" + Shown(urn) + ")";
            // Starts with text in it, so a query that appends to the string or leaves it untouched
            // shows as a difference.
            std::string got = "previous answer";
            (m_library.get()->*library)(urn, got);
            const std::string expected = (m_oracle.*oracle)(urn);
            const LibraryLog entries = CompareLog(step);
            if (got != expected) Differ(step, TextDifference(got, expected));
            if (FreshAnswers(urn)) {
                std::string fresh = "previous answer";
                (m_fresh.get()->*library)(urn, fresh);
                CompareWithFreshLog(step, entries, FreshEntries());
                if (got != fresh) Differ(step, TextDifference(got, fresh, kAgainstFresh));
            }
        }
    }

    // A reload empties the channel buffer; a pointer handed out to it shows that.
    void CompareBuffer(const std::string& step) {
        const auto buffer = m_addresses.find("buffer");
        // Until a query has been answered from the buffer, there is no pointer to look through.
        if (buffer == m_addresses.end()) return;
        const std::string difference = FirstDifference(*buffer->second, m_oracle.Buffer());
        if (!difference.empty()) Differ(step + ", channel buffer", difference);
    }

    // Every record handed out from the cache still shows what the oracle's cache holds.
    void CompareCachedRecords(const std::string& phase) {
        for (const auto& [urn, record] : m_oracle.Cache()) {
            const auto address = m_addresses.find("cache " + Quoted(urn));
            // Skips records whose address was not noted, as there is no pointer through which to
            // read them.
            if (address == m_addresses.end()) continue;
            const std::string difference = FirstDifference(*address->second, record);
            if (!difference.empty()) Differ(phase + ", cache entry " + Quoted(urn), difference);
        }
    }

    // The library's entries of the step against the oracle's; both logs start empty again. The
    // library's entries come back for the comparison with the fresh object.
    LibraryLog CompareLog(const std::string& step) {
        LibraryLog got = m_log.Entries();
        // A reference into the oracle's log, so ClearLog may only come after the message below is
        // put together.
        const auto& expected = m_oracle.Log();
        const std::size_t common = std::min(got.size(), expected.size());
        std::size_t at = 0;
        while (at < common && SameEntry(got[at], expected[at])) ++at;
        // Reports the first mismatch only. With 3 entries against 5 and the first 3 equal, `at` is
        // 3 and the library's side reads "(none)".
        if (at < got.size() || at < expected.size()) {
            Differ(step, "log entry " + std::to_string(at) + ": library " +
                             (at < got.size() ? ShownEntry(got[at]) : "(none)") + ", oracle " +
                             (at < expected.size() ? ShownEntry(expected[at]) : "(none)"));
        }
        m_log.Clear();
        m_oracle.ClearLog();
        return got;
    }

    // To be called right after a query to the fresh object, with the capture emptied before it;
    // otherwise other entries are mixed in.
    LibraryLog FreshEntries() {
        LibraryLog entries = m_log.Entries();
        m_log.Clear();
        return entries;
    }

    // Two objects of the same code log the same entries, source lines included.
    void CompareWithFreshLog(const std::string& step, const LibraryLog& reloaded,
                             const LibraryLog& fresh) {
        const auto same = [](const channeldef::test::LogEntry& a,
                             const channeldef::test::LogEntry& b) {
            return a == b && a.line == b.line;
        };
        const auto [a, b] =
            std::mismatch(reloaded.begin(), reloaded.end(), fresh.begin(), fresh.end(), same);
        if (a == reloaded.end() && b == fresh.end()) return;
        Differ(step, "log entry " + std::to_string(a - reloaded.begin()) + ": reloaded " +
                         (a != reloaded.end() ? ShownEntry(*a, true) : "(none)") + ", fresh " +
                         (b != fresh.end() ? ShownEntry(*b, true) : "(none)"));
    }

    // The `urn` texts of everything merged (of every element, whatever its key) and the base
    // channel URNs, in merge order without repeats, then texts that no definition carries.
    std::vector<std::string> UrnsOf(const std::vector<const oracle::ptree*>& sections,
                                    bool withBases) const {
        std::vector<std::string> urns;
        std::set<std::string> seen;
        // A URN with an embedded NUL is left out, as it would be cut short when passed as a C
        // string. The set finds repeats, the vector keeps the order.
        auto add = [&](const std::string& urn) {
            if (urn.find('\0') == std::string::npos && seen.insert(urn).second) urns.push_back(urn);
        };
        for (const oracle::ptree* section : sections) {
            for (const auto& child : *section) {
                if (const auto urn = child.second.get_child_optional("urn")) add(urn->data());
                if (withBases) {
                    // A base URN may name a channel that no file defines, so asking for it also
                    // covers channels that are not found.
                    if (const auto base = child.second.get_child_optional("baseTypeUrn")) {
                        add(base->data());
                    }
                }
            }
        }
        // A copy, since `add` can grow the vector and move its elements. For a first URN "x" the
        // near misses are "x " and " x"; with no URN at all, a fixed text takes its place.
        const std::string first = urns.empty() ? "urn:t:ch.a" : urns.front();
        add(first + " ");
        add(" " + first);
        add("urn:absent");
        add("");
        return urns;
    }

    std::vector<std::string> ChannelUrns() const { return UrnsOf({&m_oracle.Channels()}, true); }
    std::vector<std::string> AllUrns() const {
        return UrnsOf({&m_oracle.Channels(), &m_oracle.DataPointTypes(), &m_oracle.ValueTypes()},
                      false);
    }

    std::vector<std::string>& m_differences;
    // Declared before the service objects and therefore destroyed after them, so the capture is
    // still there while they are released.
    LogCapture m_log;
    oracle::Service m_oracle;
    channeldef::test::Service m_library;
    std::optional<std::string> m_parameter;  // of the last Init
    channeldef::test::Service m_fresh;       // loaded after the last reload
    std::set<std::string> m_kept;            // channels cached before the last reload
    // Addresses by place name. The pointers are not owned: they lead into m_library, m_fresh or
    // the empty channel.
    std::map<std::string, const Channel*> m_addresses;
};

void WriteFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    // Binary, so that the bytes reach the disk as given, and truncating, so that nothing of a
    // longer old file remains.
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << content;
}

// Writes `content` over a file whose modification time then is what it was, to the nanosecond:
// only the bytes tell the change.
void WriteKeepingTime(const fs::path& file, const std::string& content) {
    // Read before the write, which changes the time. A path that was missing or was no regular
    // file is simply written.
    struct stat before {};
    const bool known = ::stat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode);
    WriteFile(file, content);
    if (known) {
        // Set only after WriteFile has closed its stream, because a later flush would change the
        // modification time again. utimensat takes the access time first, then the modification
        // time.
        const decltype(before.st_mtim) times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

void ApplyStep(const fs::path& workspace, const FileChange& change) {
    const fs::path file = workspace / change.file.directory / change.file.name;
    const fs::path target = workspace / change.target.directory / change.target.name;
    switch (change.step) {
        case FileStep::kWrite:
            // A directory may stand here from an earlier kDirectory step, and a stream cannot open
            // it as a file to write.
            if (fs::is_directory(file)) fs::remove_all(file);
            if (change.keepTime) {
                WriteKeepingTime(file, change.file.content);
            } else {
                WriteFile(file, change.file.content);
            }
            return;
        case FileStep::kRemove:
            // Copes with a file, a whole directory or nothing at that path.
            fs::remove_all(file);
            return;
        case FileStep::kRename:
            fs::rename(file, target);
            return;
        case FileStep::kSwap: {
            // Three renames by way of a spare name, since renaming straight onto `target` would
            // replace it and lose its content.
            const fs::path aside = file.string() + ".aside";
            fs::rename(file, aside);
            fs::rename(target, file);
            fs::rename(aside, target);
            return;
        }
        case FileStep::kDirectory:
            // Clears whatever had the name, so an empty directory stands where the file was.
            fs::remove_all(file);
            fs::create_directory(file);
            return;
    }
}

constexpr std::string_view kFileSeparator = "\n====\n";
// Starts the rounds section of a fuzzed input (see ScenarioFromBytes).
constexpr std::string_view kRoundsMark = "\n====rounds\n";
constexpr std::size_t kMostRounds = 4;

// Before the rounds section: what a fuzzed input meant before it had one.
void FixedRounds(Scenario& scenario) {
    // Needs at least one file, which ScenarioFromBytes provides. The first round removes file 0
    // and, if there is a second file, gives that one the content of file 0.
    Round changes;
    changes.changes.push_back({FileStep::kRemove, scenario.files.front(), {}, false});
    if (scenario.files.size() > 1) {
        DefinitionFile rewritten = scenario.files[1];
        rewritten.content = scenario.files.front().content;
        changes.changes.push_back({FileStep::kWrite, rewritten, {}, false});
    }
    scenario.rounds.push_back(changes);
    // The second round changes no files; it loads the directories in reverse order.
    Round init;
    init.reload = Reload::kInit;
    init.configuration = {"d1", "d0"};
    scenario.rounds.push_back(init);
}

// The rounds of a rounds section: each byte below kEditKinds is an edit whose choice is the
// next byte; the next four values end a round with Refresh, with Init of the first
// configuration, with Init of the directories in the other order, and with Refresh then that
// Init. New content comes from the input's files.
void RoundsFromBytes(std::string_view bytes, Scenario& scenario) {
    ChangingFiles changing(scenario.files);
    Round round;
    // True while the current round has edits but no reload code yet.
    bool open = false;
    for (std::size_t at = 0; at < bytes.size() && scenario.rounds.size() < kMostRounds; ++at) {
        // The remainder gives every byte value a meaning, so no input is rejected.
        const int code = static_cast<unsigned char>(bytes[at]) % (kEditKinds + 4);
        if (code < kEditKinds) {
            // The byte after an edit code is used up here; a code at the very end gets choice 0.
            // With two files, choice 5 takes the content of file 5 % 2 = 1.
            const std::uint32_t choice =
                at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[++at]) : 0;
            const std::string& content = scenario.files[choice % scenario.files.size()].content;
            changing.Make(static_cast<Edit>(code), choice, content, round.changes);
            open = true;
            continue;
        }
        const int reload = code - kEditKinds;
        round.reload = reload == 0   ? Reload::kRefresh
                       : reload == 3 ? Reload::kRefreshThenInit
                                     : Reload::kInit;
        // Also filled in for a plain Refresh, where Compare does not use it.
        round.configuration =
            reload == 1 ? scenario.configuration : std::vector<std::string>{"d1", "d0"};
        scenario.rounds.push_back(std::move(round));
        // Starts over from default values, as the old round has been moved from.
        round = Round();
        open = false;
    }
    // Edits left without a reload code still form a round, and so does an empty section, so there
    // is at least one round to run.
    if ((open || scenario.rounds.empty()) && scenario.rounds.size() < kMostRounds) {
        scenario.rounds.push_back(std::move(round));
    }
}

}  // namespace

// A step that the file system refuses is left out: the reloaded and the fresh objects read the
// same files whatever they are, so the comparison holds, and a fuzzing run goes on.
void Apply(const fs::path& workspace, const FileChange& change) {
    try {
        ApplyStep(workspace, change);
    } catch (const fs::filesystem_error&) {
    }
}

std::string Parameter(const channeldef::test::TempDir& workspace,
                      const std::vector<std::string>& pieces) {
    std::string parameter;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The separator is written for an empty piece too: the pieces "d0", "" and "d1" give two
        // paths with ";;" between them.
        if (i > 0) parameter += ";";
        if (!pieces[i].empty()) parameter += workspace / pieces[i];
    }
    return parameter;
}

std::vector<std::string> Compare(const Scenario& scenario) {
    const TempDir workspace;
    // Both directories exist even when no file goes into them, since a configuration may name
    // either one.
    fs::create_directories(workspace.Path() / "d0");
    fs::create_directories(workspace.Path() / "d1");
    for (const DefinitionFile& file : scenario.files) {
        WriteFile(workspace.Path() / file.directory / file.name, file.content);
    }
    for (const Link& link : scenario.links) {
        // The target is stored as given, so a relative one is resolved from the link's own
        // directory.
        fs::create_symlink(link.target, workspace.Path() / link.directory / link.name);
    }
    for (const std::string& directory : scenario.subdirectories) {
        fs::create_directories(workspace.Path() / directory);
        // Puts a definition file one level down, so both sides must agree on what a subdirectory
        // means to them.
        WriteFile(workspace.Path() / directory / "inner.xml", "<definitions/>");
    }

    // Declared before `both`, which keeps a reference to it. An empty result means that no
    // difference was found.
    std::vector<std::string> differences;
    SideBySide both(differences);
    both.Init("", Parameter(workspace, scenario.configuration).c_str());
    both.AskEverything("after Init", false);

    for (std::size_t index = 0; index < scenario.rounds.size() && !both.Done(); ++index) {
        const Round& round = scenario.rounds[index];
        const std::string name = "round " + std::to_string(index + 1) + ", ";
        // All changes of a round are on disk before the reload, so each side reads the same state.
        for (const FileChange& change : round.changes) Apply(workspace.Path(), change);
        // The two conditions each exclude one kind, so kRefreshThenInit passes both and is
        // compared after the Refresh and again after the Init.
        if (round.reload != Reload::kInit) {
            both.Refresh(name);
            both.AskEverything(name + "after Refresh", index % 2 == 0);
        }
        if (round.reload != Reload::kRefresh) {
            const std::string parameter = Parameter(workspace, round.configuration);
            both.Init(name, round.initIsNull ? nullptr : parameter.c_str());
            both.AskEverything(name + "after Init", index % 2 == 1);
        }
    }
    return differences;
}

Scenario ScenarioFromBytes(std::string_view input) {
    constexpr std::size_t kMostFiles = 6;
    const std::size_t mark = input.find(kRoundsMark);
    // Without a mark, find gives npos and this takes the whole input.
    const std::string_view files = input.substr(0, mark);
    Scenario scenario;
    for (std::size_t begin = 0; scenario.files.size() < kMostFiles;) {
        // For the input "A", separator, "B": end is 1, so "A" becomes d0/f0.xml; begin moves to 7,
        // and "B" becomes d1/f1.xml. Empty input still gives one empty file, and text after the
        // sixth file is dropped.
        const std::size_t end = files.find(kFileSeparator, begin);
        const std::size_t index = scenario.files.size();
        scenario.files.push_back({index % 2 == 0 ? "d0" : "d1",
                                  "f" + std::to_string(index) + ".xml",
                                  std::string(files.substr(begin, end - begin))});
        if (end == std::string_view::npos) break;
        begin = end + kFileSeparator.size();
    }
    scenario.configuration = {"d0", "d1"};
    if (mark == std::string_view::npos) {
        FixedRounds(scenario);
    } else {
        RoundsFromBytes(input.substr(mark + kRoundsMark.size()), scenario);
    }
    return scenario;
}

}  // namespace differential
