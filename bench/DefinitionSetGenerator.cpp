#include "DefinitionSetGenerator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace channeldef::bench {

namespace {

// SplitMix64: the same sequence for a seed on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    // Gives 0 to bound - 1. A bound of 0 would divide by zero; GenerateDefinitionSet rejects type
    // counts below 1 before its first draw.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }
    // The state only advances by an odd constant, so it takes all 2^64 values before it repeats;
    // the mixing works on a copy.
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t m_state;
};

// Padding to seven digits makes name order equal number order up to 9,999,999, which
// WriteEditedCopy needs to find the first and last file: 12 with "defs-" gives defs-0000012.
std::string Numbered(const char* prefix, int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%07d", prefix, number);
    return text;
}

const char* Flag(int bit) { return bit != 0 ? "true" : "false"; }

// First item of block `file` when `count` items are spread evenly over `files` files.
int BlockStart(int count, int files, int file) {
    // Widened before multiplying, since count * file can exceed an int. Ten items over 4 files
    // start at 0, 2, 5 and 7, and file == files gives 10, the end of the last block. With fewer
    // items than files some blocks are empty.
    return static_cast<int>(static_cast<long long>(count) * file / files);
}

void AppendChannel(std::string& out, const DefinitionSetParameters& parameters, int channel,
                   Random& random) {
    // Position in the base chain: with baseDepth 2, channels 0 to 5 have levels 0, 1, 2, 0, 1, 2.
    // The base is the channel numbered one lower, which can lie in the file before.
    const int level = channel % (parameters.baseDepth + 1);
    const std::string base = level == 0 ? std::string() : ChannelUrn(channel - 1);
    out += "    <channel>\n      <urn>" + ChannelUrn(channel) + "</urn>\n";
    out += "      <channelName>Channel " + std::to_string(channel) + "</channelName>\n";
    out += "      <baseTypeUrn>" + base + "</baseTypeUrn>\n";
    out += "      <defaultReadIndex>0</defaultReadIndex>\n";
    out += "      <defaultWriteIndex>1</defaultWriteIndex>\n";
    // Indexes continue where the base channel's stop, so none repeats within a chain: at level 2
    // with 50 data points each, a channel has 100 to 149.
    const int firstIndex = level * parameters.dataPointsPerChannel;
    for (int i = 0; i < parameters.dataPointsPerChannel; ++i) {
        const int index = firstIndex + i;
        // One draw supplies four independent flags: 5 sets read and event and leaves write and
        // eventAlways false.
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
    // This draw and the one for the value type stay in separate statements: within one expression
    // the compiler could choose their order, and the output would depend on it.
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

// libstdc++'s std::hash for strings where size_t has 64 bits: MurmurHash64A with this seed.
namespace murmur {

// Must be odd: only odd numbers have an inverse modulo 2^64, and BlockBetween needs one to undo
// the multiplications.
constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ull;
constexpr std::uint64_t kSeed = 0xc70f6907ull;

// Applied twice it gives v ^ (v >> 94), and nothing of 64 bits is left after a shift by 94. This
// works because 47 is more than half of 64.
constexpr std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse

constexpr std::uint64_t Inverse(std::uint64_t odd) {
    // An odd number times itself is 1 modulo 8, so the start already has 3 correct bits; five
    // steps make that 6, 12, 24, 48 and then more than the 64 needed.
    std::uint64_t x = odd;  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}
constexpr std::uint64_t kMulInverse = Inverse(kMul);
static_assert(kMul * kMulInverse == 1);

// The length goes into the state first, so it must be known before any block is absorbed, and
// texts built to collide must share one length.
std::uint64_t Start(std::size_t length) { return kSeed ^ (length * kMul); }
// One round of the hash. For a fixed state, different blocks give different results, so the round
// can be solved for the block.
std::uint64_t Absorb(std::uint64_t state, std::uint64_t block) {
    return (state ^ (ShiftMix(block * kMul) * kMul)) * kMul;
}
// The one block that takes `state` to `target`.
std::uint64_t BlockBetween(std::uint64_t state, std::uint64_t target) {
    // Undoes Absorb from the outside in: first the last multiplication and the xor with the state,
    // then below the inner multiplication, the shift and the first multiplication. The result can
    // hold any byte values, so callers must check that it is printable.
    const std::uint64_t mixed = (target * kMulInverse) ^ state;
    return ShiftMix(mixed * kMulInverse) * kMulInverse;
}

}  // namespace murmur

// Characters of URNs: printable, no space, none that the reader would take as markup.
bool IsUrnCharacter(unsigned char c) { return c > ' ' && c < 0x7f && c != '<' && c != '&'; }

// Reads exactly eight bytes, the first into the lowest byte, as a little-endian machine loads
// them. BlockText is the reverse and must keep the same order.
std::uint64_t Block(const char* text) {
    std::uint64_t block = 0;
    for (int i = 7; i >= 0; --i) block = (block << 8) | static_cast<unsigned char>(text[i]);
    return block;
}

bool IsUrnBlock(std::uint64_t block) {
    for (int i = 0; i < 8; ++i) {
        if (!IsUrnCharacter(static_cast<unsigned char>(block >> (8 * i)))) return false;
    }
    return true;
}

std::string BlockText(std::uint64_t block) {
    std::string text(8, ' ');
    for (int i = 0; i < 8; ++i) text[i] = static_cast<char>(block >> (8 * i));
    return text;
}

std::uint64_t RandomUrnBlock(Random& random) {
    // Built once, from the same test that IsUrnBlock applies, so a random block always passes it.
    // The codes 33 to 126 without the two markup characters leave 92 characters.
    static const std::string alphabet = [] {
        std::string characters;
        for (int c = 0; c < 128; ++c) {
            if (IsUrnCharacter(static_cast<unsigned char>(c))) characters.push_back(c);
        }
        return characters;
    }();
    std::uint64_t block = 0;
    for (int i = 0; i < 8; ++i) {
        const int pick = random.Below(static_cast<int>(alphabet.size()));
        block |= static_cast<std::uint64_t>(static_cast<unsigned char>(alphabet[pick])) << (8 * i);
    }
    return block;
}

// `count` distinct 16-byte texts that take the hash state `from` to one state, given in `to`.
std::vector<std::string> CollidingPairs(std::uint64_t from, int count, Random& random,
                                        std::uint64_t& to) {
    const std::uint64_t first = RandomUrnBlock(random);
    // The target is the state that a random printable pair reaches. That pair only fixes the
    // target and is not itself put into the result.
    to = murmur::Absorb(murmur::Absorb(from, first), RandomUrnBlock(random));
    std::set<std::uint64_t> firstBlocks;
    std::vector<std::string> pairs;
    while (static_cast<int>(pairs.size()) < count) {
        const std::uint64_t block = RandomUrnBlock(random);
        // Exactly one second block fits each first block, and it is printable only by luck:
        // (92/256)^8, about one try in 3,600. This search is the main cost of making colliding
        // URNs.
        const std::uint64_t second = murmur::BlockBetween(murmur::Absorb(from, block), to);
        // A repeated first block would lead to the same second block and so to a duplicate text.
        // The printable test comes first, so the set holds only blocks that were used.
        if (!IsUrnBlock(second) || !firstBlocks.insert(block).second) continue;
        pairs.push_back(BlockText(block) + BlockText(second));
    }
    return pairs;
}

// Draws nothing at random, so two channels built from equally long type lists differ only in the
// URNs given.
void AppendDataPoint(std::string& out, int index, const std::string& typeUrn) {
    out += "      <dataPoint>\n        <index>" + std::to_string(index) + "</index>\n";
    out += "        <dataPointTypeUrn>" + typeUrn + "</dataPointTypeUrn>\n";
    out += "        <dataPointName>dp" + std::to_string(index) + "</dataPointName>\n";
    out += "        <read>true</read>\n        <write>false</write>\n";
    out += "        <event>false</event>\n        <eventAlways>false</eventAlways>\n";
    out += "      </dataPoint>\n";
}

// The sections are inserted as they are, without escaping, and an empty one still gets its
// enclosing element.
std::string Document(const std::string& channels, const std::string& dataPoints,
                     const std::string& values) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<definitions>\n  <channels>\n" + channels +
           "  </channels>\n  <dataPoints>\n" + dataPoints + "  </dataPoints>\n  <values>\n" +
           values + "  </values>\n</definitions>\n";
}

std::string ReadFile(const boost::filesystem::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed; an empty file does not and gives
    // an empty string.
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return text;
}

void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // Throwing here keeps an edited copy from silently being equal to its source.
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' to edit");
    text.replace(at, from.size(), to);
}

