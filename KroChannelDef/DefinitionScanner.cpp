#include "DefinitionScanner.h"

#include <algorithm>
#include <array>
#include <boost/property_tree/detail/xml_parser_error.hpp>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "DefinitionReader.h"

namespace channeldef {

namespace {

namespace xml = boost::property_tree::xml_parser;

// Character classes as the parser sees them, looked up by byte. No class holds NUL, which ends
// every scan.
enum CharClass : std::uint16_t {
    kSpace = 1 << 0,
    kElementName = 1 << 1,        // to white space, '/', '>' or '?'
    kAttributeName = 1 << 2,      // also to '<', '=' or '!'
    kData = 1 << 3,               // character data, to '<'
    kPlainData = 1 << 4,          // data kept as it is: no white space, no '&'
    kSingleQuoted = 1 << 5,       // attribute value between '
    kPlainSingleQuoted = 1 << 6,  // value kept as it is: no '&'
    kDoubleQuoted = 1 << 7,       // attribute value between "
    kPlainDoubleQuoted = 1 << 8,
};

constexpr std::uint16_t ClassesOf(unsigned char c) {
    const bool end = c == '\0';
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    const bool elementName = !end && !space && c != '/' && c != '>' && c != '?';
    const bool attributeName = elementName && c != '<' && c != '=' && c != '!';
    const bool data = !end && c != '<';
    const bool single = !end && c != '\'';
    const bool dbl = !end && c != '"';
    const bool reference = c == '&';
    return static_cast<std::uint16_t>(
        (space ? kSpace : 0) | (elementName ? kElementName : 0) |
        (attributeName ? kAttributeName : 0) | (data ? kData : 0) |
        (data && !space && !reference ? kPlainData : 0) | (single ? kSingleQuoted : 0) |
        (single && !reference ? kPlainSingleQuoted : 0) | (dbl ? kDoubleQuoted : 0) |
        (dbl && !reference ? kPlainDoubleQuoted : 0));
}

constexpr std::array<std::uint16_t, 256> MakeClasses() {
    std::array<std::uint16_t, 256> classes{};
    for (int c = 0; c < 256; ++c) classes[c] = ClassesOf(static_cast<unsigned char>(c));
    return classes;
}

constexpr std::array<std::uint16_t, 256> kClasses = MakeClasses();

bool Is(char c, CharClass charClass) {
    return (kClasses[static_cast<unsigned char>(c)] & charClass) != 0;
}

// The first position at or after `at` whose character is not of `charClass`.
char* Skip(char* at, CharClass charClass) {
    while (Is(*at, charClass)) ++at;
    return at;
}

bool StartsWith(const char* at, std::string_view prefix) {
    return std::strncmp(at, prefix.data(), prefix.size()) == 0;
}

// Digit values of numeric character references. The parser takes the hexadecimal digits in
// decimal references too, with their hexadecimal values.
constexpr unsigned char kNoDigit = 0xFF;

constexpr std::array<unsigned char, 256> MakeDigitValues() {
    std::array<unsigned char, 256> values{};
    for (int c = 0; c < 256; ++c) {
        values[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
                    : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                    : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                                           : kNoDigit;
    }
    return values;
}

constexpr std::array<unsigned char, 256> kDigitValues = MakeDigitValues();

// A text the parser rejects: its message and the position it gives.
class ScanError : public std::exception {
public:
    ScanError(const char* message, const char* where) : m_message(message), m_where(where) {}
    const char* what() const noexcept override { return m_message; }
    const char* Where() const { return m_where; }

private:
    const char* m_message;
    const char* m_where;
};

[[noreturn]] void Fail(const char* message, const char* where) { throw ScanError(message, where); }

// The position after the first `terminator` from `at` on; the text must not end before it.
char* SkipPast(char* at, std::string_view terminator) {
    for (; !StartsWith(at, terminator); ++at) {
        if (*at == '\0') Fail("unexpected end of data", at);
    }
    return at + terminator.size();
}

// Where an expanded text goes: written in place, as the parser writes it, over the text it was
// expanded from; written into a block; or only measured. Position() places an error.
class InPlaceWriter {
public:
    explicit InPlaceWriter(char* at) : m_at(at) {}
    // Runs after the first expanded reference move towards the start.
    void Append(const char* begin, const char* end) {
        std::memmove(m_at, begin, static_cast<std::size_t>(end - begin));
        m_at += end - begin;
    }
    void Append(char c) { *m_at++ = c; }
    char Last() const { return m_at[-1]; }
    void DropLast() { --m_at; }
    char* Position() const { return m_at; }

private:
    char* m_at;
};

// The block has room for a text as trimmed: the last character is held back until another one
// follows or the text is finished, so that a trailing space that the trim drops is never written
// over the next text.
class BlockWriter {
public:
    explicit BlockWriter(char* at) : m_at(at) {}
    void Append(const char* begin, const char* end) {
        if (begin == end) return;
        Release();
        std::memcpy(m_at, begin, static_cast<std::size_t>(end - begin - 1));
        m_at += end - begin - 1;
        Hold(end[-1]);
    }
    void Append(char c) {
        Release();
        Hold(c);
    }
    char Last() const { return m_held; }
    void DropLast() { m_holding = false; }
    char* Position() const { return m_at; }
    // Where the finished text ends.
    char* Finish() {
        Release();
        return m_at;
    }

private:
    void Hold(char c) {
        m_held = c;
        m_holding = true;
    }
    void Release() {
        if (m_holding) *m_at++ = m_held;
        m_holding = false;
    }

    char* m_at;
    char m_held = '\0';
    bool m_holding = false;
};

class TextCounter {
public:
    void Append(const char* begin, const char* end) {
        if (begin == end) return;
        m_size += static_cast<std::size_t>(end - begin);
        m_last = end[-1];
    }
    void Append(char c) {
        ++m_size;
        m_last = c;
    }
    char Last() const { return m_last; }
    void DropLast() { --m_size; }
    // Not written anywhere: an error found here is placed by the scan that writes in place.
    char* Position() const { return nullptr; }
    std::size_t Size() const { return m_size; }

private:
    std::size_t m_size = 0;
    char m_last = '\0';
};

// Appends the character `code` in UTF-8 as the parser encodes it; beyond U+10FFFF is an error.
template <class Output>
void AppendCoded(unsigned long code, Output& out) {
    auto continuation = [](unsigned long bits) { return static_cast<char>((bits | 0x80) & 0xBF); };
    if (code < 0x80) {
        out.Append(static_cast<char>(code));
    } else if (code < 0x800) {
        const char bytes[] = {static_cast<char>((code >> 6) | 0xC0), continuation(code)};
        out.Append(bytes, bytes + 2);
    } else if (code < 0x10000) {
        const char bytes[] = {static_cast<char>((code >> 12) | 0xE0), continuation(code >> 6),
                              continuation(code)};
        out.Append(bytes, bytes + 3);
    } else if (code < 0x110000) {
        const char bytes[] = {static_cast<char>((code >> 18) | 0xF0), continuation(code >> 12),
                              continuation(code >> 6), continuation(code)};
        out.Append(bytes, bytes + 4);
    } else {
        Fail("invalid numeric character entity", out.Position());
    }
}

// Expands the reference that starts at `at` ('&') and returns the position after it. A numeric
// reference must end with ';'. An '&' that starts none of the references the parser knows is
// kept as it is.
template <class Output>
char* ExpandReference(char* at, Output& out) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}, {"gt;", '>'}, {"lt;", '<'}};
    for (const auto& [name, character] : kNamed) {
        if (StartsWith(at + 1, name)) {
            out.Append(character);
            return at + 1 + name.size();
        }
    }
    if (at[1] != '#') {
        out.Append('&');
        return at + 1;
    }
    const bool hexadecimal = at[2] == 'x';
    char* digit = at + (hexadecimal ? 3 : 2);
    // Wraps around as the parser's code does; no digits give code 0.
    unsigned long code = 0;
    for (; kDigitValues[static_cast<unsigned char>(*digit)] != kNoDigit; ++digit) {
        code = code * (hexadecimal ? 16 : 10) + kDigitValues[static_cast<unsigned char>(*digit)];
    }
    AppendCoded(code, out);
    if (*digit != ';') Fail("expected ;", digit);
    return digit + 1;
}

