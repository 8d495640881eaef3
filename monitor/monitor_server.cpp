#include "monitor/monitor_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "os/clock.h"
#include "os/door_error.h"
#include "os/look_gate.h"
#include "console/keyboard.h"
#include "console/local_console.h"
#include "console/sysop_terminal.h"

namespace varnix {

namespace {

/// Screen changes go out at most this often outside the door's waits: one tick.
constexpr int64_t SendIntervalMs = 55;
/// A monitor that has not said hello by then is dropped.
constexpr int64_t HelloTimeoutMs = 10000;
/// Bytes taken from one monitor in one serve; the rest waits in the kernel.
constexpr size_t ReadLimitPerServe = 4096;
/// The PC's Alt+J: the shell, which a monitor does not get.
constexpr uint8_t AltJScan = 36;

struct MonitorClient {
    int Fd = -1;
    char Mode = 0;            ///< 0 until the hello, then AttachHello or ListHello
    bool NeedsImage = false;  ///< send a whole image once the queue is empty
    bool InStep = false;      ///< has the image the changes are counted from
    bool CloseWhenSent = false;
    bool Gone = false;
    int64_t AcceptedMs = 0;
    std::string Input;
    std::deque<std::string> Queue;  ///< frames; the first may be partly sent
    size_t SentOfFirst = 0;
    size_t QueuedBytes = 0;
};

struct MonitorServer {
    bool Open = false;
    int ListenFd = -1;
    pid_t Owner = -1;
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::vector<MonitorClient> Clients;
    TextScreen Shown;          ///< the screen as the monitors in step have it
    bool ShownKnown = false;
    CallReport LastReport;
    int64_t LastSendMs = 0;
    /// Outside the door's waits the sockets are looked at as the keyboard
    /// is, every few milliseconds, so that a busy call (a caller flooding the
    /// chat) spends its time on the caller, not on system calls for monitors.
    LookGate Looks;
};

MonitorServer Server;
CallReport Report;

// What UnlinkMonitorSocket reads, set before the socket is made.
char SignalPath[SocketPathLimit + 1] = {};
volatile sig_atomic_t SignalArmed = 0;
dev_t SignalDevice = 0;
ino_t SignalInode = 0;
pid_t SignalOwner = -1;

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

/// A number above 0 of at most nine digits, blanks around it allowed.
bool IsNumberAboveZero(std::string text, long& value) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value > 0;
}

// ---- Queues ----

void Enqueue(MonitorClient& client, const std::string& frame) {
    if (client.Gone) return;
    if (client.QueuedBytes + frame.size() > MonitorQueueLimit) {
        // Behind: what has not started to go out is dropped; the monitor
        // gets a whole image when it has caught up.
        while (client.Queue.size() > (client.SentOfFirst > 0 ? 1u : 0u)) {
            client.QueuedBytes -= client.Queue.back().size();
            client.Queue.pop_back();
        }
        client.NeedsImage = true;
        client.InStep = false;
        return;
    }
    client.Queue.push_back(frame);
    client.QueuedBytes += frame.size();
}

/// Sends what the socket takes now.
void Flush(MonitorClient& client) {
    while (!client.Gone && !client.Queue.empty()) {
        const std::string& first = client.Queue.front();
        ssize_t sent = send(client.Fd, first.data() + client.SentOfFirst,
                            first.size() - client.SentOfFirst, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) client.Gone = true;
            return;
        }
        client.SentOfFirst += size_t(sent);
        if (client.SentOfFirst < first.size()) return;
        client.QueuedBytes -= first.size();
        client.Queue.pop_front();
        client.SentOfFirst = 0;
    }
    if (client.Queue.empty() && client.CloseWhenSent) client.Gone = true;
}

// ---- Taking monitors in ----

void Refuse(int fd, long uid) {
    std::string why = "This call lets in monitors of its own user and of root only; user " +
                      std::to_string(uid) + " is neither.";
    std::string frame = EncodeFrame(RefusedFrame, why);
    ssize_t ignored = send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
    close(fd);
}

void AcceptNew() {
    for (;;) {
        int fd = accept4(Server.ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // none waiting (or a peer that left before it was taken)
        }
        long uid = PeerUserId(fd);
        if (!PeerUserAllowed(uid)) {
            Refuse(fd, uid);
            continue;
        }
        if (int(Server.Clients.size()) >= MonitorClientLimit) {
            close(fd);
            continue;
        }
        MonitorClient client;
        client.Fd = fd;
        client.AcceptedMs = NowMs();
        Server.Clients.push_back(std::move(client));
    }
}

