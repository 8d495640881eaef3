// Call supervision on the real binary with its clock sped up by libfaketime:
// the time limit, inactivity, midnight, and the sysop's keys from the
// sysop's terminal.
#include <gtest/gtest.h>

#include <thread>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

const std::string TimeWarning =
    "\x07\r\n\x1b[31m\r\n**** Warning: Less than 2 minutes remaining this call.\r\n\r\n";
const std::string IdleWarning =
    "\x07\x07\x1b[31m\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.\r\n";
const std::string IdleHangUp = "\x1b[31m\r\n**** User inactivity timeout, Hanging Up...\x1b[0m\r\n";
const std::string TimeLimit =
    "\x07\x1b[31m\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n";
const std::string Reset = "\x1b[0m\r\n";
const std::string KeyPrompt = "Press a key to continue\r\n";

/// The clock of a call that runs in real time, not sped up.
const std::string RealClock;

/// Whether the door's standard input and output are the sysop's terminal.
enum SysopSide { NoSysopTerminal, AtTheSysopTerminal };

/// Lays out John Smith with minutes left, refused by the deny list (the call
/// waits at the refusal's "Press a key to continue"), and gives the options
/// of his call on the clock fakeTime sets, at the sysop's terminal or not.
DoorRunOptions RefusedCall(CallFixture& dir, const std::string& minutes, const std::string& fakeTime,
                           SysopSide sysop = NoSysopTerminal) {
    dir.WriteRefusedCaller(minutes);
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = fakeTime;
    options.SysopTerminal = sysop == AtTheSysopTerminal;
    return options;
}

/// What the caller's line received from the refusal's key prompt on; empty
/// when the prompt never came.
std::string FromKeyPrompt(const std::string& out) {
    size_t from = out.find(KeyPrompt);
    return from == std::string::npos ? std::string() : out.substr(from);
}

/// The caller's key at the refusal's prompt: the exit program takes the
/// door's place, and its status 0 is the call's.
void PressAKeyForTheExitProgram(DoorProcess& door, const CallFixture& dir) {
    SendToLine(door, "k");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
}

/// A refused call in which nobody presses a key until the door ends it.
struct CallLeftAlone {
    int Status = -1;
    std::string Out;              ///< all the caller's line received
    bool HungUp = false;          ///< the door dropped the line
    bool ExitProgramRan = false;
};

CallLeftAlone LeaveRefusedCallAlone(const std::string& minutes, const std::string& fakeTime) {
    CallFixture dir;
    DoorProcess door = StartDoor(RefusedCall(dir, minutes, fakeTime));
    HangUpWatch watch(door);
    CallLeftAlone call;
    call.Status = WaitDoorExit(door, 60000);
    call.Out = LineOutput(door);
    call.HungUp = watch.Seen;
    call.ExitProgramRan = dir.Exists("EXIT.RAN");
    return call;
}

/// The door ended a call left alone itself: the not-admitted status, the
/// line dropped, no exit program, and the line received afterPrompt from the
/// key prompt on.
void ExpectTheDoorEndedIt(const CallLeftAlone& call, const std::string& afterPrompt) {
    EXPECT_EQ(call.Status, NotAdmittedExit);
    EXPECT_EQ(FromKeyPrompt(call.Out), afterPrompt);
    EXPECT_TRUE(call.HungUp);
    EXPECT_FALSE(call.ExitProgramRan);
}

}  // namespace

TEST(SupervisionCall, TwoMinutesLeftWarnsAtOnceThenTheIdleWarningThenTheTimeLimitEndsTheCall) {
    CallLeftAlone call = LeaveRefusedCallAlone("2", "+0 x10");
    // 119 seconds are left at the first check: the warning comes before the first screen.
    EXPECT_EQ(call.Out.substr(0, TimeWarning.size() + 8), TimeWarning + "\x1b[0m\x1b[2J");
    ExpectTheDoorEndedIt(call, KeyPrompt + IdleWarning + TimeLimit + Reset);
}

TEST(SupervisionCall, AnIdleCallerIsWarnedAfterNinetySecondsAndHungUpAfterTwoMinutes) {
    ExpectTheDoorEndedIt(LeaveRefusedCallAlone("60", "+0 x20"), KeyPrompt + IdleWarning + IdleHangUp + Reset);
}

TEST(SupervisionCall, ACallThroughMidnightGoesOnSmoothly) {
    // Midnight passes ten seconds in: neither ended there nor given a day;
    // the idle warning and then the time limit come when they are due.
    ExpectTheDoorEndedIt(LeaveRefusedCallAlone("2", "@2026-12-22 23:59:50 x10"),
                         KeyPrompt + IdleWarning + TimeLimit + Reset);
}

