#include "DefinitionWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace channeldef {

namespace {

constexpr std::size_t kIndentCount = 2;

constexpr std::array<bool, 256> MakeEncoded() {
    std::array<bool, 256> encoded{};
    for (const unsigned char c : {'<', '>', '&', '"', '\''}) encoded[c] = true;
    return encoded;
}
constexpr std::array<bool, 256> kEncoded = MakeEncoded();

// The entity of a byte that kEncoded marks.
std::string_view EntityOf(char c) {
    switch (c) {
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '&':
            return "&amp;";
        case '"':
            return "&quot;";
        default:
            return "&apos;";
    }
}

// Appends to a string through a raw pointer after one room check per element: the string grows
// in large steps and is cut back to what was written when the output goes.
class Output {
public:
    explicit Output(std::string& out) : m_out(out), m_used(out.size()) {}
    ~Output() { m_out.resize(m_used); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Reserve(std::size_t bytes) {
        if (m_out.size() - m_used < bytes) m_out.resize(std::max(2 * m_out.size(), m_used + bytes));
    }
    void Put(char c) { m_out[m_used++] = c; }
    void Put(std::string_view text) {
        std::memcpy(&m_out[m_used], text.data(), text.size());
        m_used += text.size();
    }
    void Indent(int depth) {
        const std::size_t spaces = kIndentCount * static_cast<std::size_t>(depth);
        std::memset(&m_out[m_used], ' ', spaces);
        m_used += spaces;
    }
    // Text and attribute values as the writer encodes them: a text of spaces only keeps its
    // first space as a character reference; otherwise the five markup characters become
    // entities. Needs room for EscapedBound(text).
    void PutEscaped(std::string_view text) {
        if (text.empty()) return;
        if (text.front() == ' ' && text.find_first_not_of(' ') == std::string_view::npos) {
            Put("&#32;");
            std::memset(&m_out[m_used], ' ', text.size() - 1);
            m_used += text.size() - 1;
            return;
        }
        std::size_t run = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (!kEncoded[static_cast<unsigned char>(text[at])]) continue;
            Put(text.substr(run, at - run));
            Put(EntityOf(text[at]));
            run = at + 1;
        }
        Put(text.substr(run));
    }
    static std::size_t EscapedBound(std::string_view text) { return 6 * text.size(); }
    static std::size_t IndentBound(int depth) {
        return kIndentCount * static_cast<std::size_t>(depth);
    }

private:
    std::string& m_out;
    std::size_t m_used;
};

class Writer {
public:
    Writer(Output& out, const KeyTable& keys) : m_out(out), m_keys(keys) {}

    // A stored element; a leaf, the most common, goes on one line without further checks.
    void Element(NodeRef element, int depth) {
        const std::string_view name = m_keys.Text(element.Key());
        const std::string_view text = element.Text();
        if (element.HasChildren()) {
            Element(name, text, element, depth);
            return;
        }
        m_out.Reserve(Output::IndentBound(depth) + 2 * name.size() + Output::EscapedBound(text) +
                      6);
        m_out.Indent(depth);
        m_out.Put('<');
        m_out.Put(name);
        if (text.empty()) {
            m_out.Put("/>\n");
            return;
        }
        m_out.Put('>');
        m_out.PutEscaped(text);
        m_out.Put("</");
        m_out.Put(name);
        m_out.Put(">\n");
    }

    // One element: its name, its text and its children (`<xmlattr>` children among them), at
    // `depth` below the document's root.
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
        // Indentation, name and brackets, then the text on a line of its own.
        std::size_t startTag = Output::IndentBound(depth) + name.size() + 4 +
                               Output::IndentBound(depth + 1) + Output::EscapedBound(text) + 1;
        if (attributes) {
            for (NodeRef attribute : attributes) {
                startTag += m_keys.Text(attribute.Key()).size() +
                            Output::EscapedBound(attribute.Text()) + 4;
            }
        }
        m_out.Reserve(startTag);
        m_out.Indent(depth);
        m_out.Put('<');
        m_out.Put(name);
        if (text.empty() && !hasChildren) {
            m_out.Put("/>\n");
            return;
        }
        if (attributes) {
            for (NodeRef attribute : attributes) {
                m_out.Put(' ');
                m_out.Put(m_keys.Text(attribute.Key()));
                m_out.Put("=\"");
                m_out.PutEscaped(attribute.Text());
                m_out.Put('"');
            }
        }
        if (text.empty() && !hasElements) {
            m_out.Put("/>\n");
            return;
        }
        m_out.Put('>');
        if (hasElements) m_out.Put('\n');
        if (!text.empty()) {
            if (hasElements) m_out.Indent(depth + 1);
            m_out.PutEscaped(text);
            if (hasElements) m_out.Put('\n');
        }
        for (NodeRef child : children) {
            if (child.Key() != key::kXmlAttr) Element(child, depth + 1);
        }
        m_out.Reserve(Output::IndentBound(depth) + name.size() + 4);
        if (hasElements) m_out.Indent(depth);
        m_out.Put("</");
        m_out.Put(name);
        m_out.Put(">\n");
    }

private:
    Output& m_out;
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
    {
        Output output(out);
        Writer writer(output, keys);
        if (answer.shape == DefinitionInPlace::Shape::kDefinition) {
            writer.Element(answer.definition, 1);
        } else {
            const MergedSection& section = *answer.section;
            writer.Element(keys.Text(section.SectionKey()), std::string_view(), section, 1);
        }
    }
    out.append("</definitions>\n");
}

}  // namespace channeldef
