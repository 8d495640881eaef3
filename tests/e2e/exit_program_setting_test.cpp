// VARNIX_EXIT_PROGRAM through a refused call: the program it names, a DOS
// path from the door's directory, takes the door's place instead of
// ZEDODEZO.EXE; unset or empty, ZEDODEZO.EXE does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/call_fixture.h"
#include "tests/support/door_process.h"

namespace varnix {

TEST(ExitProgramSetting, NamesTheProgramARefusedCallerIsSentTo) {
    const struct {
        std::string Setting;  ///< "-" for none
        std::string Ran;      ///< the file whose run leaves EXIT.RAN
    } cases[] = {
        {"-", "ZEDODEZO.EXE"},
        {"", "ZEDODEZO.EXE"},
        {"GATES\\REFUSED.EXE", "gates/REFUSED.EXE"},
    };
    for (const auto& c : cases) {
        CallFixture dir;
        dir.WriteRefusedCaller();
        if (c.Ran != "ZEDODEZO.EXE") {
            // The only exit program there is the one the setting names.
            std::filesystem::create_directory(dir / "gates");
            std::filesystem::rename(dir / "ZEDODEZO.EXE", dir / c.Ran);
        }
        DoorRunOptions options = dir.CallOptions();
        if (c.Setting != "-") options.Env.push_back({"VARNIX_EXIT_PROGRAM", c.Setting});
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << c.Setting;
        SendToLine(door, "k");
        EXPECT_EQ(WaitDoorExit(door), 0) << c.Setting;
        EXPECT_EQ(dir.Read("EXIT.RAN"), "0\n") << c.Setting;
        std::string named = c.Setting == "-" || c.Setting.empty() ? "ZEDODEZO.EXE" : c.Setting;
        EXPECT_NE(dir.Read("Varnix.LOG").find("starting the exit program " + named + "\r\n"), std::string::npos)
            << dir.Read("Varnix.LOG");
    }
}

TEST(ExitProgramSetting, AMissingProgramItNamesIsARunTimeError) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    DoorRunOptions options = dir.CallOptions();
    options.Env.push_back({"VARNIX_EXIT_PROGRAM", "NOWHERE.EXE"});
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n"));
    SendToLine(door, "k");
    EXPECT_EQ(WaitDoorExit(door), 2);
    EXPECT_FALSE(dir.Exists("EXIT.RAN"));
    EXPECT_NE(LineOutput(door).find("Error 53 in line 700"), std::string::npos) << LineOutput(door);
}

}  // namespace varnix
