// libFuzzer target: every input is read by the library's reader (the single pass, with one
// scratch kept from input to input as a caller keeps it) and by the way files were read before
// it: the nesting scan over the whole text, then the bundled parser's node tree; once for the
// sections the store merges and once for the whole document, as tools read it. The two must end
// alike, with the same failure or the same block. Any difference ends the run with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ReaderOracle.h"

namespace {

void ExpectSameReading(const std::string& bytes, bool wholeDocument) {
    static channeldef::ScanScratch scratch;
    channeldef::ScanOptions options;
    options.wholeDocument = wholeDocument;
    const std::string scanned = channeldef::test::ScannerOutcome(bytes, scratch, options);
    const std::string parsed = channeldef::test::RapidxmlOutcome(bytes, wholeDocument);
    if (scanned == parsed) return;
    std::fprintf(stderr, "%s\nscanner:\n%s\nbundled parser:\n%s\n",
                 wholeDocument ? "whole document" : "sections", scanned.c_str(), parsed.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ExpectSameReading(bytes, false);
    ExpectSameReading(bytes, true);
    return 0;
}
