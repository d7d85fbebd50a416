// Every code that channeldef check reports, with what it means: for `channeldef explain`, the
// rules of a SARIF log, and the codes that --ignore, --werror and suppression comments accept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Diagnostics.h"

namespace channeldef::tool {

struct DiagnosticCode {
    std::string_view code;   // such as "duplicate-urn"
    Severity severity;       // as usually reported; some codes are reported as either
    std::string_view title;  // one line
    std::string_view help;   // what it means, why it matters to a host, how to fix it
};

// The table, sorted by code.
const std::vector<DiagnosticCode>& DiagnosticCodes();

// The entry of `code`, or null when check has no such code.
const DiagnosticCode* FindDiagnosticCode(std::string_view code);

// "unknown code 'x'", with a did-you-mean when a code is close: the message of a usage error.
std::string UnknownCodeMessage(std::string_view code);

}  // namespace channeldef::tool
