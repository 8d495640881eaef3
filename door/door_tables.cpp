// The caller's colour codes and the door layer's two tables, filled once at
// start-up in the order below. Indices that no part of the door uses stay
// empty (messages) or 0 (settings).
#include "door/door_tables.h"

#include "door/text_helpers.h"

namespace {

const std::string CrLf = "\r\n";
const std::string FormFeed = "\x0c";

}  // namespace

void FillAnsiCodes(const CallerRecord& caller, AnsiCodes& codes) {
    if (!(caller.AnsiFlag >= "1")) {
        codes = AnsiCodes{};
        return;
    }
    codes.Reset = "\x1b[0m";
    codes.Bold = "\x1b[1m";
    codes.Red = "\x1b[31m";
    codes.Green = "\x1b[32m";
    codes.Yellow = "\x1b[33m";
    codes.Blue = "\x1b[34m";
    codes.Magenta = "\x1b[35m";
    codes.Cyan = "\x1b[36m";
    codes.White = "\x1b[37m";
    codes.BlueBack = "\x1b[44m";
}

std::string InputFieldColourOf(const AnsiCodes& codes) { return codes.BlueBack + codes.White; }

void BuildDoorTables(CallerRecord& caller, const AnsiCodes& c, DoorMessages& messages, DoorSettings& settings) {
    ProperCase(caller.UserName);
    ProperCase(caller.Handle);

    messages = DoorMessages{};
    messages[1] = c.Reset + FormFeed + CrLf + CrLf + c.Bold + c.Green + "Sysop Chat Mode Entered...";
    messages[2] = c.Yellow + "\xfe ESC to End Chat Mode" + CrLf;
    messages[3] = CrLf + c.Green + "Hello " + caller.UserName + ", this is the Sysop." + CrLf;
    messages[4] = c.Cyan;
    messages[5] = c.Magenta;
    messages[6] = c.Green + CrLf + CrLf + "Sysop Chat Mode Ended." + CrLf;
    messages[7] = c.Red + CrLf + CrLf + "**** Warning - User inactivity timeout in 30 seconds.";
    messages[8] = c.Red + CrLf + "**** User inactivity timeout, Hanging Up..." + c.Reset;
    messages[14] = " Hanging Up...";
    messages[15] = "No Carrier, Communication Lost.";
    messages[17] = "  Returning to BBS...";
    messages[18] = "Exceeded  ";
    messages[19] = c.Red + CrLf + CrLf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + CrLf + CrLf;
    messages[26] = CrLf + c.Red + "The Sysop has shelled to DOS...";
    messages[27] = c.Reset + "Sysop DOS Shell Function:" + CrLf + CrLf + "Type EXIT to return to door";
    messages[28] = c.Bold + c.Green + CrLf + "The Sysop has Returned from DOS, Thanks for Waiting!";
    messages[29] = c.Red + CrLf + "**** Warning: Less than 2 minutes remaining this call." + CrLf;
    messages[33] = caller.PortText;
    messages[34] = caller.AnsiFlag;
    messages[35] = caller.TimeLeftText;

    settings = DoorSettings{};
    settings[1] = 55;    // ticks of DTR low when hanging up
    settings[3] = 120;   // inactivity limit, seconds
    settings[4] = 18;    // ticks of pause after the no-carrier notice
    settings[6] = 24;    // last row of the local text window
    settings[7] = 1;     // carrier watched
    settings[8] = 27;    // status row attribute: light cyan on blue
    settings[9] = 1;     // call clock running
    settings[10] = 0;    // minutes kept while the clock is paused
    settings[11] = 1;    // cursor row before the sysop's shell
    settings[12] = 1;    // Alt+R and Alt+X act
    settings[13] = 120;  // seconds left under which the caller is warned
    settings[14] = 1;    // the sysop's time keys act
    settings[15] = 0;    // set when chat or shell ends
    settings[16] = 0;    // 1 while the sysop chats
}
