// Checks of the bytes of each definition file, made while the library reads them, so that every
// file is read once: bytes that are not UTF-8, an XML declaration that names another encoding,
// and the markup problems that the library's nesting scan passes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LoadedDefinitions.h"
#include "MarkupChecks.h"
#include "TextPosition.h"

namespace channeldef::tool {

// What the bytes of one file show.
struct ByteFindings {
    std::size_t notUtf8 = 0;    // bytes that belong to no well-formed UTF-8 sequence
    TextPosition firstNotUtf8;  // where the first of them stands
    // The encoding that the XML declaration names when it is not UTF-8, and where it stands.
    std::string declaredEncoding;
    TextPosition declaredEncodingAt;
    std::vector<MarkupProblem> markup;
};

class ByteChecks {
public:
    ByteChecks() = default;
    ByteChecks(const ByteChecks&) = delete;
    ByteChecks& operator=(const ByteChecks&) = delete;

    // The observer to load the set with; it refers to this object.
    LoadedDefinitions::BytesObserver Observer();
    // What the first read of `path` showed; null when its bytes were never read.
    const ByteFindings* Of(const std::string& path) const;

private:
    MarkupVisitor* Read(const std::string& path, std::string_view bytes);

    std::unordered_map<std::string, ByteFindings> m_files;
    MarkupChecks m_markup;  // on the file being read
};

}  // namespace channeldef::tool
