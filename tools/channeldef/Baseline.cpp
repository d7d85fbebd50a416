/*
 * Reduces diagnostics to entries of file, code and message, saves them as JSON and later removes
 * the diagnostics that match saved ones. WriteBaseline and DropBaselined both go through
 * BaselineEntryOf, so what is saved and what is looked up are normalised alike. ReadBaseline turns
 * the file into a count per entry, and DropBaselined uses these counts up.
 */
#include "Baseline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <tuple>

#include "JsonOutput.h"

namespace channeldef::tool {

namespace {

// A baseline is accepted only if it holds exactly this member and version, so raising the version
// turns away files written before.
constexpr const char* kFormatMember = "channeldefBaseline";
constexpr int kFormatVersion = 1;

// `message` with each number after "line " or ':' as '#': "of line 5:5" -> "of line #:#".
std::string WithoutPlaces(const std::string& message) {
    std::string out;
    for (std::size_t at = 0; at < message.size();) {
        const bool afterPlace = (!out.empty() && out.back() == ':') ||
                                (out.size() >= 5 && out.compare(out.size() - 5, 5, "line ") == 0);
        if (afterPlace && std::isdigit(static_cast<unsigned char>(message[at])) != 0) {
            while (at < message.size() && std::isdigit(static_cast<unsigned char>(message[at]))) {
                ++at;
            }
            out.push_back('#');
        } else {
            out.push_back(message[at++]);
        }
    }
    return out;
}

}  // namespace

bool BaselineEntry::operator<(const BaselineEntry& other) const {
    return std::tie(file, code, message) < std::tie(other.file, other.code, other.message);
}

BaselineEntry BaselineEntryOf(const Diagnostic& diagnostic) {
    // As the baseline file holds it: valid UTF-8.
    return {ValidUtf8(diagnostic.where.file), diagnostic.code,
            ValidUtf8(WithoutPlaces(diagnostic.message))};
}

std::optional<std::string> WriteBaseline(const std::string& path,
                                         const std::vector<Diagnostic>& diagnostics) {
    // An array from the start, so that no diagnostics give an empty list and not null, which
    // ReadBaseline would refuse.
    Json findings = Json::array();
    for (const Diagnostic& diagnostic : diagnostics) {
        const BaselineEntry entry = BaselineEntryOf(diagnostic);
        findings.push_back(
            {{"file", entry.file}, {"code", entry.code}, {"message", entry.message}});
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << Json{{kFormatMember, kFormatVersion}, {"findings", findings}}.dump(2) << '\n';
    // Closed before the test, so that a failure to flush the last bytes is reported too.
    out.close();
    if (!out) return "cannot write the baseline " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

std::map<BaselineEntry, std::size_t> ReadBaseline(const std::string& path, std::string& error) {
    std::map<BaselineEntry, std::size_t> entries;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the baseline " + path + ": " + std::strerror(errno);
        return entries;
    }
    // Without exceptions: malformed JSON gives a discarded value, which is no object and so ends
    // in the error below.
    const Json document = Json::parse(in, nullptr, false);
    const auto text = [](const Json& value) {
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    // Each contains() must come before its [], which on a const object requires the member to
    // exist.
    const bool baseline = document.is_object() && document.contains(kFormatMember) &&
                          document[kFormatMember] == kFormatVersion &&
                          document.contains("findings") && document["findings"].is_array();
    if (!baseline) {
        error = "the baseline " + path + " is not a baseline that channeldef check wrote";
        return entries;
    }
    for (const Json& finding : document["findings"]) {
        if (!finding.is_object()) continue;
        const auto member = [&](const char* name) {
            return finding.contains(name) ? text(finding[name]) : std::string();
        };
        // A new entry starts at zero, so a finding listed twice ends with count 2.
        ++entries[{member("file"), member("code"), member("message")}];
    }
    return entries;
}

void DropBaselined(std::vector<Diagnostic>& diagnostics,
                   std::map<BaselineEntry, std::size_t> baseline) {
    // Captures by reference because remove_if may copy the predicate, and the copies must share
    // the counts. With count 2 and three diagnostics alike, two go and one stays.
    const auto accepted = [&baseline](const Diagnostic& diagnostic) {
        const auto entry = baseline.find(BaselineEntryOf(diagnostic));
        if (entry == baseline.end() || entry->second == 0) return false;
        --entry->second;
        return true;
    };
    diagnostics.erase(std::remove_if(diagnostics.begin(), diagnostics.end(), accepted),
                      diagnostics.end());
}

}  // namespace channeldef::tool
