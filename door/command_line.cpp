// The command line: see command_line.h.
#include "door/command_line.h"

#include "door/text_helpers.h"

namespace varnix {

std::string CommandTail(int argc, char** argv) { return UpperCase(CommandTailAsTyped(argc, argv)); }

std::string CommandTailAsTyped(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    size_t cut = tail.find_first_of(std::string("\r\0", 2));
    if (cut != std::string::npos) tail.erase(cut);
    size_t first = tail.find_first_not_of(' ');
    tail.erase(0, first == std::string::npos ? tail.size() : first);
    return tail;
}

size_t SlashPosition(const std::string& commandLine) {
    size_t at = commandLine.find('/');
    if (at == std::string::npos) return 0;
    // A "/" with no blank before it belongs to the configuration's own path
    // (/SRV/GATE/VARNIX1.CFG): the separator is then the first "/" after a
    // blank. Without one, the first "/" is the separator.
    if (at == 0 || commandLine[at - 1] != ' ') {
        size_t separator = commandLine.find(" /", at);
        if (separator != std::string::npos) return separator + 2;
    }
    return at + 1;
}

std::string DropFilePathFromCommandLine(const std::string& commandLine) {
    return UpperCase(commandLine.substr(SlashPosition(commandLine)));
}

std::string DropFilePathAsTyped(const std::string& typedCommandLine) {
    return typedCommandLine.substr(SlashPosition(typedCommandLine));
}

std::string ConfigPathAsTyped(const std::string& typedCommandLine) {
    size_t p = SlashPosition(typedCommandLine);
    return p < 2 ? std::string() : typedCommandLine.substr(0, p - 2);
}

}  // namespace varnix
