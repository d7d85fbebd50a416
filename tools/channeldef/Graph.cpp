// channeldef graph: base-channel inheritance, and optionally type usage, as Graphviz DOT. A
// channel that the library cannot extract is drawn red; a URN that no lookup finds, dashed.
// Each kind has nodes of its own, so that a channel, a data point type and a value type with
// one URN are three nodes: a node's id is its kind's word and its URN, its label the URN.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Commands.h"
#include "DefinitionSet.h"
#include "LibraryHost.h"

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

class GraphWriter {
public:
    GraphWriter(LibraryHost& host, const DefinitionSet& set, bool types)
        : m_host(host), m_set(set), m_types(types) {}

    void Write() {
        m_out << "digraph definitions {\n"
                 "  rankdir=BT;\n"
                 "  node [fontname=\"Helvetica\", fontsize=10];\n"
                 "  edge [fontname=\"Helvetica\", fontsize=9];\n";
        for (const Definition& channel : m_set.Of(Kind::kChannels)) {
            if (DefinitionSet::Reached(channel)) WriteChannel(channel);
        }
        m_out << "}\n";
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

    void WriteNode(Kind kind, std::string_view urn, std::string_view attributes) {
        (m_out << "  ").NodeId(kind, urn) << " [label=";
        m_out.Quoted(urn) << ", " << attributes << "];\n";
    }

    void WriteChannel(const Definition& channel) {
        const std::string_view urn = channel.Urn();
        WriteNode(Kind::kChannels, urn,
                  Extracts(urn) ? "shape=box" : "shape=box, color=red, fontcolor=red");
        const std::string_view base = channel.node.ChildText(key::kBaseTypeUrn);
        if (!base.empty()) {
            Missing(Kind::kChannels, base, "box");
            (m_out << "  ").NodeId(Kind::kChannels, urn) << " -> ";
            m_out.NodeId(Kind::kChannels, base) << " [label=\"base\"];\n";
        }
        if (!m_types) return;
        for (const NodeRef dataPoint : channel.node) {
            if (dataPoint.Key() != kChannelDataPointSchema.element) continue;
            const std::string_view type = dataPoint.ChildText(key::kDataPointTypeUrn);
            if (type.empty()) continue;
            WriteType(type);
            (m_out << "  ").NodeId(Kind::kChannels, urn) << " -> ";
            m_out.NodeId(Kind::kDataPointTypes, type) << " [style=dotted, arrowhead=open, label=";
            m_out.Quoted(dataPoint.ChildText(key::kDataPointName)) << "];\n";
        }
    }

    // Once per type: a set has far more data points than types, so each data point costs only
    // the store's own search and a look at the definition it finds.
    void WriteType(std::string_view urn) {
        const DefinitionSearch search =
            m_host.Loaded().Store().Section(Kind::kDataPointTypes).Find(urn);
        if (search.outcome != DefinitionSearch::Outcome::Found) {
            Missing(Kind::kDataPointTypes, urn, "ellipse");
            return;
        }
        if (!m_drawnTypes.insert(search.definition.Stored()).second) return;
        const Definition* type = m_set.Find(Kind::kDataPointTypes, urn).found;
        WriteNode(Kind::kDataPointTypes, urn, "shape=ellipse");
        const std::string_view value = type->node.ChildText(key::kValueTypeUrn);
        if (value.empty()) return;
        if (m_drawnValueTypes.insert(value).second) {
            if (m_set.Find(Kind::kValueTypes, value).found != nullptr) {
                WriteNode(Kind::kValueTypes, value, "shape=note");
            } else {
                Missing(Kind::kValueTypes, value, "note");
            }
        }
        (m_out << "  ").NodeId(Kind::kDataPointTypes, urn) << " -> ";
        m_out.NodeId(Kind::kValueTypes, value) << " [style=dotted, arrowhead=open];\n";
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


    LibraryHost& m_host;
    const DefinitionSet& m_set;
    bool m_types;
    DotText m_out;
    Channel m_record;
    std::unordered_set<const StoredNode*> m_drawnTypes;  // the data point types drawn
    UrnSet m_drawnValueTypes;
    std::array<UrnSet, kSectionCount> m_missing;
};

}  // namespace

int RunGraph(LibraryHost& host, bool types) {
    const DefinitionSet set(host.Loaded());
    GraphWriter(host, set, types).Write();
    return kSuccess;
}

}  // namespace channeldef::tool
