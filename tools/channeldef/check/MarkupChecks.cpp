// Markup traps (MarkupChecks.h), as a visitor of the core's nesting scan: a stack of open
// elements (name, text and child seen) gives mismatched end tags and mixed content; each "&" and
// "]]>" is searched for once over the file, from the last found, as runs come in document order.
// Places are counted (TextPositions) only where a problem is; entity names that the document
// type declares are kept to tell a declared reference from an undeclared one.
#include "MarkupChecks.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "DiagnosticCodes.h"
#include "MarkupText.h"
#include "SchemaKeys.h"
#include "Utf8.h"

namespace channeldef::tool {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// XML names, with every non-ASCII character taken as a name character: the ASCII ones decide.
// ASCII letters and digits by their codes: XML's names do not follow the C locale.
constexpr bool IsNameStartByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr bool IsNameByte(unsigned char c) {
    return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Every tag's name is tested: by a table, not by a chain of comparisons per byte.
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = IsNameByte(static_cast<unsigned char>(c));
    return table;
}();

bool IsNameStart(char c) { return IsNameStartByte(static_cast<unsigned char>(c)); }
bool IsNameChar(char c) { return kNameBytes[static_cast<unsigned char>(c)]; }

bool IsName(std::string_view name) {
    return !name.empty() && IsNameStart(name.front()) &&
           std::all_of(name.begin() + 1, name.end(), IsNameChar);
}

std::size_t SkipName(std::string_view text, std::size_t at, std::size_t end) {
    while (at < end && IsNameChar(text[at])) ++at;
    return at;
}

std::size_t SkipSpace(std::string_view text, std::size_t at, std::size_t end) {
    while (at < end && IsXmlSpace(text[at])) ++at;
    return at;
}

bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// The characters that XML 1.0 allows (production Char).
bool IsXmlChar(unsigned long code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

bool IsPredefinedEntity(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

bool UnendedMarkup::Explains(std::string_view readerMessage) const {
    switch (form) {
        case Form::kNone:
            return false;
        case Form::kDeclaration:
        case Form::kElement:
            return readerMessage == "unexpected end of data";
        case Form::kEndTag:
            return readerMessage == "expected >";
        case Form::kStartTag:
            return readerMessage == "expected >" || readerMessage == "expected =" ||
                   readerMessage == "expected ' or \"" || readerMessage == "expected element name";
        case Form::kAttributeValue:
            return readerMessage == "expected ' or \"";
    }
    return false;
}

void MarkupChecks::Start(std::string_view text, MarkupFindings& findings) {
    m_text = text;
    m_positions = TextPositions(text);
    m_open.clear();
    m_attributes.clear();
    m_entities.clear();
    m_rootSeen = false;
    m_nextAmpersand = text.find('&');
    m_nextCdataEnd = text.find("]]>");
    m_findings = &findings;
}

void MarkupChecks::Add(std::size_t at, Severity severity, std::string_view code,
                       std::string message) {
    m_findings->problems.push_back(
        {m_positions.At(at), severity, std::string(code), std::move(message)});
}

void MarkupChecks::CheckName(std::size_t at, std::string_view name, const char* what) {
    if (IsName(name)) return;
    Add(at, Severity::Error, code::kInvalidName,
        std::string(what) + " name " + Quoted(name) +
            " is not an XML name (a name starts with a letter, '_' or ':' and holds letters, "
            "digits, '-', '.', '_' and ':'); the library reads it, but editors and other XML "
            "tools reject the file");
}

// Attributes come before the start tag that holds them.
void MarkupChecks::StartTag(std::size_t at, std::string_view name, bool empty) {
    m_attributes.clear();
    CheckName(at, name, "element");
    if (m_open.empty()) {
        if (m_rootSeen) {
            Add(at, Severity::Error, code::kSecondRoot,
                "a second root element, <" + std::string(name) +
                    ">; XML allows one root element, so editors and other XML tools reject "
                    "the file, and the library reads only the first " +
                    KeyTag(key::kDefinitions) + " of a file");
        }
        m_rootSeen = true;
    } else {
        m_open.back().hasChild = true;
        CheckMixedContent(at, false);
    }
    if (!empty) m_open.push_back({name, at});
}

void MarkupChecks::EndTag(std::size_t at, std::string_view name) {
    if (m_open.empty()) return;  // the reader rejects an end tag without start tag
    const OpenElement open = m_open.back();
    m_open.pop_back();
    if (open.name == name) return;
    const TextPosition start = m_positions.At(open.at);
    Add(at, Severity::Error, code::kMalformedXml,
        "not well-formed XML: end tag </" + std::string(name) + "> closes <" +
            std::string(open.name) + "> of line " + std::to_string(start.line) + ":" +
            std::to_string(start.column) +
            "; XML 1.0 requires an end tag to repeat its start tag's name (Element Type "
            "Match); the library reads the file, but editors and other XML tools reject it");
}

void MarkupChecks::CharacterData(std::size_t begin, std::size_t end) {
    CheckReferences(begin, end);
    const std::size_t text = SkipSpace(m_text, begin, end);
    if (text < end && !m_open.empty()) {
        m_open.back().hasText = true;
        CheckMixedContent(text, true);
    }
    // As for "&": the search goes on from the last "]]>" found, once over the file.
    if (m_nextCdataEnd < begin) m_nextCdataEnd = m_text.find("]]>", begin);
    if (m_nextCdataEnd != npos && m_nextCdataEnd + 3 <= end) {
        Add(m_nextCdataEnd, Severity::Error, code::kCdataEndInText,
            "']]>' in text; XML allows it only as the end of a CDATA section, so editors and "
            "other XML tools reject the file (write ']]&gt;')");
    }
}

void MarkupChecks::AttributeName(std::size_t begin, std::size_t end) {
    const std::string_view name = m_text.substr(begin, end - begin);
    CheckName(begin, name, "attribute");
    if (std::find(m_attributes.begin(), m_attributes.end(), name) != m_attributes.end()) {
        Add(begin, Severity::Error, code::kDuplicateAttribute,
            "attribute " + Quoted(name) +
                " is given twice in one start tag; XML allows each attribute once, so editors "
                "and other XML tools reject the file");
    }
    m_attributes.push_back(name);
}

// An element whose own text and child elements mix: the library keeps the text without the
// children's, its pieces joined, and the children as elements of their own.
void MarkupChecks::CheckMixedContent(std::size_t at, bool text) {
    OpenElement& element = m_open.back();
    if (!element.hasText || !element.hasChild || element.mixedReported) return;
    element.mixedReported = true;
    Add(at, Severity::Error, code::kMixedContent,
        "<" + std::string(element.name) + "> holds text and " +
            (text ? "child elements, and this text follows one" : "this child element") +
            "; the library keeps the element's own text without its children's, the pieces "
            "joined without space (<d>a <b>b</b> c</d> gives \"ac\"), so hosts get other text "
            "than the file shows");
}

void MarkupChecks::OtherMarkup(std::size_t begin, std::size_t end) {
    if (StartsWith(m_text, begin, "<!--")) {
        CheckComment(begin, end);
    } else if (StartsWith(m_text, begin, "<![CDATA[")) {
        const std::size_t contents = begin + 9;
        if (!m_open.empty() && SkipSpace(m_text, contents, end - 3) < end - 3) {
            m_open.back().hasText = true;
            CheckMixedContent(contents, true);
        }
    } else if (StartsWith(m_text, begin, "<?")) {
        CheckProcessingInstruction(begin);
    } else if (StartsWith(m_text, begin, "<!DOCTYPE")) {
        CheckDoctype(begin, end);
    }
}

// "--" must not occur inside a comment, nor "-" end it before "-->".
void MarkupChecks::CheckComment(std::size_t begin, std::size_t end) {
    const std::size_t hyphens = m_text.find("--", begin + 4);
    if (hyphens >= end - 3) return;  // the comment's end
    Add(hyphens, Severity::Error, code::kHyphensInComment,
        "'--' inside a comment; XML allows it only in the comment's end '-->', so editors and "
        "other XML tools reject the file");
}

// The XML declaration, "<?xml" and white space, belongs at the very start of the file (after a
// byte order mark).
void MarkupChecks::CheckProcessingInstruction(std::size_t begin) {
    if (!StartsWith(m_text, begin, "<?xml") || begin + 5 >= m_text.size() ||
        !IsXmlSpace(m_text[begin + 5])) {
        return;
    }
    if (begin == 0 || (begin == 3 && StartsWith(m_text, 0, "\xEF\xBB\xBF"))) return;
    Add(begin, Severity::Error, code::kMisplacedDeclaration,
        "XML declaration after the start of the file; XML allows it only as the very first "
        "characters, before any white space, so editors and other XML tools reject the file");
}

// The library skips a document type declaration: the entities it declares are never expanded,
// its attribute defaults never applied.
void MarkupChecks::CheckDoctype(std::size_t begin, std::size_t end) {
    const std::string_view declaration = m_text.substr(0, end);
    for (std::size_t at = declaration.find("<!ENTITY", begin); at != npos;
         at = declaration.find("<!ENTITY", at + 1)) {
        const std::size_t name = SkipSpace(m_text, at + 8, end);
        if (name < end && m_text[name] == '%') continue;  // for use inside the declaration
        m_entities.push_back(m_text.substr(name, SkipName(m_text, name, end) - name));
    }
    // Element declarations only constrain; attribute defaults, entities and an external part,
    // which may hold either, change what XML tools read.
    const bool changesContent =
        !m_entities.empty() || declaration.find("<!ATTLIST", begin) != npos ||
        declaration.find("SYSTEM", begin) != npos || declaration.find("PUBLIC", begin) != npos;
    if (!changesContent) return;
    std::string entities;
    for (const std::string_view entity : m_entities) {
        entities += (entities.empty() ? "" : ", ") + std::string("&") + std::string(entity) + ";";
    }
    Add(begin, Severity::Warning, code::kDoctype,
        "document type declaration: the library skips it, so hosts never get what it declares" +
            (entities.empty() ? std::string() : " (the entities " + entities + ")") +
            ", while editors and other XML tools apply it");
}

// Every "&" in text or an attribute value must start a reference such as "&amp;" or "&#38;".
// Runs come in document order, and the search for the next "&" goes on from the last one found,
// so that a file is searched once however many runs it has.
void MarkupChecks::CheckReferences(std::size_t begin, std::size_t end) {
    if (m_nextAmpersand < begin) m_nextAmpersand = m_text.find('&', begin);
    for (; m_nextAmpersand < end; m_nextAmpersand = m_text.find('&', m_nextAmpersand + 1)) {
        CheckReference(m_nextAmpersand, end);
    }
}

void MarkupChecks::CheckReference(std::size_t at, std::size_t end) {
    std::size_t next = at + 1;
    const bool numeric = next < end && m_text[next] == '#';
    if (numeric) ++next;
    const std::size_t nameStart = next;
    next = SkipName(m_text, next, end);
    if (next == nameStart || next == end || m_text[next] != ';') {
        Add(at, Severity::Error, code::kMalformedXml,
            "not well-formed XML: bare '&'; XML 1.0 requires '&' to start a reference, such as "
            "'&amp;' for the character itself; the library reads the file, but editors and "
            "other XML tools reject it");
        return;
    }
    if (numeric) {
        CheckNumericReference(at, nameStart, next);
        return;
    }
    const std::string_view name = m_text.substr(nameStart, next - nameStart);
    if (IsPredefinedEntity(name)) return;
    const std::string reference = "&" + std::string(name) + ";";
    const bool declared = std::find(m_entities.begin(), m_entities.end(), name) != m_entities.end();
    Add(at, Severity::Error, code::kEntityReference,
        "entity reference " + reference +
            " is not expanded: the library replaces only &amp;, "
            "&lt;, &gt;, &quot;, &apos; and character references, and hosts get \"" +
            reference + "\" as written; " +
            (declared ? std::string("editors and other XML tools replace it by the text that "
                                    "the document type declaration gives")
                      : std::string("no entity of that name is declared, so editors and other "
                                    "XML tools reject the file")));
}

// A character reference must name a character that XML allows.
void MarkupChecks::CheckNumericReference(std::size_t at, std::size_t digits, std::size_t end) {
    const bool hexadecimal = m_text[digits] == 'x';
    const std::string_view number =
        m_text.substr(digits + (hexadecimal ? 1 : 0), end - digits - (hexadecimal ? 1 : 0));
    unsigned long code = 0;
    for (const char c : number) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                          : hexadecimal && std::isxdigit(static_cast<unsigned char>(c)) != 0
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0) return;  // not a character reference of XML's; the reader judges it
        code = std::min(code * (hexadecimal ? 16 : 10) + static_cast<unsigned long>(digit),
                        0x110000UL);
    }
    if (number.empty() || IsXmlChar(code) || code >= 0x110000) return;
    Add(at, Severity::Error, code::kInvalidCharacter,
        "character reference " + std::string(m_text.substr(at, end + 1 - at)) + " stands for " +
            CodePointText(code) + (code < 0x20 ? ", a control character" : "") +
            ", which XML does not allow; the library passes it on to hosts, but editors and "
            "other XML tools reject the file");
}

void MarkupChecks::TextEnd(std::size_t /*at*/) {
    if (m_open.empty()) return;
    const OpenElement& open = m_open.back();
    m_findings->unended = {UnendedMarkup::Form::kElement, m_positions.At(open.at),
                           "<" + std::string(open.name) + ">, which has no end tag"};
}

void MarkupChecks::Unended(std::size_t at) {
    using Form = UnendedMarkup::Form;
    static constexpr std::pair<std::string_view, const char*> kDeclarations[] = {
        {"<!--", "the comment that begins here"},
        {"<![CDATA[", "the CDATA section that begins here"},
        {"<!DOCTYPE", "the document type declaration that begins here"},
        {"<?", "the processing instruction that begins here"},
        {"<!", "the declaration that begins here"}};
    UnendedMarkup& unended = m_findings->unended;
    unended.where = m_positions.At(at);
    if (m_text[at] == '"' || m_text[at] == '\'') {
        unended.form = Form::kAttributeValue;
        unended.what =
            "the attribute value whose quote " + Quoted(m_text.substr(at, 1)) + " opens here";
        return;
    }
    if (StartsWith(m_text, at, "</")) {
        unended.form = Form::kEndTag;
        unended.what = "the end tag that begins here";
        return;
    }
    for (const auto& [opening, what] : kDeclarations) {
        if (StartsWith(m_text, at, opening)) {
            unended.form = Form::kDeclaration;
            unended.what = what;
            return;
        }
    }
    unended.form = Form::kStartTag;
    unended.what = "the start tag that begins here";
}

}  // namespace channeldef::tool
