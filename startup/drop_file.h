// The drop file: the small file in which the BBS describes the caller before
// it starts the door. Nine layouts are known; which one a file has follows
// from its own name alone (DropFileKindOf), never from its directories, or
// for the file BBSDEV_DRP names, from that setting (ReadDropFileAs).
// Eight are text files read line by line, PCBOARD.SYS is a fixed record of
// which the first 127 bytes count.
// DOOR32.SYS, the kind every BBS package on Linux writes, names the caller's
// line itself (comm type and handle) and a handle beside the real name, as
// DOOR.SYS and CHAIN.TXT give an alias. BBSDEV.DRP, UTF-8 text, names the
// line in words and gives an alias, a user key and a log-off deadline.
// Every value is taken as written, except where a layout below says so.
//
// This runs before the door layer exists: nothing here touches the line or
// the screen; the caller of ReadDropFile reports what went wrong.
#pragma once

#include <string>
#include <vector>

#include "door/door_tables.h"

namespace varnix {

enum class DropFileKind {
    None = 0, DorInfo = 1, DoorSys = 2, InfoBbs = 3, CallInfo = 4, SfDoor = 5, ChainTxt = 6, PcBoardSys = 7,
    Door32Sys = 8, BbsDevDrp = 9
};

/// The kind by eight tests on the file's own name (the path's last
/// component, after the last "\\" or "/"), in any letter case, in this
/// order, a later match replacing an earlier one: contains "DORINFO"
/// (DorInfo), is "DOOR.SYS" (DoorSys), contains "CALLINF" (CallInfo), is
/// "INFO.BBS" (InfoBbs), contains "SF" (SfDoor), is "CHAIN.TXT" (ChainTxt),
/// is "PCBOARD.SYS" (PcBoardSys), is "BBSDEV.DRP" (BbsDevDrp); when none of
/// them matches, "DOOR32.SYS" (Door32Sys). The directories above the file never count, so that a drop
/// file is known by its name wherever it lies.
DropFileKind DropFileKindOf(const std::string& dropFilePath);

/// The number of lines a text kind reads (12, 20, 9, 29, 11, 30, 11, 19), or for
/// PcBoardSys the number of bytes (127); 0 for None.
size_t DropFileLength(DropFileKind kind);

/// Fills caller from the lines of a text kind (at least DropFileLength of
/// them); DOOR.SYS line 4 gives the node. Port texts: DORINFO line 4 and CALLINFO line 29 give their trailing
/// run of digits («COM10» gives «10»), DOOR.SYS line 1 the run of digits from
/// its fourth byte («COM10:» gives «10»); where that byte is no digit, the
/// byte itself (DOOR.SYS: "" for a line shorter than 4 bytes).
/// DOOR32.SYS: the real name (line 6), the handle (line 7) when it differs,
/// minutes (line 9; whole minutes of seconds where line 4 names a writer
/// that puts seconds there, WWIV: see KnownWriters in drop_file.cpp), ANSI "1" for emulations 1 to 4 (line 10), the node
/// (line 11) as the port, "1" when it is no number from 1 up (a DOOR32.SYS
/// call is never a local one), the comm type and handle of lines 1 and 2;
/// Door32Fault tells first whether those two can be taken. The user's record
/// number at the BBS, as digits, from DOOR32.SYS line 5 and DOOR.SYS line 26
/// (when the file has it) where it is a whole number of 1 or more. The kinds
/// that carry an alias beside the name give it as the handle when it differs
/// from the name: DOOR.SYS line 36 (when the file has that many lines),
/// CHAIN.TXT line 2.
/// BBSDEV.DRP (BbsDevFault first): the comm type of line 2 as DOOR32.SYS's
/// ("local" and "stdio" 0, "socket" 2, "serial" 1, the last two with the
/// descriptor of line 3), the alias of line 4 from UTF-8 to the CP437 bytes
/// of a name as the name (no handle: the file gives one name), the user
/// key of line 5 as the user number (a key of digits in a user number's
/// form; "" for a key of more than 64 bytes or with a blank or a control
/// byte), the whole minutes up to the deadline of line 11 (0 once it has
/// passed, at most 32767; the default when the line is empty), and the node
/// of line 18 as DOOR32.SYS's line 11 gives it. Nothing else is read.
void CallerFromDropLines(DropFileKind kind, const std::vector<std::string>& lines, CallerRecord& caller);

/// Fills caller from the first 127 bytes of a PCBOARD.SYS: byte 12 "Y" is
/// ANSI, bytes 85 to 109 the name without trailing blanks and NULs, bytes 110
/// and 111 the minutes left as one signed 16-bit little-endian number, byte
/// 126 the port: a binary byte 0x00 to 0x08 is that port number («0», a
/// local call, to «8»), as IcyBoard writes it; any other byte is taken as
/// it stands (an ASCII digit, as Synchronet writes it).
void CallerFromPcBoardBytes(const std::string& bytes, CallerRecord& caller);

/// What makes a DOOR32.SYS's line unusable, "" when nothing does: line 1
/// must be a comm type 0 to 4, and for types 1 to 4 line 2 a descriptor
/// number (-1 allowed); blanks around either number are ignored.
std::string Door32Fault(const std::vector<std::string>& lines);

/// What makes a BBSDEV.DRP unusable, "" when nothing does: a line that is
/// read longer than 255 bytes; line 1 no version MAJOR.MINOR, or a major
/// version other than 1; line 2 none of local, stdio, socket, serial; for
/// socket and serial, line 3 no descriptor number 0 or more; line 4 empty,
/// no UTF-8, or a name with a character CP437 has no byte for or a control
/// character; line 11 neither empty nor a UTC time «2026-12-26T20:00:00Z».
std::string BbsDevFault(const std::vector<std::string>& lines);

enum class DropFileResult {
    Read,         ///< caller filled (or the defaults taken for an empty path)
    BadDropFile,  ///< missing file or no kind: BadDropFileReport applies
    TooShort,     ///< the file ends too early: failureText says where
    Unreadable,   ///< the file failed while it was read: failureText says how
    Unusable,     ///< the file is whole but names no usable line: failureText says why
};

/// Reads the drop file into caller. An empty path leaves the defaults. The
/// number of a DORINFO<n>.DEF is the node. Every CR at the end of a line of a
/// text kind is dropped (CR CR LF line ends). A file that does not open for
/// reading, or whose kind is None, gives BadDropFile. A text file with fewer
/// lines than its kind reads, or a PCBOARD.SYS of fewer than 127 bytes, gives
/// TooShort with failureText naming the file and what is missing ("Varnix:
/// drop file DOOR.SYS ends at line 12; line 20 is missing"); a file that
/// fails while it is read gives Unreadable ("... cannot be read (error 57)").
/// A DOOR32.SYS with a Door32Fault, or a BBSDEV.DRP with a BbsDevFault,
/// gives Unusable with failureText "Varnix: drop file DOOR32.SYS " followed
/// by the fault. BBSDEV.DRP may go on past its 19 lines (a later minor
/// version); the lines after them are not read.
DropFileResult ReadDropFile(const std::string& dropFilePath, CallerRecord& caller, std::string& failureText);

/// ReadDropFile for a file of a kind known otherwise than by its name (the
/// file BBSDEV_DRP names is a BBSDEV.DRP whatever it is called).
DropFileResult ReadDropFileAs(const std::string& dropFilePath, DropFileKind kind, CallerRecord& caller,
                              std::string& failureText);

/// The path the BBSDEV_DRP setting gives, "" when it is unset or empty. A
/// command line that names no drop file after its "/" reads that file as a
/// BBSDEV.DRP.
std::string BbsDevDropPath();

/// The twelve lines of the report for a missing or unknown drop file.
std::vector<std::string> BadDropFileReport(const std::string& dropFilePath);

}  // namespace varnix
