// The caller's details from the drop file, and the door layer's texts and
// settings, built once at start-up and handed to InitDoor.
#pragma once

#include <cstdint>
#include <string>

namespace varnix {

/// Four texts from the drop file; the defaults stand for a local call. The
/// kinds that carry an alias add it as the caller's handle, and a DOOR32.SYS
/// the line it names.
struct CallerRecord {
    std::string UserName = "Unknown";
    std::string PortText = "0";
    std::string AnsiFlag = "1";
    std::string TimeLeftText = "180";
    std::string NodeText;  ///< the node number where the drop file gives one, else empty
    /// The caller's other name (DOOR32.SYS line 7, DOOR.SYS line 36,
    /// CHAIN.TXT line 2) when it is not UserName;
    /// proper-cased with it. A deny list refuses it too.
    std::string Handle;
    /// DOOR32.SYS lines 1 and 2: comm type 0 to 4 and the descriptor the BBS
    /// left open; CommType -1 for the other kinds, whose port names the line.
    int CommType = -1;
    long CommHandle = -1;
    /// The user's record number at the BBS, in digits, where the drop file
    /// gives one (DOOR32.SYS line 5, DOOR.SYS line 26); empty otherwise.
    std::string UserNumber;
};

/// The moderation texts' colour codes: ANSI sequences when the caller has
/// ANSI graphics, all empty otherwise.
struct AnsiCodes {
    std::string Reset, Bold, Red, Green, Yellow, Blue, Magenta, Cyan, White, BlueBack;
};

/// What the door says on its own account, in the caller's colours (each
/// colour code empty for a caller without ANSI). "Line" texts go to the caller
/// and the sysop's screen, "Notice" texts to the status row only, "Local"
/// texts to the sysop's screen only.
struct DoorTexts {
    // The sysop's chat.
    std::string ChatEntered;   ///< line: a form feed, then "Sysop Chat Mode Entered..."
    std::string ChatEscHint;   ///< local: "\xfe ESC to End Chat Mode"
    std::string ChatGreeting;  ///< line: "Hello <caller>, this is the Sysop."
    std::string SysopColour;   ///< sent before the sysop's keys when the sysop types after the caller
    std::string CallerColour;  ///< sent before the caller's keys when the caller types after the sysop
    std::string ChatEnded;     ///< line: "Sysop Chat Mode Ended."
    // The caller's inactivity.
    std::string InactivityWarning;  ///< line: the warning 30 seconds before the hang-up
    std::string InactivityHangUp;   ///< line: the hang-up for inactivity
    // The end of the call.
    std::string HangingUpNotice;     ///< notice: " Hanging Up..."
    std::string NoCarrierNotice;     ///< notice: "No Carrier, Communication Lost."
    std::string ReturningNotice;     ///< notice: "  Returning to BBS..."
    std::string TimeExceededNotice;  ///< notice: "Exceeded  ", at the right of the status row
    std::string TimeLimitExceeded;   ///< line: "**** Time Limit Exceeded. Call Back Tomorrow ****"
    std::string TimeWarning;         ///< line: "**** Warning: Less than 2 minutes remaining this call."
    // The sysop's shell.
    std::string ShellEntered;   ///< line: the caller is told the sysop has left for a shell
    std::string ShellBanner;    ///< local: above the shell, with how to come back
    std::string ShellReturned;  ///< line: the sysop is back
};

/// How the door layer behaves. The defaults are the door's own; start-up
/// passes them unchanged, tests change a few (a short hang-up, no warning).
struct DoorSettings {
    /// How long DTR stays low to hang up, in clock ticks (18.2 a second).
    int16_t HangUpDtrTicks = 55;
    /// The pause after the no-carrier notice, in clock ticks.
    int16_t NoCarrierPauseTicks = 18;
    /// Seconds without a key from the caller before the door hangs up; the
    /// warning comes 30 seconds earlier.
    int16_t InactivityLimitSeconds = 120;
    /// The caller is warned once when fewer seconds than this are left; 0 or
    /// less: never.
    int16_t TimeWarningSeconds = 120;
    /// The last row, from 1, of the sysop's text window; the status row is
    /// the one below it.
    int16_t LocalWindowLastRow = 24;
    /// The status row's colours as a text-cell attribute: light cyan on blue.
    int16_t StatusRowAttribute = 27;
    /// The row, from 1, of the sysop's cursor when the shell starts.
    int16_t ShellCursorRow = 1;
    bool WatchCarrier = true;          ///< a lost carrier ends the call
    bool SysopMayReturnCaller = true;  ///< Alt+R and Alt+X send the caller back to the BBS
    bool SysopTimeKeys = true;         ///< Alt+- and Alt+= take and give a minute while the clock runs
};

/// Fills every code when AnsiFlag >= "1" byte for byte; leaves them empty otherwise.
void FillAnsiCodes(const CallerRecord& caller, AnsiCodes& codes);

/// BlueBack followed by White.
std::string InputFieldColourOf(const AnsiCodes& codes);

/// Proper-cases caller.UserName (and caller.Handle), then returns the texts
/// in the colours of codes, the greeting with the proper-cased name.
DoorTexts BuildDoorTexts(CallerRecord& caller, const AnsiCodes& codes);

}  // namespace varnix
