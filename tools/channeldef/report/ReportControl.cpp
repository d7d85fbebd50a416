// Control of a report (ReportControl.h), in an order that is part of its meaning: suppressions,
// then ignored codes, then the sort causes first; the baseline is written from what is left,
// before a baseline read drops any finding; --werror codes raise severities after that, and
// --max-errors counts what is left.
#include "ReportControl.h"

#include <algorithm>
#include <utility>

#include "Baseline.h"
#include "DiagnosticCodes.h"
#include "Suppressions.h"

namespace channeldef::tool {

namespace {

bool Listed(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The diagnostics after the one that makes `maxErrors` errors.
std::size_t BeyondMaxErrors(const DiagnosticList& diagnostics, std::size_t maxErrors) {
    std::size_t errors = 0;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        if (diagnostics[i].severity == Severity::Error && ++errors == maxErrors) {
            return diagnostics.size() - i - 1;
        }
    }
    return 0;
}

}  // namespace

std::string UnknownCodeIn(const ReportControl& control) {
    for (const std::vector<std::string>* codes : {&control.ignored, &control.werrorCodes}) {
        for (const std::string& code : *codes) {
            if (FindDiagnosticCode(code) == nullptr) return UnknownCodeMessage(code);
        }
    }
    return {};
}

std::optional<std::string> Control(CheckReport& report, const ReportControl& control,
                                   SourceText& source) {
    DiagnosticList& diagnostics = report.diagnostics;
    ApplySuppressions(diagnostics, report.suppressingFiles, source);
    diagnostics.erase(std::remove_if(diagnostics.begin(), diagnostics.end(),
                                     [&control](const Diagnostic& diagnostic) {
                                         return Listed(control.ignored, diagnostic.code);
                                     }),
                      diagnostics.end());
    SortCausesFirst(diagnostics);
    if (!control.writeBaseline.empty()) {
        if (auto error = WriteBaseline(control.writeBaseline, diagnostics)) return error;
    }
    if (!control.baseline.empty()) {
        std::string error;
        auto baseline = ReadBaseline(control.baseline, error);
        if (!error.empty()) return error;
        DropBaselined(diagnostics, std::move(baseline));
    }
    for (Diagnostic& diagnostic : diagnostics) {
        if (Listed(control.werrorCodes, diagnostic.code)) diagnostic.severity = Severity::Error;
    }
    if (control.maxErrors != 0) report.notShown = BeyondMaxErrors(diagnostics, control.maxErrors);
    return std::nullopt;
}

bool Fails(const CheckReport& report, const ReportControl& control) {
    return report.Count(Severity::Error) != 0 ||
           (control.werror && report.Count(Severity::Warning) != 0);
}

}  // namespace channeldef::tool
