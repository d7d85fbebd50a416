#include "DefinitionSetGenerator.h"

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace channeldef::bench {

namespace {

// SplitMix64: the same sequence for a seed on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t m_state;
};

std::string Numbered(const char* prefix, int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%07d", prefix, number);
    return text;
}

const char* Flag(int bit) { return bit != 0 ? "true" : "false"; }

// First item of block `file` when `count` items are spread evenly over `files` files.
int BlockStart(int count, int files, int file) {
    return static_cast<int>(static_cast<long long>(count) * file / files);
}

void AppendChannel(std::string& out, const DefinitionSetParameters& parameters, int channel,
                   Random& random) {
    const int level = channel % (parameters.baseDepth + 1);
    const std::string base = level == 0 ? std::string() : ChannelUrn(channel - 1);
    out += "    <channel>\n      <urn>" + ChannelUrn(channel) + "</urn>\n";
    out += "      <channelName>Channel " + std::to_string(channel) + "</channelName>\n";
    out += "      <baseTypeUrn>" + base + "</baseTypeUrn>\n";
    out += "      <defaultReadIndex>0</defaultReadIndex>\n";
    out += "      <defaultWriteIndex>1</defaultWriteIndex>\n";
    const int firstIndex = level * parameters.dataPointsPerChannel;
    for (int i = 0; i < parameters.dataPointsPerChannel; ++i) {
        const int index = firstIndex + i;
        const int flags = random.Below(16);
        out += "      <dataPoint>\n        <index>" + std::to_string(index) + "</index>\n";
        out += "        <dataPointTypeUrn>" +
               DataPointTypeUrn(random.Below(parameters.dataPointTypes)) + "</dataPointTypeUrn>\n";
        out += "        <dataPointName>dp" + std::to_string(index) + "</dataPointName>\n";
        out += std::string("        <read>") + Flag(flags & 1) + "</read>\n";
        out += std::string("        <write>") + Flag(flags & 2) + "</write>\n";
        out += std::string("        <event>") + Flag(flags & 4) + "</event>\n";
        out += std::string("        <eventAlways>") + Flag(flags & 8) + "</eventAlways>\n";
        out += "      </dataPoint>\n";
    }
    out += "    </channel>\n";
}

void AppendDataPointType(std::string& out, const DefinitionSetParameters& parameters, int type,
                         Random& random) {
    out += "    <dataPoint>\n      <urn>" + DataPointTypeUrn(type) + "</urn>\n";
    out += "      <subtypeUrn>urn:bench:subtype.s" + std::to_string(random.Below(8)) +
           "</subtypeUrn>\n";
    out += "      <description>Data point type " + std::to_string(type) + "</description>\n";
    out += "      <valueTypeUrn>" + ValueTypeUrn(random.Below(parameters.valueTypes)) +
           "</valueTypeUrn>\n";
    out += "    </dataPoint>\n";
}

void AppendValueType(std::string& out, int valueType) {
    out += "    <value>\n      <urn>" + ValueTypeUrn(valueType) + "</urn>\n";
    out += "      <description>Value type " + std::to_string(valueType) + "</description>\n";
    out += "    </value>\n";
}

void WriteFile(const boost::filesystem::path& file, const std::string& text) {
    std::ofstream out(file.string(), std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

std::string ChannelUrn(int channel) { return Numbered("urn:bench:channel.c", channel); }
std::string DataPointTypeUrn(int type) { return Numbered("urn:bench:dpt.t", type); }
std::string ValueTypeUrn(int valueType) { return Numbered("urn:bench:valuetype.v", valueType); }

int DataPointsOfChannel(const DefinitionSetParameters& parameters, int channel) {
    return (channel % (parameters.baseDepth + 1) + 1) * parameters.dataPointsPerChannel;
}

DefinitionSet GenerateDefinitionSet(const DefinitionSetParameters& parameters,
                                    const boost::filesystem::path& directory) {
    if (parameters.files < 1 || parameters.channels < 0 || parameters.dataPointsPerChannel < 0 ||
        parameters.dataPointTypes < 1 || parameters.valueTypes < 1 || parameters.baseDepth < 0) {
        throw std::invalid_argument("definition set parameters out of range");
    }
    Random random(parameters.seed);
    DefinitionSet set;
    for (int file = 0; file <= parameters.files; ++file) {
        set.firstChannel.push_back(BlockStart(parameters.channels, parameters.files, file));
        set.firstDataPointType.push_back(
            BlockStart(parameters.dataPointTypes, parameters.files, file));
        set.firstValueType.push_back(BlockStart(parameters.valueTypes, parameters.files, file));
    }
    std::string text;
    for (int file = 0; file < parameters.files; ++file) {
        text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
        text += "<!-- Generated definition set, file " + std::to_string(file + 1) + " of " +
                std::to_string(parameters.files) + " -->\n<definitions>\n  <channels>\n";
        for (int c = set.firstChannel[file]; c < set.firstChannel[file + 1]; ++c) {
            AppendChannel(text, parameters, c, random);
        }
        text += "  </channels>\n  <dataPoints>\n";
        for (int t = set.firstDataPointType[file]; t < set.firstDataPointType[file + 1]; ++t) {
            AppendDataPointType(text, parameters, t, random);
        }
        text += "  </dataPoints>\n  <values>\n";
        for (int v = set.firstValueType[file]; v < set.firstValueType[file + 1]; ++v) {
            AppendValueType(text, v);
        }
        text += "  </values>\n</definitions>\n";

        const auto path = directory / (Numbered("defs-", file) + ".xml");
        WriteFile(path, text);
        set.files.push_back(path);
        set.bytes += text.size();
    }
    return set;
}

}  // namespace channeldef::bench
