// The configuration file: see config.h.
#include "moderation/config.h"

#include <vector>

#include "os/door_error.h"
#include "os/dos_file.h"
#include "door/command_line.h"
#include "door/text_helpers.h"

namespace varnix {

namespace {

constexpr size_t ConfigLines = 4;

/// What an editor or a copy may leave around a line: blanks, TABs, CR, LF.
const char* const LineSpace = " \t\r\n";

std::string WithoutTrailingSpace(const std::string& line) {
    size_t end = line.find_last_not_of(LineSpace);
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

std::string WithoutSpaceAround(const std::string& line) {
    size_t start = line.find_first_not_of(LineSpace);
    return start == std::string::npos ? std::string() : WithoutTrailingSpace(line.substr(start));
}

}  // namespace

std::string ConfigPathFromCommandLine(const std::string& commandLine) {
    size_t p = SlashPosition(commandLine);
    // The byte just before the "/" is the blank between the two items and is
    // dropped whatever it is; with the "/" first there is nothing to drop.
    if (p < 2) RaiseDoorError(DoorErrorNumber::BadArgument, "no configuration path before the \"/\"");
    std::string path = commandLine.substr(0, p - 2);
    return ProperCase(path);
}

ModeratorConfig ReadModeratorConfig(const std::string& configPath) {
    std::vector<std::string> lines = ReadTextLines(configPath, ConfigLines);
    ModeratorConfig config;
    config.ModeratorName = WithoutTrailingSpace(lines[0]);
    config.ListFileName = WithoutSpaceAround(lines[1]);
    config.ReservedLine = lines[2];
    config.ModeText = WithoutSpaceAround(lines[3]);
    return config;
}

int ListMode(const ModeratorConfig& config) {
    double mode = DecimalValue(config.ModeText);
    if (mode == 1.0) return DenyList;
    if (mode == 2.0) return AllowList;
    return 0;
}

}  // namespace varnix
