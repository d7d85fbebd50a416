/*
 * Loads XML definition files into three merged property trees and answers queries from them by
 * plain linear search, noting its steps in m_log. Init stores the paths, and both Init and Refresh
 * then run Discover to list the files and Load to rebuild the trees. A channel query tries m_cache
 * first, then descends from Extract through data points and data point types to value types, and a
 * non-zero code stops the descent and travels back up. Text queries copy the matching tree nodes
 * and print them as XML. Nothing here clears m_cache, so a record outlives the definitions it was
 * built from.
 */
#include "support/differential/Oracle.h"

#include <algorithm>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <locale>
#include <map>
#include <sstream>

namespace oracle {

namespace {

namespace fs = boost::filesystem;
namespace xml = boost::property_tree::xml_parser;
namespace rapidxml = boost::property_tree::detail::rapidxml;

constexpr const char* kService = "KroChannelDef";
constexpr const char* kParser = "ChanneldefinitionParser";
// The root element counts as level 1, so a file nested 32 deep is still accepted and one nested 33
// deep is rejected.
constexpr int kDeepestLevel = 32;

// The first child with exactly `key`, in document order, or null.
const ptree* FirstChild(const ptree& node, const std::string& key) {
    for (const auto& child : node) {
        if (child.first == key) return &child.second;
    }
    return nullptr;
}

// A missing child and an empty one look the same to the caller. Use ptree's get where absence has
// to throw instead.
std::string TextOrEmpty(const ptree& node, const std::string& key) {
    const ptree* child = FirstChild(node, key);
    return child == nullptr ? std::string() : child->data();
}

// "a.b.INT" gives "INT", text without a dot comes back whole, and text ending in a dot gives an
// empty string.
std::string AfterLastDot(const std::string& text) {
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

// The node passed in counts as level 0, so a parsed document holding just its root element gives
// 1. The reader stores attributes under an xmlattr child, which is no element and must not add a
// level.
int ElementDepth(const ptree& node) {
    int deepest = 0;
    for (const auto& child : node) {
        if (child.first != "<xmlattr>") deepest = std::max(deepest, 1 + ElementDepth(child.second));
    }
    return deepest;
}

// The first element at `level` (the root element is level 1) in document order.
const rapidxml::xml_node<char>* FirstElementAt(const rapidxml::xml_node<char>& node, int level) {
    for (auto* child = node.first_node(); child != nullptr; child = child->next_sibling()) {
        // Text nodes sit among the children too, but they are no level of nesting.
        if (child->type() != rapidxml::node_element) continue;
        if (level == 1) return child;
        // Descends into each child before moving to its next sibling, so the hit is the one whose
        // start tag comes first in the file.
        if (auto* found = FirstElementAt(*child, level - 1)) return found;
    }
    return nullptr;
}

// Line of the start tag of the first element nested deeper than the limit, in a file the reader
// accepted: located with the reader's own parser, on a copy that it leaves in place.
unsigned long LineOfTooDeepElement(const std::string& file) {
    // Binary mode keeps the bytes as they are on disk, so the newline count below matches the
    // file.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rapidxml reads up to a zero byte and takes no length, so the terminator has to be there
    // before parsing.
    bytes.push_back('\0');
    rapidxml::xml_document<char> document;
    // The non-destructive mode leaves the buffer unchanged, and node names are pointers into it.
    // Both are needed to turn a node back into a position in the file.
    document.parse<rapidxml::parse_non_destructive>(bytes.data());
    const auto* element = FirstElementAt(document, kDeepestLevel + 1);
    // The name directly follows its "<", so one step back is the start of the tag. The element
    // must exist, which holds because Parse calls this only after ElementDepth found more than 32
    // levels.
    const char* tagStart = element->name() - 1;
    return static_cast<unsigned long>(
               std::count(static_cast<const char*>(bytes.data()), tagStart, '\n')) +
           1;
}

// True when the file holds enough start tags to nest deeper than the limit.
bool MayNestTooDeep(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Counts every "<", including those of end tags, comments and declarations, so the result can
    // only be too high. 33 nested elements need at least 33 of them, so false rules out deep
    // nesting while true merely allows it.
    const auto tags =
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '<');
    return tags > kDeepestLevel;
}

// A log message as a line-based log may carry it: control bytes as \t, \n, \r or \xhh.
std::string AsLogLine(const std::string& message) {
    std::string line;
    for (const char c : message) {
        // Where char is signed, bytes from 0x80 up would be negative and compare below 0x20. The
        // cast lets the bytes of UTF-8 text pass through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            line += c;
            continue;
        }
        static const std::map<char, std::string> kNamed = {
            {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}};
        const auto named = kNamed.find(c);
        if (named != kNamed.end()) {
            line += named->second;
        } else {
            // Room for the backslash, the x, two digits and the terminator: byte 1 becomes \x01.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            line += hex;
        }
    }
    return line;
}

}  // namespace

