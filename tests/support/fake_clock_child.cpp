/*
 * Runs the current test again by executing the test binary itself, with a filter naming just that
 * test and libfaketime preloaded, and turns the child's exit status into an expectation of the
 * parent's test. A marker variable in the child's environment keeps the child from starting yet
 * another one.
 */
#include "tests/support/fake_clock_child.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vector>

#include "tests/support/door_process.h"

extern char** environ;

namespace varnix {

namespace {

/// Set in the child, so that it runs the body instead of starting another.
const char* const FakeClockChild = "VARNIX_TEST_FAKE_CLOCK_CHILD";

}  // namespace

bool RunsUnderFakeClock(const std::string& fakeTime) {
    const std::string library = FakeTimeLibrary();
    if (getenv(FakeClockChild) != nullptr || library.empty()) return true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) settings.push_back(*entry);
    settings.push_back("LD_PRELOAD=" + library);
    settings.push_back("FAKETIME=" + fakeTime);
    settings.push_back(std::string(FakeClockChild) + "=1");
    // The pointers refer to the strings inside settings, so nothing may be added to settings from
    // here on.
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = fork();
    if (child == 0) {
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // Done before the status is judged, so that state left by a killed child goes as well.
    RemoveFakeTimeState(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed under libfaketime";
    return false;
}

}  // namespace varnix
