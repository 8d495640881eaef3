// The caller's colour codes and the door layer's texts, built once at start-up.
#include "door/door_tables.h"

#include "door/text_helpers.h"

namespace varnix {

namespace {

const std::string CrLf = "\r\n";
const std::string FormFeed = "\x0c";

}  // namespace

// The flag is compared as text, not as a number: "1", "10" and "Y" pass, while "0", an empty flag
// and " 1" (a blank sorts before "1") fail.
void FillAnsiCodes(const CallerRecord& caller, AnsiCodes& codes) {
    if (!(caller.AnsiFlag >= "1")) {
        // Assigning a fresh record also clears codes left by an earlier fill.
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

// The codes are copied into the texts here, so FillAnsiCodes has to run first; with empty codes
// the line ends and form feed remain.
DoorTexts BuildDoorTexts(CallerRecord& caller, const AnsiCodes& c) {
    // Changes the caller's record itself, and must precede the greeting, which copies the name.
    ProperCase(caller.UserName);
    ProperCase(caller.Handle);

    DoorTexts t;
    t.ChatEntered = c.Reset + FormFeed + CrLf + CrLf + c.Bold + c.Green + "Sysop Chat Mode Entered...";
    // The blank after \xfe ends the hex escape; an E directly behind it would be read as another
    // digit.
    t.ChatEscHint = c.Yellow + "\xfe ESC to End Chat Mode" + CrLf;
    t.ChatGreeting = CrLf + c.Green + "Hello " + caller.UserName + ", this is the Sysop." + CrLf;
    t.SysopColour = c.Cyan;
    t.CallerColour = c.Magenta;
    t.ChatEnded = c.Green + CrLf + CrLf + "Sysop Chat Mode Ended." + CrLf;
    t.InactivityWarning = c.Red + CrLf + CrLf + "**** Warning - User inactivity timeout in 30 seconds.";
    // Reset comes last so that red does not outlast this text.
    t.InactivityHangUp = c.Red + CrLf + "**** User inactivity timeout, Hanging Up..." + c.Reset;
    t.HangingUpNotice = " Hanging Up...";
    t.NoCarrierNotice = "No Carrier, Communication Lost.";
    t.ReturningNotice = "  Returning to BBS...";
    t.TimeExceededNotice = "Exceeded  ";
    t.TimeLimitExceeded = c.Red + CrLf + CrLf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + CrLf + CrLf;
    // The 2 minutes are fixed wording matching the default TimeWarningSeconds (120 / 60); changing
    // that setting does not change them.
    t.TimeWarning = c.Red + CrLf + "**** Warning: Less than 2 minutes remaining this call." + CrLf;
    t.ShellEntered = CrLf + c.Red + "The Sysop has shelled to DOS...";
    t.ShellBanner = c.Reset + "Sysop DOS Shell Function:" + CrLf + CrLf + "Type EXIT to return to door";
    t.ShellReturned = c.Bold + c.Green + CrLf + "The Sysop has Returned from DOS, Thanks for Waiting!";
    return t;
}

}  // namespace varnix
