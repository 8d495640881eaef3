/*
 * Runs the door layer inside the test process, with the slave side of a pseudo-terminal as COM1
 * and the master as the caller. SetUp must name the line in the environment before StartDoorLayer
 * initialises the layer; Type and Received then act on the master.
 */
#include "tests/support/door_layer_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "line/serial_link.h"
#include "door/door_layer.h"
#include "startup/door_init.h"

namespace varnix {

void DoorLayerLine::SetUp() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(Master, 0);
    ASSERT_EQ(grantpt(Master), 0);
    ASSERT_EQ(unlockpt(Master), 0);
    SlavePath = ptsname(Master);
    setenv("VARNIX_COM1", SlavePath.c_str(), 1);
    Caller.UserName = "JOHN SMITH";
    Caller.PortText = "1";
    Caller.AnsiFlag = "1";
    Caller.TimeLeftText = "60";
    StartDoorLayer(Caller);
}

void DoorLayerLine::StartDoorLayer(const CallerRecord& caller) {
    // The previous line is closed and the global Door reset first, so that a second start carries
    // over nothing from the first caller.
    SerialClose();
    Door = DoorLayer{};
    CallerRecord record = caller;
    AnsiCodes codes;
    FillAnsiCodes(record, codes);
    DoorTexts texts = BuildDoorTexts(record, codes);
    InitDoor(record, texts, DoorSettings{}, 2);
    Received();  // the opening clear screen
}

void DoorLayerLine::TearDown() {
    SerialClose();
    if (Master >= 0) close(Master);
    unsetenv("VARNIX_COM1");
}

std::string DoorLayerLine::Received(int settleMs) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        pollfd fd{Master, POLLIN, 0};
        // The wait starts afresh after each chunk, so settleMs limits the silence, not the whole
        // call.
        if (poll(&fd, 1, settleMs) <= 0 || !(fd.revents & POLLIN)) break;
        ssize_t n = read(Master, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
    }
    return bytes;
}

void DoorLayerLine::Type(const std::string& bytes) {
    ssize_t written = write(Master, bytes.data(), bytes.size());
    ASSERT_EQ(written, ssize_t(bytes.size()));
    usleep(20000);  // the door side's reads see them all
}

}  // namespace varnix
