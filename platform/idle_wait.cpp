// The door's one way of waiting for input: poll(2) on the caller's line and
// the sysop's keyboard, after the sysop's screen has been brought up to date.
#include <poll.h>

#include "platform/clock.h"
#include "platform/serial_link.h"
#include "platform/sysop_terminal.h"

void WaitForActivity(int maxMilliseconds) {
    DrawSysopScreen();
    pollfd fds[2];
    int count = 0;
    for (int fd : {SerialDescriptor(), SysopKeyboardFd()}) {
        if (fd < 0) continue;
        fds[count].fd = fd;
        fds[count].events = POLLIN;
        fds[count].revents = 0;
        ++count;
    }
    int ready = poll(fds, nfds_t(count), maxMilliseconds);
    if (ready <= 0) return;
    for (int i = 0; i < count; ++i) {
        // A hung-up line or keyboard stays "ready" for ever; sleep out the
        // wait instead, the carrier check acts on the line.
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            poll(nullptr, 0, maxMilliseconds);
            return;
        }
    }
}
