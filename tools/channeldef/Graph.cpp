// channeldef graph: base-channel inheritance, and optionally type usage, as Graphviz DOT. A
// channel that the library cannot extract is drawn red; a URN that no lookup finds, dashed.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "Commands.h"
#include "DefinitionSet.h"
#include "LibraryHost.h"

namespace channeldef::tool {

namespace {

// A DOT string: quoted, with quotes and backslashes escaped.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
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
        for (const Definition& channel : m_set.Of(Kind::Channel)) {
            if (Reached(channel)) WriteChannel(channel);
        }
        std::cout << "}\n";
    }

private:
    bool Reached(const Definition& definition) const {
        return definition.urn != nullptr &&
               m_set.Find(definition.kind, *definition.urn).found == &definition;
    }

    void WriteChannel(const Definition& channel) {
        const std::string& urn = *channel.urn;
        const bool fails = IsEmptyChannel(*m_host.Service().GetChannelDefStructure(urn.c_str()));
        std::cout << "  " << Quoted(urn) << " [shape=box"
                  << (fails ? ", color=red, fontcolor=red" : "") << "];\n";
        const std::string* base = FirstChildText(*channel.node, "baseTypeUrn");
        if (base != nullptr && !base->empty()) {
            Missing(Kind::Channel, *base, "box");
            std::cout << "  " << Quoted(urn) << " -> " << Quoted(*base) << " [label=\"base\"];\n";
        }
        if (!m_types) return;
        for (const auto& [key, dataPoint] : *channel.node) {
            const std::string* type = FirstChildText(dataPoint, "dataPointTypeUrn");
            if (key != "dataPoint" || type == nullptr || type->empty()) continue;
            WriteType(*type);
            const std::string* name = FirstChildText(dataPoint, "dataPointName");
            std::cout << "  " << Quoted(urn) << " -> " << Quoted(*type)
                      << " [style=dotted, arrowhead=open, label=" << Quoted(name ? *name : "")
                      << "];\n";
        }
    }

    void WriteType(const std::string& urn) {
        if (!m_drawn.insert(urn).second) return;
        const Search type = m_set.Find(Kind::DataPointType, urn);
        if (type.found == nullptr) {
            Missing(Kind::DataPointType, urn, "ellipse");
            return;
        }
        std::cout << "  " << Quoted(urn) << " [shape=ellipse];\n";
        const std::string* value = FirstChildText(*type.found->node, "valueTypeUrn");
        if (value == nullptr || value->empty()) return;
        if (m_drawn.insert(*value).second) {
            if (m_set.Find(Kind::ValueType, *value).found != nullptr) {
                std::cout << "  " << Quoted(*value) << " [shape=note];\n";
            } else {
                Missing(Kind::ValueType, *value, "note");
            }
        }
        std::cout << "  " << Quoted(urn) << " -> " << Quoted(*value)
                  << " [style=dotted, arrowhead=open];\n";
    }

    // A node for a URN that no lookup of `kind` finds.
    void Missing(Kind kind, const std::string& urn, const char* shape) {
        if (m_set.Find(kind, urn).found != nullptr || !m_missing.insert(urn).second) return;
        std::cout << "  " << Quoted(urn) << " [shape=" << shape
                  << ", style=dashed, color=red, fontcolor=red, tooltip=\"not found\"];\n";
    }

    LibraryHost& m_host;
    const DefinitionSet& m_set;
    bool m_types;
    std::set<std::string> m_drawn;
    std::set<std::string> m_missing;
};

}  // namespace

int RunGraph(LibraryHost& host, bool types) {
    const DefinitionSet set(host.Inspection().Discovery().files);
    GraphWriter(host, set, types).Write();
    return kSuccess;
}

}  // namespace channeldef::tool
