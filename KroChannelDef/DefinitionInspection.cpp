/*
 * Loads the definitions once through a service it owns, with a recorder attached that keeps what
 * was discovered and how each file read. A discovery empties the file list, and each file read
 * then appends one entry. An entry's node and text pointers lead either into the service's store
 * or into a block the entry itself owns, so they hold only as long as that block does.
 */
#include "DefinitionInspection.h"

#include <utility>

#include "KroChannelDef.h"

namespace channeldef {

std::vector<NodeRef> InspectedFile::TopLevel() const {
    std::vector<NodeRef> elements;
    // Stepping by extent skips a node's whole subtree: with extents 3, 1, 1, 2 the result is nodes
    // 0 and 3. An extent of 0 would loop forever.
    for (NodeId node = 0; node < nodeCount; node += nodes[node].extent) {
        elements.push_back(Node(node));
    }
    return elements;
}

TextPosition InspectedFile::PositionOf(NodeRef node) const {
    if (!node || nodeCount == 0) return {};
    // The index is a pointer difference, so the node must come from this file's own array.
    const auto index = static_cast<std::size_t>(node.Stored() - nodes);
    return index < positions.size() ? positions[index] : TextPosition();
}

class DefinitionInspection::Recorder : public InspectionRecorder {
public:
    Recorder(DefinitionInspection& inspection, BytesObserver observer, Places places)
        : m_inspection(inspection), m_observer(std::move(observer)), m_places(places) {}

    void Discovered(DiscoveryResult&& found) override {
        m_inspection.m_discovery = std::move(found);
        m_inspection.m_files.clear();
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
        InspectedFile inspected;
        inspected.path = file;
        inspected.failure = std::move(failure);
        // A failed file still gets an entry, with only its path and failure filled in.
        if (!inspected.failure) {
            inspected.hasElement = sections.hasElement;
            inspected.sections = sections.sections;
            inspected.positions = std::move(sections.positions);
            const FileBlock* block = &sections.block;
            if (sections.storedAs) {
                block = &store.Block(*sections.storedAs);
            } else if (sections.block.nodes) {
                // Owned through a pointer, so the block stays put when the entry moves into the
                // growing list.
                inspected.ownBlock = std::make_unique<FileBlock>(std::move(sections.block));
                block = inspected.ownBlock.get();
            }
            inspected.nodes = block->nodes.get();
            inspected.texts = block->texts.get();
            inspected.nodeCount = block->nodeCount;
        }
        m_inspection.m_files.push_back(std::move(inspected));
    }

private:
    DefinitionInspection& m_inspection;
    BytesObserver m_observer;
    Places m_places;
};

DefinitionInspection::DefinitionInspection(const std::string& configurationParameter,
                                           BytesObserver observer, Places places)
    : m_recorder(std::make_unique<Recorder>(*this, std::move(observer), places)),
      m_service(std::make_unique<KroChannelDef>()) {
    m_service->Inspect(m_recorder.get());
    m_service->Init(configurationParameter.c_str());
    // Detached so that later loads through Service() leave the recorded files alone.
    m_service->Inspect(nullptr);
}

// Defined here because destroying the recorder needs its complete type.
DefinitionInspection::~DefinitionInspection() = default;

IChannelDef& DefinitionInspection::Service() { return *m_service; }

const DefinitionStore& DefinitionInspection::Store() const {
    return m_service->Parser().Store();
}

int DefinitionInspection::ExtractChannel(const std::string& urn, Channel& record) {
    return m_service->m_parser.ExtractUncachedChannel(urn, record);
}

void DefinitionInspection::PrintChannel(const Channel& record) { m_service->PrintChannel(&record); }

}  // namespace channeldef
