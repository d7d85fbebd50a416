// A host as on the device: hands the platform configuration over, loads the definitions of a
// directory list, asks for one channel and its XML text, and ends the service.
#include <cstdio>
#include <string>

#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"

namespace {

void PrintRecord(const Channel& channel) {
    std::printf("channel %s \"%s\" (base \"%s\", read index %d, write index %d)\n",
                channel.urn.c_str(), channel.channelName.c_str(), channel.baseTypeUrn.c_str(),
                channel.defaultReadIndex, channel.defaultWriteIndex);
    for (const DataPoint& dataPoint : channel.dataPoints) {
        std::printf("  [%d] %-12s %-28s subtype %-8s value type %s\n", dataPoint.index,
                    dataPoint.dataPointName.c_str(), dataPoint.dataPointTypeUrn.c_str(),
                    dataPoint.subtype.c_str(), dataPoint.valueType.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIRECTORIES CHANNEL_URN\n", argv[0]);
        return 2;
    }
    VelSysConfig config;
    config.activeLogLevels = VelLogLevelBit(VelLogProgress) | kVelDefaultLogLevels;
    InitLogging(&config);

    IChannelDef* channelDef = Init(argv[1]);
    const Channel* channel = channelDef->GetChannelDefStructure(argv[2]);
    PrintRecord(*channel);

    std::string text;
    channelDef->GetChannelDef(argv[2], text);
    std::fputs(text.c_str(), stdout);

    const bool found = !channel->urn.empty();
    Exit(channelDef);
    return found ? 0 : 1;
}
