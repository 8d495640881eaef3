// The call clock's arithmetic and the time check's exact bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "input/leaving.h"
#include "input/supervision.h"
#include "door/door_layer.h"
#include "input/key_input.h"
#include "os/clock.h"
#include "tests/support/door_layer_line.h"

namespace varnix {

namespace {

const std::string Warning =
    "\x07\r\n\x1b[31m\r\n**** Warning: Less than 2 minutes remaining this call.\r\n\r\n";

class Supervision : public DoorLayerLine {
protected:
    /// Leaves exactly `seconds` on the clock and runs the time check within
    /// one door second; true when it managed.
    bool CheckWithRemaining(int32_t seconds) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            int32_t now = DoorSeconds();
            Door.Clock.StartMark = now;
            Door.Clock.Allowance = seconds;
            CheckTimeLeft();
            if (DoorSeconds() == now) return true;
            Received();
            Door.Clock.WarnedFlag = false;
        }
        return false;
    }
};

}  // namespace

TEST(CallClock, TheMidnightRule) {
    struct Case {
        int32_t Now, Mark, Elapsed;
    } cases[] = {{10, 5, 5}, {0, 0, 0}, {5, 87380, 16}, {0, 87390, 1}, {87390, 0, 87390}};
    for (const Case& c : cases) EXPECT_EQ(ElapsedDoorSeconds(c.Now, c.Mark), c.Elapsed) << c.Now << " " << c.Mark;
}

TEST_F(Supervision, TheWarningThresholdIsStrict) {
    ASSERT_TRUE(CheckWithRemaining(120));
    EXPECT_EQ(Received(), "");
    EXPECT_FALSE(Door.Clock.WarnedFlag);
    ASSERT_TRUE(CheckWithRemaining(119));
    EXPECT_EQ(Received(), Warning);
    ASSERT_TRUE(CheckWithRemaining(100));  // given once
    EXPECT_EQ(Received(), "");
}

TEST_F(Supervision, AThresholdOfZeroSwitchesTheWarningOff) {
    Door.Setting.TimeWarningSeconds = 0;
    ASSERT_TRUE(CheckWithRemaining(30));
    EXPECT_EQ(Received(), "");
}

TEST_F(Supervision, NoTimeLeftEndsTheCallWithItsExactBytes) {
    Door.Setting.HangUpDtrTicks = 1;  // a short hang-up keeps the test quick
    Door.Clock.WarnedFlag = true;
    EXPECT_THROW(CheckWithRemaining(0), DoorExit);
    EXPECT_EQ(Received(), "\x07\x1b[31m\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n"
                          "\x1b[0m\r\n");
}

TEST_F(Supervision, MinutesLeftAndTheChatPause) {
    struct Case {
        int32_t Remaining, Minutes;
    } cases[] = {{119, 2}, {120, 3}, {60, 2}, {59, 1}, {1, 1}};
    for (const Case& c : cases) {
        Door.Clock.StartMark = DoorSeconds();
        Door.Clock.Allowance = c.Remaining;
        EXPECT_EQ(MinutesLeft(), c.Minutes) << c.Remaining;
    }
    Door.Clock.StartMark = DoorSeconds();
    Door.Clock.Allowance = 300;
    PauseCallClock();
    EXPECT_EQ(Door.Clock.PausedMinutes, 6);
    EXPECT_FALSE(Door.Clock.Running);
    Door.Clock.Allowance = -5000;  // whatever the chat took
    ResumeCallClock();
    EXPECT_TRUE(Door.Clock.Running);
    EXPECT_NEAR(RemainingSeconds(), 6 * 60 - 1, 1);
}

TEST_F(Supervision, TheAllowanceComesFromTheMinutesLeftText) {
    struct Case {
        const char* Text;
        int32_t Allowance;
    } cases[] = {{" 90", 5400}, {"60", 3600}, {"none", 0}, {"-2", -120}};
    for (const Case& c : cases) {
        StartCallClock(c.Text);
        EXPECT_EQ(Door.Clock.Allowance, c.Allowance) << c.Text;
        EXPECT_NEAR(RemainingSeconds(), c.Allowance - 1, 1);
    }
}

// The waits sleep until something happens: a quiet pause of a second and a
// half is one sleep (not one a tick), and so is a quiet second at a prompt
// with no warning or limit due; a key typed then wakes the prompt.
TEST_F(Supervision, QuietWaitsSleepOnceInsteadOfOnceATick) {
    uint64_t before = DoorSleeps;
    PauseWatchingCarrier(27);  // 1.5 s
    EXPECT_LE(DoorSleeps - before, 2u) << "the pause woke " << DoorSleeps - before << " times";

    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Type("k");
    });
    before = DoorSleeps;
    AwaitInput();
    typist.join();
    EXPECT_LE(DoorSleeps - before, 3u) << "the prompt woke " << DoorSleeps - before << " times";
    EXPECT_EQ(KeyWaiting(), 1);
}

}  // namespace varnix
