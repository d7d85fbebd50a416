// What check reports of its findings, as its command line chooses: the codes ignored or made
// errors, suppression comments, a baseline, and how many errors are shown at most.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "SourceText.h"

namespace channeldef::tool {

struct ReportControl {
    std::vector<std::string> ignored;      // codes whose diagnostics are dropped
    bool werror = false;                   // every warning fails the check
    std::vector<std::string> werrorCodes;  // codes whose warnings are reported as errors
    std::string baseline;                  // report only findings not in it; empty: none
    std::string writeBaseline;             // write the findings there; empty: not
    std::size_t maxErrors = 0;             // show diagnostics up to this many errors; 0: all
};

// The usage error of a code of `control` that check does not have; empty when all are known.
std::string UnknownCodeIn(const ReportControl& control);

// `report` as `control` says, with the suppressions of its files that may hold them applied;
// the reason when the baseline cannot be read or written.
std::optional<std::string> Control(CheckReport& report, const ReportControl& control,
                                   SourceText& source);

// Whether the controlled report fails the check: errors, or warnings with --werror.
bool Fails(const CheckReport& report, const ReportControl& control);

}  // namespace channeldef::tool
