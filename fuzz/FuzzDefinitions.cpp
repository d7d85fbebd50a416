// libFuzzer target: every input is a definition file, driven through every operation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/DriveDefinitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto violations =
        channeldef::fuzz::DriveDefinitions({reinterpret_cast<const char*>(data), size});
    for (const auto& violation : violations)
        std::fprintf(stderr, "violated: %s\n", violation.c_str());
    if (!violations.empty()) std::abort();
    return 0;
}