// Where the two classes differ, the text holds references, and white space when `kText` is
// character data.
constexpr bool DiffersOnlyIn(CharClass text, CharClass plain, bool space) {
    for (int c = 0; c < 256; ++c) {
        const bool differs = (kClasses[c] & text) != 0 && (kClasses[c] & plain) == 0;
        const bool expected = c == '&' || (space && (kClasses[c] & kSpace) != 0);
        if (differs != expected) return false;
    }
    return true;
}
static_assert(DiffersOnlyIn(kData, kPlainData, true));
static_assert(DiffersOnlyIn(kSingleQuoted, kPlainSingleQuoted, false));
static_assert(DiffersOnlyIn(kDoubleQuoted, kPlainDoubleQuoted, false));

// Expands the text that starts at `at` and runs while its characters are of class `kText`:
// references are replaced, and each run of white space (only character data has it outside
// `kPlain`) becomes one space. Returns where the text ends.
template <CharClass kText, CharClass kPlain, class Output>
char* ExpandText(char* at, Output& out) {
    for (;;) {
        char* const plain = at;
        at = Skip(at, kPlain);
        out.Append(plain, at);
        if (!Is(*at, kText)) return at;
        if (*at == '&') {
            at = ExpandReference(at, out);
        } else {
            out.Append(' ');
            at = Skip(at + 1, kSpace);
        }
    }
}

