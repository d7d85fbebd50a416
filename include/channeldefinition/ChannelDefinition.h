// Entry points of libchanneldefinition. A host calls InitLogging, then Init, then the operations
// of IChannelDef, then Exit with the pointer that Init returned.
#pragma once

#include "channeldefinition/Channel.h"
#include "channeldefinition/Export.h"
#include "channeldefinition/IChannelDef.h"

extern "C" {

// Copies the host's VelSysConfig (pointed to by sysConfig) into the platform's g_sc. A null
// pointer does nothing. Returns 1.
CHANNELDEF_API int InitLogging(void* sysConfig);

// Creates the service object and loads the definition files found directly in the
// ";"-separated directories of pszConfigurationParameter.
CHANNELDEF_API IChannelDef* Init(const char* pszConfigurationParameter);

// Destroys a service object made by Init. A null pointer does nothing. Returns 1.
CHANNELDEF_API int Exit(IChannelDef* channelDef);
}

// Signatures of the entry points, for hosts that load the library with dlopen.
using InitLoggingFunction = int (*)(void*);
using InitFunction = IChannelDef* (*)(const char*);
using ExitFunction = int (*)(IChannelDef*);
