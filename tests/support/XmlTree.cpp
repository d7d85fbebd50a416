/*
 * Checks the nesting of a definition text and then parses it from memory with read_xml, giving
 * failures of both steps as xml_parser_error with the file's name.
 */
#include "support/XmlTree.h"

#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <sstream>
#include <string_view>

namespace channeldef::test {

namespace xml = boost::property_tree::xml_parser;

boost::property_tree::ptree ReadXmlTree(const std::string& bytes, const std::string& file,
                                        int maxDepth) {
    // Runs before read_xml, so a text that is too deep never reaches the parser.
    const std::size_t tooDeep = FindTooDeepElement(bytes, maxDepth);
    if (tooDeep != std::string_view::npos) {
        const std::string_view before(bytes.data(), tooDeep);
        // Counts the line feeds ahead of the element; one is added below because lines are
        // numbered from 1.
        const auto lineEnds =
            static_cast<unsigned long>(std::count(before.begin(), before.end(), '\n'));
        throw xml::xml_parser_error(
            "elements nested deeper than " + std::to_string(maxDepth) + " levels", file,
            lineEnds + 1);
    }
    std::istringstream stream(bytes);
    boost::property_tree::ptree tree;
    try {
        xml::read_xml(stream, tree, xml::no_comments | xml::trim_whitespace);
    } catch (const xml::xml_parser_error& error) {
        // Read from a stream, read_xml knows no file name.
        throw xml::xml_parser_error(error.message(), file, error.line());
    }
    return tree;
}

}  // namespace channeldef::test
