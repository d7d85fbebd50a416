// channeldef graph: base-channel inheritance, and optionally type usage, as Graphviz DOT or as
// JSON. A channel that the library cannot extract is drawn red; a URN that no lookup finds,
// dashed. Each kind has nodes of its own, so that a channel, a data point type and a value type
// with one URN are three nodes: a node's id is its kind's word and its URN, its label the URN.
// One walk of the reached channels (Graph.h) feeds a DOT or JSON sink, each type drawn once.
#include "Graph.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "CommandOutput.h"
#include "DefinitionSet.h"
#include "JsonOutput.h"

namespace channeldef::tool {

namespace {

// The DOT text, written to standard output in large pieces: a set's graph has an edge for every
// data point.
class DotText {
public:
    ~DotText() { Flush(); }
    DotText& operator<<(std::string_view text) {
        m_text.append(text);
        if (m_text.size() >= kFlushAt) Flush();
        return *this;
    }
    // A DOT string: quoted, with quotes and backslashes escaped.
    DotText& Quoted(std::string_view text) {
        m_text += '"';
        AppendEscaped(text);
        return *this << "\"";
    }
    // A node's id: its kind's word and its URN.
    DotText& NodeId(Kind kind, std::string_view urn) {
        m_text += '"';
        AppendEscaped(NamesOf(kind).word);
        m_text += ' ';
        AppendEscaped(urn);
        return *this << "\"";
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    // Runs without a quote or backslash are appended whole; URNs and names mostly are one run.
    void AppendEscaped(std::string_view text) {
        for (std::size_t at = SpecialIn(text); at != std::string_view::npos; at = SpecialIn(text)) {
            m_text.append(text.substr(0, at)).append({'\\', text[at]});
            text.remove_prefix(at + 1);
        }
        m_text.append(text);
    }
    static std::size_t SpecialIn(std::string_view text) {
        return std::min(text.find('"'), text.find('\\'));
    }
    void Flush() {
        std::fwrite(m_text.data(), 1, m_text.size(), stdout);
        m_text.clear();
    }
    std::string m_text;
};

enum class NodeState { kFound, kFailing, kMissing };  // kFailing: a channel not extracted

// An edge's kind says the kinds of its ends: a channel's base channel, a channel's data point
// (named) to its type, a data point type to its value type.
enum class EdgeKind { kBase, kDataPoint, kValueType };

constexpr Kind kFromKinds[] = {Kind::kChannels, Kind::kChannels, Kind::kDataPointTypes};
constexpr Kind kToKinds[] = {Kind::kChannels, Kind::kDataPointTypes, Kind::kValueTypes};

Kind FromKind(EdgeKind edge) { return kFromKinds[static_cast<std::size_t>(edge)]; }
Kind ToKind(EdgeKind edge) { return kToKinds[static_cast<std::size_t>(edge)]; }

// Where the graph goes, node by node and edge by edge.
class GraphSink {
public:
    virtual ~GraphSink() = default;
    virtual void Node(Kind kind, std::string_view urn, NodeState state) = 0;
    virtual void Edge(EdgeKind edge, std::string_view from, std::string_view to,
                      std::string_view name) = 0;
    // After the last node and edge.
    virtual void End() = 0;
};

class DotGraph : public GraphSink {
public:
    DotGraph() {
        m_out << "digraph definitions {\n"
                 "  rankdir=BT;\n"
                 "  node [fontname=\"Helvetica\", fontsize=10];\n"
                 "  edge [fontname=\"Helvetica\", fontsize=9];\n";
    }
    void End() override { m_out << "}\n"; }

    void Node(Kind kind, std::string_view urn, NodeState state) override {
        static constexpr const char* kShapes[] = {"shape=box", "shape=ellipse", "shape=note"};
        (m_out << "  ").NodeId(kind, urn) << " [label=";
        m_out.Quoted(urn) << ", " << kShapes[static_cast<std::size_t>(kind)];
        if (state == NodeState::kFailing) m_out << ", color=red, fontcolor=red";
        if (state == NodeState::kMissing) {
            m_out << ", style=dashed, color=red, fontcolor=red, tooltip=\"not found\"";
        }
        m_out << "];\n";
    }

    void Edge(EdgeKind edge, std::string_view from, std::string_view to,
              std::string_view name) override {
        (m_out << "  ").NodeId(FromKind(edge), from) << " -> ";
        m_out.NodeId(ToKind(edge), to);
        switch (edge) {
            case EdgeKind::kBase:
                m_out << " [label=\"base\"];\n";
                break;
            case EdgeKind::kDataPoint:
                m_out << " [style=dotted, arrowhead=open, label=";
                m_out.Quoted(name) << "];\n";
                break;
            case EdgeKind::kValueType:
                m_out << " [style=dotted, arrowhead=open];\n";
                break;
        }
    }

private:
    DotText m_out;
};

// {"nodes": [{id, kind, label, failing, found}], "edges": [{from, to, kind[, name]}]}, with the
// ids of the DOT graph.
class JsonGraph : public GraphSink {
public:
    void End() override {
        PrintJson(Json{{"nodes", std::move(m_nodes)}, {"edges", std::move(m_edges)}});
    }

