/*
 * Reads definition bytes with either of two readers and writes how the reading ends as text, so
 * that comparing two strings shows where the readers part. On the parser's side the bytes are
 * parsed in place, and the node tree is copied into a block: nodes in pre-order plus one run of
 * text. BlockBuilder copies in two walks, one counting and one filling arrays of just that size,
 * so both must visit the same nodes. Its calls go count, Mark if wanted, Allocate, fill, Finish.
 * Outcome gives a reader a new key table and writes out its failure, exception or block.
 */
#include "support/ReaderOracle.h"

#include <algorithm>
#include <array>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/detail/xml_parser_error.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

#include "DefinitionReader.h"
#include "DefinitionScanner.h"

namespace channeldef::test {

namespace {

namespace xml = boost::property_tree::xml_parser;
namespace rapidxml = boost::property_tree::detail::rapidxml;

// Both readers' failures are worded with this one name, so a file name cannot make two outcomes
// differ.
const std::string kFile = "definitions.xml";
using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

// The parser flags read_xml uses for no_comments | trim_whitespace.
constexpr int kParseFlags = rapidxml::parse_normalize_whitespace | rapidxml::parse_trim_whitespace;

bool IsElement(const XmlNode* node) { return node->type() == rapidxml::node_element; }
// Text pieces are separate child nodes, so an element's text has to be gathered from its children:
// "a", then a child element, then "c" gives the text "ac".
bool IsText(const XmlNode* node) {
    return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}
// The view points into the parsed buffer and is valid only as long as that buffer.
std::string_view NameOf(const XmlNode* node) { return {node->name(), node->name_size()}; }

// The first child element named `name`, as a tree's path step finds it.
const XmlNode* FirstElement(const XmlNode* parent, std::string_view name) {
    // Of several elements with the name, the later ones are ignored; null means that there is
    // none.
    for (const XmlNode* child = parent->first_node(); child; child = child->next_sibling()) {
        if (IsElement(child) && NameOf(child) == name) return child;
    }
    return nullptr;
}

// Turns the parser's nodes into a file block: an element's text is the concatenation of its
// data and CDATA children, its attributes become children of an `<xmlattr>` child, as read_xml
// builds its tree.
class BlockBuilder {
public:
    explicit BlockBuilder(KeyTable& keys) : m_keys(keys) {}

    // First pass: sizes, so that each array is allocated once and at its exact size.
    void CountSection(const XmlNode* section) {
        // CountElement would be wrong here, as it also counts the element's own text, which
        // FillSection does not copy.
        ++m_nodes;
        CountContent(section);
    }

    void Allocate(FileBlock& block) {
        // Checked before the casts below narrow the 64-bit counts to 32 bits. kNoNode stands for a
        // missing node, so no real node may get that number.
        if (m_nodes >= kNoNode || m_textBytes >= UINT32_MAX) {
            throw std::length_error("definition file too large");
        }
        // One node more than counted, for the marker that Finish writes. With nothing counted
        // there is still a block holding the marker alone, which Describe tells apart from no
        // block.
        block.nodes.reset(new StoredNode[m_nodes + 1]);
        block.texts.reset(new char[m_textBytes]);
        block.nodeCount = static_cast<std::uint32_t>(m_nodes);
        block.textBytes = static_cast<std::uint32_t>(m_textBytes);
        m_block = &block;
    }

    // Second pass. The section element itself keeps no text: the merge carries only its
    // children over.
    NodeId FillSection(const XmlNode* section, KeyId key) {
        const NodeId node = Open(key);
        FillContent(section);
        Close(node);
        return node;
    }

    // The node after the last one only marks where the last text ends.
    void Finish() { m_block->nodes[m_next] = StoredNode{key::kXmlAttr, m_text, 1}; }

    // An element with its text, attributes and descendants, as every element below a section.
    void CountElement(const XmlNode* element) {
        // The recursion through CountContent goes as deep as the elements nest, and so does the
        // filling; this class sets no limit of its own.
        ++m_nodes;
        for (const XmlNode* t = element->first_node(); t; t = t->next_sibling()) {
            if (IsText(t)) m_textBytes += t->value_size();
        }
        CountContent(element);
    }
    NodeId FillElement(const XmlNode* element) {
        const NodeId node = Open(m_keys.Intern(NameOf(element)));
        for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
            // A kind that was not marked, or was marked with null, matches no element here and
            // keeps kNoNode.
            if (element == m_marked[kind]) m_markedNodes[kind] = node;
        }
        // The element's own text goes in before a child node is opened. A node's text ends where
        // the next node's text begins, so text added later would fall to a descendant.
        for (const XmlNode* t = element->first_node(); t; t = t->next_sibling()) {
            if (IsText(t)) AddText(t->value(), t->value_size());
        }
        FillContent(element);
        Close(node);
        return node;
    }
    // The node that FillElement gives `element`, written into `node` when it is filled.
    void Mark(std::size_t kind, const XmlNode* element) { m_marked[kind] = element; }
    NodeId MarkedNode(std::size_t kind) const { return m_markedNodes[kind]; }

private:
    void CountContent(const XmlNode* element) {
        // An element without attributes gets no attribute node at all. FillContent makes the same
        // test, and the two must stay alike for the counts to fit.
        if (element->first_attribute() != nullptr) {
            ++m_nodes;
            for (const XmlAttribute* a = element->first_attribute(); a; a = a->next_attribute()) {
                ++m_nodes;
                m_textBytes += a->value_size();
            }
        }
        for (const XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
            if (IsElement(child)) CountElement(child);
        }
    }

