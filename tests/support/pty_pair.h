// A pseudo-terminal pair standing in for the far end of a line. The test
// holds the master side: the caller's modem, or the sysop's terminal. The
// code under test opens the slave by its path (or is handed it as a
// descriptor). What the slave side writes arrives on the master; what the
// test writes to the master arrives on the slave as typed bytes, through the
// slave's line discipline, so the slave's termios decide about echo and
// translation. The slave's termios can be read on the master, which is how a
// test sees raw mode, restored settings or a dropped DTR (output speed B0).
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace varnix {

struct PtyPair {
    int Master = -1;        ///< the test's end, non-blocking; -1 once closed
    std::string SlavePath;  ///< "/dev/pts/N", for VARNIX_COM<N> or open(2)

    PtyPair() = default;
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    PtyPair(PtyPair&& other) noexcept;
    PtyPair& operator=(PtyPair&& other) noexcept;
    ~PtyPair();  ///< closes the master when it is still open
};

/// Opens a new pair into pair, closing any master it held; rows and columns
/// above 0 set the window size the slave reports. False (errno set) when no
/// pseudo-terminal can be had.
bool OpenPtyPair(PtyPair& pair, int rows = 0, int columns = 0);

/// Reads from the master until count bytes have arrived or timeoutMs has
/// passed, and gives what arrived, never more than count bytes. While the
/// slave is closed (the master reads EIO) it waits as for silence, since the
/// slave may be opened again.
std::string ReadMaster(PtyPair& pair, size_t count, int timeoutMs = 5000);

/// Reads from the master until what arrived contains text or timeoutMs has
/// passed; gives everything read, which may run on past text.
std::string ReadMasterUntil(PtyPair& pair, const std::string& text, int timeoutMs = 5000);

/// Writes all of bytes to the master, waiting while the slave's input is
/// full; false when they could not all go within timeoutMs, or the master is
/// closed.
bool WriteMaster(PtyPair& pair, const std::string& bytes, int timeoutMs = 5000);

/// The far end hangs up: closes the master. The slave side then sees a
/// hang-up (POLLHUP, end of file, EIO on writes).
void CloseMaster(PtyPair& pair);

/// The line's termios (the slave's, read through the master) into settings;
/// false when the master is closed.
bool MasterTermios(const PtyPair& pair, termios& settings);

/// The line's output speed as a B constant (B0 once the slave side has
/// dropped DTR); B0 too when the master is closed.
speed_t MasterOutputSpeed(const PtyPair& pair);

}  // namespace varnix
