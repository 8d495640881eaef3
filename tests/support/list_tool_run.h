// Runs build/varnix-list as a sysop would from a shell: in a directory of the
// test's, with arguments, standard input and settings, to its end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varnix {

struct ToolRun {
    int Status = -1;
    std::string Out, Err;
};

/// Starts the program as RunList runs it, with descriptors in, out and err
/// as its standard input, output and error (the caller's copies stay the
/// caller's to close), and gives its process id: for a test that waits for
/// it, or stops it, itself.
pid_t StartListProgram(const std::string& dir, const std::vector<std::string>& args, int in, int out, int err,
                       const std::vector<std::string>& settings = {}, const std::string& fakeTime = "",
                       long fileSizeLimit = -1, int uid = -1, const std::string& program = VARNIX_LIST_BINARY);

/// Runs build/varnix-list in dir with args, input on its standard input,
/// settings added to the test's environment, and libfaketime's FAKETIME when
/// fakeTime is set; to its end. With a fileSizeLimit no file it writes may
/// grow past that many bytes (a full disk, as the program sees it).
/// With a uid (the test running as root) it runs as that user and group,
/// program in place of build/varnix-list (a copy that user may run).
ToolRun RunList(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::string>& settings = {}, const std::string& fakeTime = "",
                long fileSizeLimit = -1, int uid = -1, const std::string& program = VARNIX_LIST_BINARY);

}  // namespace varnix
