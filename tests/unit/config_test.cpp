// The configuration path cut from the command line, the four-line file and
// the list mode.
#include "moderation/config.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <tuple>

#include "tests/support/current_dir_fixture.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

// The path is what precedes the separating "/", less one byte, whether or not that byte is a
// blank: in "MOD.CFG/DOOR.SYS" the slash is the 8th byte, so 6 remain and the G is lost. Capitals
// stay only at the very start and after a ".", not after a "\\" or "/".
TEST(ConfigPathFromCommandLine, DropsTheByteBeforeTheSlashAndProperCases) {
    const std::pair<std::string, std::string> cases[] = {
        {"DOOR1.CFG /DORINFO1.DEF", "Door1.Cfg"},
        {"VARNIX1.CFG /DORINFO1.DEF", "Varnix1.Cfg"},
        {"VARNIX1.CFG /", "Varnix1.Cfg"},
        {"C:\\DOORS\\MOD.CFG /DOOR.SYS", "C:\\doors\\mod.Cfg"},
        {"MOD.CFG/DOOR.SYS", "Mod.Cf"},
        {"MOD.CFG  /DOOR.SYS", "Mod.Cfg "},
        {"C:/X.CFG /DOOR.SYS", "C:/x.Cfg"},  // a "/" with no blank before it is the path's own
        {"/SRV/GATE/VARNIX1.CFG //SRV/BBS/DOOR32.SYS", "/srv/gate/varnix1.Cfg"},
        {"X/DOOR.SYS", ""},
    };
    for (const auto& [commandLine, path] : cases) EXPECT_EQ(ConfigPathFromCommandLine(commandLine), path) << commandLine;
}

// By the same count a slash in first place would leave -1 bytes and no slash -2, which is an
// error, while a slash in second place leaves 0 and an empty path.
TEST(ConfigPathFromCommandLine, ASlashFirstOrNoneIsError5) {
    for (const std::string commandLine : {"/DOOR.SYS", "/", "DOOR.SYS", ""})
        EXPECT_EQ(ErrorOf([&] { ConfigPathFromCommandLine(commandLine); }), 5) << commandLine;
}

// The number at the front decides and text behind it is ignored, as in "1 deny". Nothing is
// rounded: "1.0000001" is neither mode and gives 0.
TEST(ListMode, ComparesTheDecimalValueWithOneAndTwo) {
    const std::pair<std::string, int> cases[] = {
        {"1", 1}, {" 1", 1}, {"1.0", 1}, {"1 deny", 1}, {"1E0", 1}, {"+1", 1},
        {"2", 2}, {"2.00", 2}, {"2 allow", 2},
        {"1.5", 0}, {"", 0}, {"0", 0}, {"two", 0}, {"3", 0}, {"-1", 0}, {"1.0000001", 0},
    };
    for (const auto& [modeText, mode] : cases) {
        ModeratorConfig config;
        config.ModeText = modeText;
        EXPECT_EQ(ListMode(config), mode) << '"' << modeText << '"';
    }
}

class ConfigFileTest : public CurrentDirTest {
protected:
    using Fields = std::tuple<std::string, std::string, std::string, std::string>;
    // Lists the fields in the order of the file's lines, so one comparison covers all four.
    static Fields FieldsOf(const ModeratorConfig& c) {
        return {c.ModeratorName, c.ListFileName, c.ReservedLine, c.ModeText};
    }
    static Fields Read(const std::string& path) { return FieldsOf(ReadModeratorConfig(path)); }
};

TEST_F(ConfigFileTest, KeepsFourLinesWithoutTheSpaceAnEditorLeavesAroundThem) {
    // Blanks, tabs and surplus CRs are the variations here. The reserved line keeps its blanks, a
    // fifth line is ignored, and the mode counts even when no line end follows it.
    const std::pair<std::string, Fields> cases[] = {
        {"Jane Doe\r\nNAMES.LST\r\n\r\n1\r\n", {"Jane Doe", "NAMES.LST", "", "1"}},
        // The name keeps its leading blank; the path and the mode lose theirs.
        {" JANE DOE \r\nC:\\BBS\\Names.Lst\r\nreserved\r\n 2 \r\nfifth\r\n",
         {" JANE DOE", "C:\\BBS\\Names.Lst", "reserved", "2"}},
        {"Jane Doe\t\r\r\n NAMES.LST \t\r\r\n reserved \r\n\t2\r\r\n", {"Jane Doe", "NAMES.LST", " reserved ", "2"}},
        {"Jane Doe\nlists/NAMES.LST\t\n\n1 deny \n", {"Jane Doe", "lists/NAMES.LST", "", "1 deny"}},
        {"Jane Doe\r\n  \t\r\n\r\n1\r\n", {"Jane Doe", "", "", "1"}},
        {"Jane Doe\nNAMES.LST\n\n1", {"Jane Doe", "NAMES.LST", "", "1"}},
        {"Jane Doe\r\nNAMES.LST\r\n\r\n1\r\n\x1a", {"Jane Doe", "NAMES.LST", "", "1"}},
    };
    for (const auto& [bytes, fields] : cases) {
        Write("varnix1.cfg", bytes);
        // The file was written as varnix1.cfg, so reading it under this spelling also needs a
        // lookup that ignores case.
        EXPECT_EQ(Read("Varnix1.Cfg"), fields) << testing::PrintToString(bytes);
    }
}

TEST_F(ConfigFileTest, FailuresCarryTheirNumbers) {
    // Three lines only, so the mode is missing. It too is asked for in another case, and 62 rather
    // than 53 shows that the file was found.
    Write("short.cfg", "Jane Doe\r\nNAMES.LST\r\n\r\n");
    const std::pair<std::string, int> cases[] = {
        {"Short.Cfg", 62}, {"Missing.Cfg", 53}, {"Nodir\\Varnix1.Cfg", 76}, {"", 64},
    };
    for (const auto& [path, number] : cases) {
        const std::string& configPath = path;  // a lambda may not capture a binding before C++20
        EXPECT_EQ(ErrorOf([&] { ReadModeratorConfig(configPath); }), number) << path;
    }
}

TEST_F(ConfigFileTest, TheExampleConfigurationIsADenyList) {
    // The path cut from the command line is relative, so the examples directory has to be current
    // before it is read.
    fs::current_path(VARNIX_SOURCE_DIR "/examples");
    ModeratorConfig config = ReadModeratorConfig(ConfigPathFromCommandLine("VARNIX1.CFG /DORINFO1.DEF"));
    EXPECT_EQ(FieldsOf(config), (Fields{"Jane Doe", "NAMES.LST", "", "1"}));
    EXPECT_EQ(ListMode(config), DenyList);
}

}  // namespace

}  // namespace varnix
