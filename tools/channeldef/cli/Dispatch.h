// channeldef's command line as a table of commands: each command adds itself and its options to
// the parser and gives back what runs it; Run parses the words and runs the command they name.
#pragma once

#include <string>
#include <vector>

namespace channeldef::tool {

// The commands that help lists, in the order of the table that Run dispatches by; the hidden
// one, shell completion's, left out.
std::vector<std::string> ListedCommands();

// Parses the command line and runs the command; its exit status.
int Run(int argc, char** argv);

}  // namespace channeldef::tool
