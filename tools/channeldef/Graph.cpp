// channeldef graph: base-channel inheritance, and optionally type usage, as Graphviz DOT. A
// channel that the library cannot extract is drawn red; a URN that no lookup finds, dashed.
// Each kind has nodes of its own, so that a channel, a data point type and a value type with
// one URN are three nodes: a node's id is its kind's word and its URN, its label the URN.
#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Commands.h"
#include "DefinitionSet.h"
#include "LibraryHost.h"

namespace channeldef::tool {

namespace {

// A DOT string: quoted, with quotes and backslashes escaped.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string NodeId(Kind kind, std::string_view urn) {
    return Quoted(std::string(NamesOf(kind).word) + " " + std::string(urn));
}

class GraphWriter {
public:
    GraphWriter(LibraryHost& host, const DefinitionSet& set, bool types)
        : m_host(host), m_set(set), m_types(types) {}

    void Write() {
        std::cout << "digraph definitions {\n"
                     "  rankdir=BT;\n"
                     "  node [fontname=\"Helvetica\", fontsize=10];\n"
                     "  edge [fontname=\"Helvetica\", fontsize=9];\n";
        for (const Definition& channel : m_set.Of(Kind::kChannels)) {
            if (DefinitionSet::Reached(channel)) WriteChannel(channel);
        }
        std::cout << "}\n";
    }

private:
    using UrnSet = std::unordered_set<std::string_view, TextHasher>;

    // The library's extraction, uncached so that memory stays flat; its messages are not shown.
    bool Extracts(std::string_view urn) {
        const bool extracted =
            m_host.Inspection().ExtractChannel(std::string(urn), m_record) == 0 &&
            !IsEmptyChannel(m_record);
        m_host.TakeEntries();
        return extracted;
    }

    void WriteNode(Kind kind, std::string_view urn, std::string_view attributes) {
        std::cout << "  " << NodeId(kind, urn) << " [label=" << Quoted(urn) << ", " << attributes
                  << "];\n";
    }

    void WriteChannel(const Definition& channel) {
        const std::string_view urn = channel.Urn();
        WriteNode(Kind::kChannels, urn,
                  Extracts(urn) ? "shape=box" : "shape=box, color=red, fontcolor=red");
        const std::string_view base = channel.node.ChildText(key::kBaseTypeUrn);
        if (!base.empty()) {
            Missing(Kind::kChannels, base, "box");
            std::cout << "  " << NodeId(Kind::kChannels, urn) << " -> "
                      << NodeId(Kind::kChannels, base) << " [label=\"base\"];\n";
        }
        if (!m_types) return;
        for (const NodeRef dataPoint : channel.node) {
            if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
            const std::string_view type = dataPoint.ChildText(key::kDataPointTypeUrn);
            if (type.empty()) continue;
            WriteType(type);
            std::cout << "  " << NodeId(Kind::kChannels, urn) << " -> "
                      << NodeId(Kind::kDataPointTypes, type)
                      << " [style=dotted, arrowhead=open, label="
                      << Quoted(dataPoint.ChildText(key::kDataPointName)) << "];\n";
        }
    }

    void WriteType(std::string_view urn) {
        if (!Drawn(Kind::kDataPointTypes).insert(urn).second) return;
        const Definition* type = m_set.Find(Kind::kDataPointTypes, urn).found;
        if (type == nullptr) {
            Missing(Kind::kDataPointTypes, urn, "ellipse");
            return;
        }
        WriteNode(Kind::kDataPointTypes, urn, "shape=ellipse");
        const std::string_view value = type->node.ChildText(key::kValueTypeUrn);
        if (value.empty()) return;
        if (Drawn(Kind::kValueTypes).insert(value).second) {
            if (m_set.Find(Kind::kValueTypes, value).found != nullptr) {
                WriteNode(Kind::kValueTypes, value, "shape=note");
            } else {
                Missing(Kind::kValueTypes, value, "note");
            }
        }
        std::cout << "  " << NodeId(Kind::kDataPointTypes, urn) << " -> "
                  << NodeId(Kind::kValueTypes, value) << " [style=dotted, arrowhead=open];\n";
    }

    // A node for a URN that no lookup of `kind` finds.
    void Missing(Kind kind, std::string_view urn, const char* shape) {
        if (m_set.Find(kind, urn).found != nullptr ||
            !m_missing[static_cast<std::size_t>(kind)].insert(urn).second) {
            return;
        }
        WriteNode(kind, urn,
                  std::string("shape=") + shape +
                      ", style=dashed, color=red, fontcolor=red, tooltip=\"not found\"");
    }

    UrnSet& Drawn(Kind kind) { return m_drawn[static_cast<std::size_t>(kind)]; }

    LibraryHost& m_host;
    const DefinitionSet& m_set;
    bool m_types;
    Channel m_record;
    std::array<UrnSet, kSectionCount> m_drawn;
    std::array<UrnSet, kSectionCount> m_missing;
};

}  // namespace

int RunGraph(LibraryHost& host, bool types) {
    const DefinitionSet set(host.Inspection());
    GraphWriter(host, set, types).Write();
    return kSuccess;
}

}  // namespace channeldef::tool