    void FillContent(const XmlNode* element) {
        if (element->first_attribute() != nullptr) {
            const NodeId attributes = Open(key::kXmlAttr);
            for (const XmlAttribute* a = element->first_attribute(); a; a = a->next_attribute()) {
                const NodeId attribute = Open(m_keys.Intern({a->name(), a->name_size()}));
                AddText(a->value(), a->value_size());
                Close(attribute);
            }
            Close(attributes);
        }
        for (const XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
            if (IsElement(child)) FillElement(child);
        }
    }

    NodeId Open(KeyId key) {
        // The counting pass has already fixed how many nodes and bytes there is room for; neither
        // this nor AddText tests a bound.
        m_block->nodes[m_next] = StoredNode{key, m_text, 0};
        return m_next++;
    }
    // The extent covers the node and all its descendants, so node + extent is the first node
    // outside the subtree. A section with one attribute and one plain child element has extent 4:
    // itself, the attribute holder, the attribute and the child. The holder has extent 2.
    void Close(NodeId node) { m_block->nodes[node].extent = m_next - node; }
    void AddText(const char* text, std::size_t size) {
        std::copy(text, text + size, m_block->texts.get() + m_text);
        m_text += static_cast<std::uint32_t>(size);
    }

    KeyTable& m_keys;
    std::uint64_t m_nodes = 0;
    std::uint64_t m_textBytes = 0;
    FileBlock* m_block = nullptr;
    NodeId m_next = 0;
    std::uint32_t m_text = 0;
    std::array<const XmlNode*, kSectionCount> m_marked{};
    // Spelled out because value-initialised entries would be 0, the number of a real node, the
    // first.
    std::array<NodeId, kSectionCount> m_markedNodes{kNoNode, kNoNode, kNoNode};
};

// Indexed by section kind. The order also fixes how BuildSections lays out the sections, whatever
// their order in the document.
constexpr std::array<KeyId, kSectionCount> kSectionKeys{key::kChannels, key::kDataPoints,
                                                        key::kValues};

FileSections BuildSections(const rapidxml::xml_document<char>& document, KeyTable& keys) {
    FileSections file;
    const XmlNode* root = nullptr;
    for (const XmlNode* node = document.first_node(); node; node = node->next_sibling()) {
        if (!IsElement(node)) continue;
        // Set for an element of any name, so a document with another root differs from one without
        // elements, though both come back without a block.
        file.hasElement = true;
        if (NameOf(node) == kSchemaKeyTexts[key::kDefinitions]) {
            root = node;
            break;
        }
    }
    if (root == nullptr) return file;

    std::array<const XmlNode*, kSectionCount> sections{};
    BlockBuilder builder(keys);
    for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
        sections[kind] = FirstElement(root, kSchemaKeyTexts[kSectionKeys[kind]]);
        if (sections[kind] != nullptr) builder.CountSection(sections[kind]);
    }
    builder.Allocate(file.block);
    for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
        if (sections[kind] != nullptr) {
            // Sections follow one another in the block: if the first takes nodes 0 to 3, the next
            // one present starts at node 4. An absent section leaves its entry as FileSections
            // initialised it.
            file.sections[kind] = builder.FillSection(sections[kind], kSectionKeys[kind]);
        }
    }
    builder.Finish();
    return file;
}

// Every element of the document in one block, in document order, with the sections that the
// store merges marked among them: ScanOptions::wholeDocument.
FileSections BuildWholeDocument(const rapidxml::xml_document<char>& document, KeyTable& keys) {
    FileSections file;
    BlockBuilder builder(keys);
    const XmlNode* root = nullptr;
    for (const XmlNode* node = document.first_node(); node; node = node->next_sibling()) {
        if (!IsElement(node)) continue;
        file.hasElement = true;
        // Section elements are counted like others here, their own text included, unlike in
        // BuildSections.
        builder.CountElement(node);
        if (root == nullptr && NameOf(node) == kSchemaKeyTexts[key::kDefinitions]) root = node;
    }
    if (!file.hasElement) return file;
    for (std::size_t kind = 0; root != nullptr && kind < kSectionCount; ++kind) {
        // Marks have to be set before the filling, since FillElement notes a section's node while
        // passing it.
        builder.Mark(kind, FirstElement(root, kSchemaKeyTexts[kSectionKeys[kind]]));
    }
    builder.Allocate(file.block);
    for (const XmlNode* node = document.first_node(); node; node = node->next_sibling()) {
        if (IsElement(node)) builder.FillElement(node);
    }
    builder.Finish();
    for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
        file.sections[kind] = builder.MarkedNode(kind);
    }
    return file;
}