// Character data from its first character that is not white space on, condensed and trimmed of a
// trailing space. It expands to at least one character.
template <class Output>
char* ExpandData(char* at, Output& out) {
    at = ExpandText<kData, kPlainData>(at, out);
    if (out.Last() == ' ') out.DropLast();
    return at;
}

// An attribute value from after its opening quote on; white space stays as it is.
template <class Output>
char* ExpandValue(char* at, char quote, Output& out) {
    return quote == '\'' ? ExpandText<kSingleQuoted, kPlainSingleQuoted>(at, out)
                         : ExpandText<kDoubleQuoted, kPlainDoubleQuoted>(at, out);
}

// The end of an attribute value from after its opening quote on, in a text known to be
// well-formed.
char* SkipValue(char* at, char quote) {
    return Skip(at, quote == '\'' ? kSingleQuoted : kDoubleQuoted);
}

// Walks a text as the parser does, in one pass and in document order, and tells `handler` what it
// passes. Declarations, processing instructions, comments and document types are skipped; closing
// tags are not matched against the start tags. The handler expands texts itself, so that only the
// texts it keeps are written:
//   ElementStart(name, nameEnd)                      a start tag's name
//   AttributeName(name, nameEnd)                     an attribute's name, its '=' read
//   char* AttributeValue(at, quote)                  expands a value, returns its end
//   AttributeEnd()                                   the value's closing quote read
//   char Data(char*& at)                             expands data, returns the character after it
//   CData(begin, end)                                a CDATA section's contents
//   ElementEnd()                                     an element's end ("/>" or its closing tag)
template <class Handler>
class Scanner {
public:
    Scanner(char* text, Handler& handler) : m_at(text), m_handler(handler) {}

