// The host's view of the channel definition service. The slot order of the virtual operations is
// part of the binary interface.
#pragma once

#include <string>

#include "channeldefinition/Channel.h"
#include "channeldefinition/Export.h"

class CHANNELDEF_API IChannelDef {
public:
    virtual ~IChannelDef();

    // Replaces the configured directories (";"-separated) and reloads every definition file.
    virtual int Init(const char* pszConfigurationParameter) = 0;
    // Finds and loads the definition files of the configured directories again.
    virtual int Refresh() = 0;
    // The resolved channel record; never null (the empty channel when it cannot be read).
    virtual Channel* GetChannelDefStructure(const char* pszURN) = 0;
    // XML text of one definition, or of the whole section for a null or empty URN.
    virtual void GetChannelDef(const char* pszURN, std::string& definition) = 0;
    virtual void GetDatapointDef(const char* pszURN, std::string& definition) = 0;
    virtual void GetValueTypeDef(const char* pszURN, std::string& definition) = 0;
    // Index of the channel's first data point with that name; -3 when there is none.
    virtual int GetDataPointIndex(const char* pszChannelURN, const char* pszDataPointName) = 0;
    // Reserved; answers 255.
    virtual int GetOperations(const std::string& name, unsigned short flags);

protected:
    IChannelDef() = default;
    IChannelDef(const IChannelDef&) = default;
    IChannelDef& operator=(const IChannelDef&) = default;
};
