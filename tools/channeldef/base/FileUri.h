// Paths as URIs, for the places in SARIF logs and the documents of editors: one rule for which
// bytes are written as %XX and how they are read back.
#pragma once

#include <string>
#include <string_view>

namespace channeldef::tool {

// `path` as a URI reference: every byte but RFC 3986's unreserved characters and '/' as %XX,
// and "file://" before an absolute path.
std::string FileUri(std::string_view path);

// The path of a "file:" URI (the scheme in any case, the host empty or "localhost"),
// percent-decoded; empty for any other URI.
std::string PathOfFileUri(std::string_view uri);

// `text` with each %XX written as its byte; a '%' without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text);

}  // namespace channeldef::tool