    void Node(Kind kind, std::string_view urn, NodeState state) override {
        m_nodes.push_back({{"id", Id(kind, urn)},
                           {"kind", NamesOf(kind).word},
                           {"label", urn},
                           {"failing", state == NodeState::kFailing},
                           {"found", state != NodeState::kMissing}});
    }

    void Edge(EdgeKind edge, std::string_view from, std::string_view to,
              std::string_view name) override {
        static constexpr const char* kEdgeKinds[] = {"base", "dataPoint", "valueType"};
        Json entry = {{"from", Id(FromKind(edge), from)},
                      {"to", Id(ToKind(edge), to)},
                      {"kind", kEdgeKinds[static_cast<std::size_t>(edge)]}};
        if (edge == EdgeKind::kDataPoint) entry["name"] = name;
        m_edges.push_back(std::move(entry));
    }

private:
    static std::string Id(Kind kind, std::string_view urn) {
        return std::string(NamesOf(kind).word) + " " + std::string(urn);
    }
    Json m_nodes = Json::array();
    Json m_edges = Json::array();
};

class GraphWriter {
public:
    GraphWriter(LibraryHost& host, const DefinitionSet& set, bool types, GraphSink& out)
        : m_host(host), m_set(set), m_types(types), m_out(out) {}

    void Write() {
        for (const Definition& channel : m_set.Of(Kind::kChannels)) {
            if (DefinitionSet::Reached(channel)) WriteChannel(channel);
        }
        m_out.End();
    }

private:
    using UrnSet = std::unordered_set<std::string_view, TextHasher>;

    // The library's extraction, uncached so that memory stays flat; its messages are not shown.
    bool Extracts(std::string_view urn) {
        const bool extracted =
            m_host.Loaded().ExtractChannel(std::string(urn), m_record) == 0 &&
            !IsEmptyChannel(m_record);
        m_host.TakeEntries();
        return extracted;
    }

    void WriteChannel(const Definition& channel) {
        const std::string_view urn = channel.Urn();
        m_out.Node(Kind::kChannels, urn, Extracts(urn) ? NodeState::kFound : NodeState::kFailing);
        const std::string_view base = channel.node.ChildText(ReferenceKeyTo(Kind::kChannels));
        if (!base.empty()) {
            Missing(Kind::kChannels, base);
            m_out.Edge(EdgeKind::kBase, urn, base, {});
        }
        if (!m_types) return;
        for (const NodeRef dataPoint : channel.node) {
            if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
            const std::string_view type =
                dataPoint.ChildText(ReferenceKeyTo(Kind::kDataPointTypes));
            if (type.empty()) continue;
            WriteType(type);
            m_out.Edge(EdgeKind::kDataPoint, urn, type, dataPoint.ChildText(key::kDataPointName));
        }
    }

    // Once per type: a set has far more data points than types, so each data point costs only
    // the store's own search and a look at the definition it finds.
    void WriteType(std::string_view urn) {
        const DefinitionSearch search =
            m_host.Loaded().Store().Section(Kind::kDataPointTypes).Find(urn);
        if (search.outcome != DefinitionSearch::Outcome::Found) {
            Missing(Kind::kDataPointTypes, urn);
            return;
        }
        if (!m_drawnTypes.insert(search.definition.Stored()).second) return;
        const Definition* type = m_set.Find(Kind::kDataPointTypes, urn).found;
        m_out.Node(Kind::kDataPointTypes, urn, NodeState::kFound);
        const std::string_view value = type->node.ChildText(ReferenceKeyTo(Kind::kValueTypes));
        if (value.empty()) return;
        if (m_drawnValueTypes.insert(value).second) {
            if (m_set.Find(Kind::kValueTypes, value).found != nullptr) {
                m_out.Node(Kind::kValueTypes, value, NodeState::kFound);
            } else {
                Missing(Kind::kValueTypes, value);
            }
        }
        m_out.Edge(EdgeKind::kValueType, urn, value, {});
    }

    // A node for a URN that no lookup of `kind` finds.
    void Missing(Kind kind, std::string_view urn) {
        if (m_set.Find(kind, urn).found != nullptr ||
            !m_missing[static_cast<std::size_t>(kind)].insert(urn).second) {
            return;
        }
        m_out.Node(kind, urn, NodeState::kMissing);
    }

    LibraryHost& m_host;
    const DefinitionSet& m_set;
    bool m_types;
    GraphSink& m_out;
    Channel m_record;
    std::unordered_set<const StoredNode*> m_drawnTypes;  // the data point types drawn
    UrnSet m_drawnValueTypes;
    std::array<UrnSet, kSectionCount> m_missing;
};

}  // namespace

int RunGraph(LibraryHost& host, bool types, bool json) {
    const DefinitionSet set(host.Loaded());
    std::unique_ptr<GraphSink> out;
    if (json) {
        out = std::make_unique<JsonGraph>();
    } else {
        out = std::make_unique<DotGraph>();
    }
    GraphWriter(host, set, types, *out).Write();
    return kSuccess;
}

}  // namespace channeldef::tool
