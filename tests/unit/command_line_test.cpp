// The command line as the door sees it and the drop-file path cut from it.
#include "door/command_line.h"

#include <gtest/gtest.h>
#include <vector>

namespace varnix {

namespace {

std::string TailOf(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return CommandTail(int(arguments.size()), argv.data());
}

TEST(CommandTail, JoinsArgumentsTrimsTheFrontAndUpperCases) {
    struct Case {
        std::vector<std::string> argv;
        std::string tail;
    };
    const Case cases[] = {
        {{"varnix", "varnix1.cfg", "/dorinfo1.def"}, "VARNIX1.CFG /DORINFO1.DEF"},
        {{"varnix"}, ""},
        {{"varnix", "  a  ", "b"}, "A   B"},
        {{"varnix", "", "x.cfg"}, "X.CFG"},
        {{"varnix", "x.cfg", "/door.sys "}, "X.CFG /DOOR.SYS "},  // trailing blanks stay
        {{"varnix", "x.cfg\r/door.sys"}, "X.CFG"},                // cut at CR
        {{"varnix", "x.cfg", "/d\x84r.sys"}, "X.CFG /D\x84R.SYS"},  // only a to z change
        {{"varnix", "C:\\Doors\\Mod.cfg", "/c:\\bbs\\door.sys"}, "C:\\DOORS\\MOD.CFG /C:\\BBS\\DOOR.SYS"},
    };
    for (const Case& c : cases) EXPECT_EQ(TailOf(c.argv), c.tail) << testing::PrintToString(c.argv);
}

TEST(CommandLine, SlashPositionAndDropFilePath) {
    struct Case {
        std::string commandLine;
        size_t slash;
        std::string dropFilePath;
    };
    const Case cases[] = {
        {"VARNIX1.CFG /DORINFO1.DEF", 13, "DORINFO1.DEF"},
        {"VARNIX1.CFG /", 13, ""},
        {"", 0, ""},
        {"DORINFO1.DEF", 0, "DORINFO1.DEF"},  // no "/": the whole line
        {"C:/X.CFG /DOOR.SYS", 10, "DOOR.SYS"},  // the "/" of C:/ is the path's own
        {"/DOOR.SYS", 1, "DOOR.SYS"},
        {"X.CFG /door.sys", 7, "DOOR.SYS"},
        {"X.CFG //SRV/BBS/DOOR.SYS", 7, "/SRV/BBS/DOOR.SYS"},
        // A configuration path of directories: the "/" after the blank separates.
        {"/SRV/GATE/VARNIX1.CFG //SRV/BBS/NODE1/DOOR32.SYS", 23, "/SRV/BBS/NODE1/DOOR32.SYS"},
        {"/SRV/GATE/VARNIX1.CFG /DORINFO1.DEF", 23, "DORINFO1.DEF"},
        {"GATE/VARNIX1.CFG /DOOR.SYS", 18, "DOOR.SYS"},
        {"/SRV/GATE/X.CFG /A /B", 17, "A /B"},  // the first such "/"
        // Without a "/" after a blank, the first "/" separates.
        {"/DOOR.SYS", 1, "DOOR.SYS"},
        {"/SRV/BBS/DOOR.SYS", 1, "SRV/BBS/DOOR.SYS"},
        {"C:/X.CFG", 3, "X.CFG"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SlashPosition(c.commandLine), c.slash) << c.commandLine;
        EXPECT_EQ(DropFilePathFromCommandLine(c.commandLine), c.dropFilePath) << c.commandLine;
    }
}

}  // namespace

}  // namespace varnix