TEST(SupervisionCall, AKeyAfterMidnightIsTakenAsUsual) {
    CallFixture dir;
    DoorRunOptions options = RefusedCall(dir, "60", "@2026-12-22 23:59:50 x10");
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // twenty door seconds
    PressAKeyForTheExitProgram(door, dir);
    EXPECT_EQ(FromKeyPrompt(LineOutput(door)), KeyPrompt + LineEnds(83));
}

TEST(SupervisionCall, SysopKeysHangUpAndReturnToTheBbs) {
    struct Case {
        const char* Name;
        const char* Keys;
        bool HangsUp;
    } cases[] = {{"Alt+H", "\x1bh", true}, {"Alt+R", "\x1br", false}, {"Alt+X", "\x1bX", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CallFixture dir;
        DoorRunOptions options = RefusedCall(dir, "60", "+0 x10", AtTheSysopTerminal);
        DoorProcess door = StartDoor(options);
        HangUpWatch watch(door);
        ASSERT_TRUE(WaitForLine(door, KeyPrompt));
        SendSysopKeys(door, c.Keys);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        EXPECT_EQ(FromKeyPrompt(LineOutput(door)), KeyPrompt + Reset);
        EXPECT_EQ(bool(watch.Seen), c.HangsUp);
        EXPECT_NE(SysopText(door).find(c.HangsUp ? "Hanging" : "Returning"),
                  std::string::npos);
        EXPECT_FALSE(dir.Exists("EXIT.RAN"));
    }
}

TEST(SupervisionCall, AltEqualsGivesAMinuteAndRearmsTheWarning) {
    CallFixture dir;
    DoorRunOptions options = RefusedCall(dir, "2", "@2026-12-22 12:00:00 x10", AtTheSysopTerminal);
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    SendSysopKeys(door, "\x1b=");
    // About a minute later the caller is under two minutes again and is told so.
    ASSERT_TRUE(WaitForLine(door, TimeWarning, 30000, LineOutput(door).find(KeyPrompt)));
    PressAKeyForTheExitProgram(door, dir);
    EXPECT_EQ(FromKeyPrompt(LineOutput(door)),
              KeyPrompt + TimeWarning + LineEnds(83));
}

TEST(SupervisionCall, SysopChatInTwoColoursWithWordWrap) {
    CallFixture dir;
    DoorRunOptions options = RefusedCall(dir, "60", RealClock, AtTheSysopTerminal);
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    size_t start = LineOutput(door).size();
    SendSysopKeys(door, "\x1b" "c");
    const std::string hello = "\r\n\x1b[32mHello John Smith, this is the Sysop.\r\n\r\n";
    ASSERT_TRUE(WaitForLine(door, hello, 10000, start));
    SendSysopKeys(door, "hi\r");
    ASSERT_TRUE(WaitForLine(door, "\x1b[36mhi\r\n", 10000, start));
    SendToLine(door, "\x1b");  // the caller cannot end the chat
    SendToLine(door, std::string(59, 'a') + " " + std::string(20, 'b'));
    ASSERT_TRUE(WaitForLine(door, "\r\n" + std::string(20, 'b'), 10000, start));
    SendSysopKeys(door, "\x1b");
    const std::string ended = "\x1b[32m\r\n\r\nSysop Chat Mode Ended.\r\n\r\n";
    ASSERT_TRUE(WaitForLine(door, ended, 10000, start));
    // Back at the refusal's key wait: the caller's key goes on to the exit program.
    PressAKeyForTheExitProgram(door, dir);

    std::string erase;
    for (int i = 0; i < 19; ++i) erase += "\x08\x20\x08\x20\x08\x20\x08";
    std::string expected = "\x1b[s\x1b[1;1H\x1b[u" +
                           std::string("\x1b[0m\x0c\r\n\r\n\x1b[1m\x1b[32mSysop Chat Mode Entered...\r\n") +
                           hello + "\x1b[36mhi\r\n" + "\x1b[35m" + std::string(59, 'a') + " " +
                           std::string(19, 'b') + erase + "\r\n" + std::string(20, 'b') +
                           "\x1b[36m" + ended;
    std::string out = LineOutput(door).substr(start);
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    // The caller's screen is repainted from the saved image.
    EXPECT_NE(out.find("\x1b[0m\x1b[2J\x1b[0m", expected.size()), std::string::npos);
}

TEST(SupervisionCall, AltJRunsTheSysopsShellOnlyWhenOneIsNamed) {
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "VARNIX_SHELL set" : "no VARNIX_SHELL");
        CallFixture dir;
        DoorRunOptions options = RefusedCall(dir, "60", RealClock, AtTheSysopTerminal);
        if (named) options.Env = {{"VARNIX_SHELL", "/bin/sh"}};
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, KeyPrompt));
        SendSysopKeys(door, "\x1bj");
        if (named) {
            ASSERT_TRUE(WaitForLine(door, "The Sysop has shelled to DOS..."));
            ASSERT_TRUE(WaitForSysop(door, "Type EXIT to return to door"));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            SendSysopKeys(door, "echo shell-ran > SHELL.RAN; exit 3\n");
            ASSERT_TRUE(WaitForLine(door, "The Sysop has Returned from DOS, Thanks for Waiting!"));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        PressAKeyForTheExitProgram(door, dir);
        EXPECT_EQ(dir.Exists("SHELL.RAN"), named);
        EXPECT_EQ(LineOutput(door).find("shelled") != std::string::npos, named);
    }
}

