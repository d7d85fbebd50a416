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

// Copies the definition files (*.xml) of `set` into `copy`, which must exist, with two small
// edits: the first data point of the first file gets another name and the first data point type
// of the last file another description. Returns the bytes of the copy.
std::uintmax_t WriteEditedCopy(const boost::filesystem::path& set,
                               const boost::filesystem::path& copy);

// Copies the definition files (*.xml) of `set` into `copy`, which must exist, with the first
// <read> flag of each file set to "yes": one non-boolean flag, a warning of `channeldef check`,
// in every file. Returns the bytes of the copy.
std::uintmax_t WriteCopyWithFlagWarnings(const boost::filesystem::path& set,
                                         const boost::filesystem::path& copy);

// Changes for the reload rows, each in place. Flips the case of the first letter of the file's
// first description, so that the file keeps its size and stays valid; a second call restores it.
void ToggleFirstDescription(const boost::filesystem::path& file);
// Writes the file again with the bytes it holds.
void RewriteFile(const boost::filesystem::path& file);

// Inputs aimed at the worst cases of loading and lookups.

// Writes `count` files of one value type each, named tiny-NNNNNNN.xml, into `directory`, which
// must exist; returns their bytes.
std::uintmax_t WriteTinyFiles(const boost::filesystem::path& directory, int count);

// A file of one channel holding `count` empty elements with distinct names.
std::string DistinctNamesFile(int count);

// `count` distinct URNs of one length, `prefix` (a multiple of 8 bytes long) and 32 printable
// characters, that libstdc++'s std::hash<std::string_view> maps to one value where size_t has
// 64 bits: its MurmurHash64A is invertible block by block, so that pairs of blocks taking one
// state to another are found by trying first blocks, and k such pairs in each of two places
// give k * k URNs.
std::vector<std::string> UrnsCollidingUnderStdHash(const std::string& prefix, int count,
                                                   std::uint64_t seed);
// As many URNs of the same length and alphabet, with random characters.
std::vector<std::string> RandomUrns(const std::string& prefix, int count, std::uint64_t seed);

// A file of one value type per URN.
std::string ValueTypesFile(const std::vector<std::string>& urns);
// A file of one channel with a data point per type URN, those data point types and the value
// type they name.
std::string ChannelOfTypesFile(const std::string& channelUrn,
                               const std::vector<std::string>& typeUrns);
// A file of one value type whose description has `bytes` characters.
std::string LongDescriptionFile(const std::string& urn, std::size_t bytes);

void WriteFile(const boost::filesystem::path& file, const std::string& text);

}  // namespace channeldef::bench
