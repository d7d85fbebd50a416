// Builders for small definition files.
#pragma once

#include <string>

namespace channeldef::test {

// `levels` elements nested in a definitions document (its root and channels section counting as
// levels 1 and 2), `before` in front of the deepest start tag and `after` inside it.
inline std::string NestedDefinitions(int levels, const std::string& before,
                                     const std::string& after) {
    std::string text = "<definitions>\n<channels>\n";
    for (int level = 3; level <= levels; ++level) {
        text += (level == levels ? before : "") + "<n a='1'>\n";
    }
    text += after;
    for (int level = levels; level >= 3; --level) text += "</n>";
    return text + "</channels></definitions>";
}

// A definitions file with the given section contents (each empty section is left out).
inline std::string DefinitionsFile(const std::string& channels, const std::string& dataPoints = "",
                                   const std::string& values = "") {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions>\n";
    if (!channels.empty()) text += "<channels>\n" + channels + "</channels>\n";
    if (!dataPoints.empty()) text += "<dataPoints>\n" + dataPoints + "</dataPoints>\n";
    if (!values.empty()) text += "<values>\n" + values + "</values>\n";
    return text + "</definitions>\n";
}

// A channel definition with every required key; `extra` goes inside (data points and the like).
inline std::string ChannelXml(const std::string& urn, const std::string& extra = "",
                              const std::string& baseTypeUrn = "", const std::string& name = "",
                              const std::string& readIndex = "0",
                              const std::string& writeIndex = "0") {
    return "<channel><urn>" + urn + "</urn><channelName>" + (name.empty() ? urn : name) +
           "</channelName><baseTypeUrn>" + baseTypeUrn + "</baseTypeUrn><defaultReadIndex>" +
           readIndex + "</defaultReadIndex><defaultWriteIndex>" + writeIndex +
           "</defaultWriteIndex>" + extra + "</channel>\n";
}

// A data point of a channel.
inline std::string DataPointXml(const std::string& index, const std::string& typeUrn = "",
                                const std::string& name = "") {
    std::string text = "<dataPoint><index>" + index + "</index>";
    if (!typeUrn.empty()) text += "<dataPointTypeUrn>" + typeUrn + "</dataPointTypeUrn>";
    if (!name.empty()) text += "<dataPointName>" + name + "</dataPointName>";
    return text + "</dataPoint>\n";
}

// A data point type definition.
inline std::string DataPointTypeXml(const std::string& urn, const std::string& valueTypeUrn,
                                    const std::string& subtypeUrn = "urn:test:subtype.plain",
                                    const std::string& description = "a type") {
    return "<dataPoint><urn>" + urn + "</urn><subtypeUrn>" + subtypeUrn +
           "</subtypeUrn><description>" + description + "</description><valueTypeUrn>" +
           valueTypeUrn + "</valueTypeUrn></dataPoint>\n";
}

// A value type definition.
inline std::string ValueTypeXml(const std::string& urn,
                                const std::string& description = "a value") {
    return "<value><urn>" + urn + "</urn><description>" + description + "</description></value>\n";
}

}  // namespace channeldef::test
