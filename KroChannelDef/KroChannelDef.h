// The service object behind IChannelDef: configured directories, discovery and loading of the
// definition files, and the host's queries.
#pragma once

#include <boost/filesystem/path.hpp>
#include <list>
#include <string>
#include <vector>

#include "ChanneldefinitionParser.h"
#include "LoadedDefinitions.h"
#include "channeldefinition/Export.h"
#include "channeldefinition/IChannelDef.h"

class CHANNELDEF_API KroChannelDef : public IChannelDef {
public:
    KroChannelDef();
    ~KroChannelDef() override;
    KroChannelDef(const KroChannelDef&) = delete;
    KroChannelDef& operator=(const KroChannelDef&) = delete;

    int Init(const char* pszConfigurationParameter) override;
    int Refresh() override;
    Channel* GetChannelDefStructure(const char* pszURN) override;
    void GetChannelDef(const char* pszURN, std::string& definition) override;
    void GetDatapointDef(const char* pszURN, std::string& definition) override;
    void GetValueTypeDef(const char* pszURN, std::string& definition) override;
    int GetDataPointIndex(const char* pszChannelURN, const char* pszDataPointName) override;

    // Rebuilds the file list from the configured paths.
    void DetermineConfigFiles();
    // Rebuilds the definitions document from the file list.
    void ReadConfigFiles();
    // Writes the record to standard output; `channel` must not be null.
    void PrintChannel(const Channel* channel);

    // Read access for tools and tests.
    const std::list<std::string>& ConfiguredPaths() const { return m_configuredPaths; }
    const std::vector<boost::filesystem::path>& FileList() const { return m_fileList; }
    const ChannelDefinitionParser& Parser() const { return m_parser; }

    // Tells `recorder` what discovery and loading find, from the next Init or Refresh on.
    void ReportLoadingTo(channeldef::LoadRecorder* recorder) {
        m_recorder = recorder;
        m_parser.ReportLoadingTo(recorder);
    }

private:
    friend class channeldef::LoadedDefinitions;
    channeldef::LoadRecorder* m_recorder = nullptr;
    std::list<std::string> m_configuredPaths;
    std::vector<boost::filesystem::path> m_fileList;
    ChannelDefinitionParser m_parser;
};
