// A service object loaded from definition files written for the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KroChannelDef.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace channeldef::test {

class ServiceFixture : public testing::Test {
protected:
    // Writes each file into its own directory and loads them in the given order.
    void Load(const std::vector<std::string>& files) {
        std::string parameter;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = "d" + std::to_string(i);
            dir.Write(name + "/definitions.xml", files[i]);
            parameter += (i == 0 ? "" : ";") + dir / name;
        }
        service.Init(parameter.c_str());
        log.Clear();
    }

    Channel* Get(const std::string& urn) { return service.GetChannelDefStructure(urn.c_str()); }

    // The log without progress entries: what a host sees with progress logging off.
    std::vector<LevelMessage> Messages() const { return log.WithoutProgress(); }

    TempDir dir;
    LogCapture log;
    KroChannelDef service;
};

}  // namespace channeldef::test