void TakeFrames(MonitorClient& client) {
    char type = 0;
    std::string payload;
    for (;;) {
        FrameTake take = TakeFrame(client.Input, type, payload);
        if (take == FrameTake::Partial) return;
        if (take == FrameTake::Bad) {
            client.Gone = true;
            return;
        }
        if (type == HelloFrame && client.Mode == 0 && payload.size() == 1) {
            if (payload[0] == AttachHello) {
                client.Mode = AttachHello;
                client.NeedsImage = true;
            } else if (payload[0] == ListHello) {
                client.Mode = ListHello;
                Enqueue(client, EncodeFrame(ReportFrame, ReportPayload(Report)));
                client.CloseWhenSent = true;
            } else {
                client.Gone = true;
            }
        } else if (type == KeyFrame && client.Mode == AttachHello) {
            PcKey key;
            // The shell runs on the door's own terminal, never for a monitor.
            if (ReadKeyPayload(payload, key) && !(key.AltHeld && key.Scan == AltJScan))
                PushLocalKey(key);
        }
    }
}

void ReadFrom(MonitorClient& client) {
    if (!client.Gone && ReceiveWaiting(client.Fd, client.Input, ReadLimitPerServe)) client.Gone = true;
    TakeFrames(client);
    if (client.Mode == 0 && NowMs() - client.AcceptedMs > HelloTimeoutMs) client.Gone = true;
}

// ---- Sending ----

bool SameScreen(const TextScreen& a, const TextScreen& b) {
    return a.CursorRow == b.CursorRow && a.CursorColumn == b.CursorColumn &&
           a.CursorVisible == b.CursorVisible && a.Attribute == b.Attribute &&
           std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0;
}

void CopyScreen(TextScreen& to, const TextScreen& from) {
    std::memcpy(to.Cells, from.Cells, sizeof to.Cells);
    to.CursorRow = from.CursorRow;
    to.CursorColumn = from.CursorColumn;
    to.CursorVisible = from.CursorVisible;
    to.Attribute = from.Attribute;
}

void SendScreenAndReport(bool drawNow) {
    bool anyAttached = false, anyNeedsImage = false;
    for (const MonitorClient& client : Server.Clients) {
        if (client.Mode != AttachHello || client.Gone) continue;
        anyAttached = true;
        if (client.NeedsImage && client.Queue.empty()) anyNeedsImage = true;
    }
    if (!anyAttached) return;
    int64_t now = NowMs();
    const TextScreen& screen = LocalScreen();
    // The changes go to every monitor in step before anyone gets an image,
    // so that the image and the changes after it are counted from one screen.
    if ((drawNow || anyNeedsImage || now - Server.LastSendMs >= SendIntervalMs) &&
        (!Server.ShownKnown || !SameScreen(Server.Shown, screen))) {
        std::string frame;
        if (Server.ShownKnown) frame = EncodeFrame(ChangesFrame, ChangesPayload(Server.Shown, screen));
        for (MonitorClient& client : Server.Clients)
            if (client.InStep && !frame.empty()) Enqueue(client, frame);
        CopyScreen(Server.Shown, screen);
        Server.ShownKnown = true;
        Server.LastSendMs = now;
    }
    bool reportChanged = Report != Server.LastReport;
    std::string reportFrame = EncodeFrame(ReportFrame, ReportPayload(Report));
    for (MonitorClient& client : Server.Clients) {
        if (client.Mode != AttachHello) continue;
        if (client.NeedsImage && client.Queue.empty() && Server.ShownKnown) {
            Enqueue(client, EncodeFrame(ImageFrame, ImagePayload(Server.Shown)));
            Enqueue(client, reportFrame);
            client.NeedsImage = false;
            client.InStep = true;
        } else if (reportChanged && client.InStep) {
            Enqueue(client, reportFrame);
        }
    }
    Server.LastReport = Report;
}

void DropGone() {
    std::vector<MonitorClient> kept;
    for (MonitorClient& client : Server.Clients) {
        if (client.Gone)
            close(client.Fd);
        else
            kept.push_back(std::move(client));
    }
    Server.Clients.swap(kept);
}

/// Binds fd to path with mode 0600 from the start; false with errno set.
bool BindPrivately(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    mode_t old = umask(0177);
    int answer = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int saved = errno;
    umask(old);
    errno = saved;
    return answer == 0;
}

