// The library loaded in the test process, as the reference that the tool must agree with.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <set>
#include <string>
#include <vector>

#include "KroChannelDef.h"
#include "channeldefinition/ChannelDefinition.h"
#include "support/LogCapture.h"
#include "support/TreeAdapters.h"

namespace channeldef::test {

class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& paths) : m_service(Init(paths.c_str())) {}
    ~LoadedLibrary() { Exit(m_service); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    IChannelDef& Service() { return *m_service; }
    KroChannelDef& Object() { return *static_cast<KroChannelDef*>(m_service); }

    // Every channel URN of the merged definitions, each once, in merge order.
    std::vector<std::string> ChannelUrns() {
        std::vector<std::string> urns;
        std::set<std::string> seen;
        const auto holder = ChannelsHolder(Object().Parser());
        for (const auto& [key, channel] : holder.get_child("channels")) {
            const auto urn = channel.get_child_optional("urn");
            if (key == "channel" && urn && seen.insert(urn->data()).second) {
                urns.push_back(urn->data());
            }
        }
        return urns;
    }

    // The channel URNs whose extraction fails: the library answers with the empty channel.
    std::set<std::string> FailingChannels() {
        std::set<std::string> failing;
        for (const std::string& urn : ChannelUrns()) {
            // A channel whose <urn> is empty extracts with an empty urn, but keeps its name.
            const Channel& record = *Service().GetChannelDefStructure(urn.c_str());
            if (record.urn.empty() && record.channelName.empty() && record.dataPoints.empty() &&
                record.defaultReadIndex == -1 && record.defaultWriteIndex == -1) {
                failing.insert(urn);
            }
        }
        return failing;
    }

private:
    LogCapture m_log;  // keeps the library's messages out of the test output
    IChannelDef* m_service;
};

}  // namespace channeldef::test
