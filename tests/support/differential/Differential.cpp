#include "support/differential/Differential.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <map>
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

std::string Shown(const char* text) { return text == nullptr ? "null" : Quoted(text); }

template <typename Entry>
std::string ShownEntry(const Entry& entry) {
    return "[" + std::to_string(entry.level) + "] " + entry.file + " " + entry.function + ": " +
           Quoted(entry.message);
}

// The first field in which two records differ, or "".
std::string FirstDifference(const Channel& got, const Channel& expected) {
    auto field = [](const std::string& name, const auto& a, const auto& b) -> std::string {
        std::ostringstream out;
        if (a == b) return "";
        out << name << ": library " << a << ", oracle " << b;
        return out.str();
    };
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
    for (std::size_t i = 0; difference.empty() && i < got.dataPoints.size(); ++i) {
        const DataPoint& a = got.dataPoints[i];
        const DataPoint& b = expected.dataPoints[i];
        const std::string at = "dataPoints[" + std::to_string(i) + "].";
        check(at + "index", a.index, b.index);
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
std::string TextDifference(const std::string& got, const std::string& expected) {
    std::istringstream a(got), b(expected);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) return "texts differ only in their last line feed";
        if (!moreA || !moreB || lineA != lineB) {
            return "line " + std::to_string(line) + ": library " +
                   (moreA ? Quoted(lineA) : "(end)") + ", oracle " +
                   (moreB ? Quoted(lineB) : "(end)");
        }
    }
}

