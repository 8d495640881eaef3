/* The least a program can do for an ordinary call, in C: the floor under
   the door's call, set beside it in the same run. It does what the call
   must do on a line and in its files and nothing else, each in the fewest
   system calls: it reads the drop file and the configuration, opens the
   line that VARNIX_COM1 names (its standard output for "stdio"), makes it raw, clears the caller's screen and
   shows a text as one write, waits 4 s, reads the list, says the caller may
   go on, waits 2 s, appends a line to the activity log, sends the call's
   last bytes, gives the line back its settings, closes it, appends the
   log's last line and ends. The same number of bytes go to the line as in
   the door's call; what it leaves out is what the door does to be safe
   and exact (a look before each open, the carrier watched, a file's case
   found, a line's settings read back, a name compared). Run in the call's
   directory with the door's arguments, which it ignores. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void ReadWhole(const char* path, char* into, size_t room) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) exit(2);
    if (read(fd, into, room) < 0) exit(2);
    close(fd);
}

static void Send(int line, const char* bytes, size_t count) {
    if (write(line, bytes, count) != (ssize_t)count) exit(3);
}

static void Pause(int line, int ms) {
    struct pollfd watch = {line, POLLRDHUP, 0};
    poll(&watch, 1, ms);
}

static void Log(int log, const char* what) {
    char text[160];
    time_t now = time(NULL);
    struct tm local;
    size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", localtime_r(&now, &local));
    n += (size_t)snprintf(text + n, sizeof text - n, " node 1 %s\n", what);
    if (write(log, text, n) != (ssize_t)n) exit(4);
}

/* A text of count bytes: lines of letters, each ended by CR LF. */
static void Fill(char* text, size_t count, const char* words) {
    size_t length = strlen(words);
    for (size_t i = 0; i < count; ++i) text[i] = (i % 60 == 58) ? '\r' : (i % 60 == 59) ? '\n' : words[i % length];
}

int main(void) {
    signal(SIGPIPE, SIG_IGN);
    char drop[4096], config[4096], list[4096];
    ReadWhole("DORINFO1.DEF", drop, sizeof drop);
    const char* path = getenv("VARNIX_COM1");
    int line = path == NULL ? -1 : strcmp(path, "stdio") == 0 ? 1 : open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0) return 1;
    struct termios saved, raw;
    if (tcgetattr(line, &saved) != 0) return 1;
    raw = saved;
    cfmakeraw(&raw);
    if (tcsetattr(line, TCSANOW, &raw) != 0) return 1;
    Send(line, "\33[0m\33[2J", 8);
    ReadWhole("VARNIX1.CFG", config, sizeof config);
    char opening[8 + 257];
    memcpy(opening, "\33[0m\33[2J", 8);
    Fill(opening + 8, 257, "The purpose of this door is to keep out who is listed. ");
    Send(line, opening, sizeof opening);
    Pause(line, 4000);
    ReadWhole("NAMES.LST", list, sizeof list);
    char admitted[56];
    Fill(admitted, sizeof admitted, "You may go on: enjoy the game ");
    Send(line, admitted, sizeof admitted);
    Pause(line, 2000);
    int log = open("Varnix.LOG", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return 1;
    Log(log, "caller admitted");
    char ending[172];
    Fill(ending, sizeof ending, "\r\n");
    Send(line, ending, sizeof ending);
    tcsetattr(line, TCSANOW, &saved);
    close(line);
    Log(log, "call ended");
    return 0;
}
