// The call's side of the monitors: with the setting VARNIX_MONITOR naming a
// directory, the door listens there on a Unix stream socket while the call
// runs, and every monitor that attaches gets the local screen (a whole image,
// then every change), a report of the call, and a say in the sysop's keys.
//
// The socket is <directory>/<name>.sock, the name "node<N>" for the drop
// file's node number, else "port<N>" for its port, else "pid<N>" for the
// door's process id. A socket of that name that nobody listens on is left
// over from a door that was killed, and is replaced; one that answers, or
// takes no connection in within the connect's bound, belongs to a live call
// and is left alone, as is anything there that is not a socket: this call
// then listens as "pid<N>" instead. The directory must belong to the door's
// user or to root and be writable by nobody else; the socket is made with
// mode 0600 (by the umask at bind, never by a change of mode afterwards),
// and a peer whose user id is neither the door's nor root's is refused.
//
// Nothing here ever waits for a monitor. Sockets are non-blocking; each
// monitor has a bounded queue of frames; one whose queue would overflow
// loses what it has not been sent and gets a fresh whole image once it has
// caught up; one that has gone is dropped. All of it runs from the door's
// own waits and key polls (ServeMonitors), in the door's one thread.
#pragma once

#include <poll.h>

#include <string>

#include "monitor/monitor_protocol.h"

namespace varnix {

/// Bytes a monitor's queue may hold before the monitor counts as behind.
constexpr size_t MonitorQueueLimit = 64 * 1024;
/// Monitors (attached, listing or not yet greeted) served at once.
constexpr int MonitorClientLimit = 16;

/// The report the monitors get; the door layer keeps its fields up to date.
CallReport& MonitorReport();

/// The socket's name for a call: "node<N>" when nodeText is a number above 0,
/// else "port<N>" for a port above 0, else "pid<pid>".
std::string MonitorSocketName(const std::string& nodeText, int port, long pid);

/// Starts listening when VARNIX_MONITOR is set (see above; a missing
/// directory is created, mode 0700). When no socket can be had, says why on
/// standard error, unless that is the caller's line (lineUsesStandardIo and
/// standard error is the same file as standard input), and the call goes on
/// without monitors. Gives the reason, or "" when listening or not asked to.
std::string OpenMonitorSocket(const std::string& nodeText, int port, const std::string& callerName,
                              bool lineUsesStandardIo);

/// Why a call could not listen in the monitor directory directory (as
/// VARNIX_MONITOR gives it), "" when it could; looks and makes nothing: a
/// missing directory is fine where this user may make it.
std::string MonitorDirectoryProblem(const std::string& directory);

/// The socket's path while the door listens; "" otherwise.
std::string MonitorSocketPath();

/// Takes new monitors in, their hellos and keys (the keys go to the local
/// keyboard's buffer, Alt+J excepted), sends the screen's changes and the
/// report, and drops monitors that are gone. drawNow: send the screen now;
/// otherwise at most once a tick.
void ServeMonitors(bool drawNow);

/// Adds what a wait should wake for (the socket, monitors' input, queues
/// that can move on) to fds, at most room entries; gives how many it added.
int MonitorPollFds(pollfd* fds, int room);

/// -1 when no monitor needs the door awake at a time of its own, else the
/// milliseconds until the first one that has not said hello is due to be
/// dropped.
int MonitorWakeMilliseconds();

/// Whether a monitor is attached: it shows the call's seconds (the time
/// left, the idle time), so a wait for keys wakes each second to report them.
bool MonitorsAttached();

/// Sends the last screen as far as the sockets take it at once, closes every
/// monitor and the socket and removes the socket's file. Safe to call twice.
void CloseMonitor();

/// Removes the socket's file when it is still this door's. Only
/// async-signal-safe calls: for the door's signal handlers.
void UnlinkMonitorSocket();

}  // namespace varnix
