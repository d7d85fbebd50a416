// The load transaction (DefinitionLoad.h): reading, scanning or taking again each file's block,
// merging it into the document being built, and putting that document in place only when every
// file is done. The states and their moves are listed in the header.
#include "DefinitionLoad.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ContentDigest.h"
#include "Log.h"

namespace channeldef {

namespace {

// Loading logs as the document store's Parse always has.
constexpr std::string_view kLogSource = "ChanneldefinitionParser";

}  // namespace

DefinitionLoad::DefinitionLoad() : m_store(std::make_unique<DefinitionStore>()) {}

DefinitionLoad::~DefinitionLoad() = default;

void DefinitionLoad::Clear() {
    // The new document is complete before it replaces the old one.
    auto empty = std::make_unique<DefinitionStore>();
    m_file = FileSections();
    (m_pending ? m_parsing : m_parsed).Clear();
    (m_pending ? m_pending : m_store) = std::move(empty);
}

void DefinitionLoad::Begin() {
    m_pending = std::make_unique<DefinitionStore>(KeysForReload());
    m_parsing.Clear();
    m_parsing.UseKeys(m_pending->SharedKeys());
    m_parsing.ScanAs(ScanOptionsOfLoad());
    m_file = FileSections();
}

// What a load's scans keep: a recorder may ask for whole documents and the places of nodes.
ScanOptions DefinitionLoad::ScanOptionsOfLoad() const {
    return m_recorder != nullptr ? m_recorder->Scan() : ScanOptions();
}

// The blocks of the last load can be taken only into a store whose keys are theirs, and only by
// a load that scans as the last one did (a host's load never takes a tool's whole documents).
// Names of files since changed or gone stay in a shared table, so once it holds twice the names
// it had after its fresh start, the reload starts afresh and scans every file.
std::shared_ptr<KeyTable> DefinitionLoad::KeysForReload() const {
    const std::shared_ptr<KeyTable>& keys = m_parsed.Keys();
    if (keys && m_parsed.ScannedAs(ScanOptionsOfLoad()) && keys->Size() <= 2 * m_keysAtFreshStart) {
        return keys;
    }
    return std::make_shared<KeyTable>();
}

void DefinitionLoad::FinishMerging() {
    if (!m_pending) return;
    m_keepStore = m_pending->BlockCount() == 0 && m_waitingBlocks == m_store->BlockCount() &&
                  m_pending->SharedKeys() == m_store->SharedKeys();
    if (!m_keepStore) MergeWaitingFiles();
}

void DefinitionLoad::Finish() noexcept {
    if (!m_pending) return;
    if (m_pending->SharedKeys() != m_parsed.Keys()) m_keysAtFreshStart = m_pending->Keys().Size();
    if (m_keepStore) {
        m_pending.reset();
    } else {
        m_store = std::move(m_pending);
    }
    m_waitingBlocks = 0;
    m_keepStore = false;
    m_parsed.Swap(m_parsing);
    m_parsing.Clear();
    m_file = FileSections();
    ReleaseReadBuffers();
}

void DefinitionLoad::Abandon() noexcept {
    m_pending.reset();
    m_waitingBlocks = 0;
    m_keepStore = false;
    m_parsing.Clear();
    m_file = FileSections();
    ReleaseReadBuffers();
}

void DefinitionLoad::ReleaseReadBuffers() noexcept {
    m_bytes.Release();
    m_given = std::string();
    m_scratch = ScanScratch();
}

int DefinitionLoad::LoadFile(const std::string& file) {
    // Every load reads the bytes first: a file that opens exists, so that the existence test
    // runs only for one that does not. The file may have changed since discovery, into a link
    // loop for instance: the existence test's own failure is reported and the file contributes
    // nothing.
    ReadFailure read = ReadBytes(file);
    if (read.error == ReadError::kCannotOpen) {
        try {
            if (!boost::filesystem::exists(file)) {
                CHANNELDEF_LOG_AS("Parse", VelLogError, "Given XML-File: ", file, " not found!");
                Record(file, {ReadError::kMissing, "not found", 0, ENOENT});
                return 0;
            }
        } catch (const boost::filesystem::filesystem_error& error) {
            CHANNELDEF_LOG_AS("Parse", VelLogError, error.what());
            Record(file, {ReadError::kCannotOpen, error.code().message(), 0, error.code().value()});
            return 0;
        }
    }
    try {
        m_file = FileSections();
        ReadFailure failure = KnownOrScanned(file, std::move(read));
        if (failure) {
            CHANNELDEF_LOG_AS("Parse", VelLogError,
                              "Parser error exception: ", ReadFailureText(failure, file));
            Record(file, std::move(failure));
            return 0;
        }
        if (m_file.hasElement) {
            MergeFile();
            Record(file, {});
            return 1;
        }
        CHANNELDEF_LOG_AS("Parse", VelLogNotice, "XML-DOM empty! Wrong file? (", file, ")");
        Record(file, {});
        return 0;
    } catch (const std::bad_alloc&) {
        // Not a fault of the file: dropping it would leave a partial set that looks complete.
        throw;
    } catch (const std::length_error& error) {
        CHANNELDEF_LOG_AS("Parse", VelLogError, "STL exception: ", error.what());
        Record(file, {ReadError::kTooLarge, error.what(), 0, 0});
    } catch (const std::exception& error) {
        CHANNELDEF_LOG_AS("Parse", VelLogError, "STL exception: ", error.what());
        Record(file, {ReadError::kReadFailed, error.what(), 0, 0});
    }
    return 0;
}

// The bytes of `file` into m_bytes: those that a recorder gives instead of the file's, such as an
// editor's unsaved buffer, else the file's own.
ReadFailure DefinitionLoad::ReadBytes(const std::string& file) {
    if (m_recorder != nullptr && m_recorder->GivenBytes(file, m_given)) {
        m_bytes.resize(m_given.size());
        std::memcpy(m_bytes.data(), m_given.data(), m_given.size());
        return {};
    }
    return ReadDefinitionBytes(file, m_bytes);
}

// The file's bytes, in m_bytes unless `read` says why not, are read by every load; when the last
// load read the same bytes, what they gave is taken again, else they are scanned and kept for the
// next load. Only the last load's files are looked up: within one load every file is scanned, so
// that no file of a fresh load ever answers with another file's definitions.
ReadFailure DefinitionLoad::KnownOrScanned(const std::string& file, ReadFailure&& read) {
    if (read) return std::move(read);
    // A recorder sees every file's bytes; a visitor it returns sees their scan, so that such a
    // file is scanned even when its bytes are known.
    MarkupVisitor* markup =
        m_recorder != nullptr ? m_recorder->BytesRead(file, m_bytes.View()) : nullptr;
    const ContentDigest digest = DigestOf(m_bytes.View());
    // Each file of a load has a block of its own, so that tools can tell two files with the
    // same bytes apart by their nodes: a second such file is scanned.
    const bool takable = markup == nullptr && m_parsed.Keys() == m_parsing.Keys() &&
                         m_parsing.Find(digest) == nullptr;
    const ParsedFile* known = takable ? m_parsed.Find(digest) : nullptr;
    if (known != nullptr) {
        m_parsing.Add(digest, *known);
        m_file = known->Sections();
        return known->failure;
    }
    const ParsedFile scanned = ScanBytes(markup);
    m_parsing.Add(digest, scanned);
    m_file = scanned.Sections();
    return scanned.failure;
}

ParsedFile DefinitionLoad::ScanBytes(MarkupVisitor* markup) {
    FileSections sections;
    ParsedFile scanned;
    scanned.failure = ParseDefinitionBytes(m_bytes.Text(), Target().Keys(), sections, m_scratch,
                                           ScanOptionsOfLoad(), markup);
    scanned.hasElement = sections.hasElement;
    scanned.sections = sections.sections;
    if (sections.block.nodes) {
        ListSectionChildren(sections.block, sections.sections);
        sections.block.offsets = std::move(sections.offsets);
        sections.block.lines = std::move(sections.lines);
        scanned.block = std::make_shared<const FileBlock>(std::move(sections.block));
    }
    return scanned;
}

void DefinitionLoad::Record(const std::string& file, ReadFailure&& failure) {
    if (m_recorder != nullptr) m_recorder->FileRead(file, std::move(failure), m_file, Target());
}

// Merging logs nothing, so a merge that waits leaves the log as it is. Files without sections
// merge nothing and leave the waiting files waiting.
void DefinitionLoad::MergeFile() {
    if (MergeCanWait()) {
        ++m_waitingBlocks;
        return;
    }
    const bool hasSection = std::any_of(m_file.sections.begin(), m_file.sections.end(),
                                        [](NodeId node) { return node != kNoNode; });
    if (hasSection && m_pending && m_pending->BlockCount() == 0) {
        m_pending->ReserveLike(*m_store);
        MergeWaitingFiles();
    }
    for (const SectionKind kind : kSectionKinds) MergeSection(kind);
}

// The file's block is the one m_store merged next, with the same sections.
bool DefinitionLoad::MergeCanWait() const {
    return m_pending && m_pending->BlockCount() == 0 && m_file.shared &&
           m_waitingBlocks < m_store->BlockCount() &&
           m_store->SharedBlock(m_waitingBlocks) == m_file.shared &&
           m_pending->SharedKeys() == m_store->SharedKeys();
}

void DefinitionLoad::MergeWaitingFiles() {
    for (std::uint32_t block = 0; block < m_waitingBlocks; ++block) {
        m_pending->AppendFileOf(*m_store, block);
    }
    m_waitingBlocks = 0;
}

int DefinitionLoad::MergeSection(SectionKind kind) { return Target().Append(m_file, kind) ? 0 : -1; }

}  // namespace channeldef
