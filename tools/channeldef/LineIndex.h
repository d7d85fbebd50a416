// Line numbers of the elements of a definition file. The XML reader keeps none, so the file text
// is scanned for start tags: in a well-formed file they stand in the same order as a pre-order
// walk over the elements of the tree that the reader built from it.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace channeldef::tool {

// The line (counted from 1) of every start tag in `text`, in document order. Comments, CDATA
// sections, processing instructions and document type declarations are skipped.
std::vector<int> StartTagLines(std::string_view text);

class LineIndex {
public:
    // Pairs the elements of `document` (as read from `text`) with their start tags. When the
    // two do not pair up, no line is known.
    void Build(const boost::property_tree::ptree& document, std::string_view text);

    // The line of the element `node`, or 0 when it is not known.
    int LineOf(const boost::property_tree::ptree& node) const;

private:
    std::unordered_map<const boost::property_tree::ptree*, int> m_lines;
};

}  // namespace channeldef::tool
