/*
 * Forks and executes a program with a chosen directory, user, environment, file size limit and
 * standard streams, and can also wait for it and collect its results. The waiting variant uses
 * memory files instead of pipes: a child with much output cannot block on a full pipe while the
 * parent sits in waitpid, and the output is read once the child has ended.
 */
#include "tests/support/list_tool_run.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/door_process.h"

extern char** environ;

namespace varnix {

namespace {

// Takes over fd and closes it. Reads with pread from offset 0, because the child's writes moved
// the file offset that both processes share.
std::string ReadMemFile(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t got;
    for (off_t at = 0; (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got) text.append(buffer, size_t(got));
    close(fd);
    return text;
}

}  // namespace

pid_t StartListProgram(const std::string& dir, const std::vector<std::string>& args, int in, int out, int err,
                       const std::vector<std::string>& settings, const std::string& fakeTime, long fileSizeLimit,
                       int uid, const std::string& program) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
    for (const std::string& setting : settings) env.push_back(setting);
    if (!fakeTime.empty()) {
        env.push_back("LD_PRELOAD=" + FakeTimeLibrary());
        env.push_back("FAKETIME=" + fakeTime);
        env.push_back("FAKETIME_NO_CACHE=1");
    }
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    pid_t child = fork();
    if (child == 0) {
        // Groups go first, while the process still has the privilege to change them; after setuid
        // it would not. Exit codes 125, 126 and 127 tell a failed user switch, chdir and execve
        // apart.
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0)) _exit(125);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (fileSizeLimit >= 0) {
            // An ignored signal stays ignored across execve, so this reaches the program.
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
            struct rlimit limit {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv, envp;
        for (std::string& arg : argvText) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        for (std::string& setting : env) envp.push_back(&setting[0]);
        envp.push_back(nullptr);
        // No PATH search takes place, and a relative program path is resolved from dir, since
        // chdir has already happened.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

ToolRun RunList(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                const std::vector<std::string>& settings, const std::string& fakeTime, long fileSizeLimit, int uid,
                const std::string& program) {
    ToolRun run;
    int in = memfd_create("stdin", 0), out = memfd_create("stdout", 0), err = memfd_create("stderr", 0);
    if (in < 0 || out < 0 || err < 0 || write(in, input.data(), input.size()) != ssize_t(input.size())) {
        ADD_FAILURE() << "no memory files";
        return run;
    }
    // The child inherits this offset; without the rewind it would meet end of file at once.
    lseek(in, 0, SEEK_SET);
    const pid_t child = StartListProgram(dir, args, in, out, err, settings, fakeTime, fileSizeLimit, uid, program);
    close(in);
    int status = 0;
    waitpid(child, &status, 0);
    if (!fakeTime.empty()) RemoveFakeTimeState(child);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadMemFile(out);
    run.Err = ReadMemFile(err);
    return run;
}

}  // namespace varnix
