// The door's entry and its one pass through the stages of a call: the drop
// file, the tables, the door layer, then moderation or the usage text.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "input/leaving.h"
#include "moderation/access_check.h"
#include "moderation/error_log.h"
#include "output/output_path.h"
#include "output/screen_codes.h"
#include "platform/door_error.h"
#include "platform/local_console.h"
#include "platform/serial_link.h"
#include "platform/sysop_terminal.h"
#include "door/command_line.h"
#include "door/door_layer.h"
#include "startup/door_init.h"
#include "door/door_tables.h"
#include "startup/drop_file.h"
#include "door/text_helpers.h"

namespace {

/// Exit code of a drop file that ends too early.
constexpr int ShortDropFileExit = 1;

const char* const UsageLines[] = {
    "Varnix requires command line parameters;",
    "",
    "Varnix12 varnix1.cfg /dorinfo1.def",
    "\\        \\           \\",
    " exe file \\           \\",
    "           config file \\",
    "                        BBS drop file",
    "",
    " Don't forget the spaces and the backslash",
    "",
};

[[noreturn]] void ShowUsage() {
    ClearScreen();
    SendNewLines(2);
    for (const char* line : UsageLines) SendLine(line);
    ReturnToBbs();
}

/// Whether the caller's line will be the door's own standard input and
/// output, so that neither is the sysop's.
bool LineUsesStandardIo(const CallerRecord& caller) {
    int16_t port = int16_t(TextToLong(caller.PortText) & 0xFFFF);
    return port != 0 && SerialLineIsStandardIo(port);
}

/// Whether any line is set up as the door's standard input and output; a
/// report made before the drop file names the port then goes to stderr.
bool AnyLineUsesStandardIo() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string setting = *entry;
        size_t equals = setting.find('=');
        if (setting.rfind("VARNIX_COM", 0) == 0 && equals != std::string::npos &&
            setting.substr(equals + 1) == "stdio")
            return true;
    }
    return false;
}

void ReportBeforeLine(const std::vector<std::string>& lines, bool toStandardError) {
    if (!toStandardError) {
        WritePlainReport(lines);
        return;
    }
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

int RunDoor(const std::string& commandLine, CallerRecord& caller) {
    AnsiCodes codes;
    FillAnsiCodes(caller, codes);
    DoorMessages messages{};
    DoorSettings settings{};
    BuildDoorTables(caller, codes, messages, settings);
    SetLocalCursorVisible(true);
    try {
        InitDoor(messages, settings, 2, 0);
        // From here on every failure is reported and logged by the handler.
        try {
            SectionNumber = 0;
            ModerationCall call;
            call.UserName = caller.UserName;
            call.Codes = codes;
            call.InputFieldColour = InputFieldColourOf(codes);
            if (SlashPosition(commandLine) > 0) RunModeration(commandLine, call);
            ShowUsage();
        } catch (const DoorError& error) {
            HandleDoorError(error.Number);
        } catch (const std::bad_alloc&) {
            HandleDoorError(7);  // out of memory
        }
    } catch (const DoorExit& exit) {
        CloseSysopTerminal();
        return exit.Code;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A caller's socket that closes under a send must not kill the door: the
    // send fails, and the carrier check ends the call in order.
    signal(SIGPIPE, SIG_IGN);
    std::string commandLine = CommandTail(argc, argv);
    std::string dropFilePath = DropFilePathFromCommandLine(commandLine);
    CallerRecord caller;
    std::string failure;
    DropFileResult read = ReadDropFile(dropFilePath, caller, failure);
    bool lineOnStandardIo = read == DropFileResult::Read ? LineUsesStandardIo(caller)
                                                         : AnyLineUsesStandardIo();
    OpenSysopTerminal(lineOnStandardIo);
    if (read != DropFileResult::Read) {
        // Reports on the local screen only: the line is not open yet.
        bool bad = read == DropFileResult::BadDropFile;
        ReportBeforeLine(bad ? BadDropFileReport(dropFilePath) : std::vector<std::string>{"", failure},
                         lineOnStandardIo);
        CloseSysopTerminal();
        return bad ? 0 : ShortDropFileExit;
    }
    return RunDoor(commandLine, caller);
}
