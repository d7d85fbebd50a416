// The library's answer for each channel of a list, handed over in the order of the list. A long
// list is extracted ahead on worker threads, a few records per thread at a time, so that a walk
// over every channel of a large set costs a fraction of its extraction time and holds a bounded
// number of records. The library's extraction changes nothing it shares, and each thread tells
// the faults of its channels to an observer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ChannelExtraction.h"
#include "LoadedDefinitions.h"
#include "channeldefinition/Channel.h"

namespace channeldef::tool {

// What the library makes of one channel URN.
struct ChannelVerdict {
    bool extracted = false;
    Channel record;                      // the record a host gets, when extracted
    std::vector<std::string> errors;     // the library's error messages when it fails, if kept
    std::vector<std::uint64_t> lookups;  // LookupHash of each search the extraction makes, if kept
};

// What a walk keeps of each extraction besides the record.
struct WalkOptions {
    bool errors = false;   // the library's error messages
    bool lookups = false;  // the searches it makes
};

// A hash of a search for `urn` among the definitions of `kind` (ForEachLookup).
std::uint64_t LookupHash(SectionKind kind, std::string_view urn);

// Keeps the error messages the library's log writes for the faults of an extraction.
class ErrorMessages : public FaultObserver {
public:
    explicit ErrorMessages(std::vector<std::string>& into) : m_into(into) {}
    void Noted(const ExtractionFault& fault) override;

private:
    std::vector<std::string>& m_into;
};

// The verdict on the channel `urns[index]`; the verdict may be taken apart.
using TakeVerdict = std::function<void(std::size_t index, ChannelVerdict& verdict)>;

// Hands `take` the verdict on each of `urns`, in their order, with what `options` asks for. An
// exception of `take` or of an extraction (exhausted memory) ends the walk and is passed on once
// every worker has stopped.
void ReadEachChannel(const LoadedDefinitions& loaded, const std::vector<std::string>& urns,
                     WalkOptions options, const TakeVerdict& take);

}  // namespace channeldef::tool
