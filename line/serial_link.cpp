// The caller's line on Linux. One line at most is open; its state is the
// record `Line` below. A line has two sides, the descriptor the caller's
// bytes are read from and the one the door's bytes are written to; for a
// device path, an inherited descriptor and a stdio terminal they are one and
// the same descriptor.
//
// Every descriptor the door reads or writes is non-blocking and private to
// the door: a device is opened that way, an inherited terminal or pipe is
// opened again through /proc/self/fd (a new open file description, so the
// BBS's own descriptor keeps its flags), and a socket is used as it is with
// MSG_DONTWAIT. Only where reopening fails is O_NONBLOCK set on the inherited
// descriptor itself, and put back at close.
//
// The line is gone for good once a hang-up or end of file has been seen on
// it; `HungUp` remembers that, and a signal handler may set it too.
#include "line/serial_link.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/clock.h"
#include "os/door_error.h"
#include "os/ending_signal.h"
#include "os/look_gate.h"
#include "line/telnet_stream.h"

namespace varnix {

using namespace DoorErrorNumber;

namespace {

/// The door's tick, the longest single wait for room on a full line.
constexpr int TickMilliseconds = 55;
/// A send that moves not one byte for this long finds the line lost: a peer
/// that stopped reading must not hold the door for ever.
constexpr int StallSeconds = 60;
/// How long SerialClose lets queued output drain before it restores the
/// terminal (the BBS takes the line over right after).
constexpr int CloseDrainMilliseconds = 5000;
/// How much SerialFlushInput reads away from a socket or pipe at most, so
/// that a caller who floods the line cannot keep the door in the flush.
constexpr size_t FlushDrainLimit = 65536;
/// How long SerialOpen waits for a connection to a tcp: line.
constexpr int ConnectMilliseconds = 10000;
/// What a line setting ends with for the telnet protocol on it.
const std::string TelnetSuffix = ",telnet";

/// What a descriptor is; it decides how bytes move and how a hang-up shows.
enum class SideKind { Terminal, Socket, Pipe, Other };

/// One side of the line and what SerialOpen changed on it.
struct LineSide {
    int Fd = -1;
    SideKind Kind = SideKind::Other;
    bool Owned = false;         ///< opened by SerialOpen, closed by SerialClose
    bool TermiosSaved = false;  ///< Saved goes back at close
    bool SettingsRead = false;  ///< Saved holds the terminal's settings, read when its kind was told
    termios Saved{};
    speed_t OpenSpeed = B0;     ///< output speed after open, for raising DTR again
    bool ModemLines = false;    ///< TIOCMGET works: DTR and DCD are real
    bool FlagsChanged = false;  ///< O_NONBLOCK set on an inherited descriptor
    int SavedFlags = 0;
};

struct SerialLine {
    bool Open = false;
    LineSide In;
    LineSide Out;
    bool OutSharesIn = false;  ///< Out.Fd is In.Fd; In alone is restored and closed
    bool CarrierWatch = false;
    unsigned char Buffer[SerialReceiveBufferSize];
    int Head = 0;   ///< index of the oldest byte
    int Count = 0;  ///< bytes waiting
    LookGate CarrierLooks;        ///< spaces out the looks at the carrier
    bool CarrierWasLost = false;  ///< DCD was low at the last look
    bool Telnet = false;  ///< the telnet protocol runs on the line
    int InheritedFd = -1;  ///< the descriptor of an fd:<n> line, as the BBS left it
    TelnetStream Protocol;
    std::string Decoded;  ///< the caller's bytes of one read, in telnet mode
    std::string Answers;  ///< the protocol's answers to one read on their way out (its room kept)
};

SerialLine Line;
volatile sig_atomic_t HungUp = 0;
std::string LastError;
/// The line a DOOR32.SYS call named for every port; empty for the settings.
std::string NamedLine;
/// Where the line's name came from, for reports.
std::string NameSource(int port) { return NamedLine.empty() ? "VARNIX_COM" + std::to_string(port) : "the line"; }

/// A handshake kind's termios: 1 XON/XOFF, 2 RTS/CTS, 0 none, anything else both.
bool UsesXonXoff(int kind) { return kind != 0 && kind != 2; }
bool UsesRtsCts(int kind) { return kind != 0 && kind != 1; }

int Fail(int number, const std::string& text) {
    LastError = text;
    return number;
}

/// The error number and the reason in words for a failed call on the line.
int DeviceError(int err) { return DoorErrorFromErrno(err, ErrnoContext::Device); }
std::string Reason(int err) { return ErrnoText(err, ReasonCase::AsSystemWrites); }

std::string ComName(int port) { return "COM" + std::to_string(port); }
std::string SettingName(int port) { return "VARNIX_COM" + std::to_string(port); }

/// The port's setting, nullptr when it is unset or empty.
const char* SettingOf(int port) {
    const char* value = std::getenv(SettingName(port).c_str());
    return value != nullptr && *value != '\0' ? value : nullptr;
}

int OpenRetrying(const char* path, int flags) {
    int fd;
    do {
        fd = open(path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

/// What fd is; for a terminal its settings go into side.Saved, read once
/// for the kind and for setting it up.
SideKind KindOf(int fd, const struct stat& info, LineSide& side) {
    if (S_ISSOCK(info.st_mode)) return SideKind::Socket;
    if (S_ISCHR(info.st_mode) && tcgetattr(fd, &side.Saved) == 0) {
        side.SettingsRead = true;
        return SideKind::Terminal;
    }
    if (S_ISFIFO(info.st_mode)) return SideKind::Pipe;
    return SideKind::Other;
}

/// Raw both ways: every byte value passes untouched, nothing is echoed,
/// no signal keys; the modem's carrier counts (CLOCAL off) and the last close
/// hangs up (HUPCL). The speed and data format stay as the BBS set them.
void MakeRaw(termios& settings, int handshakeKind) {
    settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                                  IXON | IXOFF | IXANY | IMAXBEL);
    settings.c_oflag &= ~tcflag_t(OPOST);
    settings.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~tcflag_t(CLOCAL | CRTSCTS);
    settings.c_cflag |= CREAD | HUPCL;
    if (UsesXonXoff(handshakeKind)) settings.c_iflag |= IXON | IXOFF;
    if (UsesRtsCts(handshakeKind)) settings.c_cflag |= CRTSCTS;
    settings.c_cc[VSTART] = 0x11;
    settings.c_cc[VSTOP] = 0x13;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

/// Puts a terminal side into the line's raw mode, keeping its settings for close.
int SetUpTerminal(LineSide& side, int handshakeKind, const std::string& what, int port) {
    if (!side.SettingsRead && tcgetattr(side.Fd, &side.Saved) != 0) {
        int err = errno;
        return Fail(DeviceError(err), "cannot set up " + what + " for " + ComName(port) + ": " + Reason(err));
    }
    termios settings = side.Saved;
    MakeRaw(settings, handshakeKind);
    if (tcsetattr(side.Fd, TCSANOW, &settings) != 0) {
        int err = errno;
        return Fail(DeviceError(err), "cannot set up " + what + " for " + ComName(port) + ": " + Reason(err));
    }
    side.TermiosSaved = true;
    side.OpenSpeed = cfgetospeed(&settings);
    int bits = 0;
    if (ioctl(side.Fd, TIOCMGET, &bits) == 0) {
        side.ModemLines = true;
        int raise = TIOCM_DTR | TIOCM_RTS;
        ioctl(side.Fd, TIOCMBIS, &raise);
    }
    return 0;
}

/// Takes an inherited descriptor as one side of the line, opened again as the
/// door's own non-blocking description where the kernel allows. A terminal is
/// opened for both ways; anything else in the direction it was handed over, so
/// that a pipe's end of file still comes when its writer closes.
int AdoptDescriptor(int fd, LineSide& side, const std::string& what, int port) {
    struct stat info{};
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fstat(fd, &info) != 0) return Fail(BadFileNumber, what + " for " + ComName(port) + " is not open");
    side.Kind = KindOf(fd, info, side);
    if (side.Kind == SideKind::Socket) {
        side.Fd = fd;
        return 0;
    }
    int access = side.Kind == SideKind::Terminal ? O_RDWR : flags & O_ACCMODE;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = OpenRetrying(path, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) {
        side.Fd = own;
        side.Owned = true;
        return 0;
    }
    side.Fd = fd;
    if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        side.FlagsChanged = true;
        side.SavedFlags = flags;
    }
    return 0;
}

void ReleaseSide(LineSide& side) {
    if (side.Fd < 0) return;
    if (side.TermiosSaved) tcsetattr(side.Fd, TCSANOW, &side.Saved);
    if (side.FlagsChanged) fcntl(side.Fd, F_SETFL, side.SavedFlags);
    if (side.Owned) close(side.Fd);
    side = LineSide{};
}

void ReleaseLine() {
    if (!Line.OutSharesIn) ReleaseSide(Line.Out);
    ReleaseSide(Line.In);
    Line.Out = LineSide{};
    Line.OutSharesIn = false;
}

void ShareInForOut() {
    Line.Out = Line.In;
    Line.OutSharesIn = true;
}

/// The connected stream sockets the door inherited (open across exec, not
/// listening), above the standard descriptors, in ascending order: a BBS's
/// socket door hands the caller over as one of them.
std::vector<int> InheritedSockets() {
    std::vector<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return found;
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own || fd > INT_MAX) continue;
        struct stat info{};
        int type = 0, listening = 0;
        socklen_t size = sizeof type, listeningSize = sizeof listening;
        int flags = fcntl(int(fd), F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) || fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        if (getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) continue;
        if (getsockopt(int(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningSize) == 0 && listening) continue;
        found.push_back(int(fd));
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

/// A device that cannot be opened for a port, while the door holds an
/// inherited socket: the report says which one, and the setting that would
/// use it. Never taken by itself: a socket the BBS forgot to close may
/// well be another caller's.
int FailWithSocketHint(int number, const std::string& text, int port) {
    std::vector<int> sockets = InheritedSockets();
    if (sockets.empty()) return Fail(number, text);
    if (sockets.size() == 1) {
        const std::string fd = std::to_string(sockets[0]);
        return Fail(number, text + " (descriptor " + fd + " is an inherited socket: " + SettingName(port) + "=fd:" +
                                fd + " would use it)");
    }
    std::string which;
    for (size_t i = 0; i < sockets.size(); ++i)
        which += (i == 0 ? "" : i + 1 == sockets.size() ? " and " : ", ") + std::to_string(sockets[i]);
    return Fail(number, text + " (descriptors " + which + " are inherited sockets: " + SettingName(port) +
                            "=fd:<n> would use one)");
}

int OpenDevicePath(const std::string& path, int handshakeKind, int port) {
    int fd = OpenRetrying(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return FailWithSocketHint(DeviceError(err), "cannot open " + path + " for " + ComName(port) + ": " + Reason(err),
                                  port);
    }
    struct stat info{};
    fstat(fd, &info);
    Line.In.Fd = fd;
    Line.In.Owned = true;
    Line.In.Kind = KindOf(fd, info, Line.In);
    ShareInForOut();
    if (Line.In.Kind != SideKind::Terminal) return 0;
    int result = SetUpTerminal(Line.In, handshakeKind, path, port);
    ShareInForOut();
    return result == 0 ? 0 : FailWithSocketHint(result, LastError, port);
}

int OpenInherited(const std::string& setting, int handshakeKind, int port) {
    const std::string digits = setting.substr(3);
    char* end = nullptr;
    errno = 0;
    long fd = digits.empty() || digits[0] < '0' || digits[0] > '9' ? -1 : std::strtol(digits.c_str(), &end, 10);
    if (fd < 0 || errno != 0 || *end != '\0' || fd > INT_MAX)
        return Fail(BadFileNumber, NameSource(port) + " names no descriptor: " + setting);
    struct stat info{};
    // A file, a directory or a device that is no terminal (/dev/null) has
    // nobody at its other end.
    if (fstat(int(fd), &info) == 0) {
        const char* what = S_ISREG(info.st_mode)                          ? "regular file"
                           : S_ISDIR(info.st_mode)                        ? "directory"
                           : S_ISCHR(info.st_mode) && !isatty(int(fd)) ? "device that is no terminal"
                                                                          : nullptr;
        if (what != nullptr)
            return Fail(BadFileNumber,
                        "descriptor " + digits + " for " + ComName(port) + " is a " + what + ", not a line");
    }
    int result = AdoptDescriptor(int(fd), Line.In, "descriptor " + digits, port);
    ShareInForOut();
    Line.InheritedFd = int(fd);
    if (result != 0 || Line.In.Kind != SideKind::Terminal) return result;
    result = SetUpTerminal(Line.In, handshakeKind, setting, port);
    ShareInForOut();
    return result;
}

/// A connected stream socket, non-blocking; -1 with errno set when the
/// connection fails or takes longer than ConnectMilliseconds.
int ConnectTo(const sockaddr* address, socklen_t length) {
    int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, address, length) == 0) return fd;
    if (errno == EINPROGRESS || errno == EINTR) {
        // An ending signal ends the door in the middle of the wait.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {EndingSignalFd(), POLLIN, 0}};
        int ready;
        do {
            ready = poll(fds, 2, ConnectMilliseconds);
            EndIfSignalled();
        } while (ready < 0 && errno == EINTR);
        int err = ETIMEDOUT;
        socklen_t size = sizeof err;
        if (ready > 0 && fds[0].revents != 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size);
        if (err == 0) return fd;
        errno = err;
    }
    int err = errno;
    close(fd);
    errno = err;
    return -1;
}

/// "tcp:<host>:<port>" (a host in brackets for IPv6, "[::1]:7000") or
/// "unix:<path>": the door connects to it.
int OpenConnection(const std::string& name, int port) {
    const std::string what = "cannot connect to " + name + " for " + ComName(port);
    int fd = -1;
    if (name.rfind("unix:", 0) == 0) {
        std::string path = name.substr(5);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return Fail(path.empty() ? FileNotFound : BadFileName,
                        what + ": " + (path.empty() ? "no path" : "path too long"));
        path.copy(address.sun_path, path.size());
        fd = ConnectTo(reinterpret_cast<sockaddr*>(&address), socklen_t(sizeof address));
    } else {
        std::string target = name.substr(4);
        size_t colon = target.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == target.size())
            return Fail(BadFileNumber, NameSource(port) + " names no host and port: " + name);
        std::string host = target.substr(0, colon), service = target.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        if (lookup != 0) return Fail(FileNotFound, what + ": " + gai_strerror(lookup));
        errno = ECONNREFUSED;
        for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next)
            fd = ConnectTo(entry->ai_addr, entry->ai_addrlen);
        int err = errno;
        freeaddrinfo(found);
        errno = err;
    }
    if (fd < 0) {
        int err = errno;
        return Fail(DeviceError(err), what + ": " + Reason(err));
    }
    Line.In.Fd = fd;
    Line.In.Owned = true;
    Line.In.Kind = SideKind::Socket;
    ShareInForOut();
    return 0;
}

