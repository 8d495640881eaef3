// DOS paths and files on a real file system: case-blind resolution, drive
// letters, text line ends, appending, renaming and record files.
#include "os/dos_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

#include "os/door_error.h"
#include "tests/support/current_dir_fixture.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

// Adds nothing to CurrentDirTest; it gives these tests a suite name of their own.
class DosFileTest : public CurrentDirTest {};

struct ErrnoCase {
    int Err;
    int File, Device, Program;  ///< the number in each ErrnoContext
};

TEST(DoorErrorFromErrno, MapsEachErrnoToItsNumberInEachContext) {
    // Most errnos give one number in the three contexts. The differences matter: EACCES is 75 for
    // a file but 70 for a program, and the network errors such as ECONNREFUSED are 53 for a device
    // but 75 elsewhere.
    const ErrnoCase cases[] = {
        {ENOENT, 53, 53, 53},       {ENOTDIR, 76, 76, 76},      {EACCES, 75, 75, 70},      {EPERM, 75, 75, 70},
        {EROFS, 70, 70, 70},        {ENOSPC, 61, 61, 61},       {EDQUOT, 61, 61, 61},      {EFBIG, 61, 61, 61},
        {EMFILE, 67, 67, 67},       {ENFILE, 67, 67, 67},       {EIO, 57, 57, 57},         {EXDEV, 74, 74, 74},
        {ENAMETOOLONG, 64, 64, 64}, {EBUSY, 75, 70, 75},        {EINVAL, 75, 57, 75},      {EISDIR, 75, 57, 70},
        {ENOEXEC, 75, 57, 70},      {ENXIO, 75, 53, 75},        {ENODEV, 75, 53, 75},      {ECONNREFUSED, 75, 53, 75},
        {ECONNRESET, 75, 53, 75},   {ETIMEDOUT, 75, 53, 75},    {EHOSTUNREACH, 75, 53, 75}, {ENETUNREACH, 75, 53, 75},
        {EADDRNOTAVAIL, 75, 53, 75},
    };
    for (const ErrnoCase& c : cases) {
        // Names the errno in a failure message, since the three expectations below would otherwise
        // look the same for each row.
        SCOPED_TRACE("errno " + std::to_string(c.Err));
        EXPECT_EQ(c.File, DoorErrorFromErrno(c.Err, ErrnoContext::File));
        EXPECT_EQ(c.Device, DoorErrorFromErrno(c.Err, ErrnoContext::Device));
        EXPECT_EQ(c.Program, DoorErrorFromErrno(c.Err, ErrnoContext::Program));
    }
}

TEST(ErrnoText, GivesTheSystemsReasonLowerCaseOrAsTheSystemWritesIt) {
    // The expected words are the C library's own English ones; the default form differs from them
    // in its letter case.
    EXPECT_EQ("no such file or directory", ErrnoText(ENOENT));
    EXPECT_EQ("No such file or directory", ErrnoText(ENOENT, ReasonCase::AsSystemWrites));
    EXPECT_EQ("permission denied", ErrnoText(EACCES, ReasonCase::Lower));
}

