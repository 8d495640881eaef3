// The door's pauses on the seconds clock: where a pause of n seconds ends,
// and that it sleeps that long, across midnight too. The pauses run again in
// a child process under libfaketime at twenty times the real pace.
#include "moderation/name_list.h"

#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "tests/support/fake_clock_child.h"

namespace varnix {

namespace {

// Where the midnight test looks for libfaketime: it needs the fake clock
// itself, where the others can do with the real one.
const char* const FakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

/// The seconds clock's reading at a tick.
double SecondsAt(int64_t tick) { return double(tick) / TicksPerSecond; }

/// The first tick at which the seconds clock reads at least seconds.
int64_t TickAt(double seconds) {
    int64_t tick = int64_t(seconds * TicksPerSecond);
    while (SecondsAt(tick) < seconds) ++tick;
    return tick;
}

TEST(PauseEndTick, EndsAtTheRoundedStartPlusTheSeconds) {
    struct Case {
        double startsAt;
        int seconds;
        double endsAt;
    };
    const Case cases[] = {
        {100.6, 2, 103.0},  {100.4, 2, 102.0}, {100.0, 2, 102.0}, {100.0, 4, 104.0},
        {0.0, 1, 1.0},      {86399.6, 2, 86402.0},  // across midnight: the ticks go on past the day's end
        {86400.0 * 3 + 7.2, 4, 86400.0 * 3 + 11.0},
    };
    for (const Case& c : cases) {
        int64_t end = PauseEndTick(TickAt(c.startsAt), c.seconds);
        EXPECT_GE(SecondsAt(end), c.endsAt) << c.startsAt << " + " << c.seconds;
        EXPECT_LT(SecondsAt(end - 1), c.endsAt) << c.startsAt << " + " << c.seconds;
    }
}

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

TEST(PauseSeconds, SleepsAtLeastTheSecondsLessAHalf) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    for (int seconds : {1, 3}) {
        double start = MonotonicSeconds();
        PauseSeconds(seconds);
        EXPECT_GE(MonotonicSeconds() - start, seconds - 0.5 - 1 / TicksPerSecond) << seconds;
    }
}

TEST(PauseSeconds, EndsAcrossMidnight) {
    if (access(FakeTimeLibrary, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
    if (!RunsUnderFakeClock("@2026-12-22 23:59:58 x20")) return;
    int32_t before = TickCount();
    ASSERT_GT(before, TicksPerDay - 5 * 18) << "the fake clock did not start before midnight";
    PauseSeconds(4);
    EXPECT_LT(TickCount(), before);  // the day's count has started again
}

}  // namespace

}  // namespace varnix
