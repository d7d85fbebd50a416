// Checks of the bytes of each definition file, made while the library reads them, so that every
// file is read once: a file in UTF-16 or UTF-32, bytes that are not UTF-8, control characters,
// an XML declaration that names another encoding, and the markup problems that the library's
// nesting scan passes. A large file's bytes are copied and checked on a worker thread while the
// library reads on; Wait gives the findings of every file read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ContentDigest.h"
#include "LoadedDefinitions.h"
#include "MarkupChecks.h"
#include "TextPosition.h"

namespace channeldef::tool {

// What the bytes of one file show.
struct ByteFindings {
    ContentDigest digest;  // of the bytes: a later load finds the same findings for the same bytes
    // "UTF-16LE" and the like when the file is in an encoding of 16 or 32 bits, which the
    // library cannot read; nothing else is checked then. With `byteOrderMark` when one opens it.
    std::string wideEncoding;
    bool byteOrderMark = false;
    std::size_t notUtf8 = 0;    // bytes that belong to no well-formed UTF-8 sequence
    TextPosition firstNotUtf8;  // where the first of them stands
    // The encoding that the XML declaration names when it is not UTF-8, and where it stands.
    std::string declaredEncoding;
    TextPosition declaredEncodingAt;
    // Control characters that XML does not allow (all below U+0020 but tab, LF and CR), as
    // bytes, and the first of them.
    std::size_t controlCharacters = 0;
    unsigned char firstControlCharacter = 0;
    TextPosition firstControlCharacterAt;
    TextPosition firstNul;  // where the reader's text ends before the file does; line 0: none
    MarkupFindings markup;
    // The bytes hold the word of a suppression comment: only such files are scanned for them.
    bool mentionsSuppression = false;
};

class ByteChecks {
public:
    ByteChecks();
    ~ByteChecks();
    ByteChecks(const ByteChecks&) = delete;
    ByteChecks& operator=(const ByteChecks&) = delete;

    // The observer to load the set with; it refers to this object. It watches no scan, so that
    // the library reads as it does for a host.
    LoadedDefinitions::BytesObserver Observer();
    // Once the load is done: waits for the checks still running, and passes on a failure of one
    // (exhausted memory).
    void Wait();
    // What the first read of `path` showed; null when its bytes were never read. After Wait.
    const ByteFindings* Of(const std::string& path) const;

    // Before a load of the same set again: a file whose bytes are those of the last load takes
    // the last load's findings, and its observer watches no scan of it, so that the library
    // need not scan it again. AbandonLoad, when that load fails, keeps the last load's findings.
    void StartLoad();
    void AbandonLoad();

private:
    class Workers;
    MarkupVisitor* Read(const std::string& path, std::string_view bytes);

    std::unordered_map<std::string, ByteFindings> m_files;     // findings stay where they are
    std::unordered_map<std::string, ByteFindings> m_lastLoad;  // while a load runs
    std::unique_ptr<Workers> m_workers;  // once a large file is read
};

}  // namespace channeldef::tool