// The definition files (*.xml) of `set` in name order; throws when there are none.
std::vector<boost::filesystem::path> SortedDefinitionFiles(const boost::filesystem::path& set) {
    std::vector<boost::filesystem::path> files;
    for (boost::filesystem::directory_iterator entry(set), end; entry != end; ++entry) {
        if (entry->path().extension() == ".xml") files.push_back(entry->path());
    }
    if (files.empty()) throw std::runtime_error("no definition files in " + set.string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

void WriteFile(const boost::filesystem::path& file, const std::string& text) {
    std::ofstream out(file.string(), std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ChannelUrn(int channel) { return Numbered("urn:bench:channel.c", channel); }
std::string DataPointTypeUrn(int type) { return Numbered("urn:bench:dpt.t", type); }
std::string ValueTypeUrn(int valueType) { return Numbered("urn:bench:valuetype.v", valueType); }

int DataPointsOfChannel(const DefinitionSetParameters& parameters, int channel) {
    // With baseDepth 2 and 50 data points per channel, channel 4 is at level 1 and gives (1 + 1) *
    // 50 = 100.
    return (channel % (parameters.baseDepth + 1) + 1) * parameters.dataPointsPerChannel;
}

DefinitionSet GenerateDefinitionSet(const DefinitionSetParameters& parameters,
                                    const boost::filesystem::path& directory) {
    // Zero files, data point types or value types, or a baseDepth of -1, would lead to a division
    // by zero further on. Zero channels or data points are allowed and only leave their parts
    // empty.
    if (parameters.files < 1 || parameters.channels < 0 || parameters.dataPointsPerChannel < 0 ||
        parameters.dataPointTypes < 1 || parameters.valueTypes < 1 || parameters.baseDepth < 0) {
        throw std::invalid_argument("definition set parameters out of range");
    }
    Random random(parameters.seed);
    DefinitionSet set;
    // One entry more than there are files, so that the loops below can read the end of the last
    // block at file + 1.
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
        // Draws run through a file's channels, then its types, then on to the next file, so the
        // same seed with another file count can give different contents.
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

std::uintmax_t WriteEditedCopy(const boost::filesystem::path& set,
                               const boost::filesystem::path& copy) {
    const std::vector<boost::filesystem::path> files = SortedDefinitionFiles(set);
    std::uintmax_t bytes = 0;
    for (const boost::filesystem::path& file : files) {
        std::string text = ReadFile(file);
        if (file == files.front()) ReplaceFirst(text, "<dataPointName>", "<dataPointName>renamed-");
        if (file == files.back()) {
            ReplaceFirst(text, "<description>Data point type ",
                         "<description>Edited data point type ");
        }
        WriteFile(copy / file.filename(), text);
        bytes += text.size();
    }
    return bytes;
}

std::uintmax_t WriteCopyWithFlagWarnings(const boost::filesystem::path& set,
                                         const boost::filesystem::path& copy) {
    std::uintmax_t bytes = 0;
    for (const boost::filesystem::path& file : SortedDefinitionFiles(set)) {
        std::string text = ReadFile(file);
        const std::string open = "<read>";
        const std::size_t value = text.find(open);
        const std::size_t end = text.find("</read>", value);
        if (value == std::string::npos || end == std::string::npos) {
            throw std::runtime_error("no <read> flag in " + file.string());
        }
        text.replace(value + open.size(), end - value - open.size(), "yes");
        WriteFile(copy / file.filename(), text);
        bytes += text.size();
    }
    return bytes;
}

void ToggleFirstDescription(const boost::filesystem::path& file) {
    std::string text = ReadFile(file);
    const std::string tag = "<description>";
    const std::size_t at = text.find(tag);
    // The position is checked before it is used. Requiring a letter matters because flipping the
    // same bit in a digit or in markup would not switch case and could break the file.
    if (at == std::string::npos ||
        !std::isalpha(static_cast<unsigned char>(text[at + tag.size()]))) {
        throw std::runtime_error("no description to edit in " + file.string());
    }
    // 'D' is 0x44 and becomes 0x64, 'd'; the same flip turns it back.
    text[at + tag.size()] ^= 0x20;  // ASCII upper to lower case and back
    WriteFile(file, text);
}

// The contents are completely in memory before WriteFile truncates the file they came from.
void RewriteFile(const boost::filesystem::path& file) { WriteFile(file, ReadFile(file)); }

// With plain system calls: a million files through streams would take much longer.
std::uintmax_t WriteTinyFiles(const boost::filesystem::path& directory, int count) {
    std::uintmax_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const std::string path = (directory / (Numbered("tiny-", i) + ".xml")).string();
        const std::string text = "<definitions><values><value><urn>" + ValueTypeUrn(i) +
                                 "</urn></value></values></definitions>\n";
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A short write counts as a failure and is not continued.
        const bool written =
            file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // Closing comes before the check of the write, so that a failed write does not leave the
        // descriptor open.
        if (file >= 0 && close(file) != 0) throw std::runtime_error("cannot close " + path);
        if (!written) throw std::runtime_error("cannot write " + path);
        bytes += text.size();
    }
    return bytes;
}

std::string DistinctNamesFile(int count) {
    std::string channel = "    <channel>\n      <urn>urn:bench:names</urn>\n";
    // A line takes 18 characters with seven digits and 21 with the ten digits of the largest int,
    // so 32 bytes are enough.
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "      <n%07d/>\n", i);
        channel += name;
    }
    channel += "    </channel>\n";
    return Document(channel, "", "");
}

std::vector<std::string> UrnsCollidingUnderStdHash(const std::string& prefix, int count,
                                                   std::uint64_t seed) {
    // The hash takes eight bytes at a time from the start; with another prefix length the blocks
    // found below would straddle its blocks.
    if (prefix.size() % 8 != 0) throw std::invalid_argument("prefix not a multiple of 8 bytes");
    Random random(seed);
    // 32 is two places of two blocks of eight bytes, and has to change with the number of
    // characters appended below.
    std::uint64_t state = murmur::Start(prefix.size() + 32);
    for (std::size_t at = 0; at < prefix.size(); at += 8) {
        state = murmur::Absorb(state, Block(prefix.data() + at));
    }
    // The smallest number whose square reaches count: 1,000 URNs need 32 pairs in each place, as
    // 31 * 31 is only 961.
    int perPlace = 1;
    while (perPlace * perPlace < count) ++perPlace;
    std::uint64_t middle = 0;
    std::uint64_t end = 0;
    // This call sets the middle state that the next one starts from. Any first pair therefore fits
    // any second pair, and every combination ends in the same state.
    const std::vector<std::string> firsts = CollidingPairs(state, perPlace, random, middle);
    const std::vector<std::string> seconds = CollidingPairs(middle, perPlace, random, end);
    std::vector<std::string> urns;
    for (int i = 0; i < count; ++i) {
        // Quotient and remainder act as two digits, so no combination repeats: with 32 per place,
        // URN 100 joins firsts[3] and seconds[4].
        urns.push_back(prefix + firsts[i / perPlace] + seconds[i % perPlace]);
    }
    return urns;
}

std::vector<std::string> RandomUrns(const std::string& prefix, int count, std::uint64_t seed) {
    Random random(seed);
    std::set<std::string> seen;
    std::vector<std::string> urns;
    while (static_cast<int>(urns.size()) < count) {
        std::string urn = prefix;
        // Four blocks make the same 32 characters that the colliding URNs append, so equal
        // prefixes give equal lengths.
        for (int block = 0; block < 4; ++block) urn += BlockText(RandomUrnBlock(random));
        // The set takes its own copy first, so the string can then be moved into the result.
        if (seen.insert(urn).second) urns.push_back(std::move(urn));
    }
    return urns;
}

// URNs go in unescaped, which holds for the generated ones because IsUrnCharacter excludes the
// characters that start markup.
std::string ValueTypesFile(const std::vector<std::string>& urns) {
    std::string values;
    for (const std::string& urn : urns) {
        values += "    <value>\n      <urn>" + urn + "</urn>\n";
        values += "      <description>a value type</description>\n    </value>\n";
    }
    return Document("", "", values);
}

std::string ChannelOfTypesFile(const std::string& channelUrn,
                               const std::vector<std::string>& typeUrns) {
    // All the types share this one value type, defined in the same file, so the file needs no
    // other to resolve its references.
    const std::string valueUrn = ValueTypeUrn(0);
    std::string channel = "    <channel>\n      <urn>" + channelUrn + "</urn>\n";
    channel += "      <channelName>many types</channelName>\n      <baseTypeUrn></baseTypeUrn>\n";
    channel += "      <defaultReadIndex>0</defaultReadIndex>\n";
    channel += "      <defaultWriteIndex>1</defaultWriteIndex>\n";
    std::string types;
    // One pass fills two strings because the channel's data points and the type definitions belong
    // to different sections; a type's position in the list is its data point index.
    for (std::size_t i = 0; i < typeUrns.size(); ++i) {
        AppendDataPoint(channel, static_cast<int>(i), typeUrns[i]);
        types += "    <dataPoint>\n      <urn>" + typeUrns[i] + "</urn>\n";
        types += "      <subtypeUrn>urn:bench:subtype.s0</subtypeUrn>\n";
        types += "      <description>a data point type</description>\n";
        types += "      <valueTypeUrn>" + valueUrn + "</valueTypeUrn>\n    </dataPoint>\n";
    }
    channel += "    </channel>\n";
    const std::string value = "    <value>\n      <urn>" + valueUrn +
                              "</urn>\n      <description>v</description>\n    </value>\n";
    return Document(channel, types, value);
}

std::string LongDescriptionFile(const std::string& urn, std::size_t bytes) {
    const std::string before = "    <value>\n      <urn>" + urn + "</urn>\n      <description>";
    const std::string after = "</description>\n    </value>\n";
    std::string value;
    // Reserving the exact size avoids regrowing and copying a string that can reach hundreds of
    // megabytes.
    value.reserve(before.size() + bytes + after.size());
    value += before;
    value.append(bytes, 'd');
    value += after;
    return Document("", "", value);
}

}  // namespace channeldef::bench
