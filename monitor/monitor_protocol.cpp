/*
 * Turns screens, call reports and keys into byte payloads and back, wraps payloads in frames, and
 * does the socket work both ends share. A sender builds a payload and passes it to EncodeFrame; a
 * receiver gathers bytes with ReceiveWaiting, cuts frames off the front with TakeFrame and hands
 * each payload to its reader. The readers check lengths and positions before they index, since the
 * bytes come from another process. Nothing is kept between calls, so a changes payload only makes
 * sense on a screen that already equals the one it was counted from.
 */
#include "monitor/monitor_protocol.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnix {

namespace {

constexpr int CellCount = ScreenRows * ScreenColumns;
// First cell and cell count. A head costs as much as two cells.
constexpr size_t RunHeadSize = 2 + 2;
/// Unchanged cells up to this many are sent again inside a run rather than
/// starting a new run, which costs more.
constexpr int RunGap = 4;
/// How often a connect to a socket whose queue is full is tried again.
constexpr long ConnectRetryMilliseconds = 10;

// The monotonic clock does not jump when the system time is set, so a deadline counted from it
// holds.
int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Low byte first: 300 in 2 bytes goes out as 0x2C, 0x01. Bits above the given bytes are lost.
void PutNumber(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// The caller must have checked that the bytes are there. The cast through uint8_t keeps a byte of
// 0x80 or more from being sign-extended over the higher ones.
uint32_t GetNumber(const std::string& in, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint32_t(uint8_t(in[at + i])) << (8 * i);
    return value;
}

const ScreenCell& CellAt(const TextScreen& screen, int index) {
    return screen.Cells[index / ScreenColumns][index % ScreenColumns];
}

bool SameCell(const ScreenCell& a, const ScreenCell& b) {
    return a.Character == b.Character && a.Attribute == b.Attribute;
}

void PutHead(std::string& out, const TextScreen& screen) {
    out += char(screen.CursorRow);
    out += char(screen.CursorColumn);
    out += char(screen.CursorVisible ? 1 : 0);
    out += char(screen.Attribute);
}

// The position is checked before anything is stored, so a refused head leaves screen as it was.
bool ReadHead(TextScreen& screen, const std::string& payload) {
    if (payload.size() < ScreenHeadSize) return false;
    int row = uint8_t(payload[0]), column = uint8_t(payload[1]);
    if (row >= ScreenRows || column >= ScreenColumns) return false;
    screen.CursorRow = row;
    screen.CursorColumn = column;
    screen.CursorVisible = payload[2] != 0;
    screen.Attribute = uint8_t(payload[3]);
    return true;
}

void PutCells(std::string& out, const TextScreen& screen, int from, int count) {
    for (int index = from; index < from + count; ++index) {
        out += char(CellAt(screen, index).Character);
        out += char(CellAt(screen, index).Attribute);
    }
}

bool PutText(std::string& out, const std::string& text) {
    // The length has one byte, so longer text is cut to 255.
    std::string cut = text.substr(0, 255);
    out += char(cut.size());
    out += cut;
    return true;
}

bool GetText(const std::string& in, size_t& at, std::string& text) {
    if (at >= in.size()) return false;
    size_t length = uint8_t(in[at++]);
    if (at + length > in.size()) return false;
    text = in.substr(at, length);
    at += length;
    return true;
}

}  // namespace

// The server sends the report again when this finds a difference, so a field left out here would
// not reach monitors when it alone changes.
bool operator==(const CallReport& a, const CallReport& b) {
    return a.Node == b.Node && a.Name == b.Name && a.State == b.State &&
           a.SecondsLeft == b.SecondsLeft && a.IdleSeconds == b.IdleSeconds;
}

std::string EncodeFrame(char type, const std::string& payload) {
    std::string frame(1, type);
    PutNumber(frame, uint32_t(payload.size()), 4);
    return frame + payload;
}

FrameTake TakeFrame(std::string& bytes, char& type, std::string& payload) {
    if (bytes.size() < FrameHeaderSize) return FrameTake::Partial;
    uint32_t length = GetNumber(bytes, 1, 4);
    // Checked before waiting for the payload, so an oversized length is refused at once instead of
    // letting the input grow towards it.
    if (length > FramePayloadLimit) return FrameTake::Bad;
    if (bytes.size() < FrameHeaderSize + length) return FrameTake::Partial;
    type = bytes[0];
    payload = bytes.substr(FrameHeaderSize, length);
    // Only a whole frame is removed. Callers repeat until Partial, as one read may bring several
    // frames.
    bytes.erase(0, FrameHeaderSize + length);
    return FrameTake::Whole;
}

std::string ImagePayload(const TextScreen& screen) {
    std::string out;
    out.reserve(ImagePayloadSize);
    PutHead(out, screen);
    PutCells(out, screen, 0, CellCount);
    return out;
}

std::string ChangesPayload(const TextScreen& before, const TextScreen& after) {
    std::string out;
    PutHead(out, after);
    for (int index = 0; index < CellCount;) {
        if (SameCell(CellAt(before, index), CellAt(after, index))) {
            ++index;
            continue;
        }
        // A run goes on over short stretches of unchanged cells.
        int end = index + 1;
        // Looks at the four cells from end on. With changes at 10 and 14, the look from 11 finds
        // 14 and the run becomes 10 to 14, count 5. With the second change at 15 the look ends at
        // 14, and 15 starts its own run.
        for (;;) {
            int next = -1;
            for (int look = end; look < CellCount && look < end + RunGap && next < 0; ++look)
                if (!SameCell(CellAt(before, look), CellAt(after, look))) next = look;
            if (next < 0) break;
            end = next + 1;
        }
        PutNumber(out, uint32_t(index), 2);
        PutNumber(out, uint32_t(end - index), 2);
        PutCells(out, after, index, end - index);
        // Keeps every run payload shorter than an image, which lets ApplyChanges tell the two
        // apart by size alone.
        if (out.size() >= ImagePayloadSize) return ImagePayload(after);
        index = end;
    }
    // Just the head when only the cursor or the attribute changed.
    return out;
}

bool ApplyImage(TextScreen& screen, const std::string& payload) {
    // The exact size makes every index in the loop below valid.
    if (payload.size() != ImagePayloadSize || !ReadHead(screen, payload)) return false;
    for (int index = 0; index < CellCount; ++index) {
        ScreenCell& cell = screen.Cells[index / ScreenColumns][index % ScreenColumns];
        cell.Character = uint8_t(payload[ScreenHeadSize + 2 * index]);
        cell.Attribute = uint8_t(payload[ScreenHeadSize + 2 * index + 1]);
    }
    return true;
}

bool ApplyChanges(TextScreen& screen, const std::string& payload) {
    if (payload.size() == ImagePayloadSize) return ApplyImage(screen, payload);
    if (!ReadHead(screen, payload)) return false;
    size_t at = ScreenHeadSize;
    while (at < payload.size()) {
        if (at + RunHeadSize > payload.size()) return false;
        uint32_t first = GetNumber(payload, at, 2), count = GetNumber(payload, at + 2, 2);
        at += RunHeadSize;
        // Both numbers have 2 bytes, so their sum cannot overflow. With 2000 cells, first 1999 and
        // count 1 pass, count 2 does not.
        if (first + count > uint32_t(CellCount) || at + 2 * count > payload.size()) return false;
        for (uint32_t i = 0; i < count; ++i, at += 2) {
            int index = int(first + i);
            ScreenCell& cell = screen.Cells[index / ScreenColumns][index % ScreenColumns];
            cell.Character = uint8_t(payload[at]);
            cell.Attribute = uint8_t(payload[at + 1]);
        }
    }
    return true;
}

std::string ReportPayload(const CallReport& report) {
    std::string out;
    // Negative seconds survive the trip: -1 goes out as 0xFFFFFFFF and ReadReport casts it back.
    PutNumber(out, uint32_t(report.SecondsLeft), 4);
    PutNumber(out, uint32_t(report.IdleSeconds), 4);
    PutText(out, report.Node);
    PutText(out, report.Name);
    PutText(out, report.State);
    return out;
}

bool ReadReport(const std::string& payload, CallReport& report) {
    if (payload.size() < 8) return false;
    // Filled apart from report, which thus stays whole when a text turns out to be cut short.
    CallReport read;
    read.SecondsLeft = int32_t(GetNumber(payload, 0, 4));
    read.IdleSeconds = int32_t(GetNumber(payload, 4, 4));
    size_t at = 8;
    if (!GetText(payload, at, read.Node) || !GetText(payload, at, read.Name) ||
        !GetText(payload, at, read.State))
        return false;
    report = read;
    return true;
}

std::string KeyPayload(const PcKey& key) {
    return std::string{char(key.Ascii), char(key.Scan), char(key.AltHeld ? 1 : 0)};
}

bool ReadKeyPayload(const std::string& payload, PcKey& key) {
    if (payload.size() != 3) return false;
    key.Ascii = uint8_t(payload[0]);
    key.Scan = uint8_t(payload[1]);
    key.AltHeld = payload[2] != 0;
    return true;
}

int ConnectMonitorSocket(const std::string& path) {
    // A longer path would overrun sun_path in the memcpy below. The zeroed address supplies the
    // ending null byte.
    if (path.size() > SocketPathLimit) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // A Unix socket whose queue of connections is full answers a
    // non-blocking connect with EAGAIN at once, and has no completion to wait
    // for: the connect is tried again a few times within the bound instead.
    int64_t deadline = MonotonicMs() + ConnectBoundMilliseconds;
    int answer;
    for (;;) {
        answer = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (answer == 0 || errno == EINTR) {
            if (answer == 0) break;
            continue;
        }
        // Only a full queue is worth another try. ECONNREFUSED from a stale socket comes back at
        // once.
        if (errno != EAGAIN || MonotonicMs() >= deadline) break;
        timespec pause{0, ConnectRetryMilliseconds * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (answer != 0) {
        // close may change errno, and ListenOn decides by it whether the socket is stale and may
        // be replaced.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // The frames are read and sent without blocking by each end's own waits.
    return fd;
}

long PeerUserId(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
    return long(credentials.uid);
}

// The -1 of a failed PeerUserId matches neither case, so an unknown peer is refused.
bool PeerUserAllowed(long uid) { return uid == 0 || (uid >= 0 && uid == long(getuid())); }

bool ReceiveWaiting(int fd, std::string& input, size_t limit) {
    size_t taken = 0;
    while (taken < limit) {
        char buffer[8192];
        // Never asks for more than is left of limit, so input grows by at most that much.
        ssize_t count = recv(fd, buffer, std::min(sizeof buffer, limit - taken), MSG_DONTWAIT);
        if (count > 0) {
            input.append(buffer, size_t(count));
            taken += size_t(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 is the end of the stream and gives true. Bytes read before it stay in
        // input, so the caller can still take their frames.
        return !(count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    // The limit was reached: the rest waits in the kernel, and an end of file behind it shows in a
    // later call.
    return false;
}

}  // namespace varnix
