// The monitor's side of a call's socket (see monitor/monitor_protocol.h):
// connecting, with the same check of the other end's user id that the door
// makes, frames both ways, and the one wait of the monitor's loop.
#pragma once

#include <string>
#include <vector>

namespace varnix {

struct MonitorConnection {
    int Fd = -1;
    std::string Input;   ///< bytes received, not yet taken as frames
    bool Ended = false;  ///< the call has closed its end (or the socket failed)
};

/// Connects to the call's socket at path and makes sure the door there runs
/// as this user or as root, waiting no longer than the connect's bound
/// (monitor/monitor_protocol.h); a monitor run by root takes a door of any
/// user. Gives "" or why not ("nobody listens on ...", "...: busy, takes no
/// monitor in (try again)").
std::string OpenMonitorConnection(MonitorConnection& connection, const std::string& path);

/// Sends one frame, waiting at most a second for room; false when it could not.
bool SendMonitorFrame(MonitorConnection& connection, char type, const std::string& payload);

/// Sleeps until the call has sent something, a key waits on the sysop's
/// keyboard (console/sysop_terminal.h) or maxMilliseconds have passed, then
/// takes what the socket has into Input.
void WaitForCall(MonitorConnection& connection, int maxMilliseconds);

void CloseMonitorConnection(MonitorConnection& connection);

/// The paths of the sockets named *.sock in directory, in the order of their
/// names with numbers counted (node2 before node10); failure says
/// why when the directory cannot be read.
std::vector<std::string> MonitorSocketsIn(const std::string& directory, std::string& failure);

/// Whether path names an existing socket file.
bool IsSocketFile(const std::string& path);

/// The size of the terminal on fd; false when it is no terminal.
bool TerminalSize(int fd, int& rows, int& columns);

}  // namespace varnix
