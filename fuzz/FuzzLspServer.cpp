// libFuzzer target: the language server on fuzzed messages (tests/support/tool/LspFuzzInput.h
// says how an input becomes a stream). The server must answer every message without crashing
// and without asking for unbounded memory (-rss_limit_mb); it ends when the input does.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/tool/LspFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (channeldef::test::ServeLspFuzzInput(input, CHANNELDEF_LSP_DEFINITIONS) < 0) std::abort();
    return 0;
}