    void ScanDocument() {
        SkipByteOrderMark();
        std::size_t open = 0;
        for (;;) {
            m_at = Skip(m_at, kSpace);
            if (open == 0) {
                if (*m_at == '\0') return;
                if (*m_at != '<') Fail("expected <", m_at);
            } else {
                ScanData();
            }
            if (open > 0 && m_at[1] == '/') {
                ScanEndTag();
                --open;
            } else {
                ++m_at;
                if (ScanMarkup()) ++open;
            }
        }
    }

private:
    void SkipByteOrderMark() {
        if (StartsWith(m_at, "\xEF\xBB\xBF")) m_at += 3;
    }

    // Character data up to the next markup, which begins at '<'.
    void ScanData() {
        for (char next = *m_at; next != '<'; next = m_handler.Data(m_at)) {
            if (next == '\0') Fail("unexpected end of data", m_at);
        }
    }

    // What follows a '<' that opens no end tag; true when it is a start tag with contents.
    bool ScanMarkup() {
        switch (*m_at) {
            case '?':
                m_at = SkipPast(m_at + 1, "?>");
                return false;
            case '!':
                ScanExclamationMarkup();
                return false;
            default:
                return ScanStartTag();
        }
    }

    void ScanExclamationMarkup() {
        if (StartsWith(m_at, "!--")) {
            m_at = SkipPast(m_at + 3, "-->");
        } else if (StartsWith(m_at, "![CDATA[")) {
            ScanCData();
        } else if (StartsWith(m_at, "!DOCTYPE") && Is(m_at[8], kSpace)) {
            SkipDoctype(m_at + 9);
        } else {
            m_at = SkipPast(m_at + 1, ">");
        }
    }

    void ScanCData() {
        char* const begin = m_at + 8;
        char* const end = SkipPast(begin, "]]>") - 3;
        m_handler.CData(begin, end);
        m_at = end + 3;
    }

    // Up to the first '>' outside brackets, which nest.
    void SkipDoctype(char* at) {
        std::size_t brackets = 0;
        for (; brackets > 0 || *at != '>'; ++at) {
            if (*at == '\0') Fail("unexpected end of data", at);
            if (*at == '[') ++brackets;
            if (*at == ']' && brackets > 0) --brackets;
        }
        m_at = at + 1;
    }

    bool ScanStartTag() {
        char* const name = m_at;
        m_at = Skip(m_at, kElementName);
        if (m_at == name) Fail("expected element name", m_at);
        m_handler.ElementStart(name, m_at);
        m_at = Skip(m_at, kSpace);
        ScanAttributes();
        if (*m_at == '>') {
            ++m_at;
            return true;
        }
        if (*m_at != '/') Fail("expected >", m_at);
        ++m_at;
        if (*m_at != '>') Fail("expected >", m_at);
        ++m_at;
        m_handler.ElementEnd();
        return false;
    }

    void ScanAttributes() {
        while (Is(*m_at, kAttributeName)) {
            char* const name = m_at;
            char* const nameEnd = Skip(m_at, kAttributeName);
            m_at = Skip(nameEnd, kSpace);
            if (*m_at != '=') Fail("expected =", m_at);
            ++m_at;
            m_handler.AttributeName(name, nameEnd);
            m_at = Skip(m_at, kSpace);
            const char quote = *m_at;
            if (quote != '\'' && quote != '"') Fail("expected ' or \"", m_at);
            m_at = m_handler.AttributeValue(m_at + 1, quote);
            if (*m_at != quote) Fail("expected ' or \"", m_at);
            ++m_at;
            m_handler.AttributeEnd();
            m_at = Skip(m_at, kSpace);
        }
    }

    // From the '<' of "</" on; the name is not compared with the start tag's.
    void ScanEndTag() {
        m_at = Skip(Skip(m_at + 2, kElementName), kSpace);
        if (*m_at != '>') Fail("expected >", m_at);
        ++m_at;
        m_handler.ElementEnd();
    }

    char* m_at;
    Handler& m_handler;
};

