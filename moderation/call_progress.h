// How far the call has come, as the ways it can end need to know it: the
// error report names the section of the flow that was running, a failure
// after the caller is known not to be the moderator refuses him, and every
// activity-log line names the node. One record for the run, set by the
// steps of the flow as they enter their sections and read by the error
// handler, the exit program and the activity log.
#pragma once

#include <string>

namespace varnix {

/// The sections of the door's flow, by the numbers the error report
/// ("Error 53 in line 400") and Varnix.ERR give them. A failure inside a
/// step counts for the section that step belongs to.
namespace DoorSection {
/// Start-up after the error handler is armed, before the command line is examined.
constexpr int StartUp = 0;
/// The command line and the configuration file.
constexpr int Configuration = 200;
/// The caller's first name and the introduction.
constexpr int Introduction = 300;
/// The moderator test, the 4-second pause, reading the list.
constexpr int ListReading = 400;
/// The mode test, the deny list's refusal, the allow list's admission.
constexpr int Verdict = 500;
/// The allow list's refusal, and a list mode that is neither 1 nor 2.
constexpr int AllowRefusal = 600;
/// The deny list's admission.
constexpr int DenyAdmission = 699;
/// The closing with the exit program, and the moderator's menu.
constexpr int ClosingAndMenu = 700;
/// The moderator's add.
constexpr int AddName = 800;
/// The view's test that the list exists.
constexpr int ViewCheck = 900;
/// The view's listing.
constexpr int ViewListing = 10000;
/// The view's closing of the list; the removal's test that the list exists.
constexpr int ViewCloseOrRemovalCheck = 11000;
/// The removal's prompt, search and messages, and the copy without the record.
constexpr int Removal = 11500;
/// The removal's temporary file taking the list's place.
constexpr int RemovalReplace = 11900;
}  // namespace DoorSection

struct CallProgress {
    /// The section of the flow now running (DoorSection).
    int Section = DoorSection::StartUp;
    /// Set once the caller is known not to be the moderator. From then on a
    /// run-time error refuses the caller: the exit program follows the report.
    bool CallerIsKnown = false;
    /// The node that every activity-log line names; empty for none.
    std::string Node;
};

/// The one record of the run.
extern CallProgress Progress;

/// The short name that the error report and the error log name.
inline const std::string ProgramShortName = "Varnix";

}  // namespace varnix
