// One fuzzing input of the language server, served: the fuzz target fuzz_lsp_server and the
// replay of its kept inputs run the same way. An input is the bodies of messages separated by a
// line "====" (each framed with its own Content-Length), or, when it starts with "RAW\n", the
// bytes of the stream as they come; "@DEFS@" stands for a folder of definitions, so that kept
// inputs name its files wherever the tree is. An initialize request naming that folder comes
// first, so that the fuzzed requests meet a loaded set.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "LspServer.h"
#include "LspTransport.h"

namespace channeldef::test {

inline std::string LspFramed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// `text` with every "@DEFS@" replaced by `folder`.
inline std::string WithDefinitionsFolder(std::string_view text, const std::string& folder) {
    constexpr std::string_view kPlaceholder = "@DEFS@";
    std::string replaced;
    for (std::size_t at = text.find(kPlaceholder); at != std::string_view::npos;
         at = text.find(kPlaceholder)) {
        replaced.append(text.substr(0, at)).append(folder);
        text.remove_prefix(at + kPlaceholder.size());
    }
    return replaced.append(text);
}

// The stream that the server reads for `input`.
inline std::string LspFuzzStream(std::string_view input, const std::string& folder) {
    constexpr std::string_view kSeparator = "\n====\n";
    constexpr std::string_view kRaw = "RAW\n";
    std::string stream =
        LspFramed(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"rootUri":"file://)" +
                  folder + R"("}})") +
        LspFramed(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    const std::string text = WithDefinitionsFolder(input, folder);
    std::string_view rest = text;
    if (rest.substr(0, kRaw.size()) == kRaw) return stream.append(rest.substr(kRaw.size()));
    while (true) {
        const std::size_t end = rest.find(kSeparator);
        stream += LspFramed(rest.substr(0, end));
        if (end == std::string_view::npos) return stream;
        rest.remove_prefix(end + kSeparator.size());
    }
}

// Serves `input` to its end with the answers discarded; the server's exit status, or -1 when
// the input could not be set up.
inline int ServeLspFuzzInput(std::string_view input, const std::string& folder) {
    const std::string stream = LspFuzzStream(input, folder);
    std::FILE* const in = std::tmpfile();  // removed when closed
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int status = -1;
    if (in != nullptr && out >= 0 &&
        std::fwrite(stream.data(), 1, stream.size(), in) == stream.size() && std::fflush(in) == 0 &&
        lseek(fileno(in), 0, SEEK_SET) == 0) {
        tool::LspTransport transport(fileno(in), out);
        tool::LspServer server(transport);
        status = server.Run();
    }
    if (in != nullptr) std::fclose(in);
    if (out >= 0) close(out);
    return status;
}

}  // namespace channeldef::test
