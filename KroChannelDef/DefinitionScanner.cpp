// The single-pass scanner (DefinitionScanner.h): a table-driven reader of the markup that writes
// kept nodes and texts into scratch buffers and copies them into the file's block at its exact
// size. An error is placed by scanning again in place, as the parser changes its buffer.
#include "DefinitionScanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ByteSearch.h"
#include "DefinitionReader.h"

namespace channeldef {

namespace {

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

// Whether a character outside `charClass` is of the byte set `Stops`, and whether a character of
// `Stops` is outside the class: the search for `Stops` must pass none of the class's ends, and
// when it finds only them, no byte it finds needs a second look.
template <class Stops>
constexpr bool StopsAt(CharClass charClass, bool inside) {
    for (int c = 0; c < 256; ++c) {
        const bool member = (kClasses[c] & charClass) != 0;
        if (member == inside && Stops::Has(static_cast<unsigned char>(c)) == inside) return false;
    }
    return true;
}

// The first position at or after `at` whose character is not of `kClass`, found many bytes at a
// time with the byte search for `Stops`. `end` is the text's terminator: the search reads nothing
// past it. Many runs are empty, which the first character shows.
template <class Stops, CharClass kClass>
char* SkipFast(char* at, const char* end) {
    static_assert(StopsAt<Stops>(kClass, false), "the search would pass an end of the class");
    while (Is(*at, kClass)) {
        at += bytesearch::Find<Stops>(at + 1, end) - at;
        if constexpr (StopsAt<Stops>(kClass, true)) break;
    }
    return at;
}

// Names are short: a look-up per character costs less than setting up a wide search.
template <CharClass kClass>
char* SkipName(char* at) {
    while (Is(*at, kClass)) ++at;
    return at;
}

using bytesearch::DataStops;
using bytesearch::NotSpace;
using SingleQuoteStops = bytesearch::ValueStops<'\''>;
using DoubleQuoteStops = bytesearch::ValueStops<'"'>;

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

// Raised by the nesting check when a start tag at Offset() nests deeper than the limit; the
// scan's public entry turns it into the reader's failure.
class NestedTooDeep : public std::exception {
public:
    explicit NestedTooDeep(std::size_t offset) : m_offset(offset) {}
    const char* what() const noexcept override { return "elements nested too deep"; }
    std::size_t Offset() const { return m_offset; }

private:
    std::size_t m_offset;
};

// The position after the first `terminator` from `at` on; the text must not end before it.
char* SkipPast(char* at, std::string_view terminator) {
    for (; !StartsWith(at, terminator); ++at) {
        if (*at == '\0') Fail("unexpected end of data", at);
    }
    return at + terminator.size();
}

// Where an expanded text goes: in place, as the parser writes it, over the text it was expanded
// from, or at the end of the scan's text arena. Texts never grow when expanded, so the writer
// stays behind the text read. Position() places an error.
class TextWriter {
public:
    explicit TextWriter(char* at) : m_at(at) {}
    // In place, runs after the first expanded reference move towards the start.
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

// Appends the character `code` in UTF-8 as the parser encodes it; beyond U+10FFFF is an error.
void AppendCoded(unsigned long code, TextWriter& out) {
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
char* ExpandReference(char* at, TextWriter& out) {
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
// `kPlain`) becomes one space. Returns where the text ends; `end` is the terminator.
template <CharClass kText, CharClass kPlain, class PlainStops>
char* ExpandText(char* at, const char* end, TextWriter& out) {
    for (;;) {
        char* const plain = at;
        at = SkipFast<PlainStops, kPlain>(at, end);
        out.Append(plain, at);
        if (!Is(*at, kText)) return at;
        if (*at == '&') {
            at = ExpandReference(at, out);
        } else {
            out.Append(' ');
            at = SkipFast<NotSpace, kSpace>(at + 1, end);
        }
    }
}

// Character data from its first character that is not white space on, condensed and trimmed of a
// trailing space. It expands to at least one character.
char* ExpandData(char* at, const char* end, TextWriter& out) {
    at = ExpandText<kData, kPlainData, DataStops>(at, end, out);
    if (out.Last() == ' ') out.DropLast();
    return at;
}

// An attribute value from after its opening quote on; white space stays as it is.
char* ExpandValue(char* at, const char* end, char quote, TextWriter& out) {
    return quote == '\''
               ? ExpandText<kSingleQuoted, kPlainSingleQuoted, SingleQuoteStops>(at, end, out)
               : ExpandText<kDoubleQuoted, kPlainDoubleQuoted, DoubleQuoteStops>(at, end, out);
}

// The start tag at `offset` of `text` that the nesting scan finds deeper than `maxDepth`, if any.
void ThrowIfNestedTooDeep(std::string_view text, int maxDepth) {
    const std::size_t tooDeep = FindTooDeepElement(text, maxDepth);
    if (tooDeep != std::string_view::npos) throw NestedTooDeep(tooDeep);
}

// Tells a markup visitor, from the single pass, what the nesting scan (ScanElements) tells it:
// each piece of markup once the pass has read it whole, with the character data before it, and
// the attributes of a start tag only with the tag, since the nesting scan reads some tags that the
// pass rejects. Where the pass stops, at an error or at a start tag as deep as the limit, the
// nesting scan takes over from the end of the last markup told, and nothing more is told here.
class MarkupEvents {
public:
    static constexpr bool kTells = true;

    MarkupEvents(const char* text, MarkupVisitor& visitor) : m_text(text), m_visitor(&visitor) {}

    void Attribute(const char* name, const char* nameEnd, const char* value, const char* valueEnd) {
        if (m_visitor == nullptr) return;
        m_attributes.push_back({Offset(name), Offset(nameEnd), Offset(value), Offset(valueEnd)});
    }
    void StartTag(const char* open, const char* nameEnd, bool empty, const char* next) {
        if (m_visitor == nullptr) return;
        DataBefore(open);
        for (const AttributeSpan& attribute : m_attributes) {
            m_visitor->AttributeName(attribute.name, attribute.nameEnd);
            m_visitor->AttributeValue(attribute.value, attribute.valueEnd);
        }
        m_attributes.clear();
        m_visitor->StartTag(Offset(open), {open + 1, static_cast<std::size_t>(nameEnd - open - 1)},
                            empty);
        if (!empty) ++m_depth;
        m_dataStart = Offset(next);
    }
    void EndTag(const char* open, const char* nameEnd, const char* next) {
        if (m_visitor == nullptr) return;
        DataBefore(open);
        m_visitor->EndTag(Offset(open), {open + 2, static_cast<std::size_t>(nameEnd - open - 2)});
        --m_depth;
        m_dataStart = Offset(next);
    }
    // A comment, CDATA section, processing instruction or document type declaration.
    void OtherMarkup(const char* open, const char* next) {
        if (m_visitor == nullptr) return;
        DataBefore(open);
        m_visitor->OtherMarkup(Offset(open), Offset(next));
        m_dataStart = Offset(next);
    }
    // The pass has reached `end`, the text's first NUL.
    void TextEnd(const char* end) {
        if (m_visitor == nullptr) return;
        DataBefore(end);
        m_visitor->TextEnd(Offset(end));
    }

    // Lets the nesting scan tell the rest of `text`, with the depth limit `maxDepth` (0: none),
    // and returns what it returns. Only the first call scans.
    std::size_t HandOver(std::string_view text, int maxDepth) {
        if (m_visitor == nullptr) return std::string_view::npos;
        MarkupVisitor* const visitor = m_visitor;
        m_visitor = nullptr;
        return ScanElementsFrom(text, m_dataStart, m_depth,
                                maxDepth > 0 ? maxDepth : std::numeric_limits<int>::max(), visitor);
    }

private:
    struct AttributeSpan {
        std::size_t name, nameEnd, value, valueEnd;
    };

    std::size_t Offset(const char* at) const { return static_cast<std::size_t>(at - m_text); }
    void DataBefore(const char* at) {
        if (Offset(at) > m_dataStart) m_visitor->CharacterData(m_dataStart, Offset(at));
    }

    const char* const m_text;
    MarkupVisitor* m_visitor;  // none once handed over
    std::size_t m_dataStart = 0;
    int m_depth = 0;  // elements open; the pass reads no end tag without its element open
    std::vector<AttributeSpan> m_attributes;  // of the start tag being read
};

// A scan that tells no visitor: every call is gone once inlined.
struct NoMarkupEvents {
    static constexpr bool kTells = false;
    void Attribute(const char*, const char*, const char*, const char*) {}
    void StartTag(const char*, const char*, bool, const char*) {}
    void EndTag(const char*, const char*, const char*) {}
    void OtherMarkup(const char*, const char*) {}
    void TextEnd(const char*) {}
};

// Walks a text as the parser does, in one pass and in document order, and tells `handler` what it
// passes. Declarations, processing instructions, comments and document types are skipped; closing
// tags are not matched against the start tags. The handler expands texts itself, so that only the
// texts it keeps are written:
//   ElementStart(name, nameEnd)                      a start tag's name
//   AttributeName(name, nameEnd)                     an attribute's name, its '=' read
//   char* AttributeValue(at, end, quote)             expands a value, returns its end
//   AttributeEnd()                                   the value's closing quote read
//   char Data(char*& at, end)                        expands data, returns the character after it
//   CData(begin, end)                                a CDATA section's contents
//   ElementEnd()                                     an element's end ("/>" or its closing tag)
// With `maxDepth` above 0, a start tag deeper than it makes the nesting scan decide over the whole
// text, as the reader's nesting check ran before the parser: NestedTooDeep when it finds an
// element too deep, else the scan goes on without a limit, as the parser has none. `events` hear
// of the markup read; where they tell a visitor, the nesting scan decides from where they stand.
template <class Handler, class Events = NoMarkupEvents>
class Scanner {
public:
    Scanner(char* text, const char* end, Handler& handler, int maxDepth, Events& events)
        : m_text(text),
          m_at(text),
          m_end(end),
          m_handler(handler),
          m_events(events),
          m_depthLimit(maxDepth > 0 ? static_cast<std::size_t>(maxDepth) : kNoLimit) {}

    void ScanDocument() {
        SkipByteOrderMark();
        for (;;) {
            m_at = SkipFast<NotSpace, kSpace>(m_at, m_end);
            if (m_open == 0) {
                if (*m_at == '\0') {
                    m_events.TextEnd(m_at);
                    return;
                }
                if (*m_at != '<') Fail("expected <", m_at);
            } else {
                ScanData();
            }
            if (m_open > 0 && m_at[1] == '/') {
                ScanEndTag();
                --m_open;
            } else {
                ++m_at;
                if (ScanMarkup()) ++m_open;
            }
        }
    }

private:
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

    void SkipByteOrderMark() {
        if (StartsWith(m_at, "\xEF\xBB\xBF")) m_at += 3;
    }

    // Character data up to the next markup, which begins at '<'.
    void ScanData() {
        for (char next = *m_at; next != '<'; next = m_handler.Data(m_at, m_end)) {
            if (next == '\0') Fail("unexpected end of data", m_at);
        }
    }

    // What follows a '<' that opens no end tag; true when it is a start tag with contents.
    bool ScanMarkup() {
        char* const open = m_at - 1;
        switch (*m_at) {
            case '?':
                m_at = SkipPast(m_at + 1, "?>");
                m_events.OtherMarkup(open, m_at);
                return false;
            case '!':
                ScanExclamationMarkup();
                m_events.OtherMarkup(open, m_at);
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

    // Cold: only a start tag deeper than the limit comes here. Events that tell a visitor let
    // the nesting scan take over from the end of the last markup, where it stands as the pass.
    void CheckDepth() {
        if (m_open < m_depthLimit) return;
        const std::string_view text(m_text, static_cast<std::size_t>(m_end - m_text));
        const int limit = static_cast<int>(m_depthLimit);
        if constexpr (Events::kTells) {
            const std::size_t tooDeep = m_events.HandOver(text, limit);
            if (tooDeep != std::string_view::npos) throw NestedTooDeep(tooDeep);
        } else {
            ThrowIfNestedTooDeep(text, limit);
        }
        m_depthLimit = kNoLimit;
    }

    bool ScanStartTag() {
        CheckDepth();
        char* const name = m_at;
        m_at = SkipName<kElementName>(m_at);
        char* const nameEnd = m_at;
        if (nameEnd == name) Fail("expected element name", m_at);
        m_handler.ElementStart(name, nameEnd);
        m_at = SkipFast<NotSpace, kSpace>(m_at, m_end);
        ScanAttributes();
        if (*m_at == '>') {
            ++m_at;
            m_events.StartTag(name - 1, nameEnd, false, m_at);
            return true;
        }
        if (*m_at != '/') Fail("expected >", m_at);
        ++m_at;
        if (*m_at != '>') Fail("expected >", m_at);
        ++m_at;
        m_events.StartTag(name - 1, nameEnd, true, m_at);
        m_handler.ElementEnd();
        return false;
    }

    void ScanAttributes() {
        while (Is(*m_at, kAttributeName)) {
            char* const name = m_at;
            char* const nameEnd = SkipName<kAttributeName>(m_at);
            m_at = SkipFast<NotSpace, kSpace>(nameEnd, m_end);
            if (*m_at != '=') Fail("expected =", m_at);
            ++m_at;
            m_handler.AttributeName(name, nameEnd);
            m_at = SkipFast<NotSpace, kSpace>(m_at, m_end);
            const char quote = *m_at;
            if (quote != '\'' && quote != '"') Fail("expected ' or \"", m_at);
            char* const value = m_at + 1;
            m_at = m_handler.AttributeValue(value, m_end, quote);
            if (*m_at != quote) Fail("expected ' or \"", m_at);
            m_events.Attribute(name, nameEnd, value, m_at);
            ++m_at;
            m_handler.AttributeEnd();
            m_at = SkipFast<NotSpace, kSpace>(m_at, m_end);
        }
    }

    // From the '<' of "</" on; the name is not compared with the start tag's.
    void ScanEndTag() {
        char* const open = m_at;
        char* const nameEnd = SkipName<kElementName>(m_at + 2);
        m_at = SkipFast<NotSpace, kSpace>(nameEnd, m_end);
        if (*m_at != '>') Fail("expected >", m_at);
        ++m_at;
        m_events.EndTag(open, nameEnd, m_at);
        m_handler.ElementEnd();
    }

    char* const m_text;
    char* m_at;
    const char* const m_end;  // the text's terminator
    Handler& m_handler;
    Events& m_events;
    std::size_t m_open = 0;  // elements open
    std::size_t m_depthLimit;
};

// Makes the parser's changes to the text: texts expanded in place, each name and text followed
// by a NUL. read_xml counts the line of an error in the text as changed up to the error.
class InPlaceEffects {
public:
    void ElementStart(char* /*name*/, char* nameEnd) { m_nameEnds.push_back(nameEnd); }
    void AttributeName(char* /*name*/, char* nameEnd) { *nameEnd = '\0'; }
    char* AttributeValue(char* at, const char* end, char quote) {
        TextWriter out(at);
        at = ExpandValue(at, end, quote, out);
        m_valueEnd = out.Position();
        return at;
    }
    void AttributeEnd() { *m_valueEnd = '\0'; }
    char Data(char*& at, const char* end) {
        TextWriter out(at);
        at = ExpandData(at, end, out);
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
    // It is kept with its text: below its section element, which keeps none. Text outside every
    // element (CDATA at the document level) belongs to none.
    bool KeepsText() const { return m_whole ? m_depth > 0 : Kept() && m_depth > 2; }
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

// Gives the nodes of a scan the keys of their names. Names repeat from element to element, so the
// keys of the names met last are found again without the key table's hashing; slots are picked by
// the name's length and ends (names are never empty). Other names wait in a batch, whose places
// in the key table are fetched together before they are interned in the order met: a file of a
// million distinct names then waits for memory once per batch, not once per name.
class NodeKeys {
public:
    NodeKeys(KeyTable& keys, std::vector<StoredNode>& nodes) : m_keys(keys), m_nodes(nodes) {}

    // Node `node` of the block gets the key of `name`, which stays readable until Finish.
    void Assign(NodeId node, std::string_view name) {
        const Slot& slot = m_slots[SlotOf(name)];
        if (slot.used && m_keys.Text(slot.key) == name) {
            m_nodes[node].key = slot.key;
            return;
        }
        m_waiting[m_count++] = {node, name};
        if (m_count == kBatch) Finish();
    }

    // Interns the names waiting and writes their keys.
    void Finish() {
        std::array<std::uint32_t, kBatch> hashes;
        for (std::size_t i = 0; i < m_count; ++i) {
            hashes[i] = TextIndex::HashOf(m_waiting[i].name);
            m_keys.Prefetch(hashes[i]);
        }
        for (std::size_t i = 0; i < m_count; ++i) {
            const auto [node, name] = m_waiting[i];
            const KeyId key = m_keys.Intern(name, hashes[i]);
            m_nodes[node].key = key;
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
    std::vector<StoredNode>& m_nodes;
    std::array<Slot, kSlots> m_slots{};
    std::array<Waiting, kBatch> m_waiting{};
    std::size_t m_count = 0;
};

// The single pass over the text: checks it and writes the kept nodes and texts into the scratch
// buffers, in document order, then copies them into the file's block at its exact size, the
// sections in the order channels, data points, values, whatever their order in the file.
//
// A node's text runs from its offset to the next node's, and an element's text comes before its
// attributes' and descendants'. Text read for the node begun last goes straight to the end of the
// arena. Text read for an element after a later node began (after its attributes, or between its
// children) is kept aside in reading order, and the arena is laid out once more at the end, only
// for a file that had such text.
class BlockBuilder {
    // A node's key until NodeKeys writes it.
    static constexpr KeyId kKeyToCome = key::kXmlAttr;

public:
    // `text`: the scanned text, up to its terminator, for the arena's size and the offsets.
    BlockBuilder(ScanScratch& scratch, KeyTable& keys, std::string_view text,
                 const ScanOptions& options)
        : m_scratch(scratch),
          m_keys(keys, scratch.nodes),
          m_kept(options.wholeDocument),
          m_text0(text.data()),
          m_positions(options.positions) {
        m_scratch.nodes.clear();
        m_scratch.open.clear();
        m_scratch.lateTexts.clear();
        m_scratch.latePieces.clear();
        m_scratch.offsets.clear();
        // Texts never grow when expanded: the text's size bounds what the arena takes.
        if (m_scratch.textCapacity < text.size() || !m_scratch.texts) {
            m_scratch.texts.reset();
            m_scratch.texts.reset(new char[text.size() + 1]);
            m_scratch.textCapacity = text.size();
        }
        m_texts = m_scratch.texts.get();
    }

    void ElementStart(char* name, char* nameEnd) {
        const std::string_view nameText(name, static_cast<std::size_t>(nameEnd - name));
        m_kept.Enter(nameText);
        m_attributes = kNoNode;
        if (!m_kept.Kept()) return;
        if (m_kept.SectionStarts()) m_sections[m_kept.Section()] = NextNode();
        const NodeId node = Open(name - 1);
        m_keys.Assign(node, nameText);
        m_scratch.open.push_back(node);
    }
    void AttributeName(char* name, char* nameEnd) {
        if (!m_kept.Kept()) return;
        if (m_attributes == kNoNode) m_attributes = Open(name);
        m_attribute = Open(name);
        m_keys.Assign(m_attribute, {name, static_cast<std::size_t>(nameEnd - name)});
    }
    // A value is checked even where it is not kept; it is written at the arena's end either way.
    char* AttributeValue(char* at, const char* end, char quote) {
        TextWriter out(ArenaEnd());
        at = ExpandValue(at, end, quote, out);
        if (m_kept.Kept()) {
            m_textEnd = static_cast<std::uint32_t>(out.Position() - m_texts);
            Close(m_attribute);
            Close(m_attributes);
        }
        return at;
    }
    void AttributeEnd() {}
    char Data(char*& at, const char* end) {
        TextWriter out(ArenaEnd());
        at = ExpandData(at, end, out);
        if (m_kept.KeepsText()) Keep(out.Position());
        return *at;
    }
    void CData(char* begin, char* end) {
        if (!m_kept.KeepsText()) return;
        const auto size = static_cast<std::size_t>(end - begin);
        std::memcpy(ArenaEnd(), begin, size);
        Keep(ArenaEnd() + size);
    }
    void ElementEnd() {
        if (m_kept.Kept()) {
            Close(m_scratch.open.back());
            m_scratch.open.pop_back();
        }
        m_kept.Leave();
    }

    // Once the whole text is read: gives every node its key and copies what the file keeps into
    // its block.
    void Finish(FileSections& file) {
        m_keys.Finish();
        file.hasElement = m_kept.HasElement();
        const bool kept = m_kept.WholeDocument() ? m_kept.HasElement() : m_kept.RootSeen();
        if (!kept) return;
        if (!m_scratch.latePieces.empty()) LayOutLateTexts();
        CopyToBlock(file);
    }

private:
    // Nodes [first, first + count) of the scratch buffers, which go to the block together.
    struct Region {
        NodeId first = 0;
        NodeId count = 0;
    };

    char* ArenaEnd() const { return m_texts + m_textEnd; }
    NodeId NextNode() const { return static_cast<NodeId>(m_scratch.nodes.size()); }
    // Where the text of scratch node `node` begins; past the last node, the arena's end.
    std::uint32_t TextOf(std::size_t node) const {
        return node < m_scratch.nodes.size() ? m_scratch.nodes[node].text : m_textEnd;
    }

    // A node whose markup starts at `at`; its key comes from NodeKeys.
    NodeId Open(const char* at) {
        const NodeId node = NextNode();
        m_scratch.nodes.push_back(StoredNode{kKeyToCome, m_textEnd, 0});
        if (m_positions) {
            m_scratch.offsets.push_back(static_cast<std::uint32_t>(at - m_text0));
        }
        return node;
    }
    void Close(NodeId node) { m_scratch.nodes[node].extent = NextNode() - node; }

    // The text written from the arena's end up to `end` belongs to the innermost open element.
    void Keep(const char* end) {
        const NodeId element = m_scratch.open.back();
        const auto size = static_cast<std::uint32_t>(end - ArenaEnd());
        if (element + 1 == NextNode()) {
            m_textEnd += size;
            return;
        }
        if (size == 0) return;
        m_scratch.lateTexts.insert(m_scratch.lateTexts.end(), ArenaEnd(), ArenaEnd() + size);
        m_scratch.latePieces.push_back({element, size});
    }

    // Lays the arena out again with each node's text followed by its late pieces, in reading
    // order. Linear in the nodes, the pieces and the text bytes.
    void LayOutLateTexts() {
        constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
        const std::vector<ScanScratch::LatePiece>& pieces = m_scratch.latePieces;
        std::vector<std::uint32_t> firstPiece(m_scratch.nodes.size(), kNone);
        std::vector<std::uint32_t> lastPiece(m_scratch.nodes.size(), kNone);
        std::vector<std::uint32_t> nextPiece(pieces.size(), kNone);
        std::vector<std::uint32_t> pieceText(pieces.size());
        std::uint32_t lateBytes = 0;
        for (std::uint32_t piece = 0; piece < pieces.size(); ++piece) {
            const NodeId node = pieces[piece].node;
            (firstPiece[node] == kNone ? firstPiece[node] : nextPiece[lastPiece[node]]) = piece;
            lastPiece[node] = piece;
            pieceText[piece] = lateBytes;
            lateBytes += pieces[piece].size;
        }
        const std::size_t total = std::size_t{m_textEnd} + lateBytes;
        std::unique_ptr<char[]> laid(new char[total + 1]);
        std::uint32_t at = 0;
        for (std::size_t node = 0; node < m_scratch.nodes.size(); ++node) {
            const std::uint32_t begin = TextOf(node);
            const std::uint32_t end = TextOf(node + 1);
            m_scratch.nodes[node].text = at;
            at = static_cast<std::uint32_t>(
                std::copy(m_texts + begin, m_texts + end, laid.get() + at) - laid.get());
            for (std::uint32_t piece = firstPiece[node]; piece != kNone; piece = nextPiece[piece]) {
                const char* const text = m_scratch.lateTexts.data() + pieceText[piece];
                at = static_cast<std::uint32_t>(
                    std::copy(text, text + pieces[piece].size, laid.get() + at) - laid.get());
            }
        }
        m_scratch.texts = std::move(laid);
        m_scratch.textCapacity = total;
        m_texts = m_scratch.texts.get();
        m_textEnd = at;
    }

    // The regions that go to the block, in block order: the whole document, or the sections.
    std::array<Region, kSectionCount> Regions() const {
        std::array<Region, kSectionCount> regions{};
        if (m_kept.WholeDocument()) {
            regions[0] = {0, NextNode()};
            return regions;
        }
        for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
            const NodeId section = m_sections[kind];
            if (section != kNoNode) regions[kind] = {section, m_scratch.nodes[section].extent};
        }
        return regions;
    }

    void CopyToBlock(FileSections& file) const {
        const std::array<Region, kSectionCount> regions = Regions();
        std::uint64_t nodes = 0;
        std::uint64_t textBytes = 0;
        for (const Region& region : regions) {
            nodes += region.count;
            textBytes += TextOf(region.first + region.count) - TextOf(region.first);
        }
        if (nodes >= kNoNode || textBytes >= UINT32_MAX) {
            throw std::length_error("definition file too large");
        }
        FileBlock& block = file.block;
        block.nodes.reset(new StoredNode[nodes + 1]);
        block.texts.reset(new char[textBytes]);
        block.nodeCount = static_cast<std::uint32_t>(nodes);
        block.textBytes = static_cast<std::uint32_t>(textBytes);
        if (m_positions) file.offsets.resize(nodes);
        NodeId next = 0;
        std::uint32_t text = 0;
        for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
            const Region& region = regions[kind];
            if (region.count == 0) continue;
            const std::uint32_t begin = TextOf(region.first);
            const std::uint32_t end = TextOf(region.first + region.count);
            const StoredNode* const from = m_scratch.nodes.data() + region.first;
            for (NodeId node = 0; node < region.count; ++node) {
                block.nodes[next + node] = {from[node].key, from[node].text - begin + text,
                                            from[node].extent};
            }
            std::copy(m_texts + begin, m_texts + end, block.texts.get() + text);
            if (m_positions) {
                std::copy(m_scratch.offsets.begin() + region.first,
                          m_scratch.offsets.begin() + region.first + region.count,
                          file.offsets.begin() + next);
            }
            next += region.count;
            text += end - begin;
        }
        for (std::size_t kind = 0; kind < kSectionCount; ++kind) {
            file.sections[kind] = SectionInBlock(regions, kind);
        }
        // The node after the last one only marks where the last text ends.
        block.nodes[nodes] = StoredNode{key::kXmlAttr, block.textBytes, 1};
    }

    // Where section `kind` stands in the block once the regions are copied in order.
    NodeId SectionInBlock(const std::array<Region, kSectionCount>& regions,
                          std::size_t kind) const {
        const NodeId section = m_sections[kind];
        if (section == kNoNode || m_kept.WholeDocument()) return section;
        NodeId before = 0;
        for (std::size_t earlier = 0; earlier < kind; ++earlier) before += regions[earlier].count;
        return before;
    }

    ScanScratch& m_scratch;
    NodeKeys m_keys;
    KeptElements m_kept;
    const char* m_text0;  // the scanned text
    bool m_positions;
    char* m_texts;                // the scratch arena
    std::uint32_t m_textEnd = 0;  // the end of the texts kept in it
    std::array<NodeId, kSectionCount> m_sections{kNoNode, kNoNode, kNoNode};  // scratch nodes
    NodeId m_attributes = kNoNode;  // the `<xmlattr>` node of the element whose start tag is read
    NodeId m_attribute = kNoNode;
};

template <class Handler, class Events = NoMarkupEvents>
void Scan(char* text, const char* end, Handler& handler, int maxDepth, Events&& events = {}) {
    Scanner<Handler, std::remove_reference_t<Events>>(text, end, handler, maxDepth, events)
        .ScanDocument();
}

// The failure as read_xml reports it. Its line is counted in the text as the parser has changed
// it up to the error, so the scan is repeated in place, changing the text as the parser does,
// which also places an error that the arena's writer could not place. The parser's words are
// the scanner's constant texts: nothing but the failure's own text allocates.
ReadFailure NotWellFormed(char* text, const char* end, const char* message) {
    InPlaceEffects effects;
    try {
        Scan(text, end, effects, 0);
    } catch (const ScanError& error) {
        const auto line = std::count(static_cast<const char*>(text), error.Where(), '\n') + 1;
        return {ReadError::kNotWellFormed, error.what(), static_cast<unsigned long>(line), 0};
    }
    return {ReadError::kNotWellFormed, message, 0, 0};  // the line, not known
}

// The failure of a text whose start tag at `tooDeep` nests deeper than `maxDepth`, at its line as
// read_xml counts lines, by line feeds.
ReadFailure TooDeep(std::string_view text, std::size_t tooDeep, int maxDepth) {
    const auto lineFeeds =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(tooDeep), '\n');
    return {ReadError::kNestedTooDeep,
            "elements nested deeper than " + std::to_string(maxDepth) + " levels",
            static_cast<unsigned long>(lineFeeds) + 1, 0};
}

}  // namespace

ReadFailure ScanDefinition(MutableText bytes, KeyTable& keys, ScanScratch& scratch,
                           const ScanOptions& options, int maxDepth, MarkupVisitor* markup,
                           FileSections& sections) {
    char* const text = bytes.data;  // ends with the text's NUL
    char* const end = text + bytes.size;
    const std::string_view whole(text, bytes.size);
    LineIndex lines;
    // Before the scan: placing a parser's error changes the text.
    if (options.positions) lines = LineIndex(whole);
    BlockBuilder builder(scratch, keys, whole, options);
    try {
        if (markup == nullptr) {
            try {
                Scan(text, end, builder, maxDepth);
            } catch (const ScanError& error) {
                // The nesting check ran first, over the whole text, before the parser met its
                // error.
                if (maxDepth > 0) ThrowIfNestedTooDeep(whole, maxDepth);
                return NotWellFormed(text, end, error.what());
            }
        } else {
            MarkupEvents events(text, *markup);
            try {
                Scan(text, end, builder, maxDepth, events);
            } catch (const ScanError& error) {
                // The nesting scan tells the rest and decides on the depth before the parser's
                // error is placed, which changes the text.
                const std::size_t tooDeep = events.HandOver(whole, maxDepth);
                if (maxDepth > 0 && tooDeep != std::string_view::npos) {
                    return TooDeep(whole, tooDeep, maxDepth);
                }
                return NotWellFormed(text, end, error.what());
            }
        }
    } catch (const NestedTooDeep& tooDeep) {
        return TooDeep(whole, tooDeep.Offset(), maxDepth);
    }
    FileSections scanned;
    builder.Finish(scanned);
    scanned.lines = std::move(lines);
    sections = std::move(scanned);
    return {};
}

}  // namespace channeldef
