// The command line and the configuration file on any bytes: the input up to
// its first NUL is the command line's arguments (split at blanks), the rest
// the configuration file. Every failure is a numbered door error; the list
// mode is 1, 2 or 0.
#include <cstdint>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "fuzz/fuzz_support.h"
#include "moderation/config.h"
#include "os/door_error.h"

namespace varnix {

namespace {

/// The arguments of a command line: argv[0] and the words of text.
std::vector<std::string> Arguments(const std::string& text) {
    std::vector<std::string> words{"varnix"};
    size_t at = 0;
    while (at <= text.size()) {
        size_t blank = text.find(' ', at);
        if (blank == std::string::npos) blank = text.size();
        words.push_back(text.substr(at, blank - at));
        at = blank + 1;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterScratchDirectory();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t nul = bytes.find('\0');
    std::string commandText = bytes.substr(0, nul);
    WriteWholeFile("VARNIX1.CFG", nul == std::string::npos ? std::string() : bytes.substr(nul + 1));

    std::vector<std::string> words = Arguments(commandText);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string commandLine = CommandTail(int(words.size()), argv.data());
    FUZZ_EXPECT(commandLine.find_first_of(std::string("\r\0", 2)) == std::string::npos,
                "CR or NUL left in the command line");
    std::string dropFilePath = DropFilePathFromCommandLine(commandLine);
    FUZZ_EXPECT(dropFilePath.size() <= commandLine.size(), "drop-file path longer than the command line");
    try {
        ConfigPathFromCommandLine(commandLine);
    } catch (const DoorError& error) {
        FUZZ_EXPECT(error.Number == DoorErrorNumber::BadArgument, "a configuration path failed other than by error 5");
    }

    try {
        ModeratorConfig config = ReadModeratorConfig("Varnix1.Cfg");
        int mode = ListMode(config);
        FUZZ_EXPECT(mode == 0 || mode == DenyList || mode == AllowList, "a list mode out of range");
    } catch (const DoorError& error) {
        FUZZ_EXPECT(error.Number == DoorErrorNumber::InputPastEnd,
                    "a configuration file that is there failed other than by 62");
    }
    return 0;
}

}  // namespace varnix
