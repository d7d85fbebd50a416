// Markup traps found on the reader's own scan of a file: markup that XML 1.0 forbids but the
// library's reader accepts (end tags that do not repeat their start tag's name, bare "&",
// characters and names that XML does not allow, a second root element, ...), markup that XML
// reads otherwise than the library (entity references, mixed content), and the markup that a
// file the reader rejects ends in before it is complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionReader.h"
#include "Diagnostics.h"
#include "TextPosition.h"

namespace channeldef::tool {

struct MarkupProblem {
    TextPosition where;
    Severity severity;
    std::string code;
    std::string message;
};

// Markup that the text ends in before its end: a comment, a tag, an attribute value, or an
// element without its end tag.
struct UnendedMarkup {
    enum class Form { kNone, kDeclaration, kStartTag, kEndTag, kAttributeValue, kElement };
    Form form = Form::kNone;
    TextPosition where;  // where it begins
    std::string what;    // "comment", "start tag <channel>", ...

    // Whether the reader's message `readerMessage` is what the reader says of a text that ends
    // in this markup, so that this is where the reader's failure begins.
    bool Explains(std::string_view readerMessage) const;
};

struct MarkupFindings {
    std::vector<MarkupProblem> problems;  // in document order
    UnendedMarkup unended;
};

// Collects the problems of one text as the nesting scan passes its markup, in document order.
class MarkupChecks : public MarkupVisitor {
public:
    // Starts on `text`, the bytes being scanned, adding to `findings`. Both must stay until the
    // scan of `text` ends.
    void Start(std::string_view text, MarkupFindings& findings);

    void StartTag(std::size_t at, std::string_view name, bool empty) override;
    void EndTag(std::size_t at, std::string_view name) override;
    void CharacterData(std::size_t begin, std::size_t end) override;
    void AttributeName(std::size_t begin, std::size_t end) override;
    void AttributeValue(std::size_t begin, std::size_t end) override {
        CheckReferences(begin, end);
    }
    void OtherMarkup(std::size_t begin, std::size_t end) override;
    void TextEnd(std::size_t at) override;
    void Unended(std::size_t at) override;

private:
    struct OpenElement {
        std::string_view name;
        std::size_t at;
        bool hasText = false;   // character data other than white space, or a CDATA section
        bool hasChild = false;  // a child element
        bool mixedReported = false;
    };
    void Add(std::size_t at, Severity severity, std::string_view code, std::string message);
    void CheckName(std::size_t at, std::string_view name, const char* what);
    void CheckReferences(std::size_t begin, std::size_t end);
    void CheckReference(std::size_t at, std::size_t end);
    void CheckNumericReference(std::size_t at, std::size_t digits, std::size_t end);
    void CheckMixedContent(std::size_t at, bool text);
    void CheckComment(std::size_t begin, std::size_t end);
    void CheckProcessingInstruction(std::size_t begin);
    void CheckDoctype(std::size_t begin, std::size_t end);

    std::string_view m_text;
    TextPositions m_positions{{}};  // counted only where a problem is
    std::vector<OpenElement> m_open;
    std::vector<std::string_view> m_attributes;  // of the start tag being read
    std::vector<std::string_view> m_entities;    // declared in the document type declaration
    bool m_rootSeen = false;
    std::size_t m_nextAmpersand = 0;  // the first "&" not yet checked, or npos
    std::size_t m_nextCdataEnd = 0;   // the first "]]>" not before the last text, or npos
    MarkupFindings* m_findings = nullptr;
};

}  // namespace channeldef::tool
