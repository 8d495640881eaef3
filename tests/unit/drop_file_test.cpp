// The drop-file reader on real files as Linux BBS packages write them: lower
// case names, LF-only or mixed line ends, DOOR.SYS of 31 and 52 lines, NUL
// padded PCBOARD.SYS; the kind tests; the reports for bad and short files.
#include "startup/drop_file.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <tuple>

#include "tests/support/current_dir_fixture.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

/// The four fields as one comparable value: name, port, ANSI flag, time.
using Fields = std::tuple<std::string, std::string, std::string, std::string>;

// Leaves out the handle, node, user number and comm fields; tests that care about those look at
// the record itself.
Fields FieldsOf(const CallerRecord& c) { return {c.UserName, c.PortText, c.AnsiFlag, c.TimeLeftText}; }

// The end follows the last line too. A case that needs a last line without its end adds that line
// to the joined text by hand.
std::string Join(const Lines& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

/// Lines joined with LF and CR LF by turns, as a file edited by hand might be.
std::string JoinMixed(const Lines& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 2 ? "\r\n" : "\n");
    return text;
}

// Takes the lines by value, so the shared layouts stay as they are and calls can be nested to
// change several lines. Numbers count from 1 as in the drop-file layouts; one past the end throws
// from at() instead of writing outside the list.
Lines With(Lines lines, size_t lineNumber, const std::string& text) {
    lines.at(lineNumber - 1) = text;
    return lines;
}

// The count must not exceed the number of lines, as nothing here checks it.
Lines FirstLines(const Lines& lines, size_t count) { return Lines(lines.begin(), lines.begin() + long(count)); }

const Lines DorInfo = {"Varnix Test BBS", "JANE", "DOE", "COM1", "38400 BAUD,N,8,1", " 0",
                       "JOHN", "SMITH", "Springfield, IL", "1", "100", "45"};

// DOOR.SYS as the 52-line layout: port, speeds, node, switches, name (10),
// place, phones, password, level, calls, date, seconds (18), minutes (19),
// graphics (20), page length, expert ...
const Lines DoorSys52 = {
    "COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "John Smith",
    "Springfield, IL", "555 555-1212", "555 555-1212", "SECRET", "50", "12", "12/21/26", "2700", "45", "GR",
    "24", "N", "1,2,3,4,5,6,7", "7", "12/31/99", "3", "Y", "0", "0", "0",
    "999999", "12/21/26", "C:\\BBS\\MSGS\\", "C:\\BBS\\FILES\\", "Jane Doe", "Jane", "00:05", "Y", "Y", "Y",
    "14", "999999", "12/21/26", "20:15", "23:59", "32768", "0", "0", "0", "Nothing", "0", "0"};
// The 31-line form also writes the port without its colon, so both spellings of that line get
// read.
const Lines DoorSys31 = FirstLines(With(DoorSys52, 1, "COM1"), 31);

const Lines InfoBbs = {"John Smith", "38400", "1", "100", "FALSE", "Springfield", "45", "TRUE", "12/21/26"};

Lines CallInfoLines() {
    Lines lines = {"John Smith", "3", "Springfield, IL", "50", "45", "COLOR", "SECRET", "12", "0", "20:15",
                   "20:15", "12/21/26", "ABCDEF", "0", "0", "999", "0", "0", "12/21/26", "1",
                   "555-555-1212", "555-555-1212", "12/21/26", "N", "Y", "8N1", "38400", "REMOTE", "COM1", "01/01/70",
                   "0"};
    return lines;
}
const Lines CallInfo = CallInfoLines();

const Lines SfDoors = {"1", "John Smith", "SECRET", "John", "38400", "1", "45", "1230", "C:\\SF\\", "TRUE",
                       "FALSE", "FALSE", "FALSE", "0", "0"};

const Lines ChainTxt = {"1", "JSMITH", "John Smith", "", "33", "M", "0.00", "12/21/26", "80", "25",
                        "255", "0", "0", "1", "1", "    2700.00", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\",
                        "20261221.LOG", "38400", "1", "Varnix Test BBS", "Jane Doe", "83760", "120", "0", "0", "0",
                        "0", "8N1", "38400"};

// DOOR32.SYS: comm type, handle, baud, BBS, record, real name (6), handle
// (7), level, minutes (9), emulation (10), node (11).
const Lines Door32 = {"2", "5", "38400", "Varnix Test BBS 1.0", "12", "John Smith", "Johnny", "50", "45", "1", "3"};

/// A PCBOARD.SYS of `size` bytes, NUL padded after the first 127.
std::string PcBoard(const std::string& name, int minutes, char graphics, char port, char nameFill,
                    size_t size = 144) {
    // Offsets in this function count from 0. The size has to be at least 126, as the port goes to
    // offset 125; 126 bytes is also the case that is one byte too short for the reader.
    std::string bytes(size, '\0');
    // Twelve characters, offsets 0 to 11; the last Y is a placeholder that the graphics flag
    // replaces.
    std::string head = "-1 0-1 0 Y" "Y" "Y";  // display, printer, bell, alarm, sysop, error corrected
    bytes.replace(0, head.size(), head);
    bytes[11] = graphics;
    // The field is 25 bytes wide and filled first, then the name is laid over its start. Both
    // replacements keep the length, so nothing behind them moves. A name longer than 25 would run
    // into the minutes.
    bytes.replace(84, 25, std::string(25, nameFill));
    bytes.replace(84, name.size(), name);
    // Two bytes, the low one first: 300 minutes are 0x012C and become 2C 01.
    bytes[109] = char(minutes & 0xFF);
    bytes[110] = char((minutes >> 8) & 0xFF);
    bytes[125] = port;
    return bytes;
}

/// Drive C: is the test's directory, as drop-file paths like C:\BBS\... need.
class DropFileTest : public CurrentDirTest {
protected:
    // The base class has to run first, because it sets Dir, which the drive variable is made from.
    void SetUp() override {
        CurrentDirTest::SetUp();
        setenv("VARNIX_DRIVE_C", Dir.c_str(), 1);
    }
    struct Outcome {
        DropFileResult Result;
        Fields Caller;
        std::string Failure;
        CallerRecord Record;  ///< the whole record, for the fields beyond the four
    };
    // Hides the Read with which the other tests get a file's bytes; in this class it runs the
    // drop-file reader.
    static Outcome Read(const std::string& dropFilePath) {
        CallerRecord caller;
        // Starts with a text in it, so a successful read has to clear it: the tests expect ""
        // afterwards.
        std::string failure = "stale";
        DropFileResult result = ReadDropFile(dropFilePath, caller, failure);
        return {result, FieldsOf(caller), failure, caller};
    }
    /// The directory emptied, bytes written as diskName, then dropFilePath read.
    Outcome ReadWritten(const std::string& diskName, const std::string& bytes, const std::string& dropFilePath) const {
        // A file of an earlier case could win over the new one: with DORINFO1.DEF left beside
        // dorinfo1.def, the exact spelling would be read and the new bytes ignored.
        Clear();
        Write(diskName, bytes);
        return Read(dropFilePath);
    }
    /// The record read from bytes written as diskName; a failure when the file
    /// does not read.
    CallerRecord CallerFrom(const std::string& diskName, const std::string& bytes,
                            const std::string& dropFilePath) const {
        Outcome outcome = ReadWritten(diskName, bytes, dropFilePath);
        // A failed read is reported but does not stop the test; the record is then returned as the
        // reader left it.
        EXPECT_EQ(outcome.Result, DropFileResult::Read) << dropFilePath << ": " << outcome.Failure;
        return outcome.Record;
    }
};