// Bytes as they are where printable, escaped where not, so that any difference shows.
void AppendEscaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that input which spells out an escape cannot look
        // like the byte itself: a line feed gives \x0A, the four characters \x0A give \x5Cx0A.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
}

std::string Describe(const FileSections& file, const KeyTable& keys) {
    std::string out = file.hasElement ? "has an element\n" : "has no element\n";
    for (const NodeId section : file.sections) out += "section " + std::to_string(section) + "\n";
    const FileBlock& block = file.block;
    if (block.nodes == nullptr) return out + "no block\n";
    out += std::to_string(block.nodeCount) + " nodes, " + std::to_string(block.textBytes) +
           " text bytes\n";
    // Runs one past the count to show the marker from Finish too. Keys are written as their texts,
    // so two tables that number the same keys differently still agree.
    for (std::uint32_t node = 0; node <= block.nodeCount; ++node) {
        const StoredNode& stored = block.nodes[node];
        out += std::to_string(node) + " ";
        AppendEscaped(out, keys.Text(stored.key));
        out += " text " + std::to_string(stored.text) + " extent " + std::to_string(stored.extent) +
               "\n";
    }
    out += "texts ";
    AppendEscaped(out, {block.texts.get(), block.textBytes});
    return out + "\n";
}

// A reading that failed; any other exception but exhausted memory is written out too.
template <class Read>
std::string Outcome(std::string bytes, Read read) {
    try {
        // A new table for each reading, so keys interned by an earlier one cannot matter. `bytes`
        // is this function's own copy, which a reader may alter.
        KeyTable keys;
        FileSections file;
        const ReadFailure failure = read(bytes, kFile, keys, file);
        if (failure) {
            return "failure " + std::to_string(static_cast<int>(failure.error)) + " " +
                   ReadFailureText(failure, kFile) + "\n";
        }
        return Describe(file, keys);
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, its base class, which would
        // otherwise turn exhausted memory into an outcome.
        throw;
    } catch (const std::exception& error) {
        return std::string(typeid(error).name()) + " \"" + error.what() + "\"\n";
    }
}

// The failure the reader gave before the single pass: the nesting scan over the whole text first.
ReadFailure NestedTooDeepFirst(std::string_view bytes) {
    const std::size_t tooDeep = FindTooDeepElement(bytes, kMaxElementDepth);
    if (tooDeep == std::string_view::npos) return {};
    const auto lines =
        std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tooDeep), '\n');
    return {ReadError::kNestedTooDeep,
            "elements nested deeper than " + std::to_string(kMaxElementDepth) + " levels",
            static_cast<unsigned long>(lines) + 1, 0};
}

}  // namespace

FileSections ReadWithRapidxml(std::string& bytes, const std::string& file, KeyTable& keys,
                              bool wholeDocument) {
    bytes.push_back('\0');  // as read_xml terminates its buffer
    // The parser's document holds a 64 KiB pool: on the heap, not on a small stack.
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    try {
        // Names and values of the nodes point into `bytes`, so the buffer must stay unchanged
        // until the block is built. AddText then copies the text out of it.
        document->parse<kParseFlags>(&bytes[0]);
    } catch (const rapidxml::parse_error& error) {
        // Counted in the parsed buffer, as read_xml counts.
        const auto line = std::count(&bytes[0], error.where<char>(), '\n') + 1;
        throw xml::xml_parser_error(error.what(), file, static_cast<unsigned long>(line));
    }
    return wholeDocument ? BuildWholeDocument(*document, keys) : BuildSections(*document, keys);
}

std::string ScannerOutcome(std::string bytes, ScanScratch& scratch, const ScanOptions& options) {
    // The scratch is captured by reference, so a caller can use one for several readings in turn.
    return Outcome(std::move(bytes),
                   [&scratch, &options](std::string& text, const std::string& /*file*/,
                                        KeyTable& keys, FileSections& sections) {
                       return ParseDefinitionBytes(text, keys, sections, scratch, options);
                   });
}

std::string ScannerOutcome(std::string bytes) {
    ScanScratch scratch;
    return ScannerOutcome(std::move(bytes), scratch);
}

std::string RapidxmlOutcome(std::string bytes, bool wholeDocument) {
    return Outcome(std::move(bytes), [wholeDocument](std::string& text, const std::string& file,
                                                     KeyTable& keys, FileSections& sections) {
        // This check needs the text as given, so it comes before ReadWithRapidxml, which appends a
        // byte and parses in place. It also bounds how deep the parser and the builder recurse.
        ReadFailure failure = NestedTooDeepFirst(text);
        if (failure) return failure;
        try {
            sections = ReadWithRapidxml(text, file, keys, wholeDocument);
        } catch (const xml::xml_parser_error& error) {
            // message() is the bare text, while what() would already include the file and line;
            // the line travels in its own field.
            return ReadFailure{ReadError::kNotWellFormed, error.message(), error.line(), 0};
        }
        return ReadFailure{};
    });
}

}  // namespace channeldef::test
