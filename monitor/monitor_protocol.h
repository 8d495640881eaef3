// What a running call and a monitor say to each other over the call's Unix
// stream socket, and the socket operations both ends share.
//
// Every message is a frame: its type (1 byte), the length of its payload
// (4 bytes, low byte first) and the payload. The door sends the screen as a
// whole image once, then only the cells that changed, plus a report of the
// call whenever that changes; the monitor sends a hello and then the sysop's
// keys. Nothing of a frame is ever written to a terminal as it came: the
// monitor puts cells into its own screen model and draws that.
//
//   'H' hello    monitor -> door  1 byte: 'A' attach (screen, report, keys),
//                                 'L' list (one report, then the door closes)
//   'I' image    door -> monitor  screen head (4 bytes) + 25 x 80 cells
//   'C' changes  door -> monitor  screen head + runs: first cell (2 bytes),
//                                 cell count (2 bytes), the cells
//   'R' report   door -> monitor  seconds left (4), idle seconds (4), then
//                                 node, name, state, each 1 length byte + text
//   'K' key      monitor -> door  ASCII, scan code, 1 when Alt was held
//   'X' refused  door -> monitor  why, as text; the door then closes
//
// The screen head is the cursor's row and column (0-based), 1 when the
// cursor is shown, and the console device's attribute; a cell is its CP437
// character and its attribute, cells counted row by row from 0.
#pragma once

#include <cstdint>
#include <string>

#include "console/keyboard.h"
#include "console/local_console.h"

namespace varnix {

constexpr char HelloFrame = 'H', ImageFrame = 'I', ChangesFrame = 'C', ReportFrame = 'R',
               KeyFrame = 'K', RefusedFrame = 'X';
constexpr char AttachHello = 'A', ListHello = 'L';

constexpr size_t FrameHeaderSize = 1 + 4;
constexpr size_t ScreenHeadSize = 4;
constexpr size_t ImagePayloadSize = ScreenHeadSize + ScreenRows * ScreenColumns * 2;
/// No frame is longer: a change that would be is sent as an image.
constexpr size_t FramePayloadLimit = 8192;

/// What a monitor is told about the call besides its screen.
struct CallReport {
    std::string Node;         ///< the socket's name without ".sock": "node3", "port1", "pid812"
    std::string Name;         ///< the caller's name, CP437 as the drop file has it
    std::string State;        ///< "access check", "refused", "moderator menu", "chat", ...
    int32_t SecondsLeft = 0;  ///< the caller's time left, in door seconds
    int32_t IdleSeconds = 0;  ///< how long the door has waited for the caller's key
};

bool operator==(const CallReport& a, const CallReport& b);
inline bool operator!=(const CallReport& a, const CallReport& b) { return !(a == b); }

std::string EncodeFrame(char type, const std::string& payload);

enum class FrameTake { Whole, Partial, Bad };

/// Takes the frame at the front of bytes into type and payload (Whole), or
/// says that more bytes must come (Partial) or that the length is beyond
/// FramePayloadLimit (Bad: the peer is not one of ours).
FrameTake TakeFrame(std::string& bytes, char& type, std::string& payload);

std::string ImagePayload(const TextScreen& screen);

/// The cells of after that differ from before, with after's head; an image
/// payload instead (tell by its size) when the runs would be as long.
std::string ChangesPayload(const TextScreen& before, const TextScreen& after);

/// Puts an image or changes payload into screen; false (screen unchanged
/// or partly changed) when the payload is malformed.
bool ApplyImage(TextScreen& screen, const std::string& payload);
bool ApplyChanges(TextScreen& screen, const std::string& payload);

std::string ReportPayload(const CallReport& report);
bool ReadReport(const std::string& payload, CallReport& report);

std::string KeyPayload(const PcKey& key);
bool ReadKeyPayload(const std::string& payload, PcKey& key);

// ---- Sockets ----

/// Longest socket path a Unix socket address holds.
constexpr size_t SocketPathLimit = 107;

/// Appends what the socket has waiting to `input`, at most `limit`
/// bytes, without blocking. True when the peer has gone (end of file or an
/// error other than having nothing to read).
bool ReceiveWaiting(int fd, std::string& input, size_t limit);

/// How long a connect waits at most for a socket whose queue of connections
/// is full (a call that does not take its monitors in, or a socket planted
/// to hold the door up).
constexpr int ConnectBoundMilliseconds = 300;

/// Connects to the socket at path, never waiting longer than
/// ConnectBoundMilliseconds; the descriptor is non-blocking and
/// close-on-exec. Gives it, or -1 with errno set (ECONNREFUSED: nobody
/// listens there, the socket is stale; EAGAIN: somebody listens but takes no
/// connection in, the socket is busy).
int ConnectMonitorSocket(const std::string& path);

/// The user id of the process at the other end of a connected socket; -1
/// when it cannot be had.
long PeerUserId(int fd);

/// Whether that user may be let in: this process's own user, or root.
bool PeerUserAllowed(long uid);

}  // namespace varnix
