// Markup that XML 1.0 forbids but the library's reader accepts, found on the reader's own scan
// of a file: end tags that do not repeat their start tag's name, and bare "&".
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionReader.h"

namespace channeldef::tool {

struct MarkupProblem {
    TextPosition where;
    std::string message;
};

// Collects the problems of one text as the nesting scan passes its markup.
class MarkupChecks : public MarkupVisitor {
public:
    explicit MarkupChecks(std::string_view text) : m_text(text), m_positions(text) {}

    void StartTag(std::size_t at, std::string_view name, bool empty) override;
    void EndTag(std::size_t at, std::string_view name) override;
    void CharacterData(std::size_t begin, std::size_t end) override { CheckAmpersands(begin, end); }
    void AttributeValue(std::size_t begin, std::size_t end) override {
        CheckAmpersands(begin, end);
    }

    // In document order.
    std::vector<MarkupProblem> TakeProblems() { return std::move(m_problems); }

private:
    struct OpenElement {
        std::string_view name;
        TextPosition where;
    };
    void CheckAmpersands(std::size_t begin, std::size_t end);

    std::string_view m_text;
    TextPositions m_positions;
    std::vector<OpenElement> m_open;
    std::vector<MarkupProblem> m_problems;
};

// Where each element of a file stands, and its markup problems.
struct FileMarkup {
    ElementPositions positions;
    std::vector<MarkupProblem> problems;

    int LineOf(const boost::property_tree::ptree& element) const {
        return positions.LineOf(element);
    }
    TextPosition PositionOf(const boost::property_tree::ptree& element) const {
        return positions.PositionOf(element);
    }
    const std::vector<MarkupProblem>& Problems() const { return problems; }
};

}  // namespace channeldef::tool