bool SameFile(int a, int b) {
    struct stat first{}, second{};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

/// What a line or standard descriptor is, to tell whether two of them are
/// one: a device by its device number (for a terminal the terminal's own,
/// however it was reached: /dev/tty, a second path, a duplicate), anything
/// else by its file system's device and inode.
struct FileIdentity {
    bool Known = false;
    bool Device = false;
    dev_t Number = 0;  ///< st_rdev (or the terminal's real one) of a device, else st_dev
    ino_t Inode = 0;
};

/// The devices that stand for another one: /dev/tty (the controlling
/// terminal), /dev/console, /dev/tty0 (the current virtual console).
bool StandsForAnotherDevice(dev_t number) {
    return (major(number) == 5 && minor(number) <= 1) || (major(number) == 4 && minor(number) == 0);
}

FileIdentity IdentityOfDescriptor(int fd) {
    FileIdentity identity;
    struct stat info{};
    if (fd < 0 || fstat(fd, &info) != 0) return identity;
    identity.Known = true;
    identity.Device = S_ISCHR(info.st_mode);
    identity.Number = identity.Device ? info.st_rdev : info.st_dev;
    identity.Inode = info.st_ino;
    // Any other device is the terminal it names: only these are asked.
    unsigned int real = 0;
    if (identity.Device && StandsForAnotherDevice(identity.Number) && ioctl(fd, TIOCGDEV, &real) == 0)
        identity.Number = dev_t(real);
    return identity;
}

FileIdentity IdentityOfPath(const std::string& path) {
    FileIdentity identity;
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return identity;
    if (S_ISCHR(info.st_mode) && StandsForAnotherDevice(info.st_rdev)) {
        // Only an open tells which terminal it stands for; these devices have
        // no modem lines that an open would raise.
        int fd = OpenRetrying(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return identity;
        identity = IdentityOfDescriptor(fd);
        close(fd);
        return identity;
    }
    identity.Known = true;
    identity.Device = S_ISCHR(info.st_mode);
    identity.Number = identity.Device ? info.st_rdev : info.st_dev;
    identity.Inode = info.st_ino;
    return identity;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    if (!a.Known || !b.Known || a.Device != b.Device) return false;
    return a.Device ? a.Number == b.Number : a.Number == b.Number && a.Inode == b.Inode;
}

/// Whether what a line names is the door's standard input or output.
bool IsStandardIo(const FileIdentity& line) {
    return SameIdentity(line, IdentityOfDescriptor(STDIN_FILENO)) ||
           SameIdentity(line, IdentityOfDescriptor(STDOUT_FILENO));
}

/// What the open line's two sides are, taken once while it stays open: its
/// descriptors are its own until it is closed.
struct LineIdentities {
    bool Taken = false;
    FileIdentity In, Out;
};

LineIdentities OpenLineIdentities;

const LineIdentities& IdentitiesOfLine() {
    if (!OpenLineIdentities.Taken) {
        OpenLineIdentities.In = IdentityOfDescriptor(Line.In.Fd);
        OpenLineIdentities.Out = Line.Out.Fd == Line.In.Fd ? OpenLineIdentities.In : IdentityOfDescriptor(Line.Out.Fd);
        OpenLineIdentities.Taken = true;
    }
    return OpenLineIdentities;
}


/// What standard input and output were at start (NoteStandardIoAtStart):
/// false for one that was not open.
bool StandardInputWasOpen = true;
bool StandardOutputWasOpen = true;

/// Why a standard descriptor is no caller's line, "" when it may be one (a
/// terminal, a socket, a pipe): /dev/null, a file, one that was not open.
std::string NotALine(int fd, bool wasOpen) {
    const char* which = fd == STDIN_FILENO ? "standard input" : "standard output";
    if (!wasOpen) return std::string(which) + " was not open";
    struct stat info{};
    if (fstat(fd, &info) != 0) return std::string(which) + " is not open";
    if (S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode) || isatty(fd)) return std::string();
    char path[40], target[256];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(path, target, sizeof target - 1);
    std::string name = length > 0 ? std::string(target, size_t(length)) : std::string("?");
    const char* what = S_ISREG(info.st_mode)   ? "a regular file"
                       : S_ISDIR(info.st_mode) ? "a directory"
                       : S_ISCHR(info.st_mode) ? "a device that is no terminal"
                                               : "no terminal, socket or pipe";
    return std::string(which) + " is " + name + " (" + what + ")";
}

int OpenStandardIo(int handshakeKind, int port) {
    // Standard input and output that lead to nobody would keep the door
    // waiting for a caller who is not there until the inactivity limit.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        std::string why = NotALine(fd, fd == STDIN_FILENO ? StandardInputWasOpen : StandardOutputWasOpen);
        if (!why.empty())
            return FailWithSocketHint(BadFileNumber,
                                      "the line for " + ComName(port) + " is standard input and output, and " + why,
                                      port);
    }
    bool oneLine = SameFile(STDIN_FILENO, STDOUT_FILENO);
    int result = AdoptDescriptor(STDIN_FILENO, Line.In, "standard input", port);
    if (result != 0) return result;
    if (Line.In.Kind == SideKind::Terminal) {
        result = SetUpTerminal(Line.In, handshakeKind, "standard input", port);
        if (result != 0) return result;
    }
    // One terminal on both: the door's own descriptor for it goes both ways,
    // unless it could not be opened again and is standard input as handed over.
    if (oneLine && (Line.In.Kind == SideKind::Socket || (Line.In.Kind == SideKind::Terminal && Line.In.Owned))) {
        ShareInForOut();
        return 0;
    }
    result = AdoptDescriptor(STDOUT_FILENO, Line.Out, "standard output", port);
    if (result != 0 || Line.Out.Kind != SideKind::Terminal) return result;
    return SetUpTerminal(Line.Out, handshakeKind, "standard output", port);
}

