// The load of a definition set, file by file, as a transaction: a reload builds its new document
// beside the one that answers, and puts it in place only once every file is read. A file whose
// bytes the last complete load read too is not scanned again: the new document takes its block.
//
// States, and what holds in each:
//
//   State      m_pending   m_waitingBlocks     m_keepStore  Entered from, by
//   ---------  ----------  ------------------  -----------  --------------------------------------
//   Answering  null        0                   false        construction; any state by Finish or
//                                                           Abandon
//   Waiting    no blocks   n, of m_store's     false        Answering by Begin
//   Merging    its blocks  0                   false        Waiting by a file that merges other-
//                                                           wise than m_store's next block did,
//                                                           or by FinishMerging
//   Kept       no blocks   all of m_store's    true         Waiting by FinishMerging, when every
//                                                           file merged as m_store's blocks did
//
// While Waiting, the first n files of the reload merged exactly as the first n blocks of
// m_store did, so nothing is merged yet: those n blocks are appended to m_pending only once a
// file differs. Finish puts m_pending in place of m_store, or keeps m_store when Kept; it cannot
// fail. FinishMerging may run out of memory, and Abandon then leaves m_store answering. A load
// without Begin (Clear, then LoadFile) merges straight into m_store.
//
// m_parsed holds what the files of m_store gave, by digest, for the next reload to take again;
// m_parsing what this reload's files give. Only blocks of the same key table and scanned as
// this load scans are taken (KeysForReload).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "DefinitionReader.h"
#include "DefinitionScanner.h"
#include "DefinitionStore.h"
#include "LoadRecorder.h"
#include "ParsedFiles.h"
#include "ReadBuffer.h"

namespace channeldef {

class DefinitionLoad {
public:
    DefinitionLoad();
    ~DefinitionLoad();
    DefinitionLoad(const DefinitionLoad&) = delete;
    DefinitionLoad& operator=(const DefinitionLoad&) = delete;

    // Empties the document being built, or the one that answers when no reload runs.
    void Clear();
    // Loads one definition file: reads, scans (or takes its block again) and merges its sections,
    // and records how it read. 1 when the file held an element. The parser's Parse.
    int LoadFile(const std::string& file);
    // Merges one section of the file just loaded: -1 when it has no such section, else 0. The
    // parser's Glue*.
    int MergeSection(SectionKind kind);

    void Begin();
    void FinishMerging();
    void Finish() noexcept;
    void Abandon() noexcept;
    bool Reloading() const { return m_pending != nullptr; }

    // The document that answers.
    const DefinitionStore& Store() const { return *m_store; }

    // Tells `recorder` how each file reads; its scan options decide what a block keeps.
    void ReportLoadingTo(LoadRecorder* recorder) { m_recorder = recorder; }

private:
    ReadFailure ReadBytes(const std::string& file);
    ScanOptions ScanOptionsOfLoad() const;
    ReadFailure KnownOrScanned(const std::string& file, ReadFailure&& read);
    ParsedFile ScanBytes(MarkupVisitor* markup);
    std::shared_ptr<KeyTable> KeysForReload() const;
    void MergeFile();
    bool MergeCanWait() const;
    void MergeWaitingFiles();
    void ReleaseReadBuffers() noexcept;
    void Record(const std::string& file, ReadFailure&& failure);
    DefinitionStore& Target() { return m_pending ? *m_pending : *m_store; }

    FileSections m_file;  // the last file read
    std::unique_ptr<DefinitionStore> m_store;
    std::unique_ptr<DefinitionStore> m_pending;  // a reload's new document
    ParsedFiles m_parsed;                        // the files of m_store, by their bytes
    ParsedFiles m_parsing;                       // those of m_pending
    std::size_t m_keysAtFreshStart = 0;  // names in the key table after the load that began it
    std::uint32_t m_waitingBlocks = 0;   // of m_store's, merged by this reload's files so far
    bool m_keepStore = false;            // m_store is what the reload would build
    // The bytes of the file being read and the scan's buffers, kept from file to file of a load.
    ReadBuffer m_bytes;
    std::string m_given;  // bytes a recorder gives for a file
    ScanScratch m_scratch;
    LoadRecorder* m_recorder = nullptr;
};

}  // namespace channeldef
