// A service object as a host holds it: made by the library's Init entry point, released by Exit.
#pragma once

#include <memory>
#include <string>

#include "channeldefinition/ChannelDefinition.h"

namespace channeldef::test {

struct ServiceExit {
    void operator()(IChannelDef* service) const { Exit(service); }
};
using Service = std::unique_ptr<IChannelDef, ServiceExit>;

inline Service LoadService(const std::string& configuration) {
    return Service(Init(configuration.c_str()));
}

}  // namespace channeldef::test
