// Markup that XML 1.0 forbids but the library's reader accepts, found on the reader's own scan
// of a file: end tags that do not repeat their start tag's name, and bare "&".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionReader.h"
#include "TextPosition.h"

namespace channeldef::tool {

struct MarkupProblem {
    TextPosition where;
    std::string message;
};

// Collects the problems of one text as the nesting scan passes its markup, in document order.
class MarkupChecks : public MarkupVisitor {
public:
    // Starts on `text`, the bytes being scanned, adding its problems to `problems`. Both must
    // stay until the scan of `text` ends.
    void Start(std::string_view text, std::vector<MarkupProblem>& problems);

    void StartTag(std::size_t at, std::string_view name, bool empty) override;
    void EndTag(std::size_t at, std::string_view name) override;
    void CharacterData(std::size_t begin, std::size_t end) override { CheckAmpersands(begin, end); }
    void AttributeValue(std::size_t begin, std::size_t end) override {
        CheckAmpersands(begin, end);
    }

private:
    struct OpenElement {
        std::string_view name;
        std::size_t at;
    };
    void CheckAmpersands(std::size_t begin, std::size_t end);

    std::string_view m_text;
    TextPositions m_positions{{}};  // counted only where a problem is
    std::vector<OpenElement> m_open;
    std::size_t m_nextAmpersand = 0;  // the first "&" not yet checked, or npos
    std::vector<MarkupProblem>* m_problems = nullptr;
};

}  // namespace channeldef::tool
