// One "/" before an absolute drop-file path: the door reports the unknown
// drop file as ever, then says, on standard error and in the activity log,
// that the path as typed was read from the door's directory and that an
// absolute path takes "//"; only when the drop part looks like an absolute
// path. The configuration and the drop file are named as typed.
#include <gtest/gtest.h>

#include "tests/support/call_fixture.h"
#include "tests/support/door_process.h"

namespace varnix {

namespace {

struct SlashRun {
    std::string Stdout, Stderr, Log;
};

SlashRun RunWithDropArgument(const std::string& dropArgument) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({});
    DoorRunOptions options = dir.CallOptions();
    options.Args = {"VARNIX1.CFG", dropArgument};
    options.CaptureStdout = true;
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), 2) << dropArgument;
    return {DoorStdout(door), DoorStderr(door), dir.Read("Varnix.LOG")};
}

}  // namespace

TEST(MisplacedSlash, AnAbsolutePathAfterOneSlashIsNamedWithTheWayToWriteIt) {
    // The drop file exists at the root's path; or the path's first part is
    // a directory at the root.
    CallFixture elsewhere;
    elsewhere.WriteDorinfo("JOHN", "SMITH");
    const std::string paths[] = {elsewhere / "DORINFO1.DEF", "/tmp/varnix-no-such-node/DORINFO1.DEF"};
    for (const std::string& path : paths) {
        std::string typed = path.substr(1);
        SlashRun run = RunWithDropArgument(path);
        // The report stays the report of an unknown drop file, upper-cased.
        std::string upper = typed;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(run.Stdout.find("ERROR: " + upper + " not found or BBS type not recognized"), std::string::npos)
            << run.Stdout;
        std::string hint = "\"" + path + "\" names " + typed +
                           " in the door's directory (the first \"/\" separates the two files); an absolute "
                           "path takes \"//\": //" + typed;
        EXPECT_NE(run.Stderr.find("Varnix: " + hint + "\n"), std::string::npos) << run.Stderr;
        EXPECT_NE(run.Log.find(" drop file " + typed + " not found or not recognised\r\n"), std::string::npos)
            << run.Log;
        EXPECT_NE(run.Log.find(hint + "\r\n"), std::string::npos) << run.Log;
    }
}

TEST(MisplacedSlash, ARelativeDropFileThatIsMissingGetsNoHint) {
    for (const char* path : {"/DORINFO1.DEF", "/node1/DOOR32.SYS", "//tmp/varnix-no-such-node/DOOR.SYS"}) {
        SlashRun run = RunWithDropArgument(path);
        EXPECT_EQ(run.Stderr.find("absolute path"), std::string::npos) << path << ": " << run.Stderr;
        EXPECT_EQ(run.Log.find("absolute path"), std::string::npos) << path << ": " << run.Log;
    }
}

TEST(MisplacedSlash, TheConfigurationIsNamedAsTyped) {
    CallFixture dir;
    dir.WriteDorinfo("JOHN", "SMITH");
    DoorRunOptions options = dir.CallOptions();
    options.Args = {"VARNIX2.CFG", "/DORINFO1.DEF"};
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), 2);
    EXPECT_NE(dir.Read("Varnix.LOG").find("error 53 in section 200: cannot open VARNIX2.CFG: no such file"),
              std::string::npos)
        << dir.Read("Varnix.LOG");
}

TEST(MisplacedSlash, ADropFileThatEndsTooEarlyIsNamedAsTyped) {
    CallFixture dir;
    dir.WriteConfig();
    dir.Write("node1/DOOR.SYS", "COM1:\r\n19200\r\n");
    DoorRunOptions options = dir.CallOptions();
    options.Args = {"VARNIX1.CFG", "/node1/door.sys"};
    options.CaptureStdout = true;
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), 1);
    std::string said = DoorStdout(door) + DoorStderr(door);
    EXPECT_NE(said.find("Varnix: drop file node1/door.sys ends at line 2"), std::string::npos) << said;
    EXPECT_NE(dir.Read("Varnix.LOG").find("Varnix: drop file node1/door.sys ends at line 2"), std::string::npos)
        << dir.Read("Varnix.LOG");
}

}  // namespace varnix