TEST_F(DosFileTest, ResolvesEachComponentWithoutRegardToLetterCase) {
    // Several names differ by letter case alone, so the test needs a file system that keeps
    // NAMES.LST and names.lst apart.
    fs::create_directories("Bbs/Node1");
    Write("Bbs/dorinfo1.def", "x");
    Write("Bbs/DOOR.SYS", "x");
    Write("Bbs/Node1/Chain.Txt", "x");
    Write("NAMES.LST", "x");
    Write("names.lst", "x");
    Write("Mixed.Txt", "x");
    Write("mixed.txt", "x");
    Write("\x8e" "B", "x");  // CP437 upper-case A umlaut: not a letter that folds
    // Drive C: stands for the test's directory here. ResolutionFailuresCarryDosNumbers starts with
    // this variable unset, so the value must not reach it.
    setenv("VARNIX_DRIVE_C", Dir.c_str(), 1);
    std::string upperDir = Dir;
    // The cast matters because toupper is undefined for a negative char other than EOF, and a path
    // may hold bytes above 0x7F.
    for (char& c : upperDir) c = char(toupper((unsigned char)c));
    struct Case {
        std::string dosPath, linuxPath;
    };
    // Either slash separates components and doubled ones count as one, while "." and ".." are kept
    // as written. "c:bbs" without a slash after the colon still starts at the drive's directory,
    // and "C:\" gives that directory with no slash at its end. The last row resolves an absolute
    // Linux path from the root down, so the directories above the test's own are matched without
    // regard to case too.
    const Case cases[] = {
        {"BBS\\DORINFO1.DEF", "Bbs/dorinfo1.def"},
        {"bbs/door.sys", "Bbs/DOOR.SYS"},
        {"BBS\\\\NODE1//CHAIN.TXT", "Bbs/Node1/Chain.Txt"},
        {".\\BBS\\..\\BBS\\DOOR.SYS", "./Bbs/../Bbs/DOOR.SYS"},
        {"NAMES.LST", "NAMES.LST"},                     // exact spelling wins
        {"names.lst", "names.lst"},
        {"Names.Lst", "NAMES.LST"},                     // else the first in byte order
        {"MIXED.TXT", "Mixed.Txt"},                     // with no spelling in capitals too
        {"BBS", "Bbs"},
        {"C:\\BBS\\DOOR.SYS", Dir + "/Bbs/DOOR.SYS"},
        {"c:bbs\\door.sys", Dir + "/Bbs/DOOR.SYS"},
        {"C:\\", Dir},
        {upperDir + "/BBS/NODE1/CHAIN.TXT", Dir + "/Bbs/Node1/Chain.Txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveDosPath(c.dosPath), c.linuxPath) << c.dosPath;
}

TEST_F(DosFileTest, ResolutionFailuresCarryDosNumbers) {
    fs::create_directories("Bbs");
    Write("Bbs/DOOR.SYS", "x");
    Write("\x8e" "B", "x");
    struct Case {
        std::string dosPath;
        int number;
    };
    // The number tells what failed: 53 when just the last component is missing, 76 when a
    // directory or drive is, and 64 when the name itself cannot be used. The name with a NUL
    // inside needs its length given, or the string would end after "A". Three hundred letters
    // exceed the 255 bytes Linux allows in one name.
    const Case cases[] = {
        {"BBS\\MISSING.DEF", 53},
        {"\x84" "B", 53},                    // lower-case a umlaut does not match
        {"NOPE\\DOOR.SYS", 76},
        {"BBS\\DOOR.SYS\\X", 76},            // a file used as a directory
        {"", 64},
        {std::string("A\0B", 3), 64},
        {std::string(300, 'N'), 64},
        {"C:\\BBS\\DOOR.SYS", 76},           // VARNIX_DRIVE_C unset
        {"D:DOOR.SYS", 76},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { ResolveDosPath(c.dosPath); }), c.number) << c.dosPath;
    // A drive set to a directory that does not exist gives the same number as one that is not set,
    // and so does an empty value further down.
    setenv("VARNIX_DRIVE_C", (Dir + "/nowhere").c_str(), 1);
    EXPECT_EQ(ErrorOf([] { ResolveDosPath("C:\\BBS\\DOOR.SYS"); }), 76);
    setenv("VARNIX_DRIVE_C", "", 1);
    EXPECT_EQ(ErrorOf([] { ResolveDosPath("C:\\BBS\\DOOR.SYS"); }), 76);
}

TEST_F(DosFileTest, ForCreateSpellsAMissingNameAsGivenAndReusesAnOtherCaseFile) {
    fs::create_directories("Bbs");
    Write("Bbs/varnix.err", "x");
    // The directory takes its spelling from the disk, and only the missing last name is kept as
    // the caller wrote it.
    EXPECT_EQ(ResolveDosPathForCreate("BBS\\VARNIX.TMP"), "Bbs/VARNIX.TMP");
    EXPECT_EQ(ResolveDosPathForCreate("bbs\\Varnix.ERR"), "Bbs/varnix.err");
    // Just the last component may be missing: a directory that is not there remains an error, and
    // none is made.
    EXPECT_EQ(ErrorOf([] { ResolveDosPathForCreate("NOPE\\VARNIX.TMP"); }), 76);
    EXPECT_EQ(ErrorOf([] { ResolveDosPathForCreate(""); }), 64);
}

TEST_F(DosFileTest, ExistsOnlyForAReadableRegularFile) {
    fs::create_directories("Bbs");
    Write("door.sys", "x");
    EXPECT_TRUE(DosFileExists("DOOR.SYS"));
    EXPECT_FALSE(DosFileExists("BBS"));
    EXPECT_FALSE(DosFileExists("MISSING.SYS"));
    // Paths for which ResolveDosPath throws, here with 76 and below with 64, are a plain false, so
    // callers need no handler around the question.
    EXPECT_FALSE(DosFileExists("NOPE\\DOOR.SYS"));
    EXPECT_FALSE(DosFileExists(""));
    // Asking must not create the file.
    EXPECT_FALSE(fs::exists("MISSING.SYS"));
    if (geteuid() != 0) {  // root reads any file
        Write("secret.sys", "x");
        chmod("secret.sys", 0);
        EXPECT_FALSE(DosFileExists("SECRET.SYS"));
    }
}

TEST(DosSiblingPath, KeepsTheDirectoryAndDrive) {
    // This works on the text alone and needs no file on disk. What follows the last backslash,
    // slash or colon is replaced, so "C:NAMES.LST" keeps its drive and a path with both kinds of
    // slash keeps them as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\BBS\\NAMES.LST", "C:\\BBS\\VARNIX.TMP"},
        {"NAMES.LST", "VARNIX.TMP"},
        {"C:NAMES.LST", "C:VARNIX.TMP"},
        {"/srv/bbs/names.lst", "/srv/bbs/VARNIX.TMP"},
        {"lists/sub\\names.lst", "lists/sub\\VARNIX.TMP"},
    };
    for (const auto& [path, sibling] : cases) EXPECT_EQ(DosSiblingPath(path, "VARNIX.TMP"), sibling) << path;
}

