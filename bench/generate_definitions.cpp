// Writes a generated definition set into a directory, for trying the library on large sets.
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "DefinitionSetGenerator.h"

namespace {

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s DIRECTORY [--files=N] [--channels=N] [--data-points=N] [--types=N]\n"
                 "          [--value-types=N] [--base-depth=N] [--seed=N]\n",
                 program);
}

// Reads "--name=value" into `value`; false when `argument` is not that option.
bool ReadOption(const char* argument, const char* name, long long& value) {
    const std::size_t length = std::strlen(name);
    // Once the prefix has matched, argument[length] is at worst the terminating null, so this read
    // stays inside the string. Requiring '=' there rejects longer names: "--filesystem=3" is not
    // taken for "--files".
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
    char* end = nullptr;
    value = std::strtoll(argument + length + 1, &end, 10);
    // The number must be non-empty and reach the end of the argument: "--seed=12" passes, while
    // "--seed=" and "--seed=12k" fail, the latter with 12 already stored in `value`.
    return *end == '\0' && end != argument + length + 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The directory has to come first, because options are read from index 2 onwards.
    if (argc < 2 || argv[1][0] == '-') {
        Usage(argv[0]);
        return 2;
    }
    channeldef::bench::DefinitionSetParameters parameters;
    // A repeated option overrides its earlier value.
    for (int i = 2; i < argc; ++i) {
        long long value = 0;
        if (ReadOption(argv[i], "--files", value)) {
            parameters.files = static_cast<int>(value);
        } else if (ReadOption(argv[i], "--channels", value)) {
            parameters.channels = static_cast<int>(value);
        } else if (ReadOption(argv[i], "--data-points", value)) {
            parameters.dataPointsPerChannel = static_cast<int>(value);
        } else if (ReadOption(argv[i], "--types", value)) {
            parameters.dataPointTypes = static_cast<int>(value);
        } else if (ReadOption(argv[i], "--value-types", value)) {
            parameters.valueTypes = static_cast<int>(value);
        } else if (ReadOption(argv[i], "--base-depth", value)) {
            parameters.baseDepth = static_cast<int>(value);
        } else if (ReadOption(argv[i], "--seed", value)) {
            // A negative seed wraps modulo 2^64, so -1 becomes 18446744073709551615.
            parameters.seed = static_cast<std::uint64_t>(value);
        } else {
            // Malformed numbers end up here as well as unknown names, before anything is written
            // to disk.
            Usage(argv[0]);
            return 2;
        }
    }
    try {
        // Creates missing parents too and accepts an existing directory; failures throw and exit
        // with 1, apart from the 2 for bad usage.
        boost::filesystem::create_directories(argv[1]);
        const auto set = channeldef::bench::GenerateDefinitionSet(parameters, argv[1]);
        std::printf("%zu files, %ju bytes in %s\n", set.files.size(), set.bytes, argv[1]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
}