// What a record holds when no drop file filled it: a local port, colours on and 180 minutes.
const Fields Defaults = {"Unknown", "0", "1", "180"};

TEST(DropFileKindOf, MakesTheSevenTestsInOrder) {
    // Only the name after the last separator counts, without regard to letter case. Some tests
    // look for a part of the name, as DORINFO does, and a later match wins over an earlier one:
    // SFDORINFO.DEF is an SfDoor. DOOR.SYS, INFO.BBS and DOOR32.SYS need the whole name, so a
    // trailing blank or an added ".BAK" gives None. A path that ends in a separator has no name
    // left and is None too.
    const std::pair<std::string, DropFileKind> cases[] = {
        {"DORINFO1.DEF", DropFileKind::DorInfo},
        {"C:\\BBS\\DORINFO1.DEF", DropFileKind::DorInfo},
        {"DORINFO", DropFileKind::DorInfo},
        {"DOOR.SYS", DropFileKind::DoorSys},
        {"C:\\BBS\\DOOR.SYS", DropFileKind::DoorSys},   // by the name after the directories
        {"CALLINFO.BBS", DropFileKind::CallInfo},       // not the exact INFO.BBS
        {"C:\\WC\\CALLINFO.BBS", DropFileKind::CallInfo},
        {"CALLINF", DropFileKind::CallInfo},
        {"INFO.BBS", DropFileKind::InfoBbs},
        {"C:\\PHX\\INFO.BBS", DropFileKind::InfoBbs},
        {"SFDOOR.DAT", DropFileKind::SfDoor},
        {"SFDOORS.DAT", DropFileKind::SfDoor},
        {"C:\\SF\\DOOR.SYS", DropFileKind::DoorSys},    // the directories never count
        {"C:\\SFX\\DORINFO1.DEF", DropFileKind::DorInfo},
        {"C:\\SF\\CALLINFO.BBS", DropFileKind::CallInfo},
        {"C:\\SF\\SFDOORS.DAT", DropFileKind::SfDoor},
        {"SFDORINFO.DEF", DropFileKind::SfDoor},       // "SF" comes later and wins
        {"/HOME/BBS/TRANSFERS/DOOR32.SYS", DropFileKind::Door32Sys},
        {"/HOME/BBS/TRANSFERS/DOOR.SYS", DropFileKind::DoorSys},
        {"/home/bbs/transfers/dorinfo1.def", DropFileKind::DorInfo},
        {"/HOME/BBS/TRANSFERS/", DropFileKind::None},
        {"C:\\CALLINFO\\NOTES.TXT", DropFileKind::None},
        {"CHAIN.TXT", DropFileKind::ChainTxt},
        {"C:\\WWIV\\CHAIN.TXT", DropFileKind::ChainTxt},
        {"C:\\DORINFO\\CHAIN.TXT", DropFileKind::ChainTxt},
        {"PCBOARD.SYS", DropFileKind::PcBoardSys},
        {"C:\\PCB\\PCBOARD.SYS", DropFileKind::PcBoardSys},
        {"/SRV/BBS/NODE1/PCBOARD.SYS", DropFileKind::PcBoardSys},
        {"PCBOARD.DAT", DropFileKind::None},
        {"door.sys", DropFileKind::DoorSys},
        {"DOOR.SYS ", DropFileKind::None},
        {"C:\\DOOR.SYS\\", DropFileKind::None},
        {"", DropFileKind::None},
        {"DOOR32.SYS", DropFileKind::Door32Sys},
        {"door32.sys", DropFileKind::Door32Sys},
        {"C:\\NODE1\\Door32.Sys", DropFileKind::Door32Sys},
        {"/SRV/BBS/NODE1/DOOR32.SYS", DropFileKind::Door32Sys},
        {"C:\\SF\\DOOR32.SYS", DropFileKind::Door32Sys},
        {"C:\\DORINFO\\DOOR32.SYS", DropFileKind::Door32Sys},
        {"DOOR32.SYS.BAK", DropFileKind::None},
        {"XDOOR32.SYS", DropFileKind::None},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(DropFileKindOf(path), kind) << path;
}

TEST_F(DropFileTest, ReadsEachKindFromItsLayout) {
    struct Case {
        const char* what;
        std::string diskName, dropFilePath, bytes;
        // Name, port, ANSI flag and minutes. Port "0" is a local call, and an empty flag means no
        // colours.
        Fields expected;
    };
    // CHAIN.TXT seconds are rounded to a whole number, then divided by 60 with the fraction
    // dropped: 59 gives 0, 59.5 becomes 60 and gives 1, and -90 gives -1. The blank before a
    // number that is not negative is part of the result. DOOR32.SYS has no port line, so its node
    // serves: node 0, an empty node and 70000 become "1", since "0" would mean a local call. In
    // PCBOARD.SYS blanks and NULs after the name are cut, and minutes FF FF are read as the signed
    // value -1.
    const Case cases[] = {
        {"DORINFO LF only", "dorinfo1.def", "DORINFO1.DEF", Join(DorInfo), {"JOHN SMITH", "1", "1", "45"}},
        {"DORINFO CR LF, local COM0, no ANSI", "DORINFO1.DEF", "DORINFO1.DEF",
         Join(With(With(DorInfo, 4, "COM0"), 10, "0"), "\r\n"), {"JOHN SMITH", "0", "0", "45"}},
        {"DORINFO COM10", "dorinfo2.def", "DORINFO2.DEF", JoinMixed(With(DorInfo, 4, "COM10")),
         {"JOHN SMITH", "10", "1", "45"}},
        {"DORINFO port without digits", "dorinfo1.def", "DORINFO1.DEF", Join(With(DorInfo, 4, "LOCAL")),
         {"JOHN SMITH", "L", "1", "45"}},
        {"DORINFO graphics 2", "dorinfo1.def", "DORINFO1.DEF", Join(With(DorInfo, 10, "2")),
         {"JOHN SMITH", "1", "1", "45"}},
        {"DORINFO graphics with a leading blank", "dorinfo1.def", "DORINFO1.DEF", Join(With(DorInfo, 10, " 1")),
         {"JOHN SMITH", "1", " 1", "45"}},
        {"DORINFO empty last name", "dorinfo1.def", "DORINFO1.DEF", Join(With(DorInfo, 8, "")),
         {"JOHN ", "1", "1", "45"}},
        {"DORINFO in a directory", "bbs/node1/dorinfo1.def", "C:\\BBS\\NODE1\\DORINFO1.DEF", Join(DorInfo),
         {"JOHN SMITH", "1", "1", "45"}},
        {"DOOR.SYS 52 lines", "door.sys", "DOOR.SYS", Join(DoorSys52, "\r\n"), {"John Smith", "1", "1", "45"}},
        {"DOOR.SYS 31 lines, COM1 without colon", "door.sys", "DOOR.SYS", Join(DoorSys31),
         {"John Smith", "1", "1", "45"}},
        {"DOOR.SYS COM10:", "DOOR.SYS", "DOOR.SYS", JoinMixed(With(DoorSys52, 1, "COM10:")),
         {"John Smith", "10", "1", "45"}},
        {"DOOR.SYS local COM0:", "door.sys", "DOOR.SYS", Join(With(DoorSys52, 1, "COM0:")),
         {"John Smith", "0", "1", "45"}},
        {"DOOR.SYS short port line", "door.sys", "DOOR.SYS", Join(With(DoorSys52, 1, "COM")),
         {"John Smith", "", "1", "45"}},
        {"DOOR.SYS port letter", "door.sys", "DOOR.SYS", Join(With(DoorSys52, 1, "COMX:")),
         {"John Smith", "X", "1", "45"}},
        {"DOOR.SYS NG", "door.sys", "DOOR.SYS", Join(With(DoorSys52, 20, "NG")), {"John Smith", "1", "", "45"}},
        {"DOOR.SYS lower-case gr", "door.sys", "DOOR.SYS", Join(With(DoorSys52, 20, "gr")),
         {"John Smith", "1", "", "45"}},
        {"INFO.BBS remote", "info.bbs", "INFO.BBS", Join(InfoBbs), {"John Smith", "1", "1", "45"}},
        {"INFO.BBS local, no ANSI", "info.bbs", "INFO.BBS", Join(With(With(InfoBbs, 5, "TRUE"), 8, "FALSE")),
         {"John Smith", "0", "", "45"}},
        {"CALLINFO.BBS remote", "callinfo.bbs", "CALLINFO.BBS", Join(CallInfo, "\r\n"),
         {"John Smith", "1", "1", "45"}},
        {"CALLINFO.BBS COM10", "callinfo.bbs", "CALLINFO.BBS", Join(With(CallInfo, 29, "COM10")),
         {"John Smith", "10", "1", "45"}},
        {"CALLINFO.BBS local, mono", "callinfo.bbs", "CALLINFO.BBS",
         Join(With(With(CallInfo, 28, "LOCAL"), 6, "MONO")), {"John Smith", "0", "", "45"}},
        {"SFDOORS.DAT", "sfdoors.dat", "SFDOORS.DAT", Join(SfDoors), {"John Smith", "1", "1", "45"}},
        {"SFDOOR.DAT no ANSI", "SFDOOR.DAT", "SFDOOR.DAT", Join(With(SfDoors, 10, "FALSE"), "\r\n"),
         {"John Smith", "1", "", "45"}},
        {"DOOR.SYS under an SF directory is a DOOR.SYS", "sf/door.sys", "C:\\SF\\DOOR.SYS", Join(DoorSys52),
         {"John Smith", "1", "1", "45"}},
        {"CHAIN.TXT", "chain.txt", "CHAIN.TXT", Join(ChainTxt), {"John Smith", "1", "1", " 45"}},
        {"CHAIN.TXT 5400 seconds", "chain.txt", "CHAIN.TXT", Join(With(ChainTxt, 16, "5400")),
         {"John Smith", "1", "1", " 90"}},
        {"CHAIN.TXT 59 seconds", "chain.txt", "CHAIN.TXT", Join(With(ChainTxt, 16, "59")),
         {"John Smith", "1", "1", " 0"}},
        {"CHAIN.TXT 59.5 seconds round up", "chain.txt", "CHAIN.TXT", Join(With(ChainTxt, 16, "  59.5")),
         {"John Smith", "1", "1", " 1"}},
        {"CHAIN.TXT negative seconds", "chain.txt", "CHAIN.TXT", Join(With(ChainTxt, 16, "-90")),
         {"John Smith", "1", "1", "-1"}},
        {"CHAIN.TXT no number, ANSI copied", "chain.txt", "CHAIN.TXT",
         Join(With(With(ChainTxt, 16, "none"), 14, "2")), {"John Smith", "1", "2", " 0"}},
        {"DOOR.SYS in a node directory", "node1/door.sys", "C:\\NODE1\\DOOR.SYS", Join(DoorSys52),
         {"John Smith", "1", "1", "45"}},
        {"INFO.BBS in a directory", "phx/info.bbs", "C:\\PHX\\INFO.BBS", Join(InfoBbs),
         {"John Smith", "1", "1", "45"}},
        {"DOOR32.SYS socket", "door32.sys", "DOOR32.SYS", Join(Door32), {"John Smith", "3", "1", "45"}},
        {"DOOR32.SYS CR LF, ASCII, node 0", "node0/DOOR32.SYS", "C:\\NODE0\\DOOR32.SYS",
         Join(With(With(Door32, 10, "0"), 11, "0"), "\r\n"), {"John Smith", "1", "", "45"}},
        {"DOOR32.SYS AVATAR falls back to ANSI, node 12", "door32.sys", "DOOR32.SYS",
         Join(With(With(Door32, 10, "2"), 11, "12")), {"John Smith", "12", "1", "45"}},
        {"DOOR32.SYS maximum graphics, no node number", "door32.sys", "DOOR32.SYS",
         Join(With(With(Door32, 10, "4"), 11, "")), {"John Smith", "1", "1", "45"}},
        {"DOOR32.SYS emulation 5 is none known", "door32.sys", "DOOR32.SYS", Join(With(Door32, 10, "5")),
         {"John Smith", "3", "", "45"}},
        {"DOOR32.SYS node too large for a port", "door32.sys", "DOOR32.SYS", Join(With(Door32, 11, "70000")),
         {"John Smith", "1", "1", "45"}},
        {"PCBOARD.SYS 144 bytes, NUL padded name", "pcboard.sys", "PCBOARD.SYS",
         PcBoard("JOHN SMITH", 300, 'Y', '1', '\0'), {"JOHN SMITH", "1", "1", "300"}},
        {"PCBOARD.SYS 148 bytes, blank padded, no ANSI", "PCBOARD.SYS", "PCBOARD.SYS",
         PcBoard("JOHN SMITH", 45, 'N', '0', ' ', 148), {"JOHN SMITH", "0", "", "45"}},
        {"PCBOARD.SYS exactly 127 bytes, full-width name", "pcboard.sys", "PCBOARD.SYS",
         PcBoard("ABCDEFGHIJKLMNOPQRSTUVWXY", 0, 'Y', '2', ' ', 127), {"ABCDEFGHIJKLMNOPQRSTUVWXY", "2", "1", "0"}},
        {"PCBOARD.SYS blanks and NULs mixed after the name", "pcboard.sys", "PCBOARD.SYS",
         PcBoard(std::string("JANE DOE  \0 \0", 13), 65535, 'Y', '1', '\0'), {"JANE DOE", "1", "1", "-1"}},
    };
    for (const Case& c : cases) {
        Outcome outcome = ReadWritten(c.diskName, c.bytes, c.dropFilePath);
        // Checked first and with the failure text, because a file that did not read also makes the
        // fields below differ.
        EXPECT_EQ(outcome.Result, DropFileResult::Read) << c.what << ": " << outcome.Failure;
        EXPECT_EQ(outcome.Caller, c.expected) << c.what;
        EXPECT_EQ(outcome.Failure, "") << c.what;
    }
}

TEST_F(DropFileTest, TheNodeComesFromDoorSysLineFourOrTheDorinfoNumber) {
    struct Case {
        const char* diskName;
        const char* dropFilePath;
        std::string bytes;
        const char* node;
    } cases[] = {
        {"door.sys", "DOOR.SYS", Join(DoorSys52), "1"},
        {"door.sys", "DOOR.SYS", Join(With(DoorSys52, 4, " 12 ")), "12"},
        {"door.sys", "DOOR.SYS", Join(With(DoorSys52, 4, "")), ""},
        {"dorinfo3.def", "DORINFO3.DEF", Join(DorInfo), "3"},
        {"bbs/dorinfo12.def", "C:\\BBS\\DORINFO12.DEF", Join(DorInfo), "12"},
        {"dorinfo/dorinfo3.def", "C:\\DORINFO\\DORINFO3.DEF", Join(DorInfo), "3"},
        {"dorinfo.def", "DORINFO.DEF", Join(DorInfo), ""},
        {"chain.txt", "CHAIN.TXT", Join(ChainTxt), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallerFrom(c.diskName, c.bytes, c.dropFilePath).NodeText, c.node) << c.dropFilePath;
}

TEST_F(DropFileTest, TheKindsThatCarryAnAliasGiveItAsTheHandle) {
    struct Case {
        const char* what;
        const char* diskName;
        const char* dropFilePath;
        std::string bytes;
        const char* handle;
    } cases[] = {
        {"DOOR.SYS 52 lines", "door.sys", "DOOR.SYS", Join(With(DoorSys52, 36, "Johnny Bad")), "Johnny Bad"},
        {"DOOR.SYS alias as the name in capitals", "door.sys", "DOOR.SYS", Join(With(DoorSys52, 36, "JOHN SMITH")),
         ""},
        {"DOOR.SYS 31 lines has no alias", "door.sys", "DOOR.SYS", Join(DoorSys31), ""},
        {"DOOR.SYS of 35 lines", "door.sys", "DOOR.SYS", Join(FirstLines(DoorSys52, 35)), ""},
        {"CHAIN.TXT", "chain.txt", "CHAIN.TXT", Join(ChainTxt), "JSMITH"},
        {"CHAIN.TXT alias as the name", "chain.txt", "CHAIN.TXT", Join(With(ChainTxt, 2, "JOHN SMITH")), ""},
        {"DORINFO has none", "dorinfo1.def", "DORINFO1.DEF", Join(DorInfo), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CallerFrom(c.diskName, c.bytes, c.dropFilePath).Handle, c.handle);
    }
}

TEST_F(DropFileTest, AFileThatFailsWhileItIsReadIsUnreadable) {
    // Reading a process's memory from offset 0 fails with EIO: error 57.
    ASSERT_EQ(symlink("/proc/self/mem", "dorinfo1.def"), 0);
    Outcome outcome = Read("DORINFO1.DEF");
    // Set apart from BadDropFile: the file was found and its kind known, so a report of a missing
    // file would mislead.
    EXPECT_EQ(outcome.Result, DropFileResult::Unreadable);
    EXPECT_EQ(outcome.Failure, "Varnix: drop file DORINFO1.DEF cannot be read (error 57)");
}

TEST_F(DropFileTest, AnEmptyPathTakesTheDefaults) {
    Outcome outcome = Read("");
    // No path means no drop file was asked for; that counts as a successful read and not as a
    // missing file.
    EXPECT_EQ(outcome.Result, DropFileResult::Read);
    EXPECT_EQ(outcome.Caller, Defaults);
}

TEST_F(DropFileTest, MissingFilesAndUnknownKindsAreBadDropFiles) {
    // The content is a full DOOR.SYS, yet the name decides the kind, so the file is refused.
    Write("notes.txt", Join(DoorSys52));
    // A directory with a drop file's name must be refused like a missing file.
    fs::create_directories("Chain.Txt");
    const std::string cases[] = {"DOOR.SYS", "NOTES.TXT", "C:\\PCB\\PCBOARD.SYS", "C:\\PHX\\INFO.BBS",
                                 "CHAIN.TXT", "X.CFG /DOOR.SYS", "NOPE\\DORINFO1.DEF", "DOOR32.SYS"};
    for (const std::string& path : cases) {
        Outcome outcome = Read(path);
        EXPECT_EQ(outcome.Result, DropFileResult::BadDropFile) << path;
        // A refused file leaves the record at its defaults, with no fields half filled.
        EXPECT_EQ(outcome.Caller, Defaults) << path;
    }
}

TEST_F(DropFileTest, AShortFileNamesWhatIsMissing) {
    struct Case {
        // An empty failure marks a case that has to read.
        std::string diskName, dropFilePath, bytes, failure;
    };
    const Case cases[] = {
        {"door.sys", "DOOR.SYS", Join(FirstLines(DoorSys52, 12)),
         "Varnix: drop file DOOR.SYS ends at line 12; line 20 is missing"},
        {"door.sys", "DOOR.SYS", Join(FirstLines(DoorSys52, 19), "\r\n") + "GR",
         ""},  // a last line without its end still counts
        {"door.sys", "DOOR.SYS", "", "Varnix: drop file DOOR.SYS is empty; line 20 is missing"},
        {"dorinfo1.def", "C:\\DORINFO1.DEF", Join(FirstLines(DorInfo, 11)),
         "Varnix: drop file C:\\DORINFO1.DEF ends at line 11; line 12 is missing"},
        {"chain.txt", "CHAIN.TXT", Join(FirstLines(ChainTxt, 29)) + "\x1a",
         "Varnix: drop file CHAIN.TXT ends at line 29; line 30 is missing"},
        {"callinfo.bbs", "CALLINFO.BBS", Join(FirstLines(CallInfo, 28)),
         "Varnix: drop file CALLINFO.BBS ends at line 28; line 29 is missing"},
        {"pcboard.sys", "PCBOARD.SYS", PcBoard("JOHN SMITH", 45, 'Y', '1', ' ', 126),
         "Varnix: drop file PCBOARD.SYS holds 126 bytes; 127 are needed"},
        {"door32.sys", "DOOR32.SYS", Join(FirstLines(Door32, 10)),
         "Varnix: drop file DOOR32.SYS ends at line 10; line 11 is missing"},
    };
    for (const Case& c : cases) {
        Outcome outcome = ReadWritten(c.diskName, c.bytes, c.dropFilePath);
        EXPECT_EQ(outcome.Result, c.failure.empty() ? DropFileResult::Read : DropFileResult::TooShort)
            << c.dropFilePath;
        EXPECT_EQ(outcome.Failure, c.failure);
    }
}

TEST_F(DropFileTest, ADoor32SysGivesTheHandleAndTheLineItNames) {
    struct Case {
        const char* what;
        Lines lines;
        std::string handle;
        int commType;
        long commHandle;
    };
    const Case cases[] = {
        {"telnet socket 5", Door32, "Johnny", 2, 5},
        {"local, handle means nothing", With(With(Door32, 1, "0"), 2, "junk"), "Johnny", 0, -1},
        {"telnet on a pseudo-terminal", With(Door32, 2, "-1"), "Johnny", 2, -1},
        {"websocket, blanks around", With(With(Door32, 1, " 4 "), 2, " 9"), "Johnny", 4, 9},
        {"handle as the real name in other case", With(Door32, 7, "JOHN SMITH"), "", 2, 5},
        {"no handle", With(Door32, 7, ""), "", 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerRecord caller = CallerFrom("door32.sys", Join(c.lines), "DOOR32.SYS");
        EXPECT_EQ(caller.Handle, c.handle);
        EXPECT_EQ(caller.CommType, c.commType);
        EXPECT_EQ(caller.CommHandle, c.commHandle);
    }
    // A comm type of -1 says that the file named none, which differs from 0, a local call named by
    // the file.
    CallerRecord other = CallerFrom("dorinfo1.def", Join(DorInfo), "DORINFO1.DEF");
    EXPECT_EQ(other.CommType, -1);  // the other kinds leave the line to the port
    EXPECT_EQ(other.Handle, "");
}

TEST_F(DropFileTest, ADoor32SysWithoutAUsableLineSaysWhichLine) {
    const std::pair<Lines, std::string> cases[] = {
        {With(Door32, 2, "five"), "line 2 holds no descriptor number: \"five\""},
        {With(Door32, 2, ""), "line 2 holds no descriptor number: \"\""},
        {With(Door32, 2, "5x"), "line 2 holds no descriptor number: \"5x\""},
        {With(Door32, 2, "99999999999999999999"), "line 2 holds no descriptor number: \"99999999999999999999\""},
        {With(Door32, 1, "5"), "line 1 holds no comm type 0 to 4: \"5\""},
        {With(Door32, 1, "-1"), "line 1 holds no comm type 0 to 4: \"-1\""},
        {With(Door32, 1, "TELNET"), "line 1 holds no comm type 0 to 4: \"TELNET\""},
        {With(Door32, 1, std::string(300, '9')),
         "line 1 holds no comm type 0 to 4: \"" + std::string(24, '9') + "...\""},
    };
    for (const auto& [lines, fault] : cases) {
        Outcome outcome = ReadWritten("door32.sys", Join(lines), "DOOR32.SYS");
        // Unusable differs from TooShort: the needed lines are all there, but one holds a value
        // the door cannot work with.
        EXPECT_EQ(outcome.Result, DropFileResult::Unusable) << fault;
        EXPECT_EQ(outcome.Failure, "Varnix: drop file DOOR32.SYS " + fault);
    }
}

TEST_F(DropFileTest, BinaryGarbageAndHugeLinesDoNotCrash) {
    // A fixed seed, and a generator whose sequence the C++ standard lays down, give the same
    // garbage on each run, so a failure can be repeated.
    std::mt19937 random(1992);
    std::string garbage(200000, '\0');
    for (char& c : garbage) c = char(random() & 0xFF);
    // 4 MB in a single line, and with no line end of its own.
    const std::string huge(4 << 20, 'X');
    const std::pair<std::string, std::string> files[] = {
        {"dorinfo1.def", garbage}, {"door.sys", garbage},     {"chain.txt", garbage},
        {"pcboard.sys", garbage},  {"callinfo.bbs", huge},    {"door.sys", huge + "\n" + huge},
        {"door32.sys", garbage},   {"door32.sys", Join(Lines(11, huge))},
    };
    for (const auto& [name, bytes] : files) {
        std::string upper = name;
        for (char& c : upper) c = char(toupper((unsigned char)c));
        // What garbage reads as is left open. Only BadDropFile is excluded, since the file exists
        // and its name is known; any other result means the reader came through.
        EXPECT_NE(ReadWritten(name, bytes, upper).Result, DropFileResult::BadDropFile) << name;
    }
    // Eight megabytes make just two lines, and the report gives their number without quoting them.
    EXPECT_EQ(ReadWritten("door.sys", huge + "\n" + huge, "DOOR.SYS").Failure, "Varnix: drop file DOOR.SYS ends at line 2; line 20 is missing");
}

TEST_F(DropFileTest, TheExampleDropFilesRead) {
    // VARNIX_SOURCE_DIR has to be a string literal, because it is joined here to the text after
    // it.
    fs::current_path(VARNIX_SOURCE_DIR "/examples");
    EXPECT_EQ(Read("DORINFO1.DEF").Caller, (Fields{"JOHN SMITH", "0", "1", "60"}));
    EXPECT_EQ(Read("DOOR.SYS").Caller, (Fields{"Mary-Ann O'Neil", "1", "1", "45"}));
    EXPECT_EQ(Read("CHAIN.TXT").Caller, (Fields{"Bob Jones", "1", "1", " 45"}));
    EXPECT_EQ(Read("DOOR32.SYS").Caller, (Fields{"Mary-Ann O'Neil", "1", "1", "45"}));
    // The 180 minutes are the same as those a BBSDEV.DRP without a deadline gives.
    EXPECT_EQ(Read("BBSDEV.DRP").Caller, (Fields{"Mary-Ann O'Neil", "1", "1", "180"}));
}

/// PCBOARD.SYS laid out field by field as IcyBoard writes it (its own
/// comments name the fields): switches, graphics "Y" at byte 12, speeds, the
/// user's record, first name, password, times, conferences, language, the
/// full name at 85, minutes left at 110, the node at 112, the event, the
/// memorized message and the comm port at 126 as a binary byte, then its
/// own additions up to 145 bytes.
std::string IcyBoardPcBoardSys(const std::string& name, uint16_t minutes, unsigned char port) {
    // Low byte first, as the reader expects the minutes.
    auto word = [](uint16_t value) { return std::string{char(value & 0xFF), char(value >> 8)}; };
    // Adds more blanks than needed and then cuts, so the field has exactly its width whether the
    // text is shorter or longer.
    auto padded = [](const std::string& text, size_t width) { return (text + std::string(width, ' ')).substr(0, width); };
    // Eleven characters, offsets 0 to 10, which puts the graphics flag of the next line at offset
    // 11. The fields that follow have no separators, so a change in the width of one moves the
    // rest.
    std::string bytes = "-1 0 0 0 -1";                  // display, printer, bell, alarm, sysop flag, error corrected
    bytes += "YU";                                      // graphics, node chat unavailable
    bytes += "57600Local";                              // DTE speed, connect speed
    bytes += word(7);                                   // the user's record number
    bytes += padded("JOHN", 15) + padded("SECRET", 12);  // first name, password
    bytes += word(1200) + word(3) + "20:00";           // logged on, used so far, logged on as text
    bytes += word(32767) + word(32767);                 // time allowed, kilobytes allowed
    // Built by count, because a literal of NULs would be taken as an empty string.
    bytes += std::string(11, '\0');                     // conference, joined, scanned
    // With these 8 bytes the text is 84 long, so the name starts at offset 84, where the reader
    // looks for it.
    bytes += word(0) + word(0) + padded("", 4);         // add time, credit minutes, language
    bytes += padded(name, 25) + word(minutes);          // full name, minutes left
    // The node is written as the byte 3, not the digit "3".
    bytes += std::string(1, '\3') + "00:00" + " 0" + "  ";  // node, event time, event active, reserved
    // Fills offsets 121 to 124 and so brings the port to offset 125.
    bytes += std::string(4, '\0');                      // memorized message number
    bytes += std::string(1, char(port));                // comm port (0 none, 1-8)
    bytes += std::string{'\0', '\0', '\1'} + word(1) + word(1) + "YN" + std::string(7, '\0') + word(0) +
             std::string(2, '\0') + word(3);
    return bytes;
}

TEST_F(DropFileTest, ThePcBoardSysPortIsABinaryByteOrADigit) {
    // These two check the helper itself: if a field above gets another width, the test stops here
    // instead of blaming the reader.
    ASSERT_EQ(IcyBoardPcBoardSys("JOHN SMITH", 45, 1).substr(84, 10), "JOHN SMITH");
    ASSERT_EQ(IcyBoardPcBoardSys("JOHN SMITH", 45, 1)[125], '\1');
    // Bytes 0 to 8 are taken as binary and turned into a digit; from 9 up the byte is taken as the
    // character it is. So 9 becomes a tab, and '1', which is 49, stays "1".
    const std::pair<unsigned char, const char*> cases[] = {
        {0, "0"}, {1, "1"}, {2, "2"}, {8, "8"}, {'1', "1"}, {'3', "3"}, {9, "\t"}, {'X', "X"},
    };
    for (const auto& [port, text] : cases) {
        // Shown as a number, since several of these bytes do not print as characters.
        SCOPED_TRACE(int(port));
        Clear();
        Write("PCBOARD.SYS", IcyBoardPcBoardSys("JOHN SMITH", 45, port));
        EXPECT_EQ(Read("PCBOARD.SYS").Caller, (Fields{"JOHN SMITH", text, "1", "45"}));
    }
}

TEST_F(DropFileTest, WwivsDoor32SecondsAreReadAsMinutes) {
    const std::pair<std::string, std::string> cases[] = {
        {"WWIV 5.9.0", "253"},            // 15180 seconds
        {"wwiv 5.8", "253"},
        {"  WWIV", "253"},
        {"Varnix Test BBS 1.0", "15180"},  // minutes as written
        {"WWIVX 1.0", "15180"},
        {"Synchronet BBS for Linux  Version 3.22a", "15180"},
    };
    for (const auto& [software, minutes] : cases) {
        SCOPED_TRACE(software);
        Clear();
        Write("door32.sys", Join(With(With(Door32, 4, software), 9, "15180")));
        EXPECT_EQ(std::get<3>(Read("DOOR32.SYS").Caller), minutes);
    }
    // 59 seconds are less than a minute and give 0: the division drops the fraction, where
    // CHAIN.TXT rounds to whole seconds first.
    Write("door32.sys", Join(With(With(Door32, 4, "WWIV 5.9.0"), 9, "59")));
    EXPECT_EQ(std::get<3>(Read("DOOR32.SYS").Caller), "0");
    // A text that is no number is passed on as it stands, not turned into 0.
    Write("door32.sys", Join(With(With(Door32, 4, "WWIV 5.9.0"), 9, "lots")));
    EXPECT_EQ(std::get<3>(Read("DOOR32.SYS").Caller), "lots");
}

TEST_F(DropFileTest, TheDropFilesRealPackagesWroteRead) {
    // As Synchronet 3.22a and WWIV 5.9.0 wrote them on Linux
    // (tests/data/dropfiles/*/README.md says how each was made).
    struct Case {
        const char* path;
        Fields caller;
        const char* node;
        const char* handle;
        const char* userNumber;
        int commType;
        long commHandle;
    } cases[] = {
        {"synchronet-3.22a/SDOOR32/DOOR32.SYS", {"Good Caller", "1", "1", "239"}, "1", "", "3", 0, -1},
        {"synchronet-3.22a/TIME3/DOOR32.SYS", {"Jane Doe", "3", "1", "3"}, "3", "", "4", 0, -1},
        {"synchronet-3.22a/KDOOR32/DOOR32.SYS", {"Jane Doe", "3", "1", "239"}, "3", "", "4", 2, 26},
        {"synchronet-3.22a/SDOORSYS/DOOR.SYS", {"Good Caller", "1", "1", "239"}, "2", "Good Cal", "3", -1, -1},
        {"synchronet-3.22a/KDOORSYS/DOOR.SYS", {"Jane Doe", "1", "1", "239"}, "3", "", "4", -1, -1},
        {"synchronet-3.22a/KDSYSH/DOOR.SYS", {"Bad Guy", "1", "1", "239"}, "2", "", "2", -1, -1},
        {"synchronet-3.22a/SGAP31N/DOOR.SYS", {"Bad Guy", "1", "1", "239"}, "2", "", "2", -1, -1},
        {"synchronet-3.22a/SDORINFO/DORINFO2.DEF", {"GOOD CALLER", "1", "1", "239"}, "2", "", "", -1, -1},
        {"synchronet-3.22a/KDORINFO/DORINFO2.DEF", {"GOOD CALLER", "1", "1", "239"}, "2", "", "", -1, -1},
        {"synchronet-3.22a/SDORINF1/DORINFO1.DEF", {"GOOD CALLER", "1", "1", "239"}, "1", "", "", -1, -1},
        {"synchronet-3.22a/SCHAIN/CHAIN.TXT", {"JANE DOE", "1", "1", " 239"}, "", "", "", -1, -1},
        {"synchronet-3.22a/KCHAIN/CHAIN.TXT", {"GOOD CALLER", "1", "1", " 239"}, "", "", "", -1, -1},
        {"synchronet-3.22a/SCALLINF/CALLINFO.BBS", {"Good Caller", "1", "1", "239"}, "", "", "", -1, -1},
        {"synchronet-3.22a/SSFDN/SFDOORS.DAT", {"Bad Guy", "1", "1", "239"}, "", "", "", -1, -1},
        {"synchronet-3.22a/SPCBOARD/PCBOARD.SYS", {"Good Caller", "1", "1", "239"}, "", "", "", -1, -1},
        {"wwiv-5.9-linux/door32.sys", {"Bad Caller", "1", "1", "253"}, "1", "", "1", 0, 4},
        {"wwiv-5.9-linux/door.sys", {"Bad Caller", "1", "1", "253"}, "1", "", "1", -1, -1},
        {"wwiv-5.9-linux/chain.txt", {"Bad Caller", "1", "1", " 254"}, "", "", "", -1, -1},
        {"wwiv-5.9-linux/callinfo.bbs", {"Bad Caller", "1", "1", "253"}, "", "", "", -1, -1},
        {"wwiv-5.9-linux/dorinfo1.def", {"BAD CALLER ", "1", "1", "253"}, "1", "", "", -1, -1},
        // WWIV's PCBOARD.SYS holds seconds too, but no field of it names
        // the writer: taken as written.
        {"wwiv-5.9-linux/pcboard.sys", {"BAD CALLER", "1", "1", "15280"}, "", "", "", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CallerRecord caller;
        std::string failure;
        const std::string path = std::string(VARNIX_SOURCE_DIR "/tests/data/dropfiles/") + c.path;
        // Stops at the first file that does not read, since comparing the fields of a record that
        // was not filled would only add noise.
        ASSERT_EQ(ReadDropFile(path, caller, failure), DropFileResult::Read) << failure;
        EXPECT_EQ(FieldsOf(caller), c.caller);
        EXPECT_EQ(caller.NodeText, c.node);
        EXPECT_EQ(caller.Handle, c.handle);
        EXPECT_EQ(caller.UserNumber, c.userNumber);
        EXPECT_EQ(caller.CommType, c.commType);
        // The descriptor is compared only when the file named a comm type. Type 0 may come with a
        // number as well: the WWIV file gives 0 and descriptor 4.
        if (c.commType >= 0) {
            EXPECT_EQ(caller.CommHandle, c.commHandle);
        }
    }
}

TEST_F(DropFileTest, DorinfoNamesForNodeTenAndUpReadAsDorinfo) {
    // The character after DORINFO may be a letter or 0 as well, and the kind is still found by the
    // first part of the name.
    for (const char* name : {"DORINFOA.DEF", "DORINFO0.DEF", "dorinfob.def"}) {
        SCOPED_TRACE(name);
        Clear();
        EXPECT_EQ(DropFileKindOf(name), DropFileKind::DorInfo);
        Write(name, Join(DorInfo));
        // Asking in capitals also tests that a file written in lower case is found.
        std::string upper = name;
        for (char& c : upper) c = char(toupper((unsigned char)c));
        EXPECT_EQ(Read(upper).Caller, (Fields{"JOHN SMITH", "1", "1", "45"}));
    }
}

/// BBSDEV.DRP, version 1.0: comm type socket on descriptor 5, alias,
/// user key, width, height, flags, the log-off deadline (line 11), character
/// set, language, software, board, sysop, level, node (line 18), one more.
const Lines BbsDev = {"1.0", "socket", "5", "Jöhn Smith", "550e8400-e29b-41d4-a716-446655440000",
                      "80", "25", "Y", "N", "1.332", "2099-12-31T23:59:00Z", "IBM437", "en-US",
                      "Test BBS 1.0", "Test Board", "Jane Doe", "90", "3", "Y"};

/// A deadline `seconds` from now, in the file's form.
std::string DeadlineIn(long seconds) {
    time_t when = time(nullptr) + seconds;
    tm fields{};
    // UTC, because the Z at the end of the text says so; with local time the deadline would be off
    // by the zone's difference.
    gmtime_r(&when, &fields);
    // The text takes 20 characters and a terminator, so 32 are enough.
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

TEST_F(DropFileTest, ABbsDevDrpGivesTheLineTheAliasTheKeyTheDeadlineAndTheNode) {
    struct Case {
        const char* what;
        Lines lines;
        std::string end;
        // An empty `minutes` stands for the far deadline of BbsDev, whose distance is capped and
        // compared further down.
        std::string name, minutes, userNumber, port;
        int commType;
        long commHandle;
    } cases[] = {
        {"socket, CR LF, a name in UTF-8", BbsDev, "\r\n", "J\x94hn Smith", "", "550e8400-e29b-41d4-a716-446655440000",
         "3", 2, 5},
        {"LF ends", BbsDev, "\n", "J\x94hn Smith", "", "550e8400-e29b-41d4-a716-446655440000", "3", 2, 5},
        {"stdio, the parameter unread", With(With(BbsDev, 2, "stdio"), 3, "junk"), "\n", "J\x94hn Smith", "",
         "550e8400-e29b-41d4-a716-446655440000", "3", 0, -1},
        {"local", With(With(BbsDev, 2, "local"), 3, ""), "\n", "J\x94hn Smith", "",
         "550e8400-e29b-41d4-a716-446655440000", "3", 0, -1},
        {"serial on descriptor 0", With(With(BbsDev, 2, "serial"), 3, "0"), "\n", "J\x94hn Smith", "",
         "550e8400-e29b-41d4-a716-446655440000", "3", 1, 0},
        {"a key of digits is a user number", With(BbsDev, 5, "0042"), "\n", "J\x94hn Smith", "", "42", "3", 2, 5},
        {"a key with a blank is none", With(BbsDev, 5, "user 42"), "\n", "J\x94hn Smith", "", "", "3", 2, 5},
        {"a key too long is none", With(BbsDev, 5, std::string(65, 'k')), "\n", "J\x94hn Smith", "", "", "3", 2, 5},
        {"node 0 is no local call", With(BbsDev, 18, "0"), "\n", "J\x94hn Smith", "", "550e8400-e29b-41d4-a716-446655440000",
         "1", 2, 5},
        {"a deadline passed", With(BbsDev, 11, "2001-01-01T00:00:00Z"), "\n", "J\x94hn Smith", "0",
         "550e8400-e29b-41d4-a716-446655440000", "3", 2, 5},
        {"a deadline 10 minutes and 30 seconds ahead", With(BbsDev, 11, DeadlineIn(630)), "\n", "J\x94hn Smith", "10",
         "550e8400-e29b-41d4-a716-446655440000", "3", 2, 5},
        {"no deadline", With(BbsDev, 11, ""), "\n", "J\x94hn Smith", "180", "550e8400-e29b-41d4-a716-446655440000", "3",
         2, 5},
        {"a later minor version with a line more", [] {
             // A higher minor version and extra lines at the end must not stop the reader, so that
             // later 1.x files keep working.
             Lines lines = With(BbsDev, 1, "1.7");
             lines.push_back("a line of a later version");
             return lines;
         }(), "\n", "J\x94hn Smith", "", "550e8400-e29b-41d4-a716-446655440000", "3", 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Write("bbsdev.drp", Join(c.lines, c.end));
        CallerRecord caller;
        std::string failure;
        ASSERT_EQ(ReadDropFile("BBSDEV.DRP", caller, failure), DropFileResult::Read) << failure;
        EXPECT_EQ(caller.UserName, c.name);
        // The alias is the only name in this file and goes into UserName, so there is no second
        // one for the handle.
        EXPECT_EQ(caller.Handle, "");
        EXPECT_EQ(caller.UserNumber, c.userNumber);
        EXPECT_EQ(caller.PortText, c.port);
        EXPECT_EQ(caller.NodeText, c.lines[17]);
        EXPECT_EQ(caller.CommType, c.commType);
        EXPECT_EQ(caller.CommHandle, c.commHandle);
        EXPECT_EQ(caller.AnsiFlag, "1");  // line 8 is not read
        // The cap of 32767 minutes is a little under 23 days, which the year 2099 lies far beyond.
        if (std::string(c.minutes).empty()) {
            EXPECT_EQ(caller.TimeLeftText, "32767");  // far ahead: the most the clock keeps
        } else {
            EXPECT_EQ(caller.TimeLeftText, c.minutes);
        }
    }
}

TEST_F(DropFileTest, ABbsDevDrpThatCannotBeTakenSaysWhy) {
    // "2.0" is a proper version that is refused for its major number, while "1", "1.x" and one
    // behind a byte order mark are no versions at all. Comm types have to be in lower case. Unlike
    // in DOOR32.SYS, a descriptor of -1 is refused. The euro sign is valid UTF-8 but has no place
    // in the door's character set, and a tab is no part of a name. Deadlines have to be real dates
    // in UTC: 30 February, hour 24 and an offset of +01:00 are refused.
    const std::pair<Lines, std::string> cases[] = {
        {With(BbsDev, 1, "2.0"), "line 1 holds version \"2.0\": only version 1.x is read"},
        {With(BbsDev, 1, "\xef\xbb\xbf" "1.0"), "line 1 holds no version: \"\xef\xbb\xbf" "1.0\""},
        {With(BbsDev, 1, "1"), "line 1 holds no version: \"1\""},
        {With(BbsDev, 1, "1.x"), "line 1 holds no version: \"1.x\""},
        {With(BbsDev, 2, "websocket"),
         "line 2 holds no comm type Varnix takes (local, stdio, socket, serial): \"websocket\""},
        {With(BbsDev, 2, "fossil"), "line 2 holds no comm type Varnix takes (local, stdio, socket, serial): \"fossil\""},
        {With(BbsDev, 2, "SOCKET"), "line 2 holds no comm type Varnix takes (local, stdio, socket, serial): \"SOCKET\""},
        {With(BbsDev, 3, ""), "line 3 holds no descriptor number: \"\""},
        {With(BbsDev, 3, "-1"), "line 3 holds no descriptor number: \"-1\""},
        {With(With(BbsDev, 2, "serial"), 3, "/dev/ttyS0"), "line 3 holds no descriptor number: \"/dev/ttyS0\""},
        {With(BbsDev, 4, ""), "line 4 holds no alias"},
        {With(BbsDev, 4, "J\xf6hn"), "line 4 is no UTF-8: \"J\xf6hn\""},
        {With(BbsDev, 4, "John \xe2\x82\xac"), "line 4 holds no name the door can show: "},
        {With(BbsDev, 4, "John\tSmith"), "line 4 holds no name the door can show: "},
        {With(BbsDev, 4, std::string(256, 'x')), "line 4 is longer than 255 bytes"},
        {With(BbsDev, 11, "2026-12-26 20:00:00"), "line 11 holds no deadline of the form 2026-12-26T20:00:00Z: "},
        {With(BbsDev, 11, "2026-12-26T20:00:00+01:00"), "line 11 holds no deadline of the form"},
        {With(BbsDev, 11, "2026-02-30T20:00:00Z"), "line 11 holds no deadline of the form"},
        {With(BbsDev, 11, "2026-12-26T24:00:00Z"), "line 11 holds no deadline of the form"},
        {With(BbsDev, 11, "tomorrow"), "line 11 holds no deadline of the form"},
    };
    for (const auto& [lines, fault] : cases) {
        SCOPED_TRACE(fault);
        Clear();
        Write("BBSDEV.DRP", Join(lines));
        Outcome outcome = Read("BBSDEV.DRP");
        EXPECT_EQ(outcome.Result, DropFileResult::Unusable);
        // Searching from position 0 only tests that the report starts with the fault, because
        // several entries above leave out the text quoted after it.
        EXPECT_EQ(outcome.Failure.rfind("Varnix: drop file BBSDEV.DRP " + fault, 0), 0u) << outcome.Failure;
    }
    Write("BBSDEV.DRP", Join(FirstLines(BbsDev, 18)));
    EXPECT_EQ(Read("BBSDEV.DRP").Failure, "Varnix: drop file BBSDEV.DRP ends at line 18; line 19 is missing");
}

TEST_F(DropFileTest, ABbsDevDrpIsKnownByItsNameOrReadAsOneWhateverItsName) {
    EXPECT_EQ(DropFileKindOf("BBSDEV.DRP"), DropFileKind::BbsDevDrp);
    EXPECT_EQ(DropFileKindOf("/srv/bbs/node3/bbsdev.drp"), DropFileKind::BbsDevDrp);
    EXPECT_EQ(DropFileKindOf("BBSDEV.DRP.OLD"), DropFileKind::None);
    // Counted in lines, and the same number that the short-file report uses.
    EXPECT_EQ(DropFileLength(DropFileKind::BbsDevDrp), 19u);
    Write("call.txt", Join(BbsDev));
    CallerRecord caller;
    std::string failure;
    // By its name the file is no drop file, although its content is right; the caller has to say
    // the kind with ReadDropFileAs.
    EXPECT_EQ(ReadDropFile("CALL.TXT", caller, failure), DropFileResult::BadDropFile);
    ASSERT_EQ(ReadDropFileAs("CALL.TXT", DropFileKind::BbsDevDrp, caller, failure), DropFileResult::Read) << failure;
    EXPECT_EQ(caller.CommType, 2);
    // The environment the tests run in may already hold the variable, so it is cleared before the
    // empty result is expected.
    unsetenv("BBSDEV_DRP");
    EXPECT_EQ(BbsDevDropPath(), "");
    setenv("BBSDEV_DRP", "/srv/bbs/node3/call.drp", 1);
    EXPECT_EQ(BbsDevDropPath(), "/srv/bbs/node3/call.drp");
    // Cleared again, so that later tests in the same process do not find the path.
    unsetenv("BBSDEV_DRP");
}

TEST(BadDropFileReport, IsTheTwelveLines) {
    // Compared line by line with the empty lines counted, so a change in the spacing fails too.
    // The path appears on the second line just as it was given.
    const Lines expected = {
        "",
        "ERROR: C:\\BBS\\DOOR.SYS not found or BBS type not recognized",
        "",
        "Acceptable  `bbs drop files' are:",
        "",
        "PcBoard V14   (PCBOARD.DAT)",
        "WWIV BBS SYSTEM   (CHAIN.TXT)",
        "For Spitfire   (SFDOOR.DAT)",
        "For WildCat BBS, Genesis, Force!   (CALLINFO.BBS)",
        "Door type for Phoenix BBS   (INFO.BBS)",
        "Door type for Telegard, Force!, New PcBoard, Gap   (DOOR.SYS)",
        "QuickBBS, Remote Access, SuperBBS, RBBS  (DORINFO#.DEF)  Where # = 1,2,3..",
    };
    EXPECT_EQ(BadDropFileReport("C:\\BBS\\DOOR.SYS"), expected);
}

}  // namespace

}  // namespace varnix
