// A test oracle: a second, plain reading of the library's observable behaviour, built only on
// Boost's read_xml and write_xml and on linear walks over property trees. It shares no code with
// the library; the differential test holds the two side by side. It keeps its own log instead of
// writing to the platform's.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "channeldefinition/Channel.h"

namespace oracle {

using boost::property_tree::ptree;

struct LogEntry {
    int level;
    std::string message;
    std::string function;
    std::string file;
    // A file that is both malformed and deeply nested is rejected either way; whether for its
    // nesting or for its syntax is the library's choice: the nesting limit's message for
    // `deepFile`, at any line, serves as well.
    std::string deepFile;
};

// Where a record handed out by GetChannelDefStructure lives.
enum class Place { Empty, Buffer, Cache };

struct Answer {
    Place place;
    std::string cacheKey;  // for Place::Cache
    Channel record;
};

struct TextQuery;

class Service {
public:
    void Init(const char* configuration);
    void Refresh();
    Answer GetChannelDefStructure(const char* urn);
    int GetDataPointIndex(const char* channelUrn, const char* name);
    std::string GetChannelDef(const char* urn);
    std::string GetDatapointDef(const char* urn);
    std::string GetValueTypeDef(const char* urn);

    const std::vector<LogEntry>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    const Channel& Buffer() const { return m_buffer; }
    const std::map<std::string, Channel>& Cache() const { return m_cache; }
    // The merged sections: the children of `channels`, `dataPoints` and `values`.
    const ptree& Channels() const { return m_channels; }
    const ptree& DataPointTypes() const { return m_dataPointTypes; }
    const ptree& ValueTypes() const { return m_valueTypes; }

private:
    void Note(int level, const std::string& message, const char* function, const char* file);
    void Discover();
    void Load();
    void Parse(const std::string& file);
    int Extract(const std::string& urn, std::vector<std::string>& chain, Channel& channel);
    int ExtractDataPoints(const ptree& definition, Channel& channel);
    int ExtractDataPointType(DataPoint& dataPoint);
    int ExtractValueType(DataPoint& dataPoint);
    std::string Text(const TextQuery& query, const ptree& section, const char* urn);

    std::list<std::string> m_paths;
    std::vector<std::string> m_files;
    ptree m_channels;
    ptree m_dataPointTypes;
    ptree m_valueTypes;
    Channel m_buffer;
    std::map<std::string, Channel> m_cache;
    std::vector<LogEntry> m_log;
};

}  // namespace oracle
