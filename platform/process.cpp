#include "platform/process.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_file.h"

namespace {

int RunError(int err) {
    if (err == EACCES || err == ENOEXEC || err == EPERM || err == EISDIR) return 70;
    return DosErrorFromErrno(err);
}

}  // namespace

int CheckProgramRunnable(const std::string& linuxPath) {
    struct stat st {};
    if (stat(linuxPath.c_str(), &st) != 0) return RunError(errno);
    if (!S_ISREG(st.st_mode)) return 70;
    if (access(linuxPath.c_str(), X_OK) != 0) return RunError(errno);
    return 0;
}

int StartProgramInPlace(const std::string& linuxPath) {
    // The program starts with the signal actions a program expects, not the door's.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    char* const argv[] = {const_cast<char*>(linuxPath.c_str()), nullptr};
    execv(linuxPath.c_str(), argv);
    return RunError(errno);
}

int RunCommandInterpreter(const std::string& program) {
    // As system(3) does: the interpreter gets the keyboard's interrupt keys,
    // the door waiting for it ignores them.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t child = fork();
    if (child == 0) {
        struct sigaction dflt {};
        dflt.sa_handler = SIG_DFL;
        sigemptyset(&dflt.sa_mask);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &dflt, nullptr);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execvp(program.c_str(), argv);
        _exit(127);
    }
    int result = -1;
    if (child > 0) {
        int status = 0;
        pid_t got;
        do {
            got = waitpid(child, &status, 0);
        } while (got < 0 && errno == EINTR);
        if (got == child) {
            if (WIFEXITED(status))
                result = WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                result = 128 + WTERMSIG(status);
        }
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return result;
}
