/*
 * Carries the monitor's end of a call's socket: connecting, sending and receiving bytes, and
 * finding the sockets in a directory. A connection opened here is passed by reference to the send,
 * wait and close functions, which share its descriptor, its input buffer and its end mark. Waiting
 * only appends raw bytes to the buffer; the caller cuts them into frames afterwards, so it must do
 * that before acting on the end mark, or the call's last frames are lost.
 */
#include "monitor/monitor_client.h"

#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "monitor/monitor_protocol.h"
#include "os/door_error.h"
#include "console/sysop_terminal.h"
#include "os/ending_signal.h"

namespace varnix {

namespace {

/// Bytes taken from the socket in one wait; a busy call cannot hold the
/// monitor's keys up for long.
constexpr size_t ReadLimitPerWait = 64 * 1024;

void Receive(MonitorConnection& connection) {
    if (connection.Fd >= 0 && !connection.Ended &&
        ReceiveWaiting(connection.Fd, connection.Input, ReadLimitPerWait))
        connection.Ended = true;
}

/// Names in the order a sysop counts them: node2 before node10.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool digitA = a[i] >= '0' && a[i] <= '9', digitB = b[j] >= '0' && b[j] <= '9';
        if (digitA && digitB) {
            size_t endA = i, endB = j;
            while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9') ++endA;
            while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9') ++endB;
            std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            // An all-zero number finds no other digit; the min turns npos into the full length, so
            // "0" and "00" both become empty and sort before 1.
            numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size()));
            numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size()));
            // With zeros gone, more digits means a larger number: "2" against "10" is decided by 1
            // < 2. Nothing is converted, so a digit run of any length cannot overflow.
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

// Resets the connection without closing an earlier Fd, so pass a new or closed one. Fd is set only
// after the user check, so a failed open leaves nothing to close.
std::string OpenMonitorConnection(MonitorConnection& connection, const std::string& path) {
    connection = MonitorConnection{};
    int fd = ConnectMonitorSocket(path);
    if (fd < 0) {
        // ListCalls recognises a stale socket by the opening words "nobody listens"; reword them
        // here and there together.
        if (errno == ECONNREFUSED) return "nobody listens on " + path + " (the call has ended)";
        if (errno == EAGAIN) return path + ": busy, takes no monitor in (try again)";
        return path + ": " + ErrnoText(errno, ReasonCase::AsSystemWrites);
    }
    // Root watches every call on the machine; anyone else only a door that
    // runs as that user or as root, never a socket another user put there.
    long uid = PeerUserId(fd);
    if (!(uid >= 0 && getuid() == 0) && !PeerUserAllowed(uid)) {
        close(fd);
        return path + " belongs to user " + std::to_string(uid) +
               ", neither this user nor root: not attached";
    }
    connection.Fd = fd;
    return std::string();
}

bool SendMonitorFrame(MonitorConnection& connection, char type, const std::string& payload) {
    if (connection.Fd < 0) return false;
    std::string frame = EncodeFrame(type, payload);
    size_t done = 0;
    while (done < frame.size()) {
        ssize_t sent = send(connection.Fd, frame.data() + done, frame.size() - done,
                            MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            done += size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // poll skips a negative descriptor, so a missing signal descriptor does no harm. A
            // timeout gives 0 and falls through to the false return, when part of the frame may
            // already have gone out.
            pollfd ready[2] = {{connection.Fd, POLLOUT, 0}, {EndingSignalFd(), POLLIN, 0}};
            int answer = poll(ready, 2, 1000);
            EndIfSignalled();
            if (answer > 0) continue;
        }
        return false;
    }
    return true;
}

void WaitForCall(MonitorConnection& connection, int maxMilliseconds) {
    // An ending signal wakes the wait and ends the monitor here.
    pollfd fds[3];
    nfds_t count = 0;
    if (EndingSignalFd() >= 0) fds[count++] = pollfd{EndingSignalFd(), POLLIN, 0};
    // An ended socket would stay readable and wake every poll at once, so it is left out.
    if (connection.Fd >= 0 && !connection.Ended) fds[count++] = pollfd{connection.Fd, POLLIN, 0};
    if (SysopKeyboardFd() >= 0) fds[count++] = pollfd{SysopKeyboardFd(), POLLIN, 0};
    EndIfSignalled();
    poll(fds, count, maxMilliseconds);
    EndIfSignalled();
    // Runs after a timeout or a key as well; the key itself stays unread for the caller.
    Receive(connection);
}

void CloseMonitorConnection(MonitorConnection& connection) {
    if (connection.Fd >= 0) close(connection.Fd);
    // Makes a second close harmless and later sends return false.
    connection.Fd = -1;
}

std::vector<std::string> MonitorSocketsIn(const std::string& directory, std::string& failure) {
    std::vector<std::string> paths;
    failure.clear();
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        failure = directory + ": " + ErrnoText(errno, ReasonCase::AsSystemWrites);
        return paths;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // A bare ".sock" is skipped too, so cutting the five-character ending off a listed name
        // always leaves something.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        std::string path = directory + "/" + name;
        if (IsSocketFile(path)) paths.push_back(path);
    }
    closedir(dir);
    std::sort(paths.begin(), paths.end(), NaturalLess);
    return paths;
}

bool IsSocketFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a socket does not count as one.
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool TerminalSize(int fd, int& rows, int& columns) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

}  // namespace varnix
