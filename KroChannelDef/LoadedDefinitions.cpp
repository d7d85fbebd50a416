// A loaded set for tools (LoadedDefinitions.h): a recorder watches the library's own load and keeps
// what it read of each file; the set it describes changes only when a load completes.
#include "LoadedDefinitions.h"

#include <utility>

#include "KroChannelDef.h"

namespace channeldef {

std::vector<NodeRef> LoadedFile::TopLevel() const {
    std::vector<NodeRef> elements;
    // The nodes lie in one array, and `extent` leads past a node and all below it to the next one
    // on the same level. With four nodes, where node 0 has extent 3 and node 3 has extent 1, the
    // result is nodes 0 and 3. An extent must be at least 1, or the loop would not end.
    for (NodeId node = 0; node < nodeCount; node += nodes[node].extent) {
        elements.push_back(Node(node));
    }
    return elements;
}

TextPosition LoadedFile::PositionOf(NodeRef node) const {
    // The count is tested before `block` is touched: for a file without nodes, FileRead can leave
    // `block` pointing at the sections it was handed, which need not outlive the load.
    if (!node || nodeCount == 0) return {};
    // The index is the distance from this file's first node, so `node` must come from this same
    // file.
    const auto index = static_cast<NodeId>(node.Stored() - nodes);
    return block != nullptr ? block->PositionOf(index) : TextPosition();
}

// Collects one load in members of its own, so the loaded set stays as it was meanwhile. Discovered
// starts a collection, FileRead adds to it file by file, and Complete or Abandon ends it.
class LoadedDefinitions::Recorder : public LoadRecorder {
public:
    Recorder(LoadedDefinitions& loaded, BytesObserver observer, Places places, BytesOverlay overlay)
        : m_loaded(loaded),
          m_observer(std::move(observer)),
          m_places(places),
          m_overlay(std::move(overlay)) {}

    void Discovered(DiscoveryResult&& found) override {
        m_discovery = std::move(found);
        m_files.clear();
    }

    bool GivenBytes(const std::string& file, std::string& bytes) override {
        // Without an overlay the answer is false, and the file is read from disk.
        return m_overlay && m_overlay(file, bytes);
    }

    MarkupVisitor* BytesRead(const std::string& file, std::string_view bytes) override {
        return m_observer ? m_observer(file, bytes) : nullptr;
    }

    ScanOptions Scan() const override {
        ScanOptions options;
        options.wholeDocument = true;
        options.positions = m_places == Places::kKept;
        return options;
    }

    void FileRead(const std::string& file, ReadFailure&& failure, FileSections& sections,
                  const DefinitionStore& store) override {
        LoadedFile loaded;
        loaded.path = file;
        loaded.failure = std::move(failure);
        // A file that failed is still listed, with its path and failure, but its node fields keep
        // their defaults.
        if (!loaded.failure) {
            loaded.hasElement = sections.hasElement;
            loaded.sections = sections.sections;
            const FileBlock* block = &sections.block;
            if (sections.storedAs) {
                // This block belongs to the store, so the pointers taken from it below hold only
                // as long as the store keeps it.
                block = &store.Block(*sections.storedAs);
            } else if (sections.shared) {
                loaded.ownBlock = sections.shared;
                block = loaded.ownBlock.get();
            } else if (sections.block.nodes) {
                // Nobody else keeps this block, so it is moved into shared ownership that lasts as
                // long as the LoadedFile or a copy of it.
                loaded.ownBlock = std::make_shared<const FileBlock>(std::move(sections.block));
                block = loaded.ownBlock.get();
            }
            // Read only now that `block` points to its final place; after the move above,
            // `sections.block` no longer holds the nodes.
            loaded.nodes = block->nodes.get();
            loaded.texts = block->texts.get();
            loaded.nodeCount = block->nodeCount;
            loaded.block = block;
        }
        m_files.push_back(std::move(loaded));
    }

    void UseOverlay(BytesOverlay overlay) { m_overlay = std::move(overlay); }
    // What the load just completed found, in place of what the one before it found.
    void Complete() noexcept {
        m_loaded.m_discovery = std::move(m_discovery);
        m_loaded.m_files.swap(m_files);
        // After the swap `m_files` holds the previous load's files, which this releases.
        Abandon();
    }
    void Abandon() noexcept {
        m_discovery = DiscoveryResult();
        m_files.clear();
    }

private:
    LoadedDefinitions& m_loaded;
    // What the load in progress finds; the loaded set's own stay until it completes.
    DiscoveryResult m_discovery;
    std::vector<LoadedFile> m_files;
    BytesObserver m_observer;
    Places m_places;
    BytesOverlay m_overlay;
};

LoadedDefinitions::LoadedDefinitions(const std::string& configurationParameter,
                                     BytesObserver observer, Places places, BytesOverlay overlay)
    : m_recorder(
          std::make_unique<Recorder>(*this, std::move(observer), places, std::move(overlay))),
      m_service(std::make_unique<KroChannelDef>()) {
    Load([this, &configurationParameter] { m_service->Init(configurationParameter.c_str()); });
}

void LoadedDefinitions::Reload(BytesOverlay overlay) {
    // The new overlay stays in use even if the reload fails; an empty one sends all reads back to
    // disk.
    m_recorder->UseOverlay(std::move(overlay));
    Load([this] { m_service->Refresh(); });
}

template <typename Loading>
void LoadedDefinitions::Load(Loading&& loading) {
    m_service->ReportLoadingTo(m_recorder.get());
    try {
        loading();
    } catch (...) {
        m_service->ReportLoadingTo(nullptr);
        // The service has kept its old definitions, and the loaded set its old files, so the two
        // still fit together.
        m_recorder->Abandon();
        throw;
    }
    m_service->ReportLoadingTo(nullptr);
    // Follows at once on the load that replaced the store, since the files taken over here may
    // point into the new one.
    m_recorder->Complete();
}

// Defined here, where Recorder and KroChannelDef are complete types, as their owning pointers need
// to delete them.
LoadedDefinitions::~LoadedDefinitions() = default;

IChannelDef& LoadedDefinitions::Service() { return *m_service; }

const DefinitionStore& LoadedDefinitions::Store() const { return m_service->Parser().Store(); }

int LoadedDefinitions::ExtractChannel(const std::string& urn, Channel& record) {
    LoggedFaults faults;
    // Goes to the private parser, open to this class as a friend, because Parser() gives only
    // const access.
    return m_service->m_parser.ExtractUncachedChannel(urn, record, faults);
}

int LoadedDefinitions::ExtractChannel(const std::string& urn, Channel& record,
                                      FaultObserver& faults) const {
    return m_service->m_parser.ExtractUncachedChannel(urn, record, faults);
}

void LoadedDefinitions::PrintChannel(const Channel& record) { m_service->PrintChannel(&record); }

}  // namespace channeldef