enum class Listen { Listening, Taken, Failed };

/// Listens on path, replacing a stale socket there. Taken (why says by
/// what) when the name is not this call's to have: a call answers there or
/// is too busy to, or something that is not a socket holds the name.
Listen ListenOn(const std::string& path, std::string& why) {
    if (path.size() > SocketPathLimit) {
        why = path + ": the path is too long for a Unix socket";
        return Listen::Failed;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = std::string("no socket: ") + ErrnoText(errno, ReasonCase::AsSystemWrites);
            return Listen::Failed;
        }
        if (BindPrivately(fd, path)) {
            // Its mode came with it from the umask: nothing is changed by
            // path afterwards, which another name could have been put at.
            struct stat st {};
            if (listen(fd, MonitorClientLimit) != 0 || lstat(path.c_str(), &st) != 0) {
                why = path + ": " + ErrnoText(errno, ReasonCase::AsSystemWrites);
                close(fd);
                unlink(path.c_str());
                return Listen::Failed;
            }
            Server.ListenFd = fd;
            Server.Path = path;
            Server.Device = st.st_dev;
            Server.Inode = st.st_ino;
            return Listen::Listening;
        }
        int bindError = errno;
        close(fd);
        struct stat st {};
        if (bindError != EADDRINUSE) {
            why = path + ": " + ErrnoText(bindError, ReasonCase::AsSystemWrites);
            return Listen::Failed;
        }
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            why = path + ": something that is not a socket is there";
            return Listen::Taken;
        }
        int probe = ConnectMonitorSocket(path);
        if (probe >= 0) {
            close(probe);
            why = path + ": another call listens there";
            return Listen::Taken;
        }
        if (errno != ECONNREFUSED) {
            why = path + (errno == EAGAIN ? std::string(": a socket there takes no connection in")
                                          : ": " + ErrnoText(errno, ReasonCase::AsSystemWrites));
            return Listen::Taken;
        }
        unlink(path.c_str());  // left by a door that was killed: nobody listens
    }
    why = path + ": the socket could not be replaced";
    return Listen::Failed;
}

/// Why directory is no place for the call's socket, "" when it is: it must
/// belong to the door's user or to root, and nobody else may write in it
/// (put a name there, or take the socket's name away).
std::string UnsafeDirectoryReason(const std::string& directory, const struct stat& st) {
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return directory + ": belongs to user " + std::to_string(long(st.st_uid)) +
               ", neither this door's user nor root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return directory + ": " + ((st.st_mode & S_IWOTH) ? "others" : "its group") +
               " may write in it (a monitor directory is the door's user's alone)";
    return std::string();
}

bool StandardErrorIsStandardInput() {
    struct stat in {}, err {};
    return fstat(0, &in) == 0 && fstat(2, &err) == 0 && in.st_dev == err.st_dev &&
           in.st_ino == err.st_ino && in.st_rdev == err.st_rdev;
}

}  // namespace

CallReport& MonitorReport() { return Report; }

std::string MonitorSocketName(const std::string& nodeText, int port, long pid) {
    long node = 0;
    if (IsNumberAboveZero(nodeText, node)) return "node" + std::to_string(node);
    if (port > 0) return "port" + std::to_string(port);
    return "pid" + std::to_string(pid);
}

namespace {

/// The monitors' keys, fetched whenever the door reads its keyboard.
void ServeMonitorsWhenDue() { ServeMonitors(false); }

}  // namespace

