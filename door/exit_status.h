// The door's exit status, which tells the BBS (or a launcher script) whether
// the caller may go on to the door behind this one.
#pragma once

namespace varnix {

/// A caller admitted, the moderator's session ended, or the usage text shown.
constexpr int AdmittedExit = 0;

/// A drop file that ends too early.
constexpr int ShortDropFileExit = 1;

/// Every other way out: refused with no exit program able to run, any
/// run-time error, a drop file or configuration that cannot be read or is
/// not recognised, a caller who hangs up, runs out of time or goes idle, and
/// a fatal signal.
constexpr int NotAdmittedExit = 2;

}  // namespace varnix
