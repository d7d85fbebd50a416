// Positions of the elements of a definition file. The XML reader keeps none, so the file text
// is scanned for start tags: in a well-formed file they stand in the same order as a pre-order
// walk over the elements of the tree that the reader built from it. The same scan notes the
// breaches of XML 1.0 that the reader lets pass.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace channeldef::tool {

// A place in a file, counted from 1; 0 when not known.
struct TextPosition {
    int line = 0;
    int column = 0;
};

// Markup that XML 1.0 forbids but the reader accepts: other XML tools reject such a file.
struct MarkupProblem {
    TextPosition where;
    std::string message;
};

// The position of every start tag in `text`, in document order. Comments, CDATA sections,
// processing instructions and document type declarations are skipped.
std::vector<TextPosition> StartTagPositions(std::string_view text);

// The line of `offset` in `text`.
int LineOfOffset(std::string_view text, std::size_t offset);

class LineIndex {
public:
    // Pairs the elements of `document` (as read from `text`) with their start tags. When the
    // two do not pair up, no position is known.
    void Build(const boost::property_tree::ptree& document, std::string_view text);

    // The line of the element `node`, or 0 when it is not known.
    int LineOf(const boost::property_tree::ptree& node) const { return PositionOf(node).line; }
    TextPosition PositionOf(const boost::property_tree::ptree& node) const;

    // End tags that do not match, and bare "&", in document order.
    const std::vector<MarkupProblem>& Problems() const { return m_problems; }

private:
    std::unordered_map<const boost::property_tree::ptree*, TextPosition> m_positions;
    std::vector<MarkupProblem> m_problems;
};

}  // namespace channeldef::tool
