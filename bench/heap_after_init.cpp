// Heap held after loading a directory of definition files, per byte of the files: by Init, or
// by Boost's read_xml with every tree kept. A plain program, so that it also runs where Google
// Benchmark is not built, such as the armhf build under qemu-arm.
//
//   channeldef_heap [--read-xml] DIRECTORY
#include <malloc.h>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"

namespace {

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    const bool readXml = argc == 3 && std::strcmp(argv[1], "--read-xml") == 0;
    if (argc != 2 && !readXml) {
        std::fprintf(stderr, "usage: %s [--read-xml] DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[argc - 1];
    std::vector<std::string> files;
    std::uintmax_t fileBytes = 0;
    for (boost::filesystem::directory_iterator entry(directory), end; entry != end; ++entry) {
        if (entry->path().extension() != ".xml") continue;
        files.push_back(entry->path().string());
        fileBytes += boost::filesystem::file_size(entry->path());
    }
    std::vector<boost::property_tree::ptree> trees(readXml ? files.size() : 0);

    const std::size_t before = HeapInUse();
    IChannelDef* service = nullptr;
    if (readXml) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            boost::property_tree::read_xml(files[i], trees[i], 6, std::locale());
        }
    } else {
        service = Init(directory.c_str());
    }
    const std::size_t held = HeapInUse() - before;
    std::printf("%s: %zu files, %ju bytes, heap held %zu bytes, %.3f bytes per byte\n",
                readXml ? "read_xml" : "Init", files.size(), fileBytes, held,
                static_cast<double>(held) / static_cast<double>(fileBytes));
    if (service != nullptr) Exit(service);
    return 0;
}
