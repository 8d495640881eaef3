// The caller's line. Port N of the drop file is what the environment setting
// VARNIX_COM<N> names: a terminal device opened by its path (a serial port, a
// modem, a telnet bridge's pseudo-terminal), "stdio" (the door's own standard
// input and output, as BBS packages that run a native door on a
// pseudo-terminal hand it over), "fd:<n>" (an inherited socket or terminal),
// or "tcp:<host>:<port>" and "unix:<path>" (a stream socket the door
// connects to). Without the setting, port N (1 and up) is "stdio" when
// standard input and output are one and the same terminal (BBS packages
// write COM1 for a door they run on a pseudo-terminal), else /dev/ttyS<N-1>.
// Port 0 is a local call: nothing is opened and every operation is inert.
// A DOOR32.SYS call names its line itself (SerialNameLine), for every port.
//
// Any of these followed by ",telnet" ("fd:5,telnet") speaks the telnet
// protocol on the line (line/telnet_stream.h): the caller's bytes come
// without the protocol's commands, and the door's go out with FF doubled.
//
// A terminal line runs raw both ways (no echo, no translation, every byte
// value passes), with the handshake the door asks for. Received bytes wait in
// a bounded buffer of the door's own, in order, taken from the kernel in one
// read whenever the buffer has run empty; while it holds bytes nothing more
// is taken, so the kernel's flow control holds the caller back and no byte
// is dropped. The carrier is DCD where the line has modem
// lines; a line without them (a pseudo-terminal, a socket, a pipe) has lost
// its carrier once the far side has hung up.
//
// All of it is polled from the door's one thread; only SerialNoteHangup and
// SerialRestoreFromSignal may be called from a signal handler.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>

