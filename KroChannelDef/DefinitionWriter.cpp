#include "DefinitionWriter.h"

#include <array>
#include <string_view>

namespace channeldef {

namespace {

constexpr int kIndentCount = 2;

void Indent(std::string& out, int depth) {
    out.append(static_cast<std::size_t>(depth * kIndentCount), ' ');
}

// The entity of each byte that the writer encodes, else empty.
std::string_view EntityOf(char c) {
    switch (c) {
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '&': return "&amp;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return {};
    }
}

constexpr std::array<bool, 256> MakeEncoded() {
    std::array<bool, 256> encoded{};
    for (const unsigned char c : {'<', '>', '&', '"', '\''}) encoded[c] = true;
    return encoded;
}
constexpr std::array<bool, 256> kEncoded = MakeEncoded();

// Text and attribute values as the writer encodes them: a text of spaces only keeps its first
// space as a character reference; otherwise the five markup characters become entities.
void AppendEscaped(std::string& out, std::string_view text) {
    if (text.empty()) return;
    if (text.front() == ' ' && text.find_first_not_of(' ') == std::string_view::npos) {
        out.append("&#32;");
        out.append(text.size() - 1, ' ');
        return;
    }
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!kEncoded[static_cast<unsigned char>(text[at])]) continue;
        out.append(text.data() + run, at - run);
        out.append(EntityOf(text[at]));
        run = at + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

class Writer {
public:
    Writer(std::string& out, const KeyTable& keys) : m_out(out), m_keys(keys) {}

    // One element: its name, its text and its children (`<xmlattr>` children among them), at
    // `depth` below the document's root.
    // A stored element; a leaf, the most common, goes on one line without further checks.
    void Element(NodeRef element, int depth) {
        const std::string_view name = m_keys.Text(element.Key());
        const std::string_view text = element.Text();
        if (element.HasChildren()) {
            Element(name, text, element, depth);
            return;
        }
        Indent(m_out, depth);
        m_out += '<';
        m_out.append(name);
        if (text.empty()) {
            m_out.append("/>\n");
            return;
        }
        m_out += '>';
        AppendEscaped(m_out, text);
        m_out.append("</");
        m_out.append(name);
        m_out.append(">\n");
    }

    template <typename Children>
    void Element(std::string_view name, std::string_view text, const Children& children,
                 int depth) {
        NodeRef attributes;
        bool hasChildren = false;
        bool hasElements = false;
        for (NodeRef child : children) {
            hasChildren = true;
            if (child.Key() != key::kXmlAttr) {
                hasElements = true;
            } else if (!attributes) {
                attributes = child;  // the first one is written, as the tree's lookup finds it
            }
        }
        Indent(m_out, depth);
        m_out += '<';
        m_out.append(name);
        if (text.empty() && !hasChildren) {
            m_out.append("/>\n");
            return;
        }
        if (attributes) {
            for (NodeRef attribute : attributes) {
                m_out += ' ';
                m_out.append(m_keys.Text(attribute.Key()));
                m_out.append("=\"");
                AppendEscaped(m_out, attribute.Text());
                m_out += '"';
            }
        }
        if (text.empty() && !hasElements) {
            m_out.append("/>\n");
            return;
        }
        m_out += '>';
        if (hasElements) m_out += '\n';
        if (!text.empty()) {
            if (hasElements) Indent(m_out, depth + 1);
            AppendEscaped(m_out, text);
            if (hasElements) m_out += '\n';
        }
        for (NodeRef child : children) {
            if (child.Key() != key::kXmlAttr) Element(child, depth + 1);
        }
        if (hasElements) Indent(m_out, depth);
        m_out.append("</");
        m_out.append(name);
        m_out.append(">\n");
    }

private:
    std::string& m_out;
    const KeyTable& m_keys;
};

}  // namespace

void WriteDefinitionsDocument(std::string& out, const KeyTable& keys,
                              const DefinitionInPlace& answer) {
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    if (answer.shape == DefinitionInPlace::Shape::kNothing) {
        out.append("<definitions/>\n");
        return;
    }
    out.append("<definitions>\n");
    Writer writer(out, keys);
    const MergedSection& section = *answer.section;
    if (answer.shape == DefinitionInPlace::Shape::kDefinition) {
        writer.Element(answer.definition, 1);
    } else {
        writer.Element(keys.Text(section.SectionKey()), std::string_view(), section, 1);
    }
    out.append("</definitions>\n");
}

}  // namespace channeldef
