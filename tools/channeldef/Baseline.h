// A baseline: the findings of a definition set accepted as they are, so that check reports only
// new ones. A finding is known by its file, code and message with line and column numbers left
// out, so that it stays known when lines move through edits elsewhere in the file.
//
// The file is a JSON document: {"channeldefBaseline": 1, "findings": [{"file": ..., "code":
// ..., "message": ...}, ...]}; a finding listed twice accepts two alike.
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

// What the baseline knows `diagnostic` by.
BaselineEntry BaselineEntryOf(const Diagnostic& diagnostic);

// Writes the baseline of `diagnostics` to `path`; the reason when it cannot.
std::optional<std::string> WriteBaseline(const std::string& path,
                                         const std::vector<Diagnostic>& diagnostics);

// The largest baseline read, some 400 000 findings: what its JSON costs stays a small multiple.
constexpr std::uintmax_t kLargestBaseline = std::uintmax_t{64} << 20;

// The entries of the baseline at `path`, each with its count; or the reason why it cannot be
// read, in `error`: it is not a regular file, is larger than kLargestBaseline, is no JSON within
// the bounds of ParseJsonInput, or is no baseline.
std::map<BaselineEntry, std::size_t> ReadBaseline(const std::string& path, std::string& error);

// Takes out of `diagnostics` those that the baseline accepts, as many of each as it lists.
void DropBaselined(std::vector<Diagnostic>& diagnostics,
                   std::map<BaselineEntry, std::size_t> baseline);

}  // namespace channeldef::tool