std::string OpenMonitorSocket(const std::string& nodeText, int port, const std::string& callerName,
                              bool lineUsesStandardIo) {
    const char* setting = std::getenv("VARNIX_MONITOR");
    if (setting == nullptr || *setting == '\0' || Server.Open) return std::string();
    std::string directory = setting;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    std::string why;
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0 && (errno != ENOENT || mkdir(directory.c_str(), 0700) != 0)) {
        why = directory + ": " + ErrnoText(errno, ReasonCase::AsSystemWrites);
    } else if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = directory + ": not a directory";
    } else if (!(why = UnsafeDirectoryReason(directory, st)).empty()) {
        // No socket where another user could meddle with its name.
    } else {
        std::string name = MonitorSocketName(nodeText, port, long(getpid()));
        Listen answer = ListenOn(directory + "/" + name + ".sock", why);
        if (answer == Listen::Taken) {
            // The name is another's: this call goes by its process id.
            name = MonitorSocketName("", 0, long(getpid()));
            answer = ListenOn(directory + "/" + name + ".sock", why);
        }
        if (answer == Listen::Listening) {
            Server.Open = true;
            Server.Owner = getpid();
            Report.Node = name;
            Report.Name = callerName;
            std::memcpy(SignalPath, Server.Path.c_str(), Server.Path.size() + 1);
            SignalDevice = Server.Device;
            SignalInode = Server.Inode;
            SignalOwner = Server.Owner;
            SignalArmed = 1;
            // The socket goes with the sysop's terminal on every way out,
            // and the monitors' keys join the keyboard's.
            SetTerminalCompanion(CloseMonitor, UnlinkMonitorSocket);
            SetOtherKeySource(ServeMonitorsWhenDue);
            return std::string();
        }
    }
    if (!(lineUsesStandardIo && StandardErrorIsStandardInput()))
        std::fprintf(stderr, "Varnix: no monitor for this call: %s\n", why.c_str());
    return why;
}

std::string MonitorSocketPath() { return Server.Open ? Server.Path : std::string(); }

void ServeMonitors(bool drawNow) {
    if (!Server.Open || Server.Owner != getpid()) return;
    if (!TimeToLook(Server.Looks) && !drawNow) return;
    AcceptNew();
    for (MonitorClient& client : Server.Clients) ReadFrom(client);
    SendScreenAndReport(drawNow);
    for (MonitorClient& client : Server.Clients) Flush(client);
    DropGone();
}

int MonitorPollFds(pollfd* fds, int room) {
    if (!Server.Open || Server.Owner != getpid()) return 0;
    int count = 0;
    if (count < room) fds[count++] = pollfd{Server.ListenFd, POLLIN, 0};
    for (const MonitorClient& client : Server.Clients) {
        if (count >= room) break;
        short events = POLLIN;
        if (!client.Queue.empty()) events |= POLLOUT;
        fds[count++] = pollfd{client.Fd, events, 0};
    }
    return count;
}

int MonitorWakeMilliseconds() {
    if (!Server.Open || Server.Owner != getpid()) return -1;
    int64_t soonest = -1, now = NowMs();
    for (const MonitorClient& client : Server.Clients) {
        if (client.Mode != 0 || client.Gone) continue;
        int64_t left = client.AcceptedMs + HelloTimeoutMs + 1 - now;
        if (left < 0) left = 0;
        if (soonest < 0 || left < soonest) soonest = left;
    }
    return int(soonest);
}

bool MonitorsAttached() {
    if (!Server.Open || Server.Owner != getpid()) return false;
    for (const MonitorClient& client : Server.Clients)
        if (client.Mode == AttachHello && !client.Gone) return true;
    return false;
}

void CloseMonitor() {
    if (!Server.Open) return;
    if (Server.Owner == getpid()) {
        ServeMonitors(true);
        for (MonitorClient& client : Server.Clients) close(client.Fd);
        UnlinkMonitorSocket();
    }
    SignalArmed = 0;
    close(Server.ListenFd);
    Server = MonitorServer{};
}

void UnlinkMonitorSocket() {
    if (!SignalArmed || SignalOwner != getpid()) return;
    SignalArmed = 0;
    // Only this door's socket: never one that another call has put in its place.
    struct stat st {};
    if (lstat(SignalPath, &st) == 0 && st.st_dev == SignalDevice && st.st_ino == SignalInode)
        unlink(SignalPath);
}

std::string MonitorDirectoryProblem(const std::string& directoryGiven) {
    std::string directory = directoryGiven;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0) {
        if (errno != ENOENT) return directory + ": " + ErrnoText(errno, ReasonCase::AsSystemWrites);
        // A call makes it, mode 0700, where its parent lets this user.
        std::string parent = directory.find('/') == std::string::npos
                                 ? std::string(".")
                                 : directory.substr(0, std::max<size_t>(directory.rfind('/'), 1));
        if (access(parent.c_str(), W_OK | X_OK) != 0)
            return directory + ": missing, and " + parent + " lets this user make no directory in it";
        return std::string();
    }
    if (!S_ISDIR(st.st_mode)) return directory + ": not a directory";
    std::string unsafe = UnsafeDirectoryReason(directory, st);
    if (!unsafe.empty()) return unsafe;
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return directory + ": this user may not make the call's socket in it";
    return std::string();
}

}  // namespace varnix