// Escaping happens here, so callers pass raw text such as paths and URNs. The last field,
// deepFile, starts empty and is filled in by Parse alone.
void Service::Note(int level, const std::string& message, const char* function, const char* file) {
    m_log.push_back({level, AsLogLine(message), function, file, ""});
}

// ---------------------------------------------------------------------------------------------
// Loading

void Service::Init(const char* configuration) {
    Note(0,
         std::string("Enter. pszConfigurationParameter = ") + (configuration ? configuration : ""),
         "Init", kService);
    // A null configuration leaves the list empty, so the load that follows empties the trees as
    // well.
    m_paths.clear();
    if (configuration != nullptr) {
        // Without compression, empty parts stay: "a;;b" gives "a", "" and "b", and an empty
        // configuration gives one empty path. Discover reports such a path as not existing.
        boost::split(m_paths, configuration, boost::is_any_of(";"), boost::token_compress_off);
    }
    Discover();
    Load();
}

// Works on the paths of the last Init but searches them again, so files added or removed since
// then are noticed.
void Service::Refresh() {
    Discover();
    Load();
}

void Service::Discover() {
    m_files.clear();
    for (const std::string& path : m_paths) {
        Note(0, "Will read channel configurations from path \"" + path + "\"",
             "DetermineConfigFiles", kService);
        // The try block sits inside the loop, so an error on one path is logged and the next path
        // is still searched. Files already found in a directory before the error stay listed.
        try {
            const fs::file_status status = fs::status(path);
            if (fs::is_directory(status)) {
                // Does not enter subdirectories. The iterator promises no order, and the order of
                // m_files decides which of two definitions with the same URN is found first.
                for (fs::directory_iterator entry(path), end; entry != end; ++entry) {
                    if (!fs::is_regular_file(entry->status())) continue;
                    // Compares case too, so "a.XML" is passed over. A path that names a file
                    // directly is taken whatever its extension.
                    if (entry->path().extension().string() != ".xml") continue;
                    Note(0, "XML file found: \"" + entry->path().string() + "\"",
                         "DetermineConfigFiles", kService);
                    m_files.push_back(entry->path().string());
                }
            } else if (fs::is_regular_file(status)) {
                Note(0, "XML file found: \"" + path + "\"", "DetermineConfigFiles", kService);
                m_files.push_back(path);
            } else {
                Note(3,
                     "Channel definition path \"" + path +
                         "\" does not exist or is neither a regular file nor a directory",
                     "DetermineConfigFiles", kService);
            }
        } catch (const fs::filesystem_error& error) {
            Note(3, error.what(), "DetermineConfigFiles", kService);
        }
    }
}

void Service::Load() {
    // Buffer and trees are emptied before the first file is parsed, so definitions from files that
    // are gone do not linger.
    m_buffer = Channel();
    m_channels = ptree();
    m_dataPointTypes = ptree();
    m_valueTypes = ptree();
    for (const std::string& file : m_files) {
        Note(0, "Will parse channel configuration file \"" + file + "\"", "ReadConfigFiles",
             kService);
        Parse(file);
    }
}

