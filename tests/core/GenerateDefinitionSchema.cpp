// Writes the XML Schema of definition files, as the schema table gives it, to the file named by
// its argument or to standard output. The target definitions_xsd runs it on the shipped file:
//   cmake --build build --target definitions_xsd
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "DefinitionSchemaXsd.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: " << argv[0] << " [FILE]\n";
        return 2;
    }
    const std::string text = channeldef::DefinitionSchemaXsd();
    if (argc == 1) {
        std::cout << text << std::flush;
        return std::cout ? 0 : 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
