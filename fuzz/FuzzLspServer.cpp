// libFuzzer target: the language server on fuzzed messages. Each input is the bodies of messages
// separated by a line "====" (each framed with its own Content-Length), or, when it starts with
// "RAW\n", the bytes of the stream as they come; "@DEFS@" stands for the folder of a small
// definition set, so that kept inputs name its files wherever the tree is. An initialize request
// naming that set comes first, so that the fuzzed requests meet a loaded set. The server must answer every
// message without crashing and without asking for unbounded memory (-rss_limit_mb); it ends when
// the input does.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "LspServer.h"
#include "LspTransport.h"

namespace {

constexpr std::string_view kSeparator = "\n====\n";
constexpr std::string_view kRaw = "RAW\n";

std::string Framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The definitions folder of the language server's tests, and files of it as documents.
std::string Initialize() {
    const std::string folder = CHANNELDEF_LSP_DEFINITIONS;
    return Framed(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"rootUri":"file://)" +
                  folder + R"("}})") +
           Framed(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
}

// `text` with every "@DEFS@" replaced by the definitions folder.
std::string WithFolder(std::string_view text) {
    constexpr std::string_view kPlaceholder = "@DEFS@";
    std::string replaced;
    for (std::size_t at = text.find(kPlaceholder); at != std::string_view::npos;
         at = text.find(kPlaceholder)) {
        replaced.append(text.substr(0, at)).append(CHANNELDEF_LSP_DEFINITIONS);
        text.remove_prefix(at + kPlaceholder.size());
    }
    return replaced.append(text);
}

std::string Stream(std::string_view fuzzed) {
    const std::string text = WithFolder(fuzzed);
    std::string_view input = text;
    std::string stream = Initialize();
    if (input.substr(0, kRaw.size()) == kRaw) return stream + std::string(input.substr(kRaw.size()));
    while (true) {
        const std::size_t end = input.find(kSeparator);
        stream += Framed(input.substr(0, end));
        if (end == std::string_view::npos) return stream;
        input.remove_prefix(end + kSeparator.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string stream = Stream({reinterpret_cast<const char*>(data), size});
    const int input = memfd_create("lsp-input", MFD_CLOEXEC);
    const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (input < 0 || output < 0 ||
        write(input, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size()) ||
        lseek(input, 0, SEEK_SET) != 0) {
        std::perror("fuzz_lsp_server");
        return -1;
    }
    channeldef::tool::LspTransport transport(input, output);
    channeldef::tool::LspServer server(transport);
    server.Run();
    close(input);
    close(output);
    return 0;
}
