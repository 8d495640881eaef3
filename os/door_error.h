// The one exception type of the door and its error numbers. A run-time
// failure carries the number under which the error log, the caller's
// "Error N in line M" and the activity log report it; the numbers are the
// DOS run-time error numbers and are named here, and only here. DoorError is
// thrown by the platform layer and by the door's own checks, and caught in
// exactly one place once the error handler is armed.
//
// The numbers are named ints, not an enum class: a number is data that
// leaves the program as a decimal (log lines, screens, the activity log),
// rides in the int results of calls that give 0 for success (SerialOpen,
// CheckProgramRunnable) and comes out of the errno table below; an enum
// class would want a cast at every one of those places and a member for
// "no error" that is no error number.
#pragma once

#include <string>

namespace varnix {

namespace DoorErrorNumber {
/// A bad argument inside the door: no configuration path before the "/",
/// or a library call refused its argument.
constexpr int BadArgument = 5;
/// The door ran out of memory.
constexpr int OutOfMemory = 7;
/// Another node kept the name list locked too long.
constexpr int SharingViolation = 32;
/// A line setting (or the drop file's port) names no descriptor, device or
/// connection the door can use as the caller's line.
constexpr int BadFileNumber = 52;
/// A file, a device or a connection's far end that is not there.
constexpr int FileNotFound = 53;
/// A file used that was not open (a fault of the door).
constexpr int BadFileMode = 54;
/// The disk or the caller's line failed in a way no other number names.
constexpr int DeviceIoError = 57;
/// Disk full, over quota, or a file that may grow no further.
constexpr int DiskFull = 61;
/// A text file with fewer lines than the door reads from it.
constexpr int InputPastEnd = 62;
/// A record number below 1 (a fault of the door).
constexpr int BadRecordNumber = 63;
/// An empty path, a NUL byte, or a name too long for the file system.
constexpr int BadFileName = 64;
/// The process or the system has too many files open.
constexpr int TooManyFiles = 67;
/// A read-only file system, a busy line device, or an exit program that
/// cannot run.
constexpr int PermissionDenied = 70;
/// A rename between two file systems.
constexpr int RenameAcrossDisks = 74;
/// No right to the file, or what stands at the name is no regular file.
constexpr int PathAccessError = 75;
/// A directory of the path is missing or is not one, or the drive is not set up.
constexpr int PathNotFound = 76;
/// The configuration's list mode is neither 1 nor 2.
constexpr int BadListMode = 90;
/// The notes beside the list hold a line that is no note.
constexpr int DamagedNotes = 91;
}  // namespace DoorErrorNumber

struct DoorError {
    int Number;          ///< a DoorErrorNumber, as the error log reports it.
    std::string Detail;  ///< What failed, for messages before the handler is armed.
};

/// Throws DoorError{number, detail}.
[[noreturn]] inline void RaiseDoorError(int number, const std::string& detail = std::string()) {
    throw DoorError{number, detail};
}

/// What the door was doing when a system call failed: the same errno means
/// the same number in each, except where the context says more.
enum class ErrnoContext {
    File,     ///< opening, reading, writing, renaming a file or directory
    Device,   ///< opening or setting up the caller's line, or connecting to it
    Program,  ///< checking or starting the exit program
};

/// The door's error number for errno err:
///
///   ENOENT 53, ENOTDIR 76, EACCES and EPERM 75, EROFS 70, ENOSPC, EDQUOT and
///   EFBIG 61, EMFILE and ENFILE 67, EIO 57, EXDEV 74, ENAMETOOLONG 64;
///   Device also: ENXIO, ENODEV and a connection nobody takes (ECONNREFUSED,
///   ECONNRESET, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, EADDRNOTAVAIL) 53,
///   EBUSY 70;
///   Program: EACCES, EPERM, ENOEXEC and EISDIR 70 (the program cannot run);
///   anything else 75 for File and Program, 57 for Device.
///
/// EPERM ("operation not permitted") is a missing right like EACCES, for a
/// file and a device alike.
int DoorErrorFromErrno(int err, ErrnoContext context);

/// How ErrnoText writes the system's reason.
enum class ReasonCase {
    Lower,           ///< "no such file or directory": inside a sentence of the door's
    AsSystemWrites,  ///< "No such file or directory": as strerror gives it
};

/// The system's reason for err in words. The line's and the monitor's
/// messages give it as the system writes it; everything else lower-case.
std::string ErrnoText(int err, ReasonCase form = ReasonCase::Lower);

}  // namespace varnix
