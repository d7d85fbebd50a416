// libFuzzer target: the tool's bounded reading of outside JSON against the JSON library's own
// parse (tests/support/tool/JsonInputOracle.h). Any difference ends the run with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/tool/JsonInputOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string difference = channeldef::test::JsonInputDisagreement(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (difference.empty()) return 0;
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
}