TEST(SupervisionCall, SettingTheSystemClockDuringACallChangesNothing) {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    CallFixture dir;
    DoorRunOptions options = RefusedCall(dir, "60", RealClock);
    dir.Write("clock", "+0\n");
    // The system clock is set from a file that the test rewrites; the
    // monotonic clock goes on untouched, as it does when a sysop sets the time.
    options.Env = {{"LD_PRELOAD", FakeTimeLibrary()},
                   {"FAKETIME_TIMESTAMP_FILE", dir / "clock"},
                   {"FAKETIME_NO_CACHE", "1"},
                   {"DONT_FAKE_MONOTONIC", "1"}};
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    dir.Write("clock", "+3h\n");  // forward, past the caller's hour
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    dir.Write("clock", "-5h\n");  // and back, past midnight
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PressAKeyForTheExitProgram(door, dir);
    EXPECT_EQ(FromKeyPrompt(LineOutput(door)), KeyPrompt + LineEnds(83));
}

TEST(SupervisionCall, ACallerFloodingTheChatCannotHoldOffTheSysop) {
    CallFixture dir;
    DoorRunOptions options = RefusedCall(dir, "60", RealClock, AtTheSysopTerminal);
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    SendSysopKeys(door, "\x1b" "c");
    ASSERT_TRUE(WaitForLine(door, "this is the Sysop.\r\n"));
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += char("abc \r\x08\x1b\x01\xff"[i % 9]);
    std::thread caller([&] { SendToLine(door, flood); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendSysopKeys(door, "\x1b");
    EXPECT_TRUE(WaitForLine(door, "Sysop Chat Mode Ended.\r\n", 10000));
    caller.join();
    HangUpLine(door);
    // What is left of the flood after the chat may answer the refusal's key
    // before the hang-up is seen: then the exit program (which ends with 0)
    // has taken the door's place.
    int status = WaitDoorExit(door);
    EXPECT_EQ(status, dir.Exists("EXIT.RAN") ? 0 : NotAdmittedExit);
}

TEST(SupervisionCall, MoreThanADayOfTimeIsChargedInFull) {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    // The clock jumps ahead while the refused caller sits at the key prompt
    // (libfaketime moves the monotonic clock with it); what is due then ends
    // the call.
    const struct {
        const char* Minutes;
        const char* Jump;
        std::string Ending;
    } cases[] = {
        {"1500", "+25h", TimeLimit},                 // 25 hours of a 25-hour allowance and more
        {"9999", "+7d", TimeLimit},
        {"1500", "+23h", IdleWarning + IdleHangUp},  // time is left: the idle caller is hung up
        {"32767", "+25h", IdleWarning + IdleHangUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Minutes) + " minutes, " + c.Jump);
        CallFixture dir;
        dir.WriteRefusedCaller(c.Minutes);
        dir.Write("FAKETIME", "+0 x100\n");
        DoorRunOptions options = dir.CallOptions();
        // libfaketime reads its time from the file (FAKETIME itself unset).
        options.FakeTime.clear();
        options.Env = {{"LD_PRELOAD", FakeTimeLibrary()},
                       {"FAKETIME_TIMESTAMP_FILE", dir / "FAKETIME"},
                       {"FAKETIME_NO_CACHE", "1"}};
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
        dir.Write("FAKETIME", std::string(c.Jump) + " x100\n");
        EXPECT_EQ(WaitDoorExit(door, 60000), NotAdmittedExit);
        const std::string out = LineOutput(door);
        EXPECT_EQ(out.substr(out.find(KeyPrompt)), KeyPrompt + c.Ending + Reset);
        RemoveFakeTimeState(door.Pid);
    }
}

}  // namespace varnix