int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

ssize_t ReadSide(const LineSide& side, unsigned char* into, size_t room) {
    if (side.Kind == SideKind::Socket) return recv(side.Fd, into, room, MSG_DONTWAIT);
    return read(side.Fd, into, room);
}

ssize_t WriteSide(const LineSide& side, const char* bytes, size_t count) {
    if (side.Kind == SideKind::Socket) return send(side.Fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (side.Kind != SideKind::Pipe) return write(side.Fd, bytes, count);
    // A pipe whose reader has gone would raise SIGPIPE and end the door; the
    // EPIPE is all the door needs to know, so the signal is held and taken.
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t written = write(side.Fd, bytes, count);
    int err = errno;
    if (written < 0 && err == EPIPE && !sigismember(&previous, SIGPIPE)) {
        timespec none{};
        sigtimedwait(&pipeOnly, nullptr, &none);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = err;
    return written;
}

/// Errors after which nothing more will come from or go to the line.
bool LineGoneError(int err) { return err != EINTR && err != EAGAIN && err != EWOULDBLOCK; }

void SendBytes(const std::string& bytes);

/// Puts bytes at the tail of the door's buffer; the caller has checked the room.
void AppendToBuffer(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Line.Buffer[(Line.Head + Line.Count) % SerialReceiveBufferSize] = bytes[i];
        ++Line.Count;
    }
}

/// One read from the kernel into the door's buffer, as much as it has room
/// for, taken only when the buffer is empty: bytes move in blocks, one system
/// call for each wake-up, not one for each byte. In telnet mode the read goes
/// through the protocol first (what comes out is never longer than what came
/// in, so it fits) and its answers go out at once.
void FillBuffer() {
    if (Line.Count > 0 || HungUp) return;
    Line.Head = 0;
    ssize_t got;
    do {
        got = ReadSide(Line.In, Line.Buffer, SerialReceiveBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got == 0) HungUp = 1;  // end of file: the far side has closed
    if (got < 0 && LineGoneError(errno)) HungUp = 1;
    if (got <= 0) return;
    if (!Line.Telnet) {
        Line.Count = int(got);
        return;
    }
    Line.Decoded.clear();
    TelnetReceive(Line.Protocol, Line.Buffer, size_t(got), Line.Decoded);
    AppendToBuffer(reinterpret_cast<const unsigned char*>(Line.Decoded.data()), Line.Decoded.size());
    if (!Line.Protocol.Reply.empty()) {
        // The two buffers change places: both keep their room from read to read.
        Line.Answers.clear();
        Line.Answers.swap(Line.Protocol.Reply);
        SendBytes(Line.Answers);
    }
}

/// The side whose modem lines (or, without them, whose speed) stand for DTR
/// and DCD; nullptr when neither side is a terminal.
LineSide* TerminalSide() {
    if (Line.In.Kind == SideKind::Terminal) return &Line.In;
    if (Line.Out.Kind == SideKind::Terminal) return &Line.Out;
    return nullptr;
}

/// Whether either side reports a hang-up, an error or the peer's close, without waiting.
bool HangupReported() {
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = pollfd{Line.In.Fd, POLLRDHUP, 0};
    if (!Line.OutSharesIn) fds[count++] = pollfd{Line.Out.Fd, 0, 0};
    if (poll(fds, count, 0) <= 0) return false;
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return true;
    return false;
}

/// Waits at most one tick for room on the line; false when the send must give
/// up because the line is gone, the carrier is lost or the line has stalled.
bool WaitForRoom(int64_t lastProgress) {
    // The ending signals' pipe beside the line: a signal ends the door here.
    pollfd fds[2] = {{Line.Out.Fd, POLLOUT, 0}, {EndingSignalFd(), POLLIN, 0}};
    if (poll(fds, 2, TickMilliseconds) > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) HungUp = 1;
    EndIfSignalled();
    if (HungUp) return false;
    if (Line.CarrierWatch && SerialCarrierLost()) return false;
    if (MonotonicMilliseconds() - lastProgress >= int64_t(StallSeconds) * 1000) {
        HungUp = 1;
        return false;
    }
    return true;
}

/// Lets output still queued in the kernel go out, for a few seconds at most.
void DrainOutput() {
    if (Line.Out.Kind != SideKind::Terminal) return;
    for (int waited = 0; waited < CloseDrainMilliseconds; waited += TickMilliseconds) {
        int queued = 0;
        if (HungUp || ioctl(Line.Out.Fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        if (SerialCarrierLost()) return;
        pollfd ending{EndingSignalFd(), POLLIN, 0};
        poll(&ending, 1, TickMilliseconds);
        EndIfSignalled();
    }
}

}  // namespace

int SerialOpen(int port, int handshakeKind) {
    SerialClose();
    LastError.clear();
    HungUp = 0;
    if (port == 0) return 0;

    std::string name = SerialLineName(port);
    if (name.empty())
        return Fail(FileNotFound, "no line for " + ComName(port) + ": " + SettingName(port) + " is not set");
    bool telnet = name.size() > TelnetSuffix.size() &&
                  name.compare(name.size() - TelnetSuffix.size(), TelnetSuffix.size(), TelnetSuffix) == 0;
    if (telnet) name.erase(name.size() - TelnetSuffix.size());

    bool connection = name.rfind("tcp:", 0) == 0 || name.rfind("unix:", 0) == 0;
    int result = name == "stdio"           ? OpenStandardIo(handshakeKind, port)
                 : name.rfind("fd:", 0) == 0 ? OpenInherited(name, handshakeKind, port)
                 : connection                ? OpenConnection(name, port)
                                             : OpenDevicePath(name, handshakeKind, port);
    if (result != 0) {
        ReleaseLine();
        return result;
    }
    Line.Open = true;
    OpenLineIdentities = LineIdentities{};
    if (telnet) {
        Line.Telnet = true;
        TelnetStart(Line.Protocol);
        std::string offers;
        offers.swap(Line.Protocol.Reply);
        SendBytes(offers);
    }
    return 0;
}

std::string SerialLastError() { return LastError; }

std::string SerialLineName(int port) {
    if (port == 0) return std::string();
    if (!NamedLine.empty()) return NamedLine;
    if (const char* setting = SettingOf(port)) return setting;
    if (port < 1) return std::string();
    // BBS packages write COM1 for a door they run on a pseudo-terminal.
    if (StandardIoIsOneTerminal()) return "stdio";
    return "/dev/ttyS" + std::to_string(port - 1);
}

bool SerialLineIsStandardIo(int port) { return LineSettingIsStandardIo(SerialLineName(port)); }

bool LineSettingIsStandardIo(std::string name) {
    if (name.size() > TelnetSuffix.size() &&
        name.compare(name.size() - TelnetSuffix.size(), TelnetSuffix.size(), TelnetSuffix) == 0)
        name.erase(name.size() - TelnetSuffix.size());
    if (name.empty()) return false;
    if (name == "stdio") return true;
    if (name.rfind("tcp:", 0) == 0 || name.rfind("unix:", 0) == 0) return false;
    if (name.rfind("fd:", 0) == 0) {
        const std::string digits = name.substr(3);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        return IsStandardIo(IdentityOfDescriptor(std::stoi(digits)));
    }
    return IsStandardIo(IdentityOfPath(name));
}

bool SerialLineIsSameAs(int fd) {
    if (!Line.Open || fd < 0) return false;
    FileIdentity other = IdentityOfDescriptor(fd);
    const LineIdentities& line = IdentitiesOfLine();
    return SameIdentity(line.In, other) || SameIdentity(line.Out, other);
}

void NoteStandardIoAtStart() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        if (fd == STDIN_FILENO) StandardInputWasOpen = false;
        if (fd == STDOUT_FILENO) StandardOutputWasOpen = false;
        // /dev/null in its place, so that no file or socket the door opens
        // later takes the number and passes for the caller's line or a report.
        int null = OpenRetrying("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool StandardIoIsOneTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && SameFile(STDIN_FILENO, STDOUT_FILENO);
}

void SerialNameLine(const std::string& setting) { NamedLine = setting; }

std::string Door32LineName(int commType, long handle, int port) {
    const char* line = std::getenv("VARNIX_LINE");
    if (line != nullptr && *line != '\0') return line;
    // What the sysop set for the port outweighs what the package wrote: a
    // handle of -1 is a placeholder, not a line.
    if (port >= 1)
        if (const char* setting = SettingOf(port)) return setting;
    struct stat info{};
    bool open = commType >= 1 && handle >= 0 && handle <= INT_MAX && fcntl(int(handle), F_GETFD) >= 0 &&
                fstat(int(handle), &info) == 0;
    if (!open) return "stdio";
    const char* telnet = std::getenv("VARNIX_TELNET");
    bool speakTelnet = telnet != nullptr && std::string(telnet) == "1" && S_ISSOCK(info.st_mode);
    return "fd:" + std::to_string(handle) + (speakTelnet ? TelnetSuffix : std::string());
}

void SerialClose() {
    if (!Line.Open) return;
    DrainOutput();
    ReleaseLine();
    Line.Open = false;
    OpenLineIdentities = LineIdentities{};
    Line.CarrierWatch = false;
    Line.Head = Line.Count = 0;
    Line.Telnet = false;
    Line.InheritedFd = -1;
    Line.CarrierLooks = LookGate{};
    Line.CarrierWasLost = false;
    TelnetStop(Line.Protocol);
    HungUp = 0;
}

std::string SerialHandOver() {
    bool connection = Line.Open && Line.In.Owned && Line.In.Kind == SideKind::Socket;
    bool telnet = Line.Telnet;
    std::string suffix = telnet ? TelnetSuffix : std::string();
    if (!connection) {
        int inherited = Line.Open ? Line.InheritedFd : -1;
        SerialClose();
        // The BBS's own descriptor stays where it was, open as it left it.
        if (inherited < 0 || fcntl(inherited, F_GETFD) < 0) return std::string();
        return "fd:" + std::to_string(inherited) + suffix;
    }
    // The connection the door made stays the caller's: the far end must not
    // see the call end while the program that follows still talks on it.
    int fd = Line.In.Fd;
    Line.In.Owned = false;
    Line.Out.Owned = false;
    SerialClose();
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fcntl(fd, F_SETFD, 0);
    return "fd:" + std::to_string(fd) + suffix;
}

namespace {

/// Whether a standard descriptor leads nowhere: not open, or /dev/null (as
/// NoteStandardIoAtStart left one that was not open).
bool LeadsNowhere(int fd) {
    struct stat info{};
    if (fstat(fd, &info) != 0) return true;
    return S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
}

}  // namespace

bool SerialLineToStandardIo(const std::string& handedOver) {
    std::string name = handedOver;
    if (name.size() > TelnetSuffix.size() &&
        name.compare(name.size() - TelnetSuffix.size(), TelnetSuffix.size(), TelnetSuffix) == 0)
        name.erase(name.size() - TelnetSuffix.size());
    if (name.rfind("fd:", 0) != 0) return false;
    const std::string digits = name.substr(3);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int fd = std::stoi(digits);
    if (fd <= STDOUT_FILENO || fcntl(fd, F_GETFD) < 0) return false;
    if (!LeadsNowhere(STDIN_FILENO) || !LeadsNowhere(STDOUT_FILENO)) return false;
    // dup2 gives the copies no close-on-exec: they, and the line's own
    // descriptor, are what the program inherits, nothing more.
    return dup2(fd, STDIN_FILENO) == STDIN_FILENO && dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
}

void SerialFlushInput() {
    if (!Line.Open) return;
    if (Line.Telnet) {
        // Through the protocol, so that a command cut by the flush is not
        // taken for the caller's bytes afterwards.
        for (size_t dropped = 0; dropped < FlushDrainLimit && !HungUp; dropped += SerialReceiveBufferSize) {
            Line.Count = 0;
            FillBuffer();
            if (Line.Count == 0) break;
        }
    } else if (Line.In.Kind == SideKind::Terminal) {
        tcflush(Line.In.Fd, TCIFLUSH);
    } else {
        unsigned char scrap[512];
        for (size_t dropped = 0; dropped < FlushDrainLimit;) {
            ssize_t got = ReadSide(Line.In, scrap, sizeof scrap);
            if (got > 0) {
                dropped += size_t(got);
                continue;
            }
            if (got == 0) HungUp = 1;
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && LineGoneError(errno)) HungUp = 1;
            break;
        }
    }
    Line.Head = Line.Count = 0;
}

int SerialDataWaiting() {
    if (!Line.Open) return 0;
    if (Line.Count == 0) FillBuffer();
    return Line.Count > 0 ? 1 : 0;
}

int SerialReadChar() {
    if (!Line.Open) return 0;
    if (Line.Count == 0) FillBuffer();
    if (Line.Count == 0) return 0;
    int byte = Line.Buffer[Line.Head];
    Line.Head = (Line.Head + 1) % SerialReceiveBufferSize;
    --Line.Count;
    return byte;
}

const unsigned char* SerialWaitingBlock(size_t& count) {
    count = 0;
    if (!Line.Open) return Line.Buffer;
    if (Line.Count == 0) FillBuffer();
    // The buffer is filled only when empty, from its start: what waits is
    // one run from Head on, never wrapped.
    count = size_t(Line.Count);
    return Line.Buffer + Line.Head;
}

void SerialTakeBytes(size_t count) {
    if (count > size_t(Line.Count)) count = size_t(Line.Count);
    Line.Head = (Line.Head + int(count)) % SerialReceiveBufferSize;
    Line.Count -= int(count);
}

namespace {

/// Sends bytes as they stand (see SerialSendString).
void SendBytes(const std::string& text) {
    if (!Line.Open || text.empty() || HungUp) return;
    if (Line.CarrierWatch && SerialCarrierLost()) return;
    size_t done = 0;
    int64_t lastProgress = MonotonicMilliseconds();
    while (done < text.size()) {
        ssize_t written = WriteSide(Line.Out, text.data() + done, text.size() - done);
        if (written > 0) {
            done += size_t(written);
            lastProgress = MonotonicMilliseconds();
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && LineGoneError(errno)) {
            HungUp = 1;  // EIO after a hang-up, EPIPE, a reset connection
            return;
        }
        if (!WaitForRoom(lastProgress)) return;
    }
}

}  // namespace

void SerialSendString(const std::string& text) {
    if (!Line.Telnet) {
        SendBytes(text);
        return;
    }
    SendBytes(TelnetEncode(Line.Protocol, text));
}

void SerialSetCarrierWatch(int mode) { Line.CarrierWatch = mode != 0; }

int SerialCarrierLost() {
    if (!Line.Open) return 0;
    if (HungUp) return 1;
    if (!TimeToLook(Line.CarrierLooks)) return Line.CarrierWasLost ? 1 : 0;
    LineSide* terminal = TerminalSide();
    int bits = 0;
    Line.CarrierWasLost = terminal != nullptr && terminal->ModemLines &&
                          ioctl(terminal->Fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0;
    if (!Line.CarrierWasLost && HangupReported()) HungUp = 1;
    return Line.CarrierWasLost || HungUp ? 1 : 0;
}

void SerialNoteHangup() { HungUp = 1; }

void SerialRestoreFromSignal() {
    for (LineSide* side : {&Line.In, &Line.Out}) {
        if (side->Fd < 0) continue;
        if (side->TermiosSaved) tcsetattr(side->Fd, TCSANOW, &side->Saved);
        if (side->FlagsChanged) fcntl(side->Fd, F_SETFL, side->SavedFlags);
    }
}

void SerialSetDtr(bool on) {
    if (!Line.Open) return;
    if (LineSide* terminal = TerminalSide()) {
        int dtr = TIOCM_DTR;
        if (terminal->ModemLines && ioctl(terminal->Fd, on ? TIOCMBIS : TIOCMBIC, &dtr) == 0) return;
        termios settings{};
        if (tcgetattr(terminal->Fd, &settings) != 0) return;
        cfsetospeed(&settings, on ? terminal->OpenSpeed : B0);
        tcsetattr(terminal->Fd, TCSANOW, &settings);
        return;
    }
    if (on) return;  // a connection once shut down cannot be raised again
    for (LineSide* side : {&Line.In, &Line.Out}) {
        if (side->Kind == SideKind::Socket) {
            shutdown(side->Fd, SHUT_RDWR);
            HungUp = 1;
        }
    }
}

int SerialDescriptor() { return Line.Open ? Line.In.Fd : -1; }

int SerialPollDescriptor() { return Line.Open && !HungUp ? Line.In.Fd : -1; }

int SerialHangupPollFds(pollfd* fds, int room) {
    if (!Line.Open || HungUp || room < 1) return 0;
    int count = 0;
    fds[count++] = pollfd{Line.In.Fd, POLLRDHUP, 0};
    if (!Line.OutSharesIn && room > 1) fds[count++] = pollfd{Line.Out.Fd, 0, 0};
    return count;
}

int SerialHangupLookMilliseconds() {
    // A pseudo-terminal, a socket and a pipe show the far end's hang-up to
    // poll at once. A terminal with modem lines runs with CLOCAL off, so the
    // tty driver hangs the line up when DCD drops, which poll shows as well;
    // but a driver that is never told of a change of the modem lines cannot,
    // so its DCD is read once a second. Anything else (a character device
    // that is no terminal) has no way to tell: looked at once a second too.
    if (!Line.Open || HungUp) return -1;
    for (const LineSide* side : {&Line.In, &Line.Out}) {
        if (side->Kind == SideKind::Other) return 1000;
        if (side->Kind == SideKind::Terminal && side->ModemLines) return 1000;
    }
    return -1;
}

}  // namespace varnix
