// A baseline: the findings of a definition set accepted as they are, so that check reports only
// new ones. A finding is known by its file, code and message with line and column numbers left
// out, so that it stays known when lines move through edits elsewhere in the file.
//
// The file is a JSON document: {"channeldefBaseline": 2, "findings": [{"file": ..., "code":
// ..., "message": ...}, ...]}; a finding listed twice accepts two alike. Texts are held as
// EscapedText writes them, so that two files or messages never share an entry. Version 1 held
// them as ValidUtf8 writes them; such a baseline is still read, and matched in that form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics.h"

namespace channeldef::tool {

struct BaselineEntry {
    std::string file, code, message;  // message without line and column numbers
    bool operator<(const BaselineEntry& other) const;
};

// The version of the baselines that check writes. Version 1 held texts as valid UTF-8, version
// 2 escaped them; both took every number after ':' for a column. Version 3 takes only the
// numbers of "line N" and "line N:C" for places, so that numbers within URNs tell findings apart.
constexpr int kBaselineVersion = 3;

struct Baseline {
    int version = kBaselineVersion;
    std::map<BaselineEntry, std::size_t> entries;  // each with how many it accepts
};

// What a baseline of `version` knows `diagnostic` by.
BaselineEntry BaselineEntryOf(const Diagnostic& diagnostic, int version = kBaselineVersion);

// Writes the baseline of `diagnostics` to `path`; the reason when it cannot.
std::optional<std::string> WriteBaseline(const std::string& path,
                                         const DiagnosticList& diagnostics);

// The largest baseline read, some 400 000 findings: what its JSON costs stays a small multiple.
constexpr std::uintmax_t kLargestBaseline = std::uintmax_t{64} << 20;

// The baseline at `path`; or the reason why it cannot be read, in `error`: it is not a regular
// file, is larger than kLargestBaseline, is no JSON within the bounds of ParseJsonInput, or is
// no baseline.
Baseline ReadBaseline(const std::string& path, std::string& error);

// Takes out of `diagnostics` those that the baseline accepts, as many of each as it lists.
void DropBaselined(DiagnosticList& diagnostics, Baseline baseline);

}  // namespace channeldef::tool