// Makes the parser's changes to the text: texts expanded in place, each name and text followed
// by a NUL. read_xml counts the line of an error in the text as changed up to the error.
class InPlaceEffects {
public:
    void ElementStart(char* /*name*/, char* nameEnd) { m_nameEnds.push_back(nameEnd); }
    void AttributeName(char* /*name*/, char* nameEnd) { *nameEnd = '\0'; }
    char* AttributeValue(char* at, char quote) {
        InPlaceWriter out(at);
        at = ExpandValue(at, quote, out);
        m_valueEnd = out.Position();
        return at;
    }
    void AttributeEnd() { *m_valueEnd = '\0'; }
    char Data(char*& at) {
        InPlaceWriter out(at);
        at = ExpandData(at, out);
        const char next = *at;  // the terminator may overwrite it
        *out.Position() = '\0';
        return next;
    }
    void CData(char* /*begin*/, char* end) { *end = '\0'; }
    // The parser ends an element's name once the element is complete.
    void ElementEnd() {
        *m_nameEnds.back() = '\0';
        m_nameEnds.pop_back();
    }

private:
    std::vector<char*> m_nameEnds;
    char* m_valueEnd = nullptr;
};

constexpr std::size_t kNoSection = kSectionCount;

std::size_t SectionNamed(std::string_view name) {
    for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
        if (name == kSchemaKeyTexts[kKindSchemas[kind].section]) return kind;
    }
    return kNoSection;
}

// Which elements the store keeps, followed through the start and end of every element: the
// first section element of each kind among the children of the first `definitions` root
// element, with everything below it; or for tools, every element of the document in one region,
// with the same section elements marked.
class KeptElements {
public:
    explicit KeptElements(bool wholeDocument) : m_whole(wholeDocument) {}

    void Enter(std::string_view name) {
        ++m_depth;
        m_sectionStarts = false;
        if (m_depth == 1) {
            m_hasElement = true;
            if (!m_rootSeen && name == kSchemaKeyTexts[key::kDefinitions]) {
                m_rootSeen = true;
                m_inRoot = true;
            }
        } else if (m_depth == 2 && m_inRoot) {
            const std::size_t kind = SectionNamed(name);
            if (kind != kNoSection && !m_sectionSeen[kind]) {
                m_sectionSeen[kind] = true;
                m_section = kind;
                m_sectionStarts = true;
            }
        }
    }
    void Leave() {
        if (m_depth == 2) m_section = kNoSection;
        if (m_depth == 1) m_inRoot = false;
        --m_depth;
    }

    // The innermost open element is kept.
    bool Kept() const { return m_whole || m_section != kNoSection; }
    // It is kept with its text: below its section element, which keeps none.
    bool KeepsText() const { return m_whole || (Kept() && m_depth > 2); }
    // The element entered last is a section element the store merges.
    bool SectionStarts() const { return m_sectionStarts; }
    std::size_t Section() const { return m_section; }
    // Where the innermost kept element goes: each section in its own region, or all in one.
    std::size_t Region() const { return m_whole ? 0 : m_section; }
    bool WholeDocument() const { return m_whole; }
    bool RootSeen() const { return m_rootSeen; }
    bool HasElement() const { return m_hasElement; }

private:
    bool m_whole;
    std::size_t m_depth = 0;
    std::size_t m_section = kNoSection;
    std::array<bool, kSectionCount> m_sectionSeen{};
    bool m_sectionStarts = false;
    bool m_rootSeen = false;
    bool m_inRoot = false;
    bool m_hasElement = false;
};

// The first pass: checks the text and measures what each section keeps, and the text of each
// kept element, so that the block is allocated once at its exact size and filled in the second
// pass, an element's text before its attributes and descendants although read after them.
class BlockMeasure {
public:
    struct Size {
        std::uint64_t nodes = 0;
        std::uint64_t textBytes = 0;
    };

