// The ways out of the door, and the sysop's shell, the one way out that
// comes back.
#pragma once

/// Thrown by ReturnToBbs once the line is released; main catches it, restores
/// the sysop's terminal and ends the program with Code.
struct DoorExit {
    int Code;
};

/// The status notice, the caller's colours reset, the line closed, exit code 0.
[[noreturn]] void ReturnToBbs();

/// The status notice, then DTR dropped for DoorSettings index 1 ticks and raised again.
void HangUp();

/// The no-carrier notice, a pause of DoorSettings index 4 ticks, back to the BBS.
[[noreturn]] void CarrierLostExit();

/// Runs the command interpreter named by VARNIX_SHELL on the sysop's
/// terminal and comes back to the call; without that setting it does nothing.
void SysopShell();
