// What loading tells an observer of it, such as a tool that shows people where each node of
// each file stands. Below the document store, which calls it while one is set.
#pragma once

#include <string>
#include <string_view>

#include "DefinitionReader.h"
#include "DefinitionStore.h"
#include "Discovery.h"

namespace channeldef {

// What loading tells a recorder; the library calls it only while one is set.
class LoadRecorder {
public:
    virtual ~LoadRecorder() = default;
    virtual void Discovered(DiscoveryResult&& found) = 0;
    // The bytes of a file given instead of its contents on disk, such as an editor's unsaved
    // buffer: true when `bytes` holds them. A file is read from disk when this returns false.
    virtual bool GivenBytes(const std::string& /*file*/, std::string& /*bytes*/) { return false; }
    // The bytes of a file, before they are scanned; the visitor returned, if any, sees the markup.
    virtual MarkupVisitor* BytesRead(const std::string& file, std::string_view bytes) = 0;
    // What the scan of each file keeps besides what the store merges.
    virtual ScanOptions Scan() const = 0;
    // A file read: `sections` as the store took them (the block already moved into the store
    // when `sections.storedAs` is set), `store` the store being built.
    virtual void FileRead(const std::string& file, ReadFailure&& failure, FileSections& sections,
                          const DefinitionStore& store) = 0;
};

}  // namespace channeldef
