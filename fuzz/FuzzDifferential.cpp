// libFuzzer target: every input is split into definition files and rounds of changes and
// reloads (ScenarioFromBytes), answered by the library and by the test oracle side by side, each
// reload also against a freshly loaded object; any difference ends the run with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "support/BoundedAllocation.h"
#include "support/differential/Differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        channeldef::test::AllocationBound bound;
        const auto differences = differential::Compare(differential::ScenarioFromBytes(input));
        for (const auto& difference : differences)
            std::fprintf(stderr, "differs: %s\n", difference.c_str());
        if (!differences.empty()) std::abort();
    } catch (const std::bad_alloc&) {
        // Exhausted memory passes out of the operations that do not catch it, on either side.
    }
    return 0;
}
