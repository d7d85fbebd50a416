// libFuzzer target: every input is read by the scanner and by the bundled parser's node tree that
// it replaced; the two must end alike, with the same error or the same block. Any difference ends
// the run with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ReaderOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string scanned = channeldef::test::ScannerOutcome(bytes);
    const std::string parsed = channeldef::test::RapidxmlOutcome(bytes);
    if (scanned == parsed) return 0;
    std::fprintf(stderr, "scanner:\n%s\nbundled parser:\n%s\n", scanned.c_str(), parsed.c_str());
    std::abort();
}
