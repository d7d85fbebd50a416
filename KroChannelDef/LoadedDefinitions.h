// A definition set loaded the way a host's Init loads it, kept open for tools that explain it to
// the people who write it: what discovery found, how each file read and where each of its nodes
// stands, the merged store, and channel records extracted without filling the channel cache.
// Every file is read once; the answers and the log are those of the library itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChannelExtraction.h"
#include "DefinitionReader.h"
#include "DefinitionStore.h"
#include "Discovery.h"
#include "LoadRecorder.h"
#include "channeldefinition/Channel.h"
#include "channeldefinition/IChannelDef.h"

class KroChannelDef;

namespace channeldef {

// One file of the file list, as loading read it.
struct LoadedFile {
    std::string path;
    ReadFailure failure;      // why the file contributes nothing; kNone when it was read
    bool hasElement = false;  // it holds an element: false for an empty file
    // Every element of the document, in document order from node 0 on; nodeCount 0 when the
    // file failed or holds no element. The arrays are the store's when the file was merged.
    const StoredNode* nodes = nullptr;
    const char* texts = nullptr;
    std::uint32_t nodeCount = 0;
    // The section element of each kind that the store merged, or kNoNode.
    std::array<NodeId, kSectionCount> sections{kNoNode, kNoNode, kNoNode};
    const FileBlock* block = nullptr;  // the arrays' block, with the places of its nodes if kept

    NodeRef Node(NodeId node) const { return {nodes + node, texts}; }
    // The top-level elements: the root element first.
    std::vector<NodeRef> TopLevel() const;
    TextPosition PositionOf(NodeRef node) const;
    std::shared_ptr<const FileBlock> ownBlock;  // the arrays, for a file the store did not merge
};

class LoadedDefinitions {
public:
    // Called with each file's bytes before they are scanned: the markup visitor it returns, if
    // any, sees the file's nesting scan. For checks of the bytes themselves.
    using BytesObserver =
        std::function<MarkupVisitor*(const std::string& file, std::string_view bytes)>;
    // Gives the bytes of `file` when they are not to be read from disk (LoadRecorder::GivenBytes).
    using BytesOverlay = std::function<bool(const std::string& file, std::string& bytes)>;

    // Whether each node's place in its file is kept (LoadedFile::PositionOf): a tool that
    // shows no places saves the index of lines.
    enum class Places { kKept, kNotKept };

    // Loads as Init(configurationParameter) does, with the same log; the files that `overlay`
    // gives bytes for are read as those bytes.
    explicit LoadedDefinitions(const std::string& configurationParameter,
                               BytesObserver observer = {}, Places places = Places::kKept,
                               BytesOverlay overlay = {});
    ~LoadedDefinitions();
    LoadedDefinitions(const LoadedDefinitions&) = delete;
    LoadedDefinitions& operator=(const LoadedDefinitions&) = delete;

    // Loads the set again as Refresh does, with the same observer and places, the files that
    // `overlay` gives bytes for read as those bytes. Files whose bytes the last load read are not
    // scanned again, unless the observer watches their scan. Memory running out leaves the last
    // load's files and answers in place.
    void Reload(BytesOverlay overlay = {});

    // The loaded service, answering as a host's does.
    IChannelDef& Service();
    const DiscoveryResult& Discovery() const { return m_discovery; }
    // The file list's files, in reading order.
    const std::vector<LoadedFile>& Files() const { return m_files; }
    const DefinitionStore& Store() const;
    std::string_view KeyText(KeyId key) const { return Store().Keys().Text(key); }

    // The record GetChannelDefStructure answers for `urn`, with the same log, extracted without
    // keeping it or its base channels in the channel cache: memory stays flat while a tool
    // walks every channel. 0, or the extraction's failure code with `record` left empty.
    int ExtractChannel(const std::string& urn, Channel& record);
    // The same with its faults told to `faults` instead of the log. It changes nothing, so that
    // tools may extract on several threads at once, each with its own observer.
    int ExtractChannel(const std::string& urn, Channel& record, FaultObserver& faults) const;
    // The service's printout of a record.
    void PrintChannel(const Channel& record);

private:
    class Recorder;
    template <typename Loading>
    void Load(Loading&& loading);
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<KroChannelDef> m_service;
    DiscoveryResult m_discovery;
    std::vector<LoadedFile> m_files;
};

}  // namespace channeldef
