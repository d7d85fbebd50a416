// Writes definition sets of a chosen size for the benchmarks: files in the definition file format,
// with channels (optionally derived from base channels), data point types and value types.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace channeldef::bench {

struct DefinitionSetParameters {
    int files = 10;
    int channels = 100;
    int dataPointsPerChannel = 50;
    int dataPointTypes = 1000;
    int valueTypes = 100;
    // Length of the base chains: with depth d, each run of d + 1 channels is a chain in which
    // every channel but the first names its predecessor as base channel.
    int baseDepth = 0;
    std::uint64_t seed = 1;
};

struct DefinitionSet {
    // Each file holds a contiguous block of each kind: file f has the channels, data point
    // types and value types from firstChannel[f] up to firstChannel[f + 1] (and likewise).
    std::vector<boost::filesystem::path> files;
    std::vector<int> firstChannel;
    std::vector<int> firstDataPointType;
    std::vector<int> firstValueType;
    std::uintmax_t bytes = 0;
};

std::string ChannelUrn(int channel);
std::string DataPointTypeUrn(int type);
std::string ValueTypeUrn(int valueType);

// Data points in the record of a channel: its own and those of its base chain.
int DataPointsOfChannel(const DefinitionSetParameters& parameters, int channel);

// Writes the set as files named defs-NNNNNNN.xml into `directory`, which must exist.
DefinitionSet GenerateDefinitionSet(const DefinitionSetParameters& parameters,
                                    const boost::filesystem::path& directory);

}  // namespace channeldef::bench
