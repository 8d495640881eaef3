// The ways out of the door, and the sysop's shell, the one way out that
// comes back.
#pragma once

namespace varnix {

/// How a call ended, for the exit status and the activity log.
enum class CallEnd {
    Returned,     ///< the door's own flow, or the sysop's Alt+R / Alt+X
    TimeLimit,    ///< the caller's time was used up
    Inactivity,   ///< the caller stayed idle too long
    CarrierLost,  ///< the caller hung up
    SysopHangUp,  ///< the sysop's Alt+H
    Failed,       ///< a run-time error
};

/// Thrown once the line is released; main catches it, restores the sysop's
/// terminal and ends the program with the exit status that How and the
/// call's outcome give.
struct DoorExit {
    CallEnd How;
};

/// From now on the door's own return to the BBS lets the caller go on: an
/// admitted caller, the moderator's session, the usage text.
void LetCallerGoOn();

/// The exit status of a call that ends how: AdmittedExit for the door's own
/// return once LetCallerGoOn was called, NotAdmittedExit for every other end.
int ExitStatusOf(CallEnd how);

/// The outcome decided (an ending signal from now on ends the door with
/// ExitStatusOf(how), never another status), then the status notice, the
/// caller's colours reset, the line closed, then DoorExit{how}.
[[noreturn]] void LeaveDoor(CallEnd how);

/// LeaveDoor(CallEnd::Returned).
[[noreturn]] void ReturnToBbs();

/// What ends the program once the call's own flow is over: it is given how
/// the call ended and does not return (the door's main sets it, so that an
/// ordinary call ends without an exception).
using CallEnding = void (*)(CallEnd how);

/// Sets what EndCall hands the end to; without one (a test), EndCall throws
/// DoorExit as LeaveDoor does.
void SetCallEnding(CallEnding ending);

/// The call's own flow is over (after an admission or a refusal, the
/// moderator's exit, the usage text), where nothing is held that unwinding
/// would release: LeaveDoor's steps for CallEnd::Returned, then the end is
/// handed to the CallEnding set, with no exception thrown.
[[noreturn]] void EndCall();

/// The status notice, then DTR dropped for Door.Setting.HangUpDtrTicks and raised again.
void HangUp();

/// The no-carrier notice, a pause of Door.Setting.NoCarrierPauseTicks, back to the
/// BBS as CallEnd::CarrierLost.
[[noreturn]] void CarrierLostExit();

/// Runs the command interpreter named by VARNIX_SHELL on the sysop's
/// terminal and comes back to the call; without that setting it does nothing.
void SysopShell();

}  // namespace varnix
