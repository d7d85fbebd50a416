// Validation of a whole definition set: every problem of the files, one diagnostic each.
// Whether a channel can be extracted is asked of the library itself, so that check never
// disagrees with a host; the files as the library read them say where and why.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ByteChecks.h"
#include "ChannelRecords.h"
#include "CheckMemory.h"
#include "DefinitionSet.h"
#include "Diagnostics.h"
#include "LibraryHost.h"
#include "channeldefinition/Channel.h"

namespace channeldef::tool {

struct CheckOptions {
    bool libraryMessages = false;  // quote the library's own error messages in notes
    // The set will be checked again after changes (CheckedSet::Recheck): each check keeps what
    // the next one needs.
    bool rechecked = false;
};

// The paths, entries and files of the set's discovery and loading, the bytes of its files as
// `bytes` saw them, its definitions, and every channel the lookups can reach as the library
// answers for it.
// With `memory`, the channels that the last check of the set found and that no change touched
// are taken from it, and what this check finds is kept in it.
CheckReport Check(const DefinitionSet& definitions, const ByteChecks& bytes,
                  const CheckOptions& options, CheckMemory* memory = nullptr);

// A definition set loaded as a host loads it and checked, kept loaded for further questions
// about it (its records, its definitions' places).
class CheckedSet {
public:
    // Loads the set at `paths` (';'-separated, as a host passes them) and checks it. The
    // library's messages go into the diagnostics, not to standard error. The files that
    // `overlay` gives bytes for are loaded and checked as those bytes.
    CheckedSet(const std::string& paths, const CheckOptions& options,
               LoadedDefinitions::BytesOverlay overlay = {});
    CheckedSet(const CheckedSet&) = delete;
    CheckedSet& operator=(const CheckedSet&) = delete;

    // Loads and checks the set again after a change, the files that `overlay` gives bytes for
    // read as those bytes: what did not change is not scanned or extracted again, with
    // `rechecked` set, and the report is the one a new CheckedSet would give.
    void Recheck(LoadedDefinitions::BytesOverlay overlay = {});

    LibraryHost& Host() { return m_host; }
    const DefinitionSet& Definitions() const { return *m_definitions; }
    const CheckReport& Report() const { return m_report; }
    // The report itself, left empty here: a report of many diagnostics is not copied.
    CheckReport TakeReport() { return std::move(m_report); }

private:
    void Complete(LoadedDefinitions& loaded);

    CheckOptions m_options;
    std::unique_ptr<CheckMemory> m_memory;  // when rechecked
    ByteChecks m_bytes;  // before the host: it sees the bytes while the host loads
    LibraryHost m_host;
    std::unique_ptr<const DefinitionSet> m_definitions;
    CheckReport m_report;
};

}  // namespace channeldef::tool
