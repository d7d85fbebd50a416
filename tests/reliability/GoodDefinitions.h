// A small, sound definition file that sits beside the hostile or faulty ones: whatever happens
// to those, its definitions must load and resolve.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "channeldefinition/ChannelDefinition.h"
#include "support/Definitions.h"
#include "support/Service.h"

namespace channeldef::test {

inline const std::string kGoodChannelUrn = "urn:good:channel.pump";
inline const std::string kGoodTypeUrn = "urn:good:dpt.speed";
inline const std::string kGoodValueUrn = "urn:good:valuetype.uint16";

inline std::string GoodDefinitions() {
    return DefinitionsFile(ChannelXml(kGoodChannelUrn, DataPointXml("0", kGoodTypeUrn, "speed") +
                                                           DataPointXml("2", "", "mode")),
                           DataPointTypeXml(kGoodTypeUrn, kGoodValueUrn, "urn:good:subtype.rpm"),
                           ValueTypeXml(kGoodValueUrn, "Unsigned 16-bit integer"));
}

// True when the good file's channel resolves completely; records failures otherwise.
inline void ExpectGoodDefinitionsLoaded(IChannelDef& service) {
    const Channel* channel = service.GetChannelDefStructure(kGoodChannelUrn.c_str());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->urn, kGoodChannelUrn);
    ASSERT_EQ(channel->dataPoints.size(), 3u);
    EXPECT_EQ(channel->dataPoints[0].dataPointName, "speed");
    EXPECT_EQ(channel->dataPoints[0].subtype, "rpm");
    EXPECT_EQ(channel->dataPoints[0].valueType, "uint16");
    EXPECT_EQ(channel->dataPoints[2].dataPointName, "mode");
    EXPECT_EQ(service.GetDataPointIndex(kGoodChannelUrn.c_str(), "mode"), 2);
    std::string text;
    service.GetValueTypeDef(kGoodValueUrn.c_str(), text);
    EXPECT_NE(text.find("<description>Unsigned 16-bit integer</description>"), std::string::npos);
}

}  // namespace channeldef::test
