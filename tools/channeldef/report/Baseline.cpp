// Baselines (Baseline.h): a finding's message has the numbers of its places ("line N:C")
// replaced by '#', and its file and message are held in the form of the baseline's version, so
// that a finding matches however its lines moved and whichever version wrote the file. Reading checks
// size and JSON bounds before parsing; DropBaselined spends each entry's count as it matches.
#include "Baseline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <tuple>

#include "DefinitionReader.h"
#include "JsonInput.h"
#include "JsonOutput.h"

namespace channeldef::tool {

namespace {

constexpr const char* kFormatMember = "channeldefBaseline";
// Held texts as ValidUtf8 writes them, in which a byte and its escape look alike.
constexpr int kFirstVersion = 1;
// The last version that took every number after ':' for a place, a number within a URN too.
constexpr int kLastColonVersion = 2;

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `message` with the numbers of its places as '#': "of line 5:5" -> "of line #:#". Up to
// kLastColonVersion, each number after ':' counted as one, "urn:x:42" -> "urn:x:#".
std::string WithoutPlaces(const std::string& message, int version) {
    std::string out;
    for (std::size_t at = 0; at < message.size();) {
        const bool afterPlace = version <= kLastColonVersion
                                    ? (!out.empty() && out.back() == ':') || EndsWith(out, "line ")
                                    : EndsWith(out, "line ") || EndsWith(out, "line #:");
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

BaselineEntry BaselineEntryOf(const Diagnostic& diagnostic, int version) {
    // As the baseline file holds it: valid UTF-8.
    const auto held = version == kFirstVersion ? ValidUtf8 : EscapedText;
    return {held(diagnostic.where.file), std::string(diagnostic.code),
            held(WithoutPlaces(diagnostic.message, version))};
}

std::optional<std::string> WriteBaseline(const std::string& path,
                                         const DiagnosticList& diagnostics) {
    Json findings = Json::array();
    for (const Diagnostic& diagnostic : diagnostics) {
        const BaselineEntry entry = BaselineEntryOf(diagnostic);
        findings.push_back(
            {{"file", entry.file}, {"code", entry.code}, {"message", entry.message}});
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << Json{{kFormatMember, kBaselineVersion}, {"findings", findings}}.dump(2) << '\n';
    out.close();
    if (!out) return "cannot write the baseline " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

namespace {

// The bytes of the regular file at `path`, at most kLargestBaseline of them, read as the library
// reads files; else the reason.
std::optional<std::string> ReadBaselineText(const std::string& path, std::string& text) {
    const ReadFailure failure = ReadRegularFile(path, text, kLargestBaseline);
    switch (failure.error) {
        case ReadError::kNone:
            return std::nullopt;
        case ReadError::kTooLarge:
            return "larger than " + std::to_string(kLargestBaseline >> 20) + " MiB";
        case ReadError::kNotRegularFile: {
            struct stat status {};
            const bool folder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            return std::string(folder ? "it is a directory" : "not a regular file");
        }
        default:
            return failure.systemError != 0 ? std::strerror(failure.systemError) : failure.message;
    }
}

}  // namespace

Baseline ReadBaseline(const std::string& path, std::string& error) {
    Baseline baseline;
    std::string text;
    if (const auto reason = ReadBaselineText(path, text)) {
        error = "cannot read the baseline " + path + ": " + *reason;
        return baseline;
    }
    Json document;
    const JsonInputError parsed = ParseJsonInput(text, document);
    text = std::string();
    if (parsed != JsonInputError::kNone) {
        error = "cannot read the baseline " + path + ": " + JsonInputErrorText(parsed);
        return baseline;
    }
    const auto member = [](const Json& object, const char* name) {
        const auto found = object.find(name);
        return found != object.end() && found->is_string() ? found->get<std::string>()
                                                           : std::string();
    };
    const auto version = document.is_object() ? document.find(kFormatMember) : document.end();
    const bool known =
        version != document.end() && version->is_number_integer() &&
        *version >= kFirstVersion && *version <= kBaselineVersion;
    if (!known || !document.contains("findings") || !document["findings"].is_array()) {
        error = "the baseline " + path + " is not a baseline that channeldef check wrote";
        return baseline;
    }
    baseline.version = version->get<int>();
    for (const Json& finding : document["findings"]) {
        if (!finding.is_object()) continue;
        ++baseline.entries[{member(finding, "file"), member(finding, "code"),
                            member(finding, "message")}];
    }
    return baseline;
}

void DropBaselined(DiagnosticList& diagnostics, Baseline baseline) {
    const auto accepted = [&baseline](const Diagnostic& diagnostic) {
        const auto entry = baseline.entries.find(BaselineEntryOf(diagnostic, baseline.version));
        if (entry == baseline.entries.end() || entry->second == 0) return false;
        --entry->second;
        return true;
    };
    diagnostics.erase(std::remove_if(diagnostics.begin(), diagnostics.end(), accepted),
                      diagnostics.end());
}

}  // namespace channeldef::tool