TEST_F(DosFileTest, TextLinesEndWithCrLfOrLfAndAFinalEofMarkIsDropped) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // One CR directly before the LF belongs to the line end and any other CR is text: "a\r\r\n"
    // gives "a\r". The byte 0x1A is dropped only as the last byte of the file, so in "a\x1a\r\nb"
    // it stays. After "a\r\n" the mark leaves no empty second line behind.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"a\rb\r\n", {"a\rb"}},
        {"a\r\r\n", {"a\r"}},
        {"a\r", {"a\r"}},
        {"\r\n\n", {"", ""}},
        {"a\r\n\x1a", {"a"}},
        {"a\r\nb\x1a", {"a", "b"}},
        {"a\x1a\r\nb", {"a\x1a", "b"}},
        {"\x1a", {}},
        {"", {}},
        {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
    };
    for (const Case& c : cases) {
        Write("text.txt", c.bytes);
        // The limit of 99 is far above the lines in these files; this function gives what there
        // is, where ReadTextLines would fail with 62.
        EXPECT_EQ(ReadTextLinesUpTo("TEXT.TXT", 99), c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST_F(DosFileTest, ReadTextLinesTakesTheFirstLinesAndFailsPastTheEnd) {
    Write("three.txt", "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(ReadTextLines("THREE.TXT", 2), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(ReadTextLines("THREE.TXT", 3), (std::vector<std::string>{"one", "two", "three"}));
    // Asking for one line more than the file holds is an error, not a shorter list, so a caller
    // who gets a result can index the lines it asked for.
    EXPECT_EQ(ErrorOf([] { ReadTextLines("THREE.TXT", 4); }), 62);
    EXPECT_EQ(ErrorOf([] { ReadTextLines("MISSING.TXT", 1); }), 53);
    EXPECT_EQ(ErrorOf([] { ReadTextLines("NOPE\\THREE.TXT", 1); }), 76);
    fs::create_directories("Dir.Txt");
    EXPECT_EQ(ErrorOf([] { ReadTextLines("DIR.TXT", 1); }), 75);
}

TEST_F(DosFileTest, AVeryLongLineIsReadWhole) {
    // 196,625 bytes: several times 64 KB and not a multiple of it, so the line end does not fall
    // on a block boundary where a fault in joining pieces could hide.
    std::string longLine(3 * 65536 + 17, 'x');
    Write("long.txt", longLine + "\r\nend");
    EXPECT_EQ(ReadTextLines("LONG.TXT", 2), (std::vector<std::string>{longLine, "end"}));
}

TEST_F(DosFileTest, ReadFileStartGivesAtMostTheBytesAsked) {
    // The NUL in the middle is data, so the length is given here and in the expected strings.
    Write("pcboard.sys", std::string("ab\0cd", 5));
    EXPECT_EQ(ReadFileStart("PCBOARD.SYS", 4), std::string("ab\0c", 4));
    // Asking for more than the file holds gives the 5 bytes there are and no error; the caller has
    // to check the length.
    EXPECT_EQ(ReadFileStart("PCBOARD.SYS", 127), std::string("ab\0cd", 5));
    EXPECT_EQ(ErrorOf([] { ReadFileStart("MISSING.SYS", 1); }), 53);
}

TEST_F(DosFileTest, AppendTextLineCreatesThenAppendsWithCrLf) {
    AppendTextLine("Varnix.ERR", "first");
    AppendTextLine("VARNIX.ERR", "second");
    EXPECT_EQ(Read("Varnix.ERR"), "first\r\nsecond\r\n");
    // One entry in the directory shows that the second spelling found the first file and did not
    // make another beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
    EXPECT_EQ(ErrorOf([] { AppendTextLine("NOPE\\Varnix.ERR", "x"); }), 76);
}

TEST_F(DosFileTest, AFileHeldForAppendingTakesEachLineWholeAmongOtherWriters) {
    // Two holders of one file (two nodes' logs) and a writer that opens it
    // each time: every line is whole, in the order written, in one file.
    AppendingFile first, second;
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        // Lengths run from 1 to 344 bytes and the letter changes with each line, so a torn, lost
        // or misplaced line shows in the comparison.
        const std::string line = std::string(size_t(1 + i * 7), char('a' + i % 26));
        // The three ways of writing take turns. Each holder has to write at the end the file has
        // now, not where its own last write stopped, or it would overwrite what the others added.
        if (i % 3 == 0) AppendTextLine(first, "Varnix.LOG", line);
        if (i % 3 == 1) AppendTextLine(second, "VARNIX.LOG", line);
        if (i % 3 == 2) AppendTextLine("varnix.log", line);
        expected += line + "\r\n";
    }
    EXPECT_EQ(Read("Varnix.LOG"), expected);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
    // A holder given another path opens that one; one that cannot be opened is the error.
    AppendTextLine(first, "OTHER.LOG", "elsewhere");
    EXPECT_EQ(Read("OTHER.LOG"), "elsewhere\r\n");
    EXPECT_EQ(ErrorOf([&] { AppendTextLine(first, "NOPE\\Varnix.LOG", "x"); }), 76);
    // After the failed open the same holder has to work again: it reopens the first log and adds
    // to its end.
    AppendTextLine(first, "Varnix.LOG", "again");
    EXPECT_EQ(Read("Varnix.LOG"), expected + "again\r\n");
}

TEST_F(DosFileTest, DeleteRemovesTheFileAndReportsAMissingOne) {
    Write("varnix.tmp", "x");
    DeleteDosFile("VARNIX.TMP");
    EXPECT_FALSE(fs::exists("varnix.tmp"));
    EXPECT_EQ(ErrorOf([] { DeleteDosFile("VARNIX.TMP"); }), 53);
}

TEST_F(DosFileTest, RenameReplacesTheTargetInOneStep) {
    Write("varnix.tmp", "new");
    Write("names.lst", "old");
    // The new bytes land under the target's existing spelling. Had the target been created as
    // written, names.lst would still hold the old list beside a new NAMES.LST.
    RenameDosFile("VARNIX.TMP", "NAMES.LST");
    EXPECT_FALSE(fs::exists("varnix.tmp"));
    EXPECT_EQ(Read("names.lst"), "new");
    EXPECT_FALSE(fs::exists("NAMES.LST"));  // the list kept its own spelling
    EXPECT_EQ(ErrorOf([] { RenameDosFile("VARNIX.TMP", "NAMES.LST"); }), 53);
}

TEST_F(DosFileTest, RenameAcrossFileSystemsIsError74) {
    // The rename must cross from one file system to another, so the source lives in /dev/shm and
    // the target in the test's directory.
    FixtureDir other("/dev/shm");
    if (!other.Made()) GTEST_SKIP() << "no /dev/shm";
    struct stat here {}, there {};
    stat(".", &here);
    stat(other.Path.c_str(), &there);
    // With the same device number a plain rename would succeed and the test would prove nothing.
    if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
    Write(other / "a.tmp", "x");
    EXPECT_EQ(ErrorOf([&] { RenameDosFile(other / "A.TMP", "B.TMP"); }), 74);
}

TEST_F(DosFileTest, RecordFilesAreReadAndWrittenByRecordNumber) {
    DosFile file;
    OpenRecordFile(file, "RECORDS.DAT");
    EXPECT_TRUE(fs::exists("RECORDS.DAT"));
    EXPECT_EQ(RecordFileLength(file), 0);
    // Records count from 1, so record n starts at byte (n - 1) * 5. Writing record 2 first leaves
    // bytes 0 to 4 as a gap that record 1 then fills.
    WriteRecord(file, 2, 5, "BBBBB");
    WriteRecord(file, 1, 5, "AAAAA");
    WriteRecord(file, 3, 5, "CC");
    // Record 3 starts at byte 10 and holds 2 bytes: a short record is not padded, which makes 12
    // and not 15.
    EXPECT_EQ(RecordFileLength(file), 12);
    EXPECT_EQ(ReadRecord(file, 2, 5), "BBBBB");
    EXPECT_EQ(ReadRecord(file, 3, 5), "CC");
    // A record past the end is an empty string, not an error; record 0 below is one, because
    // numbers start at 1.
    EXPECT_EQ(ReadRecord(file, 4, 5), "");
    SyncRecordFile(file);
    EXPECT_EQ(ErrorOf([&] { ReadRecord(file, 0, 5); }), 63);
    CloseRecordFile(file);
    EXPECT_FALSE(RecordFileIsOpen(file));
    CloseRecordFile(file);  // closing twice is harmless
    EXPECT_EQ(ErrorOf([&] { ReadRecord(file, 1, 5); }), 54);
    EXPECT_EQ(Read("RECORDS.DAT"), "AAAAABBBBBCC");

    OpenRecordFile(file, "records.dat");  // the same file, found in its own case
    EXPECT_EQ(RecordFileLength(file), 12);
}

TEST_F(DosFileTest, RecordFileOpenFailures) {
    fs::create_directories("Lists");
    DosFile file;
    EXPECT_EQ(ErrorOf([&] { OpenRecordFile(file, "NOPE\\NAMES.LST"); }), 76);
    EXPECT_EQ(ErrorOf([&] { OpenRecordFile(file, "LISTS"); }), 75);
    // A failed open must leave the file closed, so that the same object can be tried again.
    EXPECT_FALSE(RecordFileIsOpen(file));
}

/// A Unix socket bound at path; false when none can be made here.
bool MakeSocketAt(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
    // copy adds no terminator; the zeroed address supplies it, as the path is shorter than
    // sun_path.
    path.copy(address.sun_path, path.size());
    bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closing the descriptor leaves the socket's entry in the directory, and that entry is what
    // the caller wants.
    close(fd);
    return made;
}

TEST_F(DosFileTest, WhatIsNotARegularFileIsAnErrorAndNeverBlocks) {
    // Opening a FIFO for reading or writing without a peer would block for
    // ever; each open must come back at once with its error.
    ASSERT_EQ(mkfifo("PIPE.LST", 0666), 0);
    ASSERT_TRUE(fs::create_directory("DIR.LST"));
    // Whether the socket could be made is remembered, so that its row alone is skipped when the
    // path is too long for a socket address.
    bool socketMade = MakeSocketAt(Dir + "/SOCK.LST");
    ASSERT_EQ(symlink("PIPE.LST", "LINK.LST"), 0);
    struct Case {
        const char* path;
        int flags;
        int error;
    };
    // Reading, appending and read-write are tried because a FIFO behaves differently for each of
    // them. LINK.LST leads to the FIFO, so following a link must not get round the check, and
    // /dev/null stands for a device.
    const Case cases[] = {
        {"PIPE.LST", O_RDONLY, 75}, {"PIPE.LST", O_WRONLY | O_APPEND | O_CREAT, 75}, {"PIPE.LST", O_RDWR, 75},
        {"LINK.LST", O_RDONLY, 75}, {"DIR.LST", O_RDONLY, 75},  {"DIR.LST", O_RDWR | O_CREAT, 75},
        {"/dev/null", O_RDONLY, 75}, {"SOCK.LST", O_RDONLY, 75}, {"LINK.LST", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 75},
    };
    for (const Case& c : cases) {
        if (std::string(c.path) == "SOCK.LST" && !socketMade) continue;
        EXPECT_EQ(ErrorOf([&] { OpenRegularFile(c.path, c.flags, 0666, c.path); }), c.error) << c.path << " " << c.flags;
    }
    DosFile file;
    EXPECT_EQ(ErrorOf([&] { OpenRecordFile(file, "pipe.lst"); }), 75);
    EXPECT_EQ(ErrorOf([&] { OpenRecordFile(file, "pipe.lst", RecordOpen::ReadOnly); }), 75);
    EXPECT_EQ(ErrorOf([&] { ReadTextLines("PIPE.LST", 1); }), 75);
    EXPECT_FALSE(DosFileExists("PIPE.LST"));
    EXPECT_FALSE(RecordFileIsOpen(file));

    // A regular file comes back blocking, as any other open file.
    Write("names.lst", "x");
    int fd = OpenRegularFile("names.lst", O_RDONLY, 0, "names.lst");
    // If the non-blocking flag is used to get past a FIFO, it must be gone again by the time the
    // descriptor is handed out.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // Close-on-exec keeps the descriptor out of programs the process starts.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
}

TEST_F(DosFileTest, RecordFilesOpenReadOnlyOrNew) {
    DosFile file;
    EXPECT_EQ(ErrorOf([&] { OpenRecordFile(file, "NAMES.LST", RecordOpen::ReadOnly); }), 53);
    EXPECT_FALSE(fs::exists("NAMES.LST"));
    Write("names.lst", "AAAAA");
    OpenRecordFile(file, "NAMES.LST", RecordOpen::ReadOnly);
    EXPECT_EQ(ReadRecord(file, 1, 5), "AAAAA");
    // Only that the write fails matters here; the number is left open.
    EXPECT_NE(ErrorOf([&] { WriteRecord(file, 2, 5, "BBBBB"); }), 0);
    CloseRecordFile(file);

    OpenLinuxRecordFile(file, "fresh.tmp", RecordOpen::CreateNew);
    EXPECT_EQ(RecordFileLength(file), 0);
    CloseRecordFile(file);
    // CreateNew refuses a name that is taken. A dangling link takes the name as well, so the case
    // below fails in the same way and its target is not made.
    EXPECT_EQ(ErrorOf([&] { OpenLinuxRecordFile(file, "fresh.tmp", RecordOpen::CreateNew); }), 75);
    ASSERT_EQ(symlink("gone.txt", "dangling.tmp"), 0);
    EXPECT_EQ(ErrorOf([&] { OpenLinuxRecordFile(file, "dangling.tmp", RecordOpen::CreateNew); }), 75);
    EXPECT_FALSE(fs::exists("gone.txt"));  // never written through the link
}

TEST_F(DosFileTest, AFileThatMustNotBeALinkIsOpenedOrMadeButNeverThroughALink) {
    DosFile file;
    OpenLinuxRecordFile(file, "made.lck", RecordOpen::ReadWriteCreateNoLink);  // made when missing
    CloseRecordFile(file);
    EXPECT_TRUE(fs::is_regular_file("made.lck"));
    OpenLinuxRecordFile(file, "made.lck", RecordOpen::ReadWriteCreateNoLink);  // opened when there
    CloseRecordFile(file);
    Write("keep.txt", "keep");
    ASSERT_EQ(symlink("keep.txt", "to-file.lck"), 0);
    ASSERT_EQ(symlink("gone.txt", "dangling.lck"), 0);
    for (const char* link : {"to-file.lck", "dangling.lck"}) {
        // Stays empty when nothing is thrown, so the comparison after the catch then fails too.
        std::string detail;
        try {
            OpenLinuxRecordFile(file, link, RecordOpen::ReadWriteCreateNoLink);
        } catch (const DoorError& error) {
            EXPECT_EQ(error.Number, 75) << link;
            detail = error.Detail;
        }
        EXPECT_EQ(detail, std::string("cannot open ") + link + ": a symbolic link, not followed");
    }
    EXPECT_FALSE(fs::exists("gone.txt"));
    EXPECT_EQ(Read("keep.txt"), "keep");
}

TEST_F(DosFileTest, DosPathIsLinkTellsALinkWhereverItLeads) {
    Write("file.lst", "x");
    fs::create_directory("dir");
    ASSERT_EQ(symlink("file.lst", "to-file.lst"), 0);
    ASSERT_EQ(symlink("gone/names.lst", "dangling.lst"), 0);
    // The link itself is looked at, not its target, so one that leads nowhere is still true. A
    // missing file, a missing directory and an empty path are false and not errors.
    const std::pair<const char*, bool> cases[] = {
        {"TO-FILE.LST", true}, {"dangling.lst", true}, {"file.lst", false}, {"dir", false},
        {"missing.lst", false}, {"nodir\\x.lst", false}, {"", false},
    };
    for (const auto& [path, link] : cases) EXPECT_EQ(DosPathIsLink(path), link) << path;
}

TEST_F(DosFileTest, EntriesAreRemovedWithoutFollowingLinks) {
    Write("keep.txt", "keep");
    ASSERT_EQ(symlink("keep.txt", "link.tmp"), 0);
    ASSERT_EQ(mkfifo("pipe.tmp", 0666), 0);
    RemoveLinuxEntry("link.tmp");
    RemoveLinuxEntry("pipe.tmp");
    // A missing entry is no error, so cleaning up can be repeated; a directory is refused with 75.
    RemoveLinuxEntry("missing.tmp");
    EXPECT_FALSE(fs::is_symlink("link.tmp"));
    EXPECT_FALSE(fs::exists("pipe.tmp"));
    EXPECT_EQ(Read("keep.txt"), "keep");
    ASSERT_TRUE(fs::create_directory("dir.tmp"));
    EXPECT_EQ(ErrorOf([] { RemoveLinuxEntry("dir.tmp"); }), 75);
}

TEST_F(DosFileTest, FinalLinuxPathFollowsLinksToTheirLastTarget) {
    fs::create_directories("shared/deeper");
    Write("shared/deeper/real.lst", "x");
    // names.lst leads to shared/middle.lst, and from there "deeper/real.lst" is taken relative to
    // shared, which gives shared/deeper/real.lst.
    ASSERT_EQ(symlink("deeper/real.lst", "shared/middle.lst"), 0);  // relative to the link's own directory
    ASSERT_EQ(symlink("shared/middle.lst", "names.lst"), 0);
    ASSERT_EQ(symlink((Dir + "/shared/gone.lst").c_str(), "dangling.lst"), 0);
    ASSERT_EQ(symlink("loop2.lst", "loop1.lst"), 0);
    ASSERT_EQ(symlink("loop1.lst", "loop2.lst"), 0);
    EXPECT_EQ(FinalLinuxPath("NAMES.LST"), "shared/deeper/real.lst");
    // The last target need not exist: the path is still given, so a file can be made where the
    // link points.
    EXPECT_EQ(FinalLinuxPath("DANGLING.LST"), Dir + "/shared/gone.lst");
    EXPECT_EQ(FinalLinuxPath("PLAIN.LST"), "PLAIN.LST");
    EXPECT_EQ(ErrorOf([] { FinalLinuxPath("LOOP1.LST"); }), 75);
    Write("shared/deeper/varnix.tmp", "");
    // A sibling already on disk keeps its own spelling; with none there, as in the next line, the
    // name is used as given.
    EXPECT_EQ(LinuxSiblingPath("shared/deeper/real.lst", "VARNIX.TMP"), "shared/deeper/varnix.tmp");
    EXPECT_EQ(LinuxSiblingPath("real.lst", "VARNIX.TMP"), "VARNIX.TMP");
}

TEST_F(DosFileTest, BlocksAreCopiedReadAndCutBack) {
    std::string bytes;
    // Byte i is the letter i % 26, so a piece copied from or to the wrong offset can be told by
    // its letters.
    for (int i = 0; i < 200000; ++i) bytes += char('a' + i % 26);
    Write("from.dat", bytes);
    std::vector<std::string> places = {"."};
    char other[] = "/dev/shm/varnix-copy-XXXXXX";
    // The second directory lies outside the test's own, so it is removed here, also when the test
    // ends early.
    struct RemovedAtEnd {
        std::string Path;
        ~RemovedAtEnd() {
            if (!Path.empty()) fs::remove_all(Path);
        }
    } otherDir;
    if (mkdtemp(other) != nullptr) places.push_back(otherDir.Path = other);  // another file system: no kernel copy
    for (const std::string& place : places) {
        DosFile from, to;
        OpenLinuxRecordFile(from, "from.dat", RecordOpen::ReadOnly);
        OpenLinuxRecordFile(to, place + "/to.dat", RecordOpen::CreateNew);
        EXPECT_EQ(CopyFileBytes(from, 0, to, 0, 70000), 70000);
        // A million bytes are asked for, but only 100,000 remain after offset 100,000; the count
        // returned is what was copied, and the end of the source is no error.
        EXPECT_EQ(CopyFileBytes(from, 100000, to, 70000, 1000000), 100000);  // `from` ends first
        EXPECT_EQ(RecordFileLength(to), 170000);
        char start[5] = {};
        EXPECT_EQ(ReadFileBytes(to, 69998, start, 5), 5u);
        // The five bytes span the seam between the two copies: "gh" from offset 69,998 and "efg"
        // from offset 100,000.
        EXPECT_EQ(std::string(start, 5), bytes.substr(69998, 2) + bytes.substr(100000, 3)) << place;
        SetRecordFileLength(to, 3);
        EXPECT_EQ(ReadFileBytes(to, 0, start, 5), 3u);
        CloseRecordFile(to);
        EXPECT_EQ(Read(place + "/to.dat"), "abc") << place;
    }
}

/// Writes `length` bytes to path through a StraightWriter, taking them in
/// pieces from `source` (a file of the bytes wanted) and, every third piece,
/// as a run of one byte; gives the bytes that should be there. Checks the
/// descriptor's O_DIRECT against what the writer says while it writes and
/// that it is off once it is done; straight tells whether it was on.
std::string WriteStraightThrough(const std::string& path, const DosFile& source, const std::string& sourceBytes,
                                 long long length, bool& straight) {
    DosFile to;
    OpenLinuxRecordFile(to, path, RecordOpen::CreateNew);
    StraightWriter writer;
    StartStraightWrite(writer, to);
    straight = writer.Straight;
    EXPECT_EQ((fcntl(to.Descriptor, F_GETFL) & O_DIRECT) != 0, writer.Straight);
    std::string expected;
    // Pieces of odd lengths, so that the buffer's edges fall inside them.
    const long long pieces[] = {1, 4095, 70000, 35, 262147, 9};
    for (int i = 0; (long long)expected.size() < length; ++i) {
        long long n = std::min(pieces[i % 6], length - (long long)expected.size());
        if (i % 3 == 2) {
            StraightFill(writer, ' ', n);
            expected.append(size_t(n), ' ');
        } else {
            long long from = (long long)expected.size() % 1000;
            EXPECT_EQ(StraightCopyFrom(writer, source, from, n), n);
            expected += sourceBytes.substr(size_t(from), size_t(n));
        }
    }
    // A copy that runs past the end of its file takes what is there.
    EXPECT_EQ(StraightCopyFrom(writer, source, (long long)sourceBytes.size(), 10), 0);
    EXPECT_EQ(FinishStraightWrite(writer), length);
    EXPECT_EQ(fcntl(to.Descriptor, F_GETFL) & O_DIRECT, 0);
    EXPECT_EQ(RecordFileLength(to), length);
    return expected;
}

TEST_F(DosFileTest, AFileWrittenStraightHoldsEveryByteInOrder) {
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += char('A' + i % 23);
    Write("from.dat", bytes);
    DosFile from;
    OpenLinuxRecordFile(from, "from.dat", RecordOpen::ReadOnly);
    // Where the file system opens a file for writes past the page cache, the
    // writer must write so.
    int probe = open("probe.dat", O_WRONLY | O_CREAT | O_DIRECT, 0600);
    const bool takesStraightWrites = probe >= 0;
    if (probe >= 0) close(probe);
    const long long buffer = (long long)StraightBufferBytes, block = (long long)StraightAlignment;
    // No bytes; around one block; around the buffer; several buffers and a
    // part block.
    for (long long length : {0LL, 1LL, block - 1, block, block + 1, buffer - 1, buffer, buffer + 1,
                             3 * buffer + 12345}) {
        SCOPED_TRACE(length);
        bool straight = false;
        const std::string expected = WriteStraightThrough("to.dat", from, bytes, length, straight);
        EXPECT_EQ(straight, takesStraightWrites);
        EXPECT_TRUE(Read("to.dat") == expected);
        fs::remove("to.dat");
    }
}

TEST_F(DosFileTest, AFileSystemThatTakesNoStraightWritesGetsOrdinaryOnes) {
    // ramfs has no writes past the page cache. It is mounted in a mount
    // namespace of a child's own (with a user namespace of its own where
    // the tests do not run as root), so nothing outside sees it.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        auto say = [&](const std::string& text) {
            (void)!write(report[1], text.data(), text.size());
            _exit(0);
        };
        int flags = CLONE_NEWNS | (geteuid() == 0 ? 0 : CLONE_NEWUSER);
        if (unshare(flags) != 0) say(std::string("skip: no mount namespace: ") + strerror(errno));
        // The mount goes over the test's directory, and the child goes into
        // it by its name (a "." would stay in the directory beneath).
        const std::string here = fs::current_path();
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("varnix", here.c_str(), "ramfs", 0, nullptr) != 0 || chdir(here.c_str()) != 0)
            say(std::string("skip: cannot mount a ramfs: ") + strerror(errno));
        std::string bytes(300000, 'x');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
        try {
            {
                std::FILE* f = std::fopen("from.dat", "wb");
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            DosFile source;
            OpenLinuxRecordFile(source, "from.dat", RecordOpen::ReadOnly);
            bool straight = true;
            const long long length = 2 * (long long)StraightBufferBytes + 77;
            const std::string expected = WriteStraightThrough("to.dat", source, bytes, length, straight);
            std::string got(size_t(length) + 1, '\0');
            DosFile to;
            OpenLinuxRecordFile(to, "to.dat", RecordOpen::ReadOnly);
            got.resize(ReadFileBytes(to, 0, &got[0], got.size()));
            if (straight) say("fail: ramfs took O_DIRECT");
            if (got != expected) say("fail: the file is not what was written");
            if (::testing::Test::HasFailure()) say("fail: see above");
        } catch (const DoorError& error) {
            say("fail: " + error.Detail);
        }
        say("ok");
    }
    close(report[1]);
    std::string said;
    char piece[256];
    for (ssize_t n; (n = read(report[0], piece, sizeof piece)) > 0;) said.append(piece, size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said.substr(6);
    EXPECT_EQ(said, "ok");
}

TEST_F(DosFileTest, ARecordLockHeldByAnotherProcessIsRefusedAtOnce) {
    Write("names.lst.LCK", "");
    DosFile lock;
    OpenLinuxRecordFile(lock, "names.lst.LCK", RecordOpen::ReadWriteCreate);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // The lock has to be held by a second process. It reports through `ready` and waits on
    // `release`, so the order of events depends on no sleep.
    pid_t holder = fork();
    if (holder == 0) {
        // The child opens the file itself instead of using the descriptor it inherited.
        DosFile own;
        OpenLinuxRecordFile(own, "names.lst.LCK", RecordOpen::ReadWriteCreate);
        char byte = TryLockRecordFile(own) ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);
        // _exit skips destructors and test teardown, which would otherwise run in the child as
        // well and could clear the directory under the parent.
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has tried its lock, so the refusal expected below does not race with
    // it.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    EXPECT_FALSE(TryLockRecordFile(lock));
    (void)!write(release[1], "x", 1);
    int status = 0;
    // The child has to be gone before the second try, or its lock might still be in place.
    waitpid(holder, &status, 0);
    EXPECT_TRUE(TryLockRecordFile(lock));  // the holder's lock went with it
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace

TEST_F(DosFileTest, AppendingNeverOpensAFifoAndFollowsALink) {
    ASSERT_EQ(mkfifo("PIPE.LOG", 0600), 0);
    EXPECT_EQ(ErrorOf([] { AppendTextLine("PIPE.LOG", "x"); }), 75);
    Write("logs/real.log", "");
    ASSERT_EQ(symlink("logs/real.log", "LINK.LOG"), 0);
    // A link is followed here, unlike with ReadWriteCreateNoLink, so a log may live elsewhere
    // behind a link.
    AppendTextLine("LINK.LOG", "one");
    EXPECT_EQ(Read("logs/real.log"), "one\r\n");
}

TEST_F(DosFileTest, AFailureNamesTheFileAndTheSystemsReason) {
    try {
        ReadTextLines("NOWHERE.CFG", 1);
        ADD_FAILURE() << "no error";
    } catch (const DoorError& error) {
        // The detail names the file as the caller wrote it and gives a shorter reason than the
        // system's "no such file or directory".
        EXPECT_EQ(error.Detail, "cannot open NOWHERE.CFG: no such file");
    }
    ASSERT_EQ(mkdir("FOLDER", 0700), 0);
    try {
        DosFile file;
        OpenRecordFile(file, "FOLDER");
        // Without this an open that wrongly succeeds would pass unnoticed, as the expectation sits
        // in the catch.
        ADD_FAILURE() << "no error";
    } catch (const DoorError& error) {
        EXPECT_EQ(error.Detail, "cannot open FOLDER: not a regular file");
    }
}

}  // namespace varnix
