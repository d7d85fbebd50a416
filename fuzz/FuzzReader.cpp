// libFuzzer target: every input is read by the library's reader (the single pass, with one
// scratch kept from input to input as a caller keeps it) and by the way files were read before
// it: the nesting scan over the whole text, then the bundled parser's node tree. The two must end
// alike, with the same failure or the same block. Any difference ends the run with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ReaderOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static channeldef::ScanScratch scratch;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string scanned = channeldef::test::ScannerOutcome(bytes, scratch);
    const std::string parsed = channeldef::test::RapidxmlOutcome(bytes);
    if (scanned == parsed) return 0;
    std::fprintf(stderr, "scanner:\n%s\nbundled parser:\n%s\n", scanned.c_str(), parsed.c_str());
    std::abort();
}