// The nesting limit's message for `expected.deepFile`.
bool AllowedNestingMessage(const std::string& message, const oracle::LogEntry& expected) {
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

bool SameEntry(const channeldef::test::LogEntry& got, const oracle::LogEntry& expected) {
    return got.level == expected.level &&
           (got.message == expected.message || AllowedNestingMessage(got.message, expected)) &&
           got.file == expected.file && got.function == expected.function;
}

class SideBySide {
public:
    SideBySide(std::vector<std::string>& differences) : m_differences(differences) {}

    bool Done() const { return m_differences.size() >= kMostDifferences; }

    void Differ(const std::string& step, const std::string& what) {
        if (!Done()) m_differences.push_back(step + ": " + what);
    }

    void Init(const char* parameter) {
        const std::string step = "Init(" + Shown(parameter) + ")";
        int result = 0;
        if (m_library == nullptr) {
            m_library.reset(::Init(parameter));
            result = 1;
        } else {
            result = m_library->Init(parameter);
        }
        m_oracle.Init(parameter);
        if (result != 1) Differ(step, "returned " + std::to_string(result));
        CompareLog(step);
        CompareBuffer(step);
    }

    void Refresh() {
        const int result = m_library->Refresh();
        m_oracle.Refresh();
        if (result != 1) Differ("Refresh", "returned " + std::to_string(result));
        CompareLog("Refresh");
        CompareBuffer("Refresh");
    }

    // Every query of the set as it is loaded now, channels read in the given order.
    void AskEverything(const std::string& phase, bool reversed) {
        std::vector<std::string> channels = ChannelUrns();
        if (reversed) channels.assign(channels.rbegin(), channels.rend());
        for (const std::string& urn : channels) {
            if (Done()) return;
            Structure(phase, urn.c_str());
            const oracle::Answer again = Structure(phase, urn.c_str());
            std::vector<std::string> names = {"", "no such name"};
            for (const DataPoint& dataPoint : again.record.dataPoints) {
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
        for (const std::string& urn : urns) Texts(phase, urn.c_str());
        Texts(phase, nullptr);
        CompareCachedRecords(phase);
    }

private:
    oracle::Answer Structure(const std::string& phase, const char* urn) {
        const std::string step = phase + ", GetChannelDefStructure(" + Shown(urn) + ")";
        const Channel* got = m_library->GetChannelDefStructure(urn);
        oracle::Answer expected = m_oracle.GetChannelDefStructure(urn);
        CompareLog(step);
        if (got == nullptr) {
            Differ(step, "null record");
            return expected;
        }
        const std::string difference = FirstDifference(*got, expected.record);
        if (!difference.empty()) Differ(step, difference);
        // The same place always has the same address, and different places differ.
        const std::string place = expected.place == oracle::Place::Empty ? "empty channel"
                                  : expected.place == oracle::Place::Buffer
                                      ? "buffer"
                                      : "cache " + Quoted(expected.cacheKey);
        const auto [known, added] = m_addresses.emplace(place, got);
        if (!added && known->second != got) Differ(step, "not the address of the " + place);
        if (added) {
            for (const auto& [other, address] : m_addresses) {
                if (other != place && address == got) {
                    Differ(step, "the " + place + " has the address of the " + other);
                }
            }
        }
        return expected;
    }

    void Index(const std::string& phase, const char* urn, const char* name) {
        const std::string step =
            phase + ", GetDataPointIndex(" + Shown(urn) + ", " + Shown(name) + ")";
        const int got = m_library->GetDataPointIndex(urn, name);
        const int expected = m_oracle.GetDataPointIndex(urn, name);
        CompareLog(step);
        if (got != expected) {
            Differ(step, "library " + std::to_string(got) + ", oracle " + std::to_string(expected));
        }
    }

    void Texts(const std::string& phase, const char* urn) {
        using LibraryQuery = void (IChannelDef::*)(const char*, std::string&);
        using OracleQuery = std::string (oracle::Service::*)(const char*);
        const std::tuple<const char*, LibraryQuery, OracleQuery> queries[] = {
            {"GetChannelDef", &IChannelDef::GetChannelDef, &oracle::Service::GetChannelDef},
            {"GetDatapointDef", &IChannelDef::GetDatapointDef, &oracle::Service::GetDatapointDef},
            {"GetValueTypeDef", &IChannelDef::GetValueTypeDef, &oracle::Service::GetValueTypeDef},
        };
        for (const auto& [name, library, oracle] : queries) {
            const std::string step = phase + ", " + name + "(" + Shown(urn) + ")";
            std::string got = "previous answer";
            (m_library.get()->*library)(urn, got);
            const std::string expected = (m_oracle.*oracle)(urn);
            CompareLog(step);
            if (got != expected) Differ(step, TextDifference(got, expected));
        }
    }

    // A reload empties the channel buffer; a pointer handed out to it shows that.
    void CompareBuffer(const std::string& step) {
        const auto buffer = m_addresses.find("buffer");
        if (buffer == m_addresses.end()) return;
        const std::string difference = FirstDifference(*buffer->second, m_oracle.Buffer());
        if (!difference.empty()) Differ(step + ", channel buffer", difference);
    }

    // Every record handed out from the cache still shows what the oracle's cache holds.
    void CompareCachedRecords(const std::string& phase) {
        for (const auto& [urn, record] : m_oracle.Cache()) {
            const auto address = m_addresses.find("cache " + Quoted(urn));
            if (address == m_addresses.end()) continue;
            const std::string difference = FirstDifference(*address->second, record);
            if (!difference.empty()) Differ(phase + ", cache entry " + Quoted(urn), difference);
        }
    }

    void CompareLog(const std::string& step) {
        const auto& got = m_log.Entries();
        const auto& expected = m_oracle.Log();
        const std::size_t common = std::min(got.size(), expected.size());
        std::size_t at = 0;
        while (at < common && SameEntry(got[at], expected[at])) ++at;
        if (at < got.size() || at < expected.size()) {
            Differ(step, "log entry " + std::to_string(at) + ": library " +
                             (at < got.size() ? ShownEntry(got[at]) : "(none)") + ", oracle " +
                             (at < expected.size() ? ShownEntry(expected[at]) : "(none)"));
        }
        m_log.Clear();
        m_oracle.ClearLog();
    }

    // The `urn` texts of everything merged (of every element, whatever its key) and the base
    // channel URNs, in merge order without repeats, then texts that no definition carries.
    std::vector<std::string> UrnsOf(const std::vector<const oracle::ptree*>& sections,
                                    bool withBases) const {
        std::vector<std::string> urns;
        std::set<std::string> seen;
        auto add = [&](const std::string& urn) {
            if (urn.find('\0') == std::string::npos && seen.insert(urn).second) urns.push_back(urn);
        };
        for (const oracle::ptree* section : sections) {
            for (const auto& child : *section) {
                if (const auto urn = child.second.get_child_optional("urn")) add(urn->data());
                if (withBases) {
                    if (const auto base = child.second.get_child_optional("baseTypeUrn")) {
                        add(base->data());
                    }
                }
            }
        }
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
    LogCapture m_log;
    oracle::Service m_oracle;
    channeldef::test::Service m_library;
    std::map<std::string, const Channel*> m_addresses;
};

void WriteFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string Parameter(const TempDir& workspace, const std::vector<std::string>& pieces) {
    std::string parameter;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) parameter += ";";
        if (!pieces[i].empty()) parameter += workspace / pieces[i];
    }
    return parameter;
}

}  // namespace

std::vector<std::string> Compare(const Scenario& scenario) {
    const TempDir workspace;
    fs::create_directories(workspace.Path() / "d0");
    fs::create_directories(workspace.Path() / "d1");
    for (const DefinitionFile& file : scenario.files) {
        WriteFile(workspace.Path() / file.directory / file.name, file.content);
    }
    for (const Link& link : scenario.links) {
        fs::create_symlink(link.target, workspace.Path() / link.directory / link.name);
    }
    for (const std::string& directory : scenario.subdirectories) {
        fs::create_directories(workspace.Path() / directory);
        WriteFile(workspace.Path() / directory / "inner.xml", "<definitions/>");
    }

    std::vector<std::string> differences;
    SideBySide both(differences);
    both.Init(Parameter(workspace, scenario.configuration).c_str());
    both.AskEverything("after Init", false);

    for (const FileChange& change : scenario.changes) {
        const fs::path file = workspace.Path() / change.file.directory / change.file.name;
        if (change.remove) {
            fs::remove(file);
        } else {
            WriteFile(file, change.file.content);
        }
    }
    both.Refresh();
    both.AskEverything("after Refresh", true);

    const std::string second = Parameter(workspace, scenario.secondConfiguration);
    both.Init(scenario.secondIsNull ? nullptr : second.c_str());
    both.AskEverything("after the second Init", false);
    return differences;
}

Scenario ScenarioFromBytes(std::string_view input) {
    constexpr std::string_view kSeparator = "\n====\n";
    constexpr std::size_t kMostFiles = 6;
    Scenario scenario;
    for (std::size_t begin = 0; scenario.files.size() < kMostFiles;) {
        const std::size_t end = input.find(kSeparator, begin);
        const std::size_t index = scenario.files.size();
        scenario.files.push_back({index % 2 == 0 ? "d0" : "d1",
                                  "f" + std::to_string(index) + ".xml",
                                  std::string(input.substr(begin, end - begin))});
        if (end == std::string_view::npos) break;
        begin = end + kSeparator.size();
    }
    scenario.configuration = {"d0", "d1"};
    scenario.changes.push_back({scenario.files.front(), true});
    if (scenario.files.size() > 1) {
        DefinitionFile rewritten = scenario.files[1];
        rewritten.content = scenario.files.front().content;
        scenario.changes.push_back({rewritten, false});
    }
    scenario.secondConfiguration = {"d1", "d0"};
    return scenario;
}

}  // namespace differential