    explicit BlockMeasure(bool wholeDocument) : m_kept(wholeDocument) {}

    void ElementStart(char* name, char* nameEnd) {
        m_kept.Enter({name, static_cast<std::size_t>(nameEnd - name)});
        m_attributes = 0;
        if (!m_kept.Kept()) return;
        ++Current().nodes;
        m_open.push_back(m_ownText.size());
        m_ownText.push_back(0);
    }
    void AttributeName(char* /*name*/, char* /*nameEnd*/) {
        if (!m_kept.Kept()) return;
        // The first attribute brings the `<xmlattr>` node that holds them all.
        Current().nodes += m_attributes++ == 0 ? 2 : 1;
    }
    char* AttributeValue(char* at, char quote) {
        TextCounter out;
        at = ExpandValue(at, quote, out);
        if (m_kept.Kept()) Current().textBytes += out.Size();
        return at;
    }
    void AttributeEnd() {}
    char Data(char*& at) {
        TextCounter out;
        at = ExpandData(at, out);
        AddOwnText(out.Size());
        return *at;
    }
    void CData(char* begin, char* end) { AddOwnText(static_cast<std::size_t>(end - begin)); }
    void ElementEnd() {
        if (m_kept.Kept()) m_open.pop_back();
        m_kept.Leave();
    }

    const std::array<Size, kSectionCount>& Sizes() const { return m_sizes; }
    // The text bytes of each kept element, in document order.
    const std::vector<std::uint32_t>& OwnTexts() const { return m_ownText; }
    const KeptElements& Kept() const { return m_kept; }

private:
    Size& Current() { return m_sizes[m_kept.Region()]; }
    // Wraps around only past 2^32 text bytes in all, which the block cannot take anyway.
    void AddOwnText(std::size_t size) {
        if (!m_kept.KeepsText()) return;
        m_ownText[m_open.back()] += static_cast<std::uint32_t>(size);
        Current().textBytes += size;
    }

    KeptElements m_kept;
    std::array<Size, kSectionCount> m_sizes{};
    std::vector<std::uint32_t> m_ownText;
    std::vector<std::size_t> m_open;  // the kept elements open, by index into m_ownText
    std::size_t m_attributes = 0;     // of the element whose start tag is read
};

// Gives the nodes of a block the keys of their names. Names repeat from element to element, so the
// keys of the names met last are found again without the key table's hashing; slots are picked by
// the name's length and ends (names are never empty). Other names wait in a batch, whose places
// in the key table are fetched together before they are interned in the order met: a file of a
// million distinct names then waits for memory once per batch, not once per name.
class NodeKeys {
public:
    NodeKeys(KeyTable& keys, const FileBlock& block) : m_keys(keys), m_block(block) {}

    // Node `node` of the block gets the key of `name`, which stays readable until Finish.
    void Assign(NodeId node, std::string_view name) {
        const Slot& slot = m_slots[SlotOf(name)];
        if (slot.used && m_keys.Text(slot.key) == name) {
            m_block.nodes[node].key = slot.key;
            return;
        }
        m_waiting[m_count++] = {node, name};
        if (m_count == kBatch) Finish();
    }

    // Interns the names waiting and writes their keys.
    void Finish() {
        std::array<std::uint32_t, kBatch> hashes;
        for (std::size_t i = 0; i < m_count; ++i) {
            hashes[i] = UrnIndex::HashOf(m_waiting[i].name);
            m_keys.Prefetch(hashes[i]);
        }
        for (std::size_t i = 0; i < m_count; ++i) {
            const auto [node, name] = m_waiting[i];
            const KeyId key = m_keys.Intern(name, hashes[i]);
            m_block.nodes[node].key = key;
            m_slots[SlotOf(name)] = {key, true};
        }
        m_count = 0;
    }

private:
    struct Slot {
        KeyId key = 0;
        bool used = false;
    };
    struct Waiting {
        NodeId node;
        std::string_view name;
    };
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kBatch = 16;

