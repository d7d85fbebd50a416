// Writing definitions as text (DefinitionWriter.h): the store's nodes are written in one pass,
// escaping and indenting as the property tree writer does, into a string sized in advance.
#include "DefinitionWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "ByteSearch.h"

namespace channeldef {

namespace {

constexpr std::size_t kIndentCount = 2;

// The entity of a byte that kEntityExtra marks.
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

// The entity a text's byte becomes, as a table of extra lengths: "&lt;" is 3 bytes longer.
constexpr std::array<unsigned char, 256> MakeEntityExtra() {
    std::array<unsigned char, 256> extra{};
    extra['<'] = 3;
    extra['>'] = 3;
    extra['&'] = 4;
    extra['"'] = 5;
    extra['\''] = 5;
    return extra;
}
constexpr std::array<unsigned char, 256> kEntityExtra = MakeEntityExtra();

// A text of spaces only keeps its first space as a character reference.
bool IsSpacesOnly(std::string_view text) {
    return !text.empty() && text.front() == ' ' &&
           text.find_first_not_of(' ') == std::string_view::npos;
}
constexpr std::string_view kSpaceReference = "&#32;";

// The next byte at or after `at` that is written as an entity, or `end`.
const char* NextMarkupByte(const char* at, const char* end) {
    return bytesearch::Find<bytesearch::MarkupBytes>(at, end);
}

// The markup of a leaf element besides its indent, names and text: "<" ... ">" ... "</" ... ">\n",
// or "<" ... "/>\n" without text.
constexpr char kLeafMarkup[] = {'<', '>', '<', '/', '>', '\n'};
constexpr char kEmptyLeafMarkup[] = {'<', '/', '>', '\n'};

// The writer runs twice over the same answer: first with Measure, which adds up the bytes, then
// with Fill, which writes them into a string of exactly that size. A large answer thus needs its
// own size and no more, instead of a growing buffer's spare room and copies.
class Measure {
public:
    void Put(char) { Add(1); }
    void Put(std::string_view text) { Add(text.size()); }
    void Indent(int depth) { Add(kIndentCount * static_cast<std::size_t>(depth)); }
    void PutEscaped(std::string_view text) {
        if (IsSpacesOnly(text)) {
            Add(kSpaceReference.size() + text.size() - 1);
            return;
        }
        std::size_t extra = 0;
        const char* const end = text.data() + text.size();
        for (const char* at = NextMarkupByte(text.data(), end); at != end;
             at = NextMarkupByte(at + 1, end)) {
            extra += kEntityExtra[static_cast<unsigned char>(*at)];
        }
        Add(text.size());
        Add(extra);
    }
    // A leaf element on its line: "<name/>" or "<name>text</name>".
    void Leaf(int depth, std::string_view name, std::string_view text) {
        Indent(depth);
        Add(name.size());
        if (text.empty()) {
            Add(std::size(kEmptyLeafMarkup));
            return;
        }
        Add(name.size());
        Add(std::size(kLeafMarkup));
        PutEscaped(text);
    }
    std::size_t Size() const { return m_size; }

private:
    // A size beyond what memory can hold, as a 32-bit host may meet with a text of many quotes,
    // is exhausted memory, not a smaller buffer.
    void Add(std::size_t bytes) {
        if (bytes > SIZE_MAX - m_size) throw std::bad_alloc();
        m_size += bytes;
    }
    std::size_t m_size = 0;
};

class Fill {
public:
    explicit Fill(char* at) : m_at(at) {}

    void Put(char c) { *m_at++ = c; }
    void Put(std::string_view text) {
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }
    void Indent(int depth) {
        const std::size_t spaces = kIndentCount * static_cast<std::size_t>(depth);
        std::memset(m_at, ' ', spaces);
        m_at += spaces;
    }
    // The same leaf as Measure::Leaf, written through a local pointer: the compiler cannot keep
    // m_at in a register across stores through char pointers, which may alias it.
    void Leaf(int depth, std::string_view name, std::string_view text) {
        char* at = m_at;
        const std::size_t spaces = kIndentCount * static_cast<std::size_t>(depth);
        std::memset(at, ' ', spaces);
        at += spaces;
        *at++ = '<';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        if (text.empty()) {
            std::memcpy(at, "/>\n", 3);
            m_at = at + 3;
            return;
        }
        *at++ = '>';
        m_at = at;
        PutEscaped(text);
        at = m_at;
        std::memcpy(at, "</", 2);
        at += 2;
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        std::memcpy(at, ">\n", 2);
        m_at = at + 2;
    }
    // Text and attribute values as the writer encodes them: the five markup characters become
    // entities.
    void PutEscaped(std::string_view text) {
        if (IsSpacesOnly(text)) {
            Put(kSpaceReference);
            std::memset(m_at, ' ', text.size() - 1);
            m_at += text.size() - 1;
            return;
        }
        const char* run = text.data();
        const char* const end = run + text.size();
        for (const char* at = NextMarkupByte(run, end); at != end;
             at = NextMarkupByte(at + 1, end)) {
            Put({run, static_cast<std::size_t>(at - run)});
            Put(EntityOf(*at));
            run = at + 1;
        }
        Put({run, static_cast<std::size_t>(end - run)});
    }

private:
    char* m_at;
};

template <typename Output>
class Writer {
public:
    Writer(Output& out, const KeyTable& keys) : m_out(out), m_keys(keys) {}

    // A stored element; a leaf, the most common, goes on one line.
    void Element(NodeRef element, int depth) {
        const std::string_view name = m_keys.Text(element.Key());
        const std::string_view text = element.Text();
        if (element.HasChildren()) {
            Element(name, text, element, depth);
            return;
        }
        m_out.Leaf(depth, name, text);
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
        if (hasElements) m_out.Indent(depth);
        m_out.Put("</");
        m_out.Put(name);
        m_out.Put(">\n");
    }

private:
    Output& m_out;
    const KeyTable& m_keys;
};

// The whole document: the declaration, then `definitions` holding the answer.
template <typename Output>
void WriteDocument(Output& out, const KeyTable& keys, const DefinitionInPlace& answer) {
    out.Put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    if (answer.shape == DefinitionInPlace::Shape::kNothing) {
        out.Put("<definitions/>\n");
        return;
    }
    out.Put("<definitions>\n");
    Writer<Output> writer(out, keys);
    if (answer.shape == DefinitionInPlace::Shape::kDefinition) {
        writer.Element(answer.definition, 1);
    } else {
        const MergedSection& section = *answer.section;
        writer.Element(keys.Text(section.SectionKey()), std::string_view(), section, 1);
    }
    out.Put("</definitions>\n");
}

}  // namespace

void WriteDefinitionsDocument(std::string& out, const KeyTable& keys,
                              const DefinitionInPlace& answer) {
    Measure measure;
    WriteDocument(measure, keys, answer);
    const std::size_t start = out.size();
    if (measure.Size() > out.max_size() - start) throw std::bad_alloc();
    out.resize(start + measure.Size());
    Fill fill(&out[start]);
    WriteDocument(fill, keys, answer);
}

}  // namespace channeldef
