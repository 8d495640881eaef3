// The colour codes, the door layer's texts as start-up builds them, and its settings' defaults.
#include "door/door_tables.h"

#include <gtest/gtest.h>
#include <vector>

namespace varnix {

namespace {

// The order here has to match AnsiSequences entry by entry, because the test compares the two as
// whole vectors. A code left out of this list would go unchecked.
std::vector<std::string> AllCodes(const AnsiCodes& c) {
    return {c.Reset, c.Bold, c.Red, c.Green, c.Yellow, c.Blue, c.Magenta, c.Cyan, c.White, c.BlueBack};
}

// Reset and bold come first, then the foregrounds 31 to 37 and last the blue background 44, in
// step with AllCodes.
const std::vector<std::string> AnsiSequences = {"\x1b[0m",  "\x1b[1m",  "\x1b[31m", "\x1b[32m", "\x1b[33m",
                                                "\x1b[34m", "\x1b[35m", "\x1b[36m", "\x1b[37m", "\x1b[44m"};

TEST(FillAnsiCodes, FillsEveryCodeWhenTheFlagIsAtLeastOne) {
    // The flag is judged as text, not as a number: the outcomes are those of a byte-wise
    // comparison with "1". So " 1" (0x20 first) and "01" (0x30 first) fall below 0x31, while
    // "\x80" lies above it, which holds only when bytes compare as unsigned.
    const std::pair<std::string, bool> cases[] = {
        {"1", true}, {"2", true},  {"10", true},  {"1 ", true}, {"\x80", true},
        {"0", false}, {"", false}, {" 1", false}, {"-1", false}, {"01", false},
    };
    // Ten empty strings, one for each entry of AllCodes; with another count the vectors would
    // differ by their length alone.
    const std::vector<std::string> none(10);
    for (const auto& [flag, filled] : cases) {
        CallerRecord caller;
        caller.AnsiFlag = flag;
        AnsiCodes codes;
        // A value left from before must not survive: a flag that turns colours off has to clear
        // the codes, not just leave them as they were.
        codes.Red = "stale";
        FillAnsiCodes(caller, codes);
        EXPECT_EQ(AllCodes(codes), filled ? AnsiSequences : none) << '"' << flag << '"';
    }
}

TEST(InputFieldColourOf, IsBlueBackThenWhite) {
    CallerRecord caller;
    AnsiCodes codes;
    // The caller is untouched, so the expectation below relies on a new CallerRecord having its
    // ANSI flag on.
    FillAnsiCodes(caller, codes);
    EXPECT_EQ(InputFieldColourOf(codes), "\x1b[44m\x1b[37m");
    EXPECT_EQ(InputFieldColourOf(AnsiCodes{}), "");
}

/// Every text by name, so that a difference says which one; the count
/// makes a new text join the list.
std::vector<std::pair<const char*, std::string>> TextsByName(const DoorTexts& t) {
    // The check sees the struct's size and nothing of the list, so raise the number and add the
    // entry in the same change.
    static_assert(sizeof(DoorTexts) == 17 * sizeof(std::string), "a text missing from the list below");
    return {{"ChatEntered", t.ChatEntered},
            {"ChatEscHint", t.ChatEscHint},
            {"ChatGreeting", t.ChatGreeting},
            {"SysopColour", t.SysopColour},
            {"CallerColour", t.CallerColour},
            {"ChatEnded", t.ChatEnded},
            {"InactivityWarning", t.InactivityWarning},
            {"InactivityHangUp", t.InactivityHangUp},
            {"HangingUpNotice", t.HangingUpNotice},
            {"NoCarrierNotice", t.NoCarrierNotice},
            {"ReturningNotice", t.ReturningNotice},
            {"TimeExceededNotice", t.TimeExceededNotice},
            {"TimeLimitExceeded", t.TimeLimitExceeded},
            {"TimeWarning", t.TimeWarning},
            {"ShellEntered", t.ShellEntered},
            {"ShellBanner", t.ShellBanner},
            {"ShellReturned", t.ShellReturned}};
}

// The caller is kept beside the texts because building them also rewrites its name, which a test
// looks at.
struct Built {
    CallerRecord Caller;
    DoorTexts Texts;
};

// The flag has to be set before FillAnsiCodes reads it, and the codes filled before BuildDoorTexts
// puts them into the texts.
Built BuiltFor(const std::string& name, const std::string& ansiFlag) {
    Built b;
    b.Caller.UserName = name;
    b.Caller.PortText = "1";
    b.Caller.AnsiFlag = ansiFlag;
    b.Caller.TimeLeftText = " 45";
    AnsiCodes codes;
    FillAnsiCodes(b.Caller, codes);
    b.Texts = BuildDoorTexts(b.Caller, codes);
    return b;
}

TEST(BuildDoorTexts, FillsEveryTextWithItsColoursForAnAnsiCaller) {
    // The apostrophe and the hyphen both start a new word, so the B and the S after them stay
    // capitals.
    Built b = BuiltFor("JOHN O'BRIEN-SMITH", "1");
    EXPECT_EQ(b.Caller.UserName, "John O'Brien-Smith");
    DoorTexts expected;
    expected.ChatEntered = "\x1b[0m\x0c\r\n\r\n\x1b[1m\x1b[32mSysop Chat Mode Entered...";
    expected.ChatEscHint = "\x1b[33m\xfe ESC to End Chat Mode\r\n";
    expected.ChatGreeting = "\r\n\x1b[32mHello John O'Brien-Smith, this is the Sysop.\r\n";
    expected.SysopColour = "\x1b[36m";
    expected.CallerColour = "\x1b[35m";
    expected.ChatEnded = "\x1b[32m\r\n\r\nSysop Chat Mode Ended.\r\n";
    expected.InactivityWarning = "\x1b[31m\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.";
    expected.InactivityHangUp = "\x1b[31m\r\n**** User inactivity timeout, Hanging Up...\x1b[0m";
    expected.HangingUpNotice = " Hanging Up...";
    expected.NoCarrierNotice = "No Carrier, Communication Lost.";
    expected.ReturningNotice = "  Returning to BBS...";
    expected.TimeExceededNotice = "Exceeded  ";
    expected.TimeLimitExceeded = "\x1b[31m\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n";
    expected.TimeWarning = "\x1b[31m\r\n**** Warning: Less than 2 minutes remaining this call.\r\n";
    expected.ShellEntered = "\r\n\x1b[31mThe Sysop has shelled to DOS...";
    expected.ShellBanner = "\x1b[0mSysop DOS Shell Function:\r\n\r\nType EXIT to return to door";
    expected.ShellReturned = "\x1b[1m\x1b[32m\r\nThe Sysop has Returned from DOS, Thanks for Waiting!";
    auto built = TextsByName(b.Texts);
    auto wanted = TextsByName(expected);
    // Both lists come from TextsByName, so index i is the same text in each.
    for (size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(built[i].second, wanted[i].second) << wanted[i].first;
}

TEST(BuildDoorTexts, WithoutAnsiTheTextsComeOutPlain) {
    Built b = BuiltFor("jane doe", "0");
    // The form feed and the line ends belong to the text, not to the colours, so they stay when
    // the codes are empty.
    EXPECT_EQ(b.Texts.ChatEntered, "\x0c\r\n\r\nSysop Chat Mode Entered...");
    EXPECT_EQ(b.Texts.ChatGreeting, "\r\nHello Jane Doe, this is the Sysop.\r\n");
    EXPECT_EQ(b.Texts.SysopColour, "");
    EXPECT_EQ(b.Texts.CallerColour, "");
    EXPECT_EQ(b.Texts.InactivityHangUp, "\r\n**** User inactivity timeout, Hanging Up...");
}

TEST(DoorSettings, TheDefaults) {
    const DoorSettings s;
    EXPECT_EQ(s.HangUpDtrTicks, 55);
    EXPECT_EQ(s.NoCarrierPauseTicks, 18);
    EXPECT_EQ(s.InactivityLimitSeconds, 120);
    // These 120 seconds are the 2 minutes that the TimeWarning text names, so the two have to
    // change together.
    EXPECT_EQ(s.TimeWarningSeconds, 120);
    EXPECT_EQ(s.LocalWindowLastRow, 24);
    EXPECT_EQ(s.StatusRowAttribute, 27);
    EXPECT_EQ(s.ShellCursorRow, 1);
    EXPECT_TRUE(s.WatchCarrier);
    EXPECT_TRUE(s.SysopMayReturnCaller);
    EXPECT_TRUE(s.SysopTimeKeys);
}

}  // namespace

}  // namespace varnix
