// Inputs kept in the tree for replay: fuzzing corpora, regression inputs.
#pragma once

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace channeldef::test {

// The regular files of `folder`, sorted by name so that a replay is the same everywhere.
inline std::vector<boost::filesystem::path> KeptInputsIn(const boost::filesystem::path& folder) {
    namespace fs = boost::filesystem;
    std::vector<fs::path> inputs;
    for (fs::directory_iterator entry(folder), end; entry != end; ++entry) {
        if (fs::is_regular_file(entry->status())) inputs.push_back(entry->path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// The bytes of `file`.
inline std::string FileBytes(const boost::filesystem::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace channeldef::test