    static std::size_t SlotOf(std::string_view name) {
        const auto first = static_cast<unsigned char>(name.front());
        const auto last = static_cast<unsigned char>(name.back());
        return (name.size() * 31 + first * 7 + last) % kSlots;
    }

    KeyTable& m_keys;
    const FileBlock& m_block;
    std::array<Slot, kSlots> m_slots{};
    std::array<Waiting, kBatch> m_waiting{};
    std::size_t m_count = 0;
};

// The second pass, over a text the first pass accepted: writes the kept nodes and texts into the
// block, each section at the place the first pass measured for it, in the order channels, data
// points, values, whatever their order in the file.
class BlockFill {
    // A node's key until NodeKeys writes it.
    static constexpr KeyId kKeyToCome = key::kXmlAttr;

public:
    // `text`: the scanned text, for the positions of the nodes when `positions` is set.
    BlockFill(FileSections& file, KeyTable& keys, const BlockMeasure& measure, const char* text,
              bool positions)
        : m_file(file),
          m_keys(keys, file.block),
          m_ownText(measure.OwnTexts()),
          m_kept(measure.Kept().WholeDocument()),
          m_text0(text),
          m_counter(positions ? std::string_view(text) : std::string_view()),
          m_positions(positions) {
        std::uint64_t nodes = 0;
        std::uint64_t textBytes = 0;
        for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
            m_sectionStart[kind] = {static_cast<NodeId>(nodes),
                                    static_cast<std::uint32_t>(textBytes)};
            nodes += measure.Sizes()[kind].nodes;
            textBytes += measure.Sizes()[kind].textBytes;
        }
        if (nodes >= kNoNode || textBytes >= UINT32_MAX) {
            throw std::length_error("definition file too large");
        }
        FileBlock& block = file.block;
        block.nodes.reset(new StoredNode[nodes + 1]);
        block.texts.reset(new char[textBytes]);
        block.nodeCount = static_cast<std::uint32_t>(nodes);
        block.textBytes = static_cast<std::uint32_t>(textBytes);
        // The node after the last one only marks where the last text ends.
        block.nodes[nodes] = StoredNode{key::kXmlAttr, block.textBytes, 1};
        if (m_positions) file.positions.resize(nodes);
    }

    void ElementStart(char* name, char* nameEnd) {
        m_kept.Enter({name, static_cast<std::size_t>(nameEnd - name)});
        m_attributes = kNoNode;
        if (!m_kept.Kept()) return;
        if (m_kept.SectionStarts()) {
            // Each section goes to its own region; the whole document runs on in one.
            if (!m_kept.WholeDocument()) {
                m_next = m_sectionStart[m_kept.Section()].node;
                m_text = m_sectionStart[m_kept.Section()].text;
            }
            m_file.sections[m_kept.Section()] = m_next;
        }
        const NodeId node = Open(kKeyToCome, name - 1);
        m_keys.Assign(node, {name, static_cast<std::size_t>(nameEnd - name)});
        // The element's text comes first, its attributes' and descendants' after it.
        m_open.push_back({node, m_text});
        m_text += m_ownText[m_element++];
    }
    void AttributeName(char* name, char* nameEnd) {
        if (!m_kept.Kept()) return;
        if (m_attributes == kNoNode) m_attributes = Open(key::kXmlAttr, name);
        m_attribute = Open(kKeyToCome, name);
        m_keys.Assign(m_attribute, {name, static_cast<std::size_t>(nameEnd - name)});
    }
    char* AttributeValue(char* at, char quote) {
        if (!m_kept.Kept()) return SkipValue(at, quote);
        BlockWriter out(Texts() + m_text);
        at = ExpandValue(at, quote, out);
        m_text = static_cast<std::uint32_t>(out.Finish() - Texts());
        Close(m_attribute);
        Close(m_attributes);
        return at;
    }
    void AttributeEnd() {}
    char Data(char*& at) {
        if (!m_kept.KeepsText()) {
            at = Skip(at, kData);
        } else {
            BlockWriter out(Texts() + m_open.back().textEnd);
            at = ExpandData(at, out);
            m_open.back().textEnd = static_cast<std::uint32_t>(out.Finish() - Texts());
        }
        return *at;
    }
    void CData(char* begin, char* end) {
        if (!m_kept.KeepsText()) return;
        std::copy(begin, end, Texts() + m_open.back().textEnd);
        m_open.back().textEnd += static_cast<std::uint32_t>(end - begin);
    }
    // Every node has its key once the scan is done.
    void Finish() { m_keys.Finish(); }

    void ElementEnd() {
        if (m_kept.Kept()) {
            Close(m_open.back().node);
            m_open.pop_back();
        }
        m_kept.Leave();
    }

