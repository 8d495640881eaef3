// The colour codes and the door layer's two tables as start-up builds them.
#include "door/door_tables.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::string> AllCodes(const AnsiCodes& c) {
    return {c.Reset, c.Bold, c.Red, c.Green, c.Yellow, c.Blue, c.Magenta, c.Cyan, c.White, c.BlueBack};
}

const std::vector<std::string> AnsiSequences = {"\x1b[0m",  "\x1b[1m",  "\x1b[31m", "\x1b[32m", "\x1b[33m",
                                                "\x1b[34m", "\x1b[35m", "\x1b[36m", "\x1b[37m", "\x1b[44m"};

TEST(FillAnsiCodes, FillsEveryCodeWhenTheFlagIsAtLeastOne) {
    const std::pair<std::string, bool> cases[] = {
        {"1", true}, {"2", true},  {"10", true},  {"1 ", true}, {"\x80", true},
        {"0", false}, {"", false}, {" 1", false}, {"-1", false}, {"01", false},
    };
    const std::vector<std::string> none(10);
    for (const auto& [flag, filled] : cases) {
        CallerRecord caller;
        caller.AnsiFlag = flag;
        AnsiCodes codes;
        codes.Red = "stale";
        FillAnsiCodes(caller, codes);
        EXPECT_EQ(AllCodes(codes), filled ? AnsiSequences : none) << '"' << flag << '"';
    }
}

TEST(InputFieldColourOf, IsBlueBackThenWhite) {
    CallerRecord caller;
    AnsiCodes codes;
    FillAnsiCodes(caller, codes);
    EXPECT_EQ(InputFieldColourOf(codes), "\x1b[44m\x1b[37m");
    EXPECT_EQ(InputFieldColourOf(AnsiCodes{}), "");
}

struct Tables {
    CallerRecord Caller;
    DoorMessages Messages{};
    DoorSettings Settings{};
};

Tables Built(const std::string& name, const std::string& ansiFlag) {
    Tables t;
    t.Caller.UserName = name;
    t.Caller.PortText = "1";
    t.Caller.AnsiFlag = ansiFlag;
    t.Caller.TimeLeftText = " 45";
    AnsiCodes codes;
    FillAnsiCodes(t.Caller, codes);
    t.Messages[0] = "stale";
    BuildDoorTables(t.Caller, codes, t.Messages, t.Settings);
    return t;
}

TEST(BuildDoorTables, FillsEveryMessageWithItsColoursForAnAnsiCaller) {
    Tables t = Built("JOHN O'BRIEN-SMITH", "1");
    EXPECT_EQ(t.Caller.UserName, "John O'Brien-Smith");
    DoorMessages expected{};
    expected[1] = "\x1b[0m\x0c\r\n\r\n\x1b[1m\x1b[32mSysop Chat Mode Entered...";
    expected[2] = "\x1b[33m\xfe ESC to End Chat Mode\r\n";
    expected[3] = "\r\n\x1b[32mHello John O'Brien-Smith, this is the Sysop.\r\n";
    expected[4] = "\x1b[36m";
    expected[5] = "\x1b[35m";
    expected[6] = "\x1b[32m\r\n\r\nSysop Chat Mode Ended.\r\n";
    expected[7] = "\x1b[31m\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.";
    expected[8] = "\x1b[31m\r\n**** User inactivity timeout, Hanging Up...\x1b[0m";
    expected[14] = " Hanging Up...";
    expected[15] = "No Carrier, Communication Lost.";
    expected[17] = "  Returning to BBS...";
    expected[18] = "Exceeded  ";
    expected[19] = "\x1b[31m\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n";
    expected[26] = "\r\n\x1b[31mThe Sysop has shelled to DOS...";
    expected[27] = "\x1b[0mSysop DOS Shell Function:\r\n\r\nType EXIT to return to door";
    expected[28] = "\x1b[1m\x1b[32m\r\nThe Sysop has Returned from DOS, Thanks for Waiting!";
    expected[29] = "\x1b[31m\r\n**** Warning: Less than 2 minutes remaining this call.\r\n";
    expected[33] = "1";
    expected[34] = "1";
    expected[35] = " 45";
    for (int i = 0; i < DoorMessageCount; ++i) EXPECT_EQ(t.Messages[i], expected[i]) << "message " << i;
}

TEST(BuildDoorTables, WithoutAnsiTheTextsComeOutPlain) {
    Tables t = Built("jane doe", "0");
    EXPECT_EQ(t.Messages[1], "\x0c\r\n\r\nSysop Chat Mode Entered...");
    EXPECT_EQ(t.Messages[3], "\r\nHello Jane Doe, this is the Sysop.\r\n");
    EXPECT_EQ(t.Messages[4], "");
    EXPECT_EQ(t.Messages[5], "");
    EXPECT_EQ(t.Messages[8], "\r\n**** User inactivity timeout, Hanging Up...");
    EXPECT_EQ(t.Messages[34], "0");
}

TEST(BuildDoorTables, FillsTheSettings) {
    Tables t = Built("Jane Doe", "1");
    const DoorSettings expected = {0, 55, 0, 120, 18, 0, 24, 1, 27, 1, 0, 1, 1, 120, 1, 0, 0, 0, 0};
    EXPECT_EQ(t.Settings, expected);
}

}  // namespace
