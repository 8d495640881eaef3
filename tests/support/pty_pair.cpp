/*
 * Opens and drives the master side of a pseudo-terminal. The master is non-blocking, so the timed
 * calls share one pattern: try the transfer, and only when nothing moved check a steady-clock
 * deadline and poll for the time left. A Master of -1 means closed, which ends those loops before
 * any system call and makes closing twice harmless.
 */
#include "tests/support/pty_pair.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

namespace varnix {

namespace {

using Clock = std::chrono::steady_clock;

/// Milliseconds left until deadline, 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
    // The cast drops fractions, so 0.9 ms left counts as 0 and the wait ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

/// Waits up to timeoutMs for events on the master. With no slave open the
/// master reports POLLHUP at once; a short sleep then stands in for the wait
/// so that a closed slave is not a busy loop.
void WaitOnMaster(int master, short events, int timeoutMs) {
    pollfd fd{master, events, 0};
    // poll reports POLLHUP even though it was not asked for. The second poll has no descriptors
    // and merely sleeps: 10 ms with 500 left, 4 ms with 4 left.
    if (poll(&fd, 1, timeoutMs) > 0 && (fd.revents & events) == 0) poll(nullptr, 0, timeoutMs < 10 ? timeoutMs : 10);
}

/// Appends up to limit bytes from the master to received; false when nothing came.
bool ReadSome(int master, std::string& received, size_t limit) {
    char buffer[4096];
    size_t want = limit < sizeof buffer ? limit : sizeof buffer;
    ssize_t got = read(master, buffer, want);
    // End of file, EAGAIN and the EIO of a closed slave all count as nothing yet; the caller's
    // deadline decides when to give up.
    if (got <= 0) return false;
    received.append(buffer, size_t(got));
    return true;
}

}  // namespace

PtyPair::PtyPair(PtyPair&& other) noexcept : Master(other.Master), SlavePath(std::move(other.SlavePath)) {
    // The source gives up the descriptor, or its destructor would close it under the new owner.
    other.Master = -1;
}

PtyPair& PtyPair::operator=(PtyPair&& other) noexcept {
    // Without this check a self-assignment would close the very master it is meant to keep.
    if (this != &other) {
        CloseMaster(*this);
        Master = other.Master;
        SlavePath = std::move(other.SlavePath);
        other.Master = -1;
    }
    return *this;
}

PtyPair::~PtyPair() { CloseMaster(*this); }

bool OpenPtyPair(PtyPair& pair, int rows, int columns) {
    CloseMaster(pair);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        // close may overwrite errno, which the caller is to find as the failed call left it.
        int err = errno;
        close(master);
        errno = err;
        return false;
    }
    pair.Master = master;
    // ptsname returns a static buffer that a later call may overwrite, so the path is copied here.
    pair.SlavePath = name;
    if (rows > 0 && columns > 0) {
        winsize size{};
        size.ws_row = (unsigned short)rows;
        size.ws_col = (unsigned short)columns;
        ioctl(master, TIOCSWINSZ, &size);
    }
    return true;
}

std::string ReadMaster(PtyPair& pair, size_t count, int timeoutMs) {
    std::string received;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pair.Master >= 0 && received.size() < count) {
        // The limit shrinks as bytes arrive: with count 10 and 7 received it asks for 3 at most,
        // and any surplus stays queued for the next read.
        if (ReadSome(pair.Master, received, count - received.size())) continue;
        int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        WaitOnMaster(pair.Master, POLLIN, left);
    }
    return received;
}

std::string ReadMasterUntil(PtyPair& pair, const std::string& text, int timeoutMs) {
    std::string received;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches everything gathered so far, so a text split across two reads is still found.
    while (pair.Master >= 0 && received.find(text) == std::string::npos) {
        if (ReadSome(pair.Master, received, size_t(-1))) continue;
        int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        WaitOnMaster(pair.Master, POLLIN, left);
    }
    return received;
}

bool WriteMaster(PtyPair& pair, const std::string& bytes, int timeoutMs) {
    size_t done = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pair.Master >= 0 && done < bytes.size()) {
        ssize_t written = write(pair.Master, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            // A write may take only part of the bytes; the next round goes on from done.
            done += size_t(written);
            continue;
        }
        // An interrupted call or a full queue is retried until the deadline, while other errors
        // end the attempt at once.
        if (written < 0 && errno != EINTR && errno != EAGAIN) return false;
        int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        WaitOnMaster(pair.Master, POLLOUT, left);
    }
    return done == bytes.size();
}

void CloseMaster(PtyPair& pair) {
    if (pair.Master < 0) return;
    close(pair.Master);
    pair.Master = -1;
}

bool MasterTermios(const PtyPair& pair, termios& settings) {
    return pair.Master >= 0 && tcgetattr(pair.Master, &settings) == 0;
}

speed_t MasterOutputSpeed(const PtyPair& pair) {
    termios settings{};
    return MasterTermios(pair, settings) ? cfgetospeed(&settings) : B0;
}

}  // namespace varnix