private:
    struct Position {
        NodeId node;
        std::uint32_t text;
    };
    struct OpenElement {
        NodeId node;
        std::uint32_t textEnd;  // where its next text goes
    };

    char* Texts() { return m_file.block.texts.get(); }
    // A node of the key whose markup starts at `at`.
    NodeId Open(KeyId key, const char* at) {
        m_file.block.nodes[m_next] = StoredNode{key, m_text, 0};
        if (m_positions) {
            m_file.positions[m_next] = m_counter.At(static_cast<std::size_t>(at - m_text0));
        }
        return m_next++;
    }
    void Close(NodeId node) { m_file.block.nodes[node].extent = m_next - node; }

    FileSections& m_file;
    NodeKeys m_keys;
    const std::vector<std::uint32_t>& m_ownText;
    std::array<Position, kSectionCount> m_sectionStart{};
    KeptElements m_kept;
    const char* m_text0;      // the scanned text
    TextPositions m_counter;  // counts lines in it, for nodes in document order
    bool m_positions;
    std::vector<OpenElement> m_open;
    std::size_t m_element = 0;  // the next kept element, by index into m_ownText
    NodeId m_next = 0;
    std::uint32_t m_text = 0;
    NodeId m_attributes = kNoNode;  // the `<xmlattr>` node of the element whose start tag is read
    NodeId m_attribute = kNoNode;
};

template <class Handler>
void Scan(char* text, Handler& handler) {
    Scanner<Handler>(text, handler).ScanDocument();
}

// Raises the error as read_xml reports it. Its line is counted in the text as the parser has
// changed it up to the error, so the scan is repeated in place, changing the text as the parser
// does, which also places an error that the measuring scan could not place.
[[noreturn]] void ThrowReadXmlError(char* text, const std::string& file, const char* message) {
    InPlaceEffects effects;
    try {
        Scan(text, effects);
    } catch (const ScanError& error) {
        const auto line = std::count(static_cast<const char*>(text), error.Where(), '\n') + 1;
        ThrowReadError(error.what(), file, static_cast<unsigned long>(line));
    }
    ThrowReadError(message, file, 0);  // the line, not known
}

}  // namespace

FileSections ScanDefinition(std::string& bytes, const std::string& file, KeyTable& keys,
                            const ScanOptions& options) {
    char* const text = &bytes[0];  // ends with the string's terminator
    BlockMeasure measure(options.wholeDocument);
    try {
        Scan(text, measure);
    } catch (const ScanError& error) {
        ThrowReadXmlError(text, file, error.what());
    }
    FileSections sections;
    sections.hasElement = measure.Kept().HasElement();
    const bool kept = options.wholeDocument ? measure.Kept().HasElement() : measure.Kept().RootSeen();
    if (!kept) return sections;
    BlockFill fill(sections, keys, measure, text, options.positions);
    Scan(text, fill);
    fill.Finish();
    return sections;
}

}  // namespace channeldef