void Service::Parse(const std::string& file) {
    // The file may have disappeared between Discover and this point.
    if (!fs::exists(file)) {
        Note(3, "Given XML-File: " + file + " not found!", "Parse", kParser);
        return;
    }
    ptree document;
    try {
        // Trimming strips the whitespace around element text, which the exact URN comparisons in
        // the lookups rely on.
        xml::read_xml(file, document, xml::no_comments | xml::trim_whitespace, std::locale());
        if (ElementDepth(document) > kDeepestLevel) {
            // Thrown inside the try block so that a file nested too deep is logged like a syntax
            // error, with file and line, and contributes nothing to the trees.
            throw xml::xml_parser_error(
                "elements nested deeper than " + std::to_string(kDeepestLevel) + " levels", file,
                LineOfTooDeepElement(file));
        }
    } catch (const xml::xml_parser_error& error) {
        Note(3, std::string("Parser error exception: ") + error.what(), "Parse", kParser);
        // Marks the entry that the Note just above appended, so nothing may be logged in between.
        // The mark is set for other parser errors too, whenever the file has enough "<"
        // characters.
        if (MayNestTooDeep(file)) m_log.back().deepFile = file;
        return;
    } catch (const std::exception& error) {
        Note(3, std::string("STL exception: ") + error.what(), "Parse", kParser);
        return;
    }
    // A file without any element, for example an empty one, gets this warning. A file with some
    // other root element than "definitions" is skipped below without a log entry.
    if (document.empty()) {
        Note(1, "XML-DOM empty! Wrong file? (" + file + ")", "Parse", kParser);
        return;
    }
    const ptree* root = FirstChild(document, "definitions");
    if (root == nullptr) return;
    const std::pair<const char*, ptree*> sections[] = {
        {"channels", &m_channels}, {"dataPoints", &m_dataPointTypes}, {"values", &m_valueTypes}};
    for (const auto& [key, merged] : sections) {
        // Takes the first section of each name; a second "channels" in the same file is ignored.
        if (const ptree* section = FirstChild(*root, key)) {
            // Appends without looking for duplicates. Lookups stop at the first match, so for a
            // repeated URN the earlier file, or the earlier place in one file, wins.
            for (const auto& child : *section) merged->push_back(child);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Channel extraction

Answer Service::GetChannelDefStructure(const char* urn) {
    Note(0, std::string("Enter. pszURN = ") + (urn ? urn : ""), "GetChannelDefStructure", kService);
    if (urn == nullptr) {
        Note(3, "ReadChannel needs a channel definition URN, got none (null)", "ReadChannel",
             kParser);
        return {Place::Empty, "", Channel()};
    }
    // Checked before the trees, so a URN answered once keeps its record even if a later load
    // changed or dropped its definition.
    if (const auto cached = m_cache.find(urn); cached != m_cache.end()) {
        return {Place::Cache, urn, cached->second};
    }
    // With no channel loaded at all the answer is empty and no error is logged, unlike a URN that
    // is not found among existing channels.
    if (FirstChild(m_channels, "channel") == nullptr) return {Place::Empty, "", Channel()};
    std::vector<std::string> chain;
    Channel channel;
    const int code = Extract(urn, chain, channel);
    if (code != 0) {
        Note(3,
             std::string("ExtractChannel with channel definition URN (") + urn +
                 ") failed with error = " + std::to_string(code),
             "ReadChannel", kParser);
        return {Place::Empty, "", Channel()};
    }
    // Reached on success alone, so a failed query leaves the previous record in the buffer. The
    // first answer reports Buffer, and the same URN asked again reports Cache.
    m_buffer = channel;
    m_cache.emplace(urn, channel);
    return {Place::Buffer, "", channel};
}

// Fills `channel` from its definition, resolving the base channel first by recursion. `chain`
// holds the URNs whose bases are being resolved: if A is based on B and B on A, the third call
// finds A in it and returns -106 instead of recursing forever.
int Service::Extract(const std::string& urn, std::vector<std::string>& chain, Channel& channel) {
    if (std::find(chain.begin(), chain.end(), urn) != chain.end()) {
        Note(3,
             "ExtractChannel found a base channel cycle: channel definition URN (" + urn +
                 ") is a base of itself",
             "ExtractChannel", kParser);
        return -106;
    }
    const ptree* match = nullptr;
    for (const auto& [key, definition] : m_channels) {
        if (key != "channel") continue;
        const ptree* urnNode = FirstChild(definition, "urn");
        // A definition without a URN ends the search with an error, but only if it stands before
        // the match. Behind the match it is never reached.
        if (urnNode == nullptr) {
            Note(1, "ExtractChannel misses a URN tag within a Channel definition.(" + urn + ")",
                 "ExtractChannel", kParser);
            return -101;
        }
        if (urnNode->data() == urn) {
            match = &definition;
            break;
        }
    }
    if (match == nullptr) return -105;
    try {
        channel.urn = urn;
        // These four elements must be present and the indexes must be numbers, otherwise get
        // throws and the channel fails with -1. baseTypeUrn may be empty, which means no base.
        channel.channelName = match->get<std::string>("channelName");
        channel.baseTypeUrn = match->get<std::string>("baseTypeUrn");
        channel.defaultReadIndex = match->get<int32_t>("defaultReadIndex");
        channel.defaultWriteIndex = match->get<int32_t>("defaultWriteIndex");
        if (!channel.baseTypeUrn.empty()) {
            chain.push_back(urn);
            Channel base;
            const int code = Extract(channel.baseTypeUrn, chain, base);
            chain.pop_back();
            if (code != 0) {
                Note(3,
                     "ExtractChannel with channel definition URN (" + channel.baseTypeUrn +
                         ") failed with error = " + std::to_string(code),
                     "ExtractChannel", kParser);
                return code;
            }
            // The base is extracted afresh each time, but emplace keeps an entry already cached.
            // After a reload the derived channel can therefore use new data points while a query
            // for the base still gives the old record. The base stays cached even if the derived
            // channel fails below.
            m_cache.emplace(channel.baseTypeUrn, base);
            // Data points are all that is inherited; name, URN and the default indexes come from
            // the channel's own definition.
            channel.dataPoints = base.dataPoints;
        }
        const int code = ExtractDataPoints(*match, channel);
        // -90 means the channel lists no data points of its own, which is no failure: it keeps
        // those of its base, or has none.
        if (code == 0 || code == -90) return 0;
        Note(3,
             "Extracting data points of Channel " + urn +
                 " failed with error = " + std::to_string(code),
             "ExtractChannel", kParser);
        return code;
    } catch (const std::exception& error) {
        Note(3, "Extracting Elements of Channel " + urn + " failed!", "ExtractChannel", kParser);
        Note(3, std::string("STL exception occurred: ") + error.what(), "ExtractChannel", kParser);
        return -1;
    }
}

int Service::ExtractDataPoints(const ptree& definition, Channel& channel) {
    const auto count = static_cast<std::size_t>(
        std::count_if(definition.begin(), definition.end(),
                      [](const ptree::value_type& child) { return child.first == "dataPoint"; }));
    if (count == 0) {
        Note(1, "No DataPoints found for URN: " + channel.urn + "!", "ExtractDataPoints", kParser);
        return -90;
    }
    // Grows the list but never shrinks it: 2 own points over 5 inherited ones leave 5 entries, 8
    // own points make it 8.
    if (count >= channel.dataPoints.size()) channel.dataPoints.resize(count);
    for (const auto& [key, node] : definition) {
        if (key != "dataPoint") continue;
        DataPoint dataPoint;
        try {
            dataPoint.index = node.get<int32_t>("index");
        } catch (const boost::property_tree::ptree_error& error) {
            Note(3, "DataPoint of " + channel.urn + " misses the Index tag!", "ExtractDataPoints",
                 kParser);
            Note(3, std::string("STL exception occurred: ") + error.what(), "ExtractDataPoints",
                 kParser);
            return -1;
        }
        dataPoint.dataPointTypeUrn = TextOrEmpty(node, "dataPointTypeUrn");
        dataPoint.dataPointName = TextOrEmpty(node, "dataPointName");
        dataPoint.read = TextOrEmpty(node, "read");
        dataPoint.write = TextOrEmpty(node, "write");
        dataPoint.event = TextOrEmpty(node, "event");
        dataPoint.eventAlways = TextOrEmpty(node, "eventAlways");
        // The type is resolved before the index is checked, so an unknown type fails the whole
        // channel even when the data point would be skipped for its negative index.
        if (!dataPoint.dataPointTypeUrn.empty()) {
            const int code = ExtractDataPointType(dataPoint);
            if (code == -94) {
                Note(3,
                     "DataPoint of " + channel.urn +
                         " misses the definition for DP URN: " + dataPoint.dataPointTypeUrn,
                     "ExtractDataPoints", kParser);
                return code;
            }
            if (code != 0) {
                Note(3,
                     "DataPoint of " + channel.urn + " error (" + std::to_string(code) +
                         ") for DP URN: " + dataPoint.dataPointTypeUrn,
                     "ExtractDataPoints", kParser);
                return code;
            }
        }
        if (dataPoint.index < 0) continue;
        // The limit also bounds the resize below, to at most 65536 entries.
        if (dataPoint.index > 65535) {
            Note(3,
                 "DataPoint of " + channel.urn + " has index " + std::to_string(dataPoint.index) +
                     ", beyond the largest index allowed, 65535",
                 "ExtractDataPoints", kParser);
            return -1;
        }
        const auto position = static_cast<std::size_t>(dataPoint.index);
        // The index is the position in the list, not the order in the file: index 9 in a list of 3
        // extends it to 10 and leaves default entries in the gap.
        if (position >= channel.dataPoints.size()) channel.dataPoints.resize(position + 1);
        // Replaces the whole entry, so nothing of an inherited data point with this index
        // survives, and of two own data points with the same index the later one wins.
        channel.dataPoints[position] = dataPoint;
    }
    return 0;
}

// Adds the type's fields to a data point whose dataPointTypeUrn is already set. -92 and -94 come
// from the search here, while -80 and -81 are handed through from ExtractValueType.
int Service::ExtractDataPointType(DataPoint& dataPoint) {
    const ptree* match = nullptr;
    for (const auto& [key, definition] : m_dataPointTypes) {
        if (key != "dataPoint") continue;
        const ptree* urnNode = FirstChild(definition, "urn");
        if (urnNode == nullptr) {
            Note(3, "DataPointType misses a URN tag.(" + dataPoint.dataPointTypeUrn + ")",
                 "ExtractDataPointType", kParser);
            return -92;
        }
        if (urnNode->data() == dataPoint.dataPointTypeUrn) {
            match = &definition;
            break;
        }
    }
    if (match == nullptr) return -94;
    try {
        dataPoint.typeUrn = FirstChild(*match, "urn")->data();
        const std::string subtypeUrn = TextOrEmpty(*match, "subtypeUrn");
        // A subtypeUrn such as "x.y.IN" gives "IN" and takes precedence. The plain subtype element
        // is required only when subtypeUrn is missing or empty.
        dataPoint.subtype =
            subtypeUrn.empty() ? match->get<std::string>("subtype") : AfterLastDot(subtypeUrn);
        dataPoint.typeDescription = match->get<std::string>("description");
        dataPoint.valueTypeUrn = match->get<std::string>("valueTypeUrn");
        const int code = ExtractValueType(dataPoint);
        if (code != 0) {
            Note(3,
                 "Extracting value type of DP " + dataPoint.dataPointTypeUrn +
                     " failed with error = " + std::to_string(code),
                 "ExtractDataPointType", kParser);
        }
        return code;
    } catch (const std::exception& error) {
        Note(3, "Extracting DataPointType " + dataPoint.dataPointTypeUrn + " failed!",
             "ExtractDataPointType", kParser);
        Note(3, std::string("STL exception occurred: ") + error.what(), "ExtractDataPointType",
             kParser);
        return -1;
    }
}

int Service::ExtractValueType(DataPoint& dataPoint) {
    const ptree* match = nullptr;
    for (const auto& [key, definition] : m_valueTypes) {
        if (key != "value") continue;
        const ptree* urnNode = FirstChild(definition, "urn");
        if (urnNode == nullptr) {
            Note(1, "ValueType misses a URN tag.(" + dataPoint.valueTypeUrn + ")",
                 "ExtractValueType", kParser);
            return -81;
        }
        if (urnNode->data() == dataPoint.valueTypeUrn) {
            match = &definition;
            break;
        }
    }
    // Returned without a log entry of its own; ExtractDataPointType logs the code, and its callers
    // log it again on the way up.
    if (match == nullptr) return -80;
    try {
        dataPoint.valueUrn = FirstChild(*match, "urn")->data();
        // The type name is the tail of the URN, so no separate element is read for it.
        dataPoint.valueType = AfterLastDot(dataPoint.valueUrn);
        dataPoint.valueDescription = match->get<std::string>("description");
        return 0;
    } catch (const std::exception& error) {
        Note(3, "Extracting ValueType " + dataPoint.valueTypeUrn + " failed!", "ExtractValueType",
             kParser);
        Note(3, std::string("STL exception occurred: ") + error.what(), "ExtractValueType",
             kParser);
        return -1;
    }
}

int Service::GetDataPointIndex(const char* channelUrn, const char* name) {
    if (channelUrn == nullptr) return -2;
    const Answer answer = GetChannelDefStructure(channelUrn);
    // Checked after the channel query on purpose of order: a null name still logs, fills the cache
    // and sets the buffer like any other query, while a null channel URN returns before any of
    // that.
    if (name == nullptr) return -3;
    // A channel that could not be resolved has an empty record, so it ends in the same -3 as an
    // unknown name. Where names repeat, the lowest position wins.
    for (const DataPoint& dataPoint : answer.record.dataPoints) {
        if (dataPoint.dataPointName == name) return dataPoint.index;
    }
    return -3;
}

// ---------------------------------------------------------------------------------------------
// Text queries

// What tells the three text queries apart: their names, their section and their message for a
// definition without `urn` (prefix, the requested URN, suffix).
struct TextQuery {
    const char* query;
    const char* lookup;
    const char* sectionKey;
    const char* elementKey;
    // The level differs per query: a channel without URN is logged at 1, the other two kinds at 3.
    int missingUrnLevel;
    const char* missingUrnPrefix;
    const char* missingUrnSuffix;
};

const TextQuery kChannelText{"GetChannelDef",
                             "GetChannelTypeAsPtree",
                             "channels",
                             "channel",
                             1,
                             "GetChannelTypeAsPtree misses a URN tag within a Channel definition.(",
                             ")"};
const TextQuery kDataPointTypeText{"GetDatapointDef",
                                   "GetDataPointTypeAsPtree",
                                   "dataPoints",
                                   "dataPoint",
                                   3,
                                   "DataPointType misses a URN tag: ",
                                   ")"};
const TextQuery kValueTypeText{"GetValueTypeDef",
                               "GetValueTypeAsPtree",
                               "values",
                               "value",
                               3,
                               "ValueType misses a URN tag.(",
                               ")"};

std::string Service::GetChannelDef(const char* urn) { return Text(kChannelText, m_channels, urn); }

std::string Service::GetDatapointDef(const char* urn) {
    return Text(kDataPointTypeText, m_dataPointTypes, urn);
}

std::string Service::GetValueTypeDef(const char* urn) {
    return Text(kValueTypeText, m_valueTypes, urn);
}

std::string Service::Text(const TextQuery& query, const ptree& section, const char* urnText) {
    Note(1, std::string("Enter. pszURN = ") + (urnText ? urnText : ""), query.query, kService);
    const std::string urn = urnText == nullptr ? "" : urnText;
    ptree found;
    // Null and empty both ask for the whole section, which is wrapped in its section key. A single
    // hit is placed directly under the root without that wrapper.
    if (urn.empty()) {
        found.push_back(ptree::value_type(query.sectionKey, section));
    } else {
        for (const auto& [key, definition] : section) {
            if (key != query.elementKey) continue;
            const ptree* urnNode = FirstChild(definition, "urn");
            if (urnNode == nullptr) {
                Note(query.missingUrnLevel, query.missingUrnPrefix + urn + query.missingUrnSuffix,
                     query.lookup, kParser);
                // Ends the search even if a match would follow. The caller then gets the same text
                // as for an unknown URN: a document whose definitions element is empty.
                break;
            }
            if (urnNode->data() == urn) {
                found.push_back(ptree::value_type(query.elementKey, definition));
                break;
            }
        }
    }
    ptree document;
    document.push_back(ptree::value_type("definitions", found));
    std::ostringstream text;
    // Indents by two spaces per level and names utf-8 in the XML declaration; the text itself is
    // written without conversion.
    xml::write_xml(text, document, xml::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    return text.str();
}

}  // namespace oracle