namespace varnix {

/// Bytes the door holds for itself between the kernel and SerialReadChar.
constexpr int SerialReceiveBufferSize = 4096;

/// Opens the line of port (see above) and gives 0, or gives a door error
/// number (os/door_error.h: 52 a setting that names no usable descriptor, or
/// one that is a regular file or a directory; 53 no such device, nobody
/// accepting the connection; 70 or 75 no access; 57 any other failure) and
/// keeps a description for SerialLastError; a device that cannot be opened
/// or set up, and a "stdio" line that leads nowhere, add which inherited
/// socket the door holds and the setting that would use it, never taking
/// it. Port 0 opens nothing and gives 0.
/// The speed and data format the BBS left on the line stay in force.
/// handshakeKind 0 none, 1 XON/XOFF, 2 RTS/CTS, any other value both. DTR and
/// RTS are raised where the line has modem lines. A line already open is
/// closed first.
int SerialOpen(int port, int handshakeKind);

/// What the last failed SerialOpen could not do, for example
/// "cannot open /dev/ttyS0 for COM1: No such file or directory"; empty after
/// a successful open.
std::string SerialLastError();

/// What port means: the line SerialNameLine named, else the VARNIX_COM<N>
/// setting as written ("/dev/pts/7", "stdio", "fd:5,telnet"), else for port
/// 1 and up "stdio" when StandardIoIsOneTerminal and "/dev/ttyS<N-1>"
/// otherwise; empty for port 0 and below.
std::string SerialLineName(int port);

/// Whether port's line is the door's own standard input or output, which
/// then belong to the caller, not the sysop: "stdio", or a line that is the
/// same terminal or file as either of them, whatever its name says ("fd:0",
/// the path of standard input's own terminal, /dev/tty), decided by device
/// number for a device (a terminal's real one) and by device and inode for
/// anything else. A tcp: or unix: line never is.
bool SerialLineIsStandardIo(int port);

/// The same for a line named in the forms of VARNIX_COM<N> ("fd:0,telnet").
bool LineSettingIsStandardIo(std::string setting);

/// Whether the open line is the same terminal or file as fd, by the same
/// rule; false when no line is open.
bool SerialLineIsSameAs(int fd);

/// Notes, at the very start of the run, which of standard input and output
/// were not open, and puts /dev/null in the place of every standard
/// descriptor (error output too) that was not, so that nothing the door
/// opens later takes its number. A "stdio" line whose standard input or
/// output was not open, is /dev/null or another device that is no terminal,
/// a regular file or a directory fails to open (52): nobody is on it.
void NoteStandardIoAtStart();

/// Whether standard input and output are one and the same terminal.
bool StandardIoIsOneTerminal();

/// Names the line of every port from now on (a DOOR32.SYS call), in the
/// forms of VARNIX_COM<N>; an empty setting gives the ports their own again.
void SerialNameLine(const std::string& setting);

/// The line of a DOOR32.SYS call on port (its node) with comm type 0 to 4
/// and handle: the VARNIX_LINE setting when it is set; else the port's own
/// VARNIX_COM<port> setting when that is set; else "fd:<handle>" for comm
/// types 1 to 4 when handle is an open descriptor (",telnet" added when
/// VARNIX_TELNET is "1" and it is a socket); else "stdio" (comm type 0
/// whatever the handle, a handle of -1, one that is not open).
std::string Door32LineName(int commType, long handle, int port);

/// Waits a few seconds at most for output still queued on a live terminal,
/// restores the terminal settings found at open and closes the descriptors
/// the open made. Inherited descriptors (0, 1, fd:<n>) stay open. Nothing
/// happens when no line is open.
void SerialClose();

/// SerialClose for a program that takes the door's place on the line (the
/// exit program): the line is released as SerialClose releases it, and its
/// setting is given back for the program to find it by. A connection the
/// door made itself (tcp:, unix:) stays open across exec, in blocking mode,
/// and gives "fd:<n>"; an inherited descriptor (fd:<n>, a DOOR32.SYS
/// handle) gives "fd:<n>" too and stays as the BBS left it; ",telnet" is
/// added when the door spoke telnet on the line. Every other line gives "":
/// the program finds it where the door found it (the same standard input
/// and output, the same device), never closed by the door.
std::string SerialHandOver();

/// For a line SerialHandOver named ("fd:<n>", n above 1): when standard
/// input and output both lead nowhere (/dev/null, or not open at the start),
/// makes them copies of the line, so that a program that reads and writes
/// its standard input and output talks to the caller; descriptor n stays
/// open where it is. Gives whether it did. Nothing else is opened.
bool SerialLineToStandardIo(const std::string& handedOver);

/// Drops every byte received so far, the door's buffer and the kernel's.
void SerialFlushInput();

/// 1 when a received byte waits, else 0; when the door's buffer is empty,
/// takes what the kernel has into it in one read, without waiting.
int SerialDataWaiting();

/// The oldest received byte, 0 to 255; 0 when none waits (one read as for
/// SerialDataWaiting when the buffer is empty).
int SerialReadChar();

/// The received bytes waiting, oldest first, as one block (one read as for
/// SerialDataWaiting when the buffer is empty); count is 0 when none waits.
/// The block stays valid until the next call into the line.
const unsigned char* SerialWaitingBlock(size_t& count);

/// Takes count bytes (at most as many as wait) off the front of the block.
void SerialTakeBytes(size_t count);

/// Sends the bytes of text in order, waiting at most one tick at a time while
/// the line is full. Gives up the rest of the text when the line is gone
/// (hang-up, end of file, a write error such as EIO or EPIPE), when the
/// carrier watch is on and the carrier is lost, or after 60 seconds in which
/// not one byte could go out; the line then counts as lost. Does nothing
/// when no line is open.
void SerialSendString(const std::string& text);

/// mode 1 (any value but 0) makes SerialSendString give up on a lost
/// carrier; 0 lets it wait for the line as long as the line is not gone.
void SerialSetCarrierWatch(int mode);

/// 1 when a line is open and its carrier is gone, else 0 (always 0 when no
/// line is open). Cheap enough for every pass through a loop: no allocation,
/// and the line itself is looked at (one or two system calls) at most once
/// in 5 ms while the door is busy, and afresh after each of its sleeps
/// (os/look_gate.h, TimeToLook); in between, the last answer stands. A hang-up the
/// door has seen itself (end of file, a failed write) counts at once.
int SerialCarrierLost();

/// Marks the open line as hung up. Async-signal-safe, for a SIGHUP handler.
void SerialNoteHangup();

/// Gives the open line back the terminal settings and descriptor flags found
/// at open, closing nothing. Async-signal-safe, for the door's ending signals.
void SerialRestoreFromSignal();

/// Drops (false) or raises (true) DTR. A terminal without modem lines gets
/// output speed 0 (B0, the termios form of a hang-up) and back the speed it
/// had at open; a socket is shut down both ways when dropped, which hangs the
/// caller up for good. A pipe has no way to hang up and is left as it is.
void SerialSetDtr(bool on);

/// The descriptor to poll for the caller's bytes; -1 when no line is open.
int SerialDescriptor();

/// The descriptor a wait polls for the caller's bytes: SerialDescriptor, but
/// -1 once the line is known to be gone (a hung-up line is "ready" for ever).
int SerialPollDescriptor();

/// Adds to fds (at most room entries) what a wait polls so that the kernel
/// wakes it when the caller hangs up, without waking it for the caller's
/// bytes: the receiving side for POLLRDHUP (POLLHUP and POLLERR come
/// unasked) and a separate sending side for errors. Gives how many it added;
/// none when no line is open or it is known to be gone.
int SerialHangupPollFds(pollfd* fds, int room);

/// How often a wait must look at the line itself to notice a hang-up: -1
/// when the kernel reports it (a pseudo-terminal or terminal without modem
/// lines, a socket, a pipe), else 1000 ms (see serial_link.cpp).
int SerialHangupLookMilliseconds();

}  // namespace varnix
