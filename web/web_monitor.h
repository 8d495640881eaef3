// varnix-monitor --web: the calls of a monitor directory in the sysop's
// browser. One HTTP server (libwebsockets, in this process's one thread)
// serves the page and a WebSocket per watched call; behind it, one monitor
// connection per running call (monitor/monitor_client.h) keeps that call's
// screen and report, so a page that opens a call starts from its current
// screen.
//
// The server wakes only for the sockets: a call's frames, a browser's
// messages, the directory's changes (inotify). It keeps no queue per browser:
// each one has a picture of what its terminal shows (console/sysop_terminal.h)
// and gets, whenever its socket can take more, the bytes from that picture to
// the call's screen as it stands. A browser that cannot keep up sees fewer,
// larger updates; the server's memory does not grow with it.
//
// Keys: a page watches read-only until its viewer takes the keys of a call;
// one viewer of a call holds them at a time (the newest who took them), and
// the server sends a call's monitor connection only that viewer's keys.
#pragma once

#include <string>
#include <vector>

namespace varnix {

/// Runs the server for `--web [ADDRESS:]PORT DIR` (args as given after the
/// program's name, "--web" first) until it is killed; gives the exit status
/// when it cannot start.
int RunWebMonitor(const std::vector<std::string>& args);

/// Where the page's files are: share/varnix/web beside the program's bin
/// directory when installed, else web-page beside the program (a build tree).
std::string WebPageDirectory();

}  // namespace varnix
