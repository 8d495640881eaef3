// The name list on a real file system: counting, reading and appending
// records, the removal through the list's own temporary file (also
// interrupted at each of its steps, and with the list on another file
// system). Tests that pause run again in a child process under libfaketime at twenty times
// the real pace, so that a 2-second pause takes a tenth of a second.
#include "moderation/name_list.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "moderation/call_progress.h"
#include "os/clock.h"
#include "tests/support/current_dir_fixture.h"
#include "tests/support/fake_clock_child.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

// Each name is filled out with blanks to 35 bytes. A name may not be longer: the unsigned
// difference would wrap round to a huge count.
std::string Records(std::initializer_list<std::string> names) {
    std::string bytes;
    for (const std::string& name : names) bytes += name + std::string(35 - name.size(), ' ');
    return bytes;
}

const std::string FourNames = Records({"John Smith", "Mary-Ann O'Neil", "Robert Brown", "Jane Roe"});
const std::string SecondRemoved = Records({"John Smith", "Robert Brown", "Jane Roe"});

class NameListTest : public CurrentDirTest {
protected:
    /// The names of the files in directory, sorted.
    static std::vector<std::string> FilesIn(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
        // The file system lists entries in no fixed order, so they are sorted to be compared with
        // a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    /// Opens listFileName and removes record k, as the menu does.
    static void Remove(const std::string& listFileName, long k) {
        // There is no CloseNameList here because the removal closes the list itself, which the
        // check after it confirms.
        NameList list;
        OpenNameList(list, listFileName);
        RemoveRecord(list, k);
        EXPECT_FALSE(RecordFileIsOpen(list.File));
    }
};

TEST(RecordCountOfLength, RoundsToTheNearestRecord) {
    // Half a record is 17.5 bytes, so 17 bytes over are dropped and 18 count as a record: 52 = 35
    // + 17 gives 1, 53 = 35 + 18 gives 2.
    const std::pair<long long, long> cases[] = {
        {0, 0}, {1, 0}, {17, 0}, {18, 1}, {34, 1}, {35, 1}, {52, 1}, {53, 2}, {70, 2}, {105, 3}, {35000, 1000},
    };
    for (const auto& [length, count] : cases) EXPECT_EQ(RecordCountOfLength(length), count) << length;
}

TEST(TrimTrailingBlanks, KeepsLeadingBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"Jane Doe" + std::string(27, ' '), "Jane Doe"}, {" Jane  Doe ", " Jane  Doe"}, {std::string(35, ' '), ""},
        {"", ""}, {"x\t", "x\t"},
    };
    // Only blanks at the end go; a TAB there stays, unlike in NameKey.
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimTrailingBlanks(text), trimmed) << '"' << text << '"';
}

TEST_F(NameListTest, CountsAndReadsRecordsOfTheFileOnDisk) {
    // The file has 70 + 20 = 90 bytes, which rounds to 3 records. It is in lower case on disk and
    // opened in upper case, so the name must be matched without regard to case.
    Write("names.lst", FourNames.substr(0, 70) + "Robert Brown" + std::string(8, ' '));  // a 20-byte fragment
    NameList list;
    OpenNameList(list, "NAMES.LST");
    EXPECT_EQ(NameListLength(list), 90);
    EXPECT_EQ(RecordCount(list), 3);
    EXPECT_EQ(ReadNameRecord(list, 2), Records({"Mary-Ann O'Neil"}));
    EXPECT_EQ(ReadNameRecord(list, 3), Records({"Robert Brown"}));  // the missing 15 bytes read as blanks
    // Reading past the last record gives blanks instead of an error.
    EXPECT_EQ(ReadNameRecord(list, 4), std::string(35, ' '));
    CloseNameList(list);
    // A second close of the same list must do nothing.
    CloseNameList(list);
    EXPECT_EQ(FilesIn("."), std::vector<std::string>{"names.lst"});
}

TEST_F(NameListTest, OpeningForAChangeCreatesAnEmptyListButReadingAndTheExistenceTestDoNot) {
    // Asked first, while no file is there, so that the next line shows the question itself created
    // none.
    EXPECT_FALSE(NameListExists("NAMES.LST"));
    EXPECT_FALSE(fs::exists("NAMES.LST"));
    NameList list;
    OpenNameList(list, "NAMES.LST", ListAccess::Read);  // a missing list reads as an empty one
    EXPECT_EQ(NameListLength(list), 0);
    EXPECT_EQ(RecordCount(list), 0);
    EXPECT_EQ(ReadNameRecord(list, 1), std::string(35, ' '));
    EXPECT_EQ(FindNameRecord(list, "Jane Doe"), 0);
    CloseNameList(list);
    EXPECT_FALSE(fs::exists("NAMES.LST"));
    // The same missing list, now opened for a change: this open creates the file, and it stays
    // empty until something is appended.
    OpenNameList(list, "NAMES.LST", ListAccess::Change);
    EXPECT_EQ(RecordCount(list), 0);
    CloseNameList(list);
    EXPECT_EQ(Read("NAMES.LST"), "");
    EXPECT_TRUE(NameListExists("names.lst"));
}

TEST_F(NameListTest, OpenFailuresCarryTheirNumbers) {
    // The directory and the FIFO stand under names that match the list's without regard to case,
    // so the open finds them. A missing directory in the path gives 76, a thing that cannot be
    // opened as a list 75.
    fs::create_directory("Names.Lst");
    ASSERT_EQ(mkfifo("pipe.lst", 0666), 0);
    NameList list;
    for (ListAccess access : {ListAccess::Read, ListAccess::Change}) {
        EXPECT_EQ(ErrorOf([&] { OpenNameList(list, "NOPE\\NAMES.LST", access); }), 76);
        EXPECT_EQ(ErrorOf([&] { OpenNameList(list, "NAMES.LST", access); }), 75);
        EXPECT_EQ(ErrorOf([&] { OpenNameList(list, "PIPE.LST", access); }), 75);  // and no wait for a writer
    }
    if (geteuid() != 0) {  // root may open any file
        Write("locked.lst", "");
        // Anyone may read this file but nobody may write it, so the error shows that an open
        // without an access argument asks to write.
        chmod("locked.lst", 0444);
        EXPECT_EQ(ErrorOf([&] { OpenNameList(list, "LOCKED.LST"); }), 75);
    }
}

TEST_F(NameListTest, AppendNameWritesRecordCountPlusOne) {
    struct Case {
        const char* what;
        bool exists;
        std::string before, name, after;
    };
    const std::string long40 = "Bartholomew Maximilian Featherstonehaugh";
    const Case cases[] = {
        {"missing list", false, "", "Jane Doe", Records({"Jane Doe"})},
        {"empty list", true, "", "Jane Doe", Records({"Jane Doe"})},
        {"two records", true, Records({"John Smith", "Robert Brown"}), "Jane Doe",
         Records({"John Smith", "Robert Brown", "Jane Doe"})},
        {"a name of 40 bytes is cut to 35", true, "", long40, long40.substr(0, 35)},
        {"a fragment of 20 bytes is a record and is filled out", true, Records({"John Smith"}).substr(0, 20), "Jane Doe",
         Records({"John Smith", "Jane Doe"})},
        {"a fragment of 10 bytes is no record and is written over", true, "John Smith", "Jane Doe",
         Records({"Jane Doe"})},
        {"a fragment after records", true, Records({"Bob Roe"}) + "John", "Jane Doe",
         Records({"Bob Roe", "Jane Doe"})},
    };
    for (const Case& c : cases) {
        Clear();
        if (c.exists) Write("NAMES.LST", c.before);
        NameList list;
        OpenNameList(list, "NAMES.LST");
        AppendName(list, c.name);
        CloseNameList(list);
        EXPECT_EQ(Read("NAMES.LST"), c.after) << c.what;
    }
    // Several names go through the list's temporary file and a rename,
    // and leave the same records, with no file left beside the list.
    for (const Case& c : cases) {
        Clear();
        if (c.exists) Write("NAMES.LST", c.before);
        NameList list;
        OpenNameList(list, "NAMES.LST", ListAccess::Change);
        AppendNames(list, {c.name, "Zed Roe"});
        // The list is open again for the change: the next record follows.
        AppendName(list, "Al Poe");
        CloseNameList(list);
        EXPECT_EQ(Read("NAMES.LST"), c.after + Records({"Zed Roe", "Al Poe"})) << c.what << ", several names";
        EXPECT_EQ(FilesIn("."), std::vector<std::string>{"NAMES.LST"}) << c.what;
    }
}

TEST_F(NameListTest, SeveralNamesReplaceTheListWholeAndNeverWriteIntoIt) {
    // A write of many pages stopped part way (kill -9 stops one between two
    // pages) would leave part of a record at the list's end. The list is
    // never written: a reader holding it open sees it as it was, and the
    // new list takes its place whole, with its mode.
    std::string before = Records({"John Smith"}) + "Robert Brown        ";  // a record, a 20-byte fragment
    Write("NAMES.LST", before);
    ASSERT_EQ(chmod("NAMES.LST", 0640), 0);
    NameList reader;
    OpenNameList(reader, "NAMES.LST");
    std::vector<std::string> names;
    std::string added;
    for (int i = 1; i <= 3000; ++i) {
        names.push_back("Caller " + std::to_string(i));
        added += Records({names.back()});
    }
    NameList list;
    OpenNameList(list, "NAMES.LST", ListAccess::Change);
    AppendNames(list, names);
    CloseNameList(list);
    std::string seen(before.size() + 1, '\0');
    seen.resize(ReadFileBytes(reader.File, 0, &seen[0], seen.size()));
    CloseNameList(reader);
    EXPECT_EQ(seen, before);
    EXPECT_EQ(Read("NAMES.LST"), Records({"John Smith", "Robert Brown"}) + added);
    struct stat st {};
    ASSERT_EQ(stat("NAMES.LST", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(NameListTest, RemovalKeepsTheOrderOfTheOtherRecords) {
    // Where the call gives false the test ends before it touches a file; the body runs only under
    // the faked clock.
    if (!RunsUnderFakeClock("+0 x20")) return;
    Write("NAMES.LST", FourNames);
    // Progress is shared by the whole process. It is set to the earlier section here so that the
    // later check sees the removal move it on.
    Progress.Section = DoorSection::Removal;
    Remove("NAMES.LST", 2);
    EXPECT_EQ(Read("NAMES.LST"), SecondRemoved);
    EXPECT_EQ(Progress.Section, DoorSection::RemovalReplace);
    EXPECT_EQ(FilesIn("."), std::vector<std::string>{"NAMES.LST"});
}

TEST(RemovalFilePath, IsTheListFilesNameWithTmpAfterIt) {
    // The ending is added to the full path, so the temporary file lies in the list's own
    // directory, where a rename can put it in the list's place.
    EXPECT_EQ(RemovalFilePath("/srv/bbs/NAMES.LST"), "/srv/bbs/NAMES.LST.TMP");
    EXPECT_EQ(RemovalFilePath("names.lst"), "names.lst.TMP");
    EXPECT_EQ(RemovalFilePath("shared/one"), "shared/one.TMP");
}

TEST_F(NameListTest, ARemovalTouchesNoTemporaryFileButItsListsOwn) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    // Another list beside this one, and an older door's VARNIX.TMP.
    Write("NAMES.LST", FourNames);
    // The texts written here serve as markers: a removal that used either file as its scratch
    // space would have changed the text or renamed the file away.
    Write("OTHER.LST", FourNames);
    Write("OTHER.LST.TMP", "another removal, being written");
    Write("VARNIX.TMP", "an older door's removal, being written");
    Remove("NAMES.LST", 2);
    EXPECT_EQ(Read("NAMES.LST"), SecondRemoved);
    EXPECT_EQ(Read("OTHER.LST.TMP"), "another removal, being written");
    EXPECT_EQ(Read("VARNIX.TMP"), "an older door's removal, being written");
    EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"NAMES.LST", "OTHER.LST", "OTHER.LST.TMP", "VARNIX.TMP"}));
}

TEST(NameKey, IsTheCanonicalFormCutToARecordInProperCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"Bob ", "Bob"},  // a DORINFO caller without a last name
        {"JANE DOE", "Jane Doe"},
        {"  jane  doe  ", "Jane Doe"},  // blanks at the ends dropped, a run inside one blank
        {"jane   doe", "Jane Doe"},
        {"Jane Doe\t", "Jane Doe"},
        {std::string("Jane Doe\0", 9), "Jane Doe"},
        {"Jane Doe\xff", "Jane Doe"},
        {"\xff\x01\tjane doe\r\x7f", "Jane Doe"},
        {"Jane\tDoe", "Jane\tdoe"},  // inside, a TAB is no blank
        {"Jane \xff Doe", "Jane \xff Doe"},
        {"J\x8eRG M\x94LLER", "J\x8erg M\x94ller"},  // CP437 letters keep their case
        {std::string(36, 'a'), "A" + std::string(34, 'a')},  // cut to a record's 35 bytes
        {std::string(34, 'a') + " b", "A" + std::string(33, 'a')},  // cut, then the blank at the end goes
        {"   " + std::string(35, 'a'), "A" + std::string(34, 'a')},  // cut after the leading blanks go
        {"", ""},
        {" \t\r ", ""},
    };
    // The order of the steps shows in the results: leading blanks go, the text is cut to 35 bytes,
    // then the end is trimmed. 34 letters, a blank and a "b" are 36 bytes; the cut drops the "b",
    // the trim the blank, and 34 letters remain. A TAB inside starts no new word, so the letter
    // after it becomes small.
    for (const auto& [name, key] : cases) EXPECT_EQ(NameKey(name), key) << testing::PrintToString(name);
}

TEST(RecordNamesKey, ComparesTheRecordsCanonicalTextInProperCase) {
    struct Case {
        std::string record, key;
        bool names;
    };
    const std::string name35 = "Bartholomew Maximilian Featherstone";
    const Case cases[] = {
        {"jane doe", "Jane Doe", true},
        {"MARY-ANN O'NEIL", "Mary-Ann O'Neil", true},
        {" Jane Doe", "Jane Doe", true},
        {"Jane  Doe", "Jane Doe", true},
        {"  jane   doe", "Jane Doe", true},
        {"Jane Doe\t", "Jane Doe", true},
        {std::string("Jane Doe\0", 9), "Jane Doe", true},
        {"Jane Doe\xff", "Jane Doe", true},
        {"\x01Jane Doe\r", "Jane Doe", true},
        {"Jane", "Jane Doe", false},
        {"Jane Doe", "Jane", false},
        {"Jane Doex", "Jane Doe", false},
        {"Jane\tDoe", "Jane Doe", false},
        {"Jane Doe x", "Jane Doe", false},
        {"JaneDoe", "Jane Doe", false},
        {name35, name35, true},
        {name35, name35.substr(0, 34), false},
        {"Bob", "Bob", true},
        {"", "", false},  // a record of blanks names no one, and the empty name matches no record
        {"\t\xff", "", false},
        {"Bob", "", false},
    };
    for (const Case& c : cases) {
        std::string record = c.record;
        // The comparison gets only a pointer, so the 35 bytes of a full record must be there.
        record.resize(35, ' ');
        EXPECT_EQ(RecordNamesKey(record.data(), c.key), c.names)
            << testing::PrintToString(c.record) << " against " << testing::PrintToString(c.key);
        // The walk over the record and the key built from it are one rule
        // for every record that names someone.
        EXPECT_EQ(RecordNamesKey(record.data(), NameKey(record)), !NameKey(record).empty())
            << testing::PrintToString(c.record);
        // The same answer reached by way of the built key. The test for an empty key is needed
        // because a blank record's key is empty too and would equal it, though it names no one.
        EXPECT_EQ(NameKey(record) == c.key && !c.key.empty(), c.names) << testing::PrintToString(c.record);
    }
}

/// A list of n records "Caller 1", "Caller 2", ... as its bytes.
std::string NumberedList(long n) {
    // Numbers the names from 1, so that a search for "Caller n" must give n itself.
    std::string bytes;
    bytes.reserve(size_t(n) * 35);
    for (long i = 1; i <= n; ++i) {
        std::string name = "Caller " + std::to_string(i);
        bytes += name + std::string(35 - name.size(), ' ');
    }
    return bytes;
}

/// The records of a list's bytes as one record at a time reads them: a
/// fragment of 18 bytes or more is a record filled out with blanks.
std::vector<std::string> ModelRecords(const std::string& bytes) {
    std::vector<std::string> records;
    // A counted fragment has at least 18 bytes, so substr never starts past the end. With 20 bytes
    // over, the length is 5000 * 35 + 20 = 175,020, the count is 5001 and the last record starts
    // at 175,000. Ten bytes over are not counted and drop out.
    for (long i = 0; i < RecordCountOfLength((long long)bytes.size()); ++i) {
        std::string record = bytes.substr(size_t(i) * 35, 35);
        record.resize(35, ' ');
        records.push_back(record);
    }
    return records;
}

std::string Joined(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& record : records) bytes += record;
    return bytes;
}

// 1872 records fill a block: these lists span several blocks and end in a
// short fragment of a record (20 bytes, still a record) or of none (10).
const long LargeCount = 5000;

TEST_F(NameListTest, LargeListsReadRecordByRecordAsBefore) {
    // No fragment, one too short to count and one that counts; only the last adds a record, number
    // 5001.
    for (int fragment : {0, 10, 20}) {
        Clear();
        std::string bytes = NumberedList(LargeCount) + std::string("Last Caller         ").substr(0, size_t(fragment));
        Write("NAMES.LST", bytes);
        const std::vector<std::string> model = ModelRecords(bytes);
        NameList list;
        OpenNameList(list, "NAMES.LST", ListAccess::Read);
        ASSERT_EQ(RecordCount(list), long(model.size())) << fragment;
        NameRecordReader reader;
        StartReadingNames(reader, list);
        size_t read = 0;
        // A null pointer ends the reading. The record is copied by its length of 35, so nothing
        // depends on a terminator behind it.
        while (const char* record = NextNameRecord(reader)) {
            // Stops the test before a reader that gives too many records leads to an index past
            // the model.
            ASSERT_LT(read, model.size());
            ASSERT_EQ(std::string(record, 35), model[read]) << "record " << read + 1;
            ++read;
        }
        EXPECT_EQ(read, model.size());
        // The places around the edges of the blocks: 1872 ends the first, 1873 starts the second
        // and 3745 = 2 * 1872 + 1 starts the third. "Caller 1" must also not be taken for "Caller
        // 10", which begins with it.
        for (long i : {1L, 1872L, 1873L, 3745L, LargeCount}) {
            EXPECT_EQ(FindNameRecord(list, "Caller " + std::to_string(i)), i) << i;
            EXPECT_EQ(ReadNameRecord(list, i), model[size_t(i - 1)]);
        }
        EXPECT_EQ(FindNameRecord(list, "Last Caller"), fragment == 20 ? LargeCount + 1 : 0) << fragment;
        // Nobody has this name, so the search runs through all the blocks and gives 0.
        EXPECT_EQ(FindNameRecord(list, "Caller 5001"), 0);
        CloseNameList(list);
    }
}

TEST_F(NameListTest, LargeListsLoseExactlyTheRemovedRecord) {
    if (!RunsUnderFakeClock("+0 x50")) return;
    const std::string bytes = NumberedList(LargeCount) + std::string("Last Caller  ").substr(0, 20);
    const long count = RecordCountOfLength((long long)bytes.size());
    // The first and the last two records, both sides of the first block's edge and one from inside
    // a block: the places where copying around the gap could lose or repeat a record.
    for (long k : {1L, 1872L, 1873L, 2500L, count - 1, count}) {
        Write("NAMES.LST", bytes);
        std::vector<std::string> model = ModelRecords(bytes);
        // Records count from 1, the vector from 0.
        model.erase(model.begin() + (k - 1));
        Remove("NAMES.LST", k);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two lists of some 175,000
        // bytes.
        EXPECT_TRUE(Read("NAMES.LST") == Joined(model)) << "removing record " << k;
        EXPECT_EQ(FilesIn("."), std::vector<std::string>{"NAMES.LST"}) << k;
    }
}

/// Opens NAMES.LST with access and runs change on it in a child process
/// whose files may grow to no more than limit bytes (a disk that fills up
/// part-way through), and gives the DOS error the change raised, or -1.
int ChangeWithFileSizeLimit(rlim_t limit, ListAccess access, const std::function<void(NameList&)>& change) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        NameList list;
        OpenNameList(list, "NAMES.LST", access);
        int error = ErrorOf([&] { change(list); });
        _exit(error >= 0 && error < 256 ? error : 255);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Appends name to NAMES.LST with files limited to limit bytes.
int AppendWithFileSizeLimit(const std::string& name, rlim_t limit) {
    return ChangeWithFileSizeLimit(limit, ListAccess::Change, [&](NameList& list) { AppendName(list, name); });
}

TEST_F(NameListTest, ListsOfAMegabyteAndMoreLoseExactlyTheRemovedRecords) {
    // From 1 MiB (29,959 records and a part) a removal writes the new list
    // through a buffer of half a MiB past the page cache: lists on each side
    // of that length, records removed at the buffer's edge (record 14980
    // spans it) and at both ends, several at once, a short last fragment
    // that is a record (20 bytes) and one that is not (10), and a list of
    // several buffers.
    const struct {
        long count;
        size_t fragment;
        std::vector<long> removed;  // from 1; count + 1 is the fragment
    } cases[] = {
        {29958, 0, {1}},
        {29958, 20, {29959}},
        {29960, 0, {29960}},
        {29960, 0, {1, 14980, 29960}},
        {29960, 20, {14979, 14980, 14981}},
        {29960, 10, {2, 29959}},
        {29960, 20, {29961}},
        {90000, 20, {1, 14980, 44940, 89999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " records, a fragment of " << c.fragment << ", removing "
                                        << testing::PrintToString(c.removed));
        Clear();
        const std::string bytes = NumberedList(c.count) + std::string("Last Caller         ").substr(0, c.fragment);
        Write("NAMES.LST", bytes);
        std::vector<std::string> model = ModelRecords(bytes);
        for (auto k = c.removed.rbegin(); k != c.removed.rend(); ++k) model.erase(model.begin() + (*k - 1));
        NameList list;
        OpenNameList(list, "NAMES.LST", ListAccess::Read);
        RemoveRecordsAtOnce(list, c.removed);
        EXPECT_FALSE(RecordFileIsOpen(list.File));
        const std::string after = Read("NAMES.LST");
        EXPECT_EQ(after.size(), model.size() * 35);
        EXPECT_TRUE(after == Joined(model));
        EXPECT_EQ(FilesIn("."), std::vector<std::string>{"NAMES.LST"});
    }
}

TEST_F(NameListTest, ARemovalOfALongListThatRunsOutOfRoomLeavesTheListWhole) {
    // The disk fills while the new list is written past the page cache:
    // inside the second buffer, just short of the last whole block, and in
    // the part block at the end. The removal fails with 61 and the list is
    // as it was.
    const std::string bytes = NumberedList(40000);
    const long long kept = (long long)bytes.size() - 35;
    for (long long limit : {600000LL, (kept / 4096) * 4096 - 10, kept - 20}) {
        SCOPED_TRACE(limit);
        Clear();
        Write("NAMES.LST", bytes);
        EXPECT_EQ(ChangeWithFileSizeLimit(rlim_t(limit), ListAccess::Read,
                                          [](NameList& list) { RemoveRecordsAtOnce(list, {40000}); }),
                  61);
        EXPECT_TRUE(Read("NAMES.LST") == bytes);
    }
}

TEST_F(NameListTest, AppendingToALargeListWritesOnlyTheNewRecord) {
    // The 20 bytes at the end count as record 5001, so Jane Doe becomes record 5002 at offset 5001
    // * 35 = 175,035, and the fragment before it is filled out with 15 blanks.
    const std::string bytes = NumberedList(LargeCount) + "Last Caller" + std::string(9, ' ');
    Write("NAMES.LST", bytes);
    NameList list;
    OpenNameList(list, "NAMES.LST", ListAccess::Change);
    AppendName(list, "Jane Doe");
    CloseNameList(list);
    std::vector<std::string> model = ModelRecords(bytes);
    model.push_back(Records({"Jane Doe"}));
    EXPECT_TRUE(Read("NAMES.LST") == Joined(model));
}

TEST_F(NameListTest, AnAppendThatFailsPartWayLeavesTheListAsItWas) {
    struct Case {
        const char* what;
        std::string before;
        rlim_t room;  // bytes that fit past the end of the list as it was
    };
    const Case cases[] = {
        {"whole records", Records({"John Smith", "Mary Major"}), 22},
        {"no room at all", Records({"John Smith"}), 0},
        {"a fragment of 20 bytes to fill out first", Records({"John Smith"}) + "Robert Brown        ", 10},
        {"a fragment of 10 bytes written over", Records({"John Smith"}) + "Robert Bro", 5},
    };
    for (const Case& c : cases) {
        Write("NAMES.LST", c.before);
        EXPECT_EQ(AppendWithFileSizeLimit("Jane Doe", c.before.size() + c.room), 61) << c.what;
        EXPECT_EQ(Read("NAMES.LST"), c.before) << c.what;
        // Several names: the copy runs out of room, the list stays, and the
        // temporary file goes.
        EXPECT_EQ(ChangeWithFileSizeLimit(c.before.size() + c.room, ListAccess::Change,
                                          [](NameList& list) { AppendNames(list, {"Jane Doe", "Zed Roe"}); }),
                  61)
            << c.what;
        EXPECT_EQ(Read("NAMES.LST"), c.before) << c.what;
        EXPECT_EQ(FilesIn("."), std::vector<std::string>{"NAMES.LST"}) << c.what;
    }
}

TEST_F(NameListTest, ASymlinkedListStaysALinkAndItsTargetChanges) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    fs::create_directories("shared");
    Write("shared/real.lst", FourNames);
    ASSERT_EQ(chmod("shared/real.lst", 0664), 0);
    ASSERT_EQ(symlink("shared/real.lst", "NAMES.LST"), 0);

    NameListLock lock;
    LockNameList(lock, "names.lst");
    NameList list;
    OpenNameList(list, "NAMES.LST", ListAccess::Change);
    AppendName(list, "Ann Lee");
    AppendNames(list, {"Bob Roe", "Cy Lee"});
    CloseNameList(list);
    Remove("NAMES.LST", 2);
    UnlockNameList(lock);

    EXPECT_TRUE(fs::is_symlink("NAMES.LST"));
    EXPECT_EQ(fs::read_symlink("NAMES.LST"), "shared/real.lst");
    EXPECT_EQ(Read("shared/real.lst"), SecondRemoved + Records({"Ann Lee", "Bob Roe", "Cy Lee"}));
    // The lock file and the temporary file belong beside the list's own file.
    EXPECT_EQ(FilesIn("shared"), (std::vector<std::string>{"real.lst", "real.lst.LCK"}));
    struct stat lockFile {};
    ASSERT_EQ(stat("shared/real.lst.LCK", &lockFile), 0);
    EXPECT_EQ(lockFile.st_mode & 0777, 0664u);  // the list's bits: who may change it may lock it
    EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"NAMES.LST", "shared"}));

    // The last name goes: the file the link points to goes, the link stays.
    Write("shared/real.lst", Records({"Ann Lee"}));
    Remove("NAMES.LST", 1);
    EXPECT_TRUE(fs::is_symlink("NAMES.LST"));
    EXPECT_FALSE(fs::exists("shared/real.lst"));
}

TEST_F(NameListTest, WhateverStandsAtTheTemporaryNameIsReplacedNeverFollowed) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    // Each case puts something else at NAMES.LST.TMP. Opening a FIFO to write could wait for a
    // reader, and writing through a link would change the file it leads to; in the last case that
    // is the very list being copied.
    struct Case {
        const char* what;
        int (*make)();
    };
    const Case cases[] = {
        {"a FIFO", [] { return mkfifo("NAMES.LST.TMP", 0666); }},
        {"a dangling symbolic link", [] { return symlink("gone.txt", "NAMES.LST.TMP"); }},
        {"a link to a file of the sysop's", [] { return symlink("keep.txt", "NAMES.LST.TMP"); }},
        {"a link to the list itself", [] { return symlink("NAMES.LST", "NAMES.LST.TMP"); }},
    };
    for (const Case& c : cases) {
        Clear();
        Write("NAMES.LST", FourNames);
        Write("keep.txt", "keep");
        ASSERT_EQ(c.make(), 0) << c.what;
        Remove("NAMES.LST", 2);
        EXPECT_EQ(Read("NAMES.LST"), SecondRemoved) << c.what;
        // Had the link been kept and renamed, the list itself would now be a link.
        EXPECT_FALSE(fs::is_symlink("NAMES.LST")) << c.what;
        EXPECT_EQ(Read("keep.txt"), "keep") << c.what;
        EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"NAMES.LST", "keep.txt"})) << c.what;
    }
    // A directory there cannot be replaced: an error, and the list as it was.
    Clear();
    Write("NAMES.LST", FourNames);
    // Unlike the entries above, a directory cannot be unlinked like a file, so the removal has to
    // stop before it alters the list.
    fs::create_directory("NAMES.LST.TMP");
    NameList list;
    OpenNameList(list, "NAMES.LST", ListAccess::Read);
    EXPECT_EQ(ErrorOf([&] { RemoveRecord(list, 2); }), 75);
    EXPECT_EQ(Read("NAMES.LST"), FourNames);
}

TEST_F(NameListTest, AChangeGivesUpWhenAnotherNodeHoldsTheLockTooLong) {
    if (!RunsUnderFakeClock("+0 x100")) return;
    Write("NAMES.LST", FourNames);
    // Two pipes keep the processes in step: by ready the child tells that it has the lock, and by
    // release the parent lets it go.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        NameListLock other;
        LockNameList(other, "NAMES.LST");
        (void)!write(ready[1], "y", 1);
        // Keeps the child alive, and with it the lock, until the parent writes a byte.
        char byte;
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has the lock; without this the parent might take it first and the
    // expected error would not come.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    NameListLock lock;
    // The wait for a held lock is limited and ends in error 32, with the lock's file closed again.
    EXPECT_EQ(ErrorOf([&] { LockNameList(lock, "NAMES.LST"); }), 32);
    EXPECT_FALSE(RecordFileIsOpen(lock.File));
    (void)!write(release[1], "x", 1);
    // The child never unlocks: the lock goes with its exit, so the parent must wait for that
    // before it tries again.
    waitpid(holder, nullptr, 0);
    LockNameList(lock, "NAMES.LST");  // free again: taken at once
    EXPECT_TRUE(RecordFileIsOpen(lock.File));
    UnlockNameList(lock);
    EXPECT_EQ(Read("NAMES.LST"), FourNames);
    // Unlocking leaves the lock file in place.
    EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"NAMES.LST", "NAMES.LST.LCK"}));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(NameListTest, RemovalKeepsThePermissionsTheSysopGaveTheList) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    Write("NAMES.LST", FourNames);
    // The rewritten list is a new file put in the old one's place, so the old mode must be carried
    // over to it. 0640 is unlike the 0644 or 0664 a usual umask would give.
    ASSERT_EQ(chmod("NAMES.LST", 0640), 0);
    Remove("NAMES.LST", 1);
    struct stat after {};
    ASSERT_EQ(stat("NAMES.LST", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST_F(NameListTest, RemovalEdgeCases) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    // An empty files means that no list is left, and after is then not compared. In the last case
    // 105 + 20 = 125 bytes count as 4 records, and the fragment comes out as a full record of 35
    // bytes.
    struct Case {
        const char* what;
        std::string before;
        long k;
        std::string leftover;  // the list's temporary file from a stopped removal, when not empty
        std::vector<std::string> files;
        std::string after;
    };
    const Case cases[] = {
        {"the only record leaves no list", Records({"Jane Doe"}), 1, "", {}, ""},
        {"a leftover temporary file changes nothing", FourNames, 4, std::string(50, 'Z'), {"names.lst"},
         Records({"John Smith", "Mary-Ann O'Neil", "Robert Brown"})},
        {"the first record", FourNames, 1, "", {"names.lst"},
         Records({"Mary-Ann O'Neil", "Robert Brown", "Jane Roe"})},
        {"one copy of a name stored twice", Records({"Jane Doe", "John Smith", "Jane Doe"}), 1, "", {"names.lst"},
         Records({"John Smith", "Jane Doe"})},
        {"a short last fragment is filled out", FourNames.substr(0, 35 * 3 + 20), 1, "", {"names.lst"},
         Records({"Mary-Ann O'Neil", "Robert Brown", "Jane Roe"}).substr(0, 70) + "Jane Roe" + std::string(27, ' ')},
    };
    for (const Case& c : cases) {
        Clear();
        Write("names.lst", c.before);  // on disk in lower case; the configuration says NAMES.LST
        if (!c.leftover.empty()) Write("names.lst.TMP", c.leftover);
        // The list is named in upper case but must keep its lower-case name on disk, and the
        // temporary file is made from the name found there.
        Remove("NAMES.LST", c.k);
        EXPECT_EQ(FilesIn("."), c.files) << c.what;
        if (!c.files.empty()) {
            EXPECT_EQ(Read("names.lst"), c.after) << c.what;
        }
    }
}

TEST_F(NameListTest, EveryRecordOfANameGoesInOneRewrite) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    // The numbers in found are those of the list before any removal. Removed one by one they would
    // shift: once record 1 is gone, the old record 3 is record 2. One rewrite with all the numbers
    // avoids this.
    const struct {
        const char* what;
        std::string before;
        const char* name;
        std::vector<long> found;
        std::string after;  // "" for no list left
    } cases[] = {
        {"first and last", Records({"Jane Doe", "John Smith", "JANE  DOE", "Ann Lee", "jane doe"}), "jane doe",
         {1, 3, 5}, Records({"John Smith", "Ann Lee"})},
        {"side by side", Records({"John Smith", "Jane Doe", "Jane Doe", "Ann Lee"}), "Jane Doe", {2, 3},
         Records({"John Smith", "Ann Lee"})},
        {"every record", Records({"Jane Doe", "Jane Doe"}), "Jane Doe", {1, 2}, ""},
        {"a short last fragment of the name", FourNames.substr(0, 35 * 3) + "Jane Roe" + std::string(12, ' '),
         "Jane Roe", {4}, FourNames.substr(0, 35 * 3)},
        {"a short last fragment of another name", Records({"Jane Doe"}) + "Jane Roe" + std::string(12, ' '),
         "Jane Doe", {1}, Records({"Jane Roe"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Write("NAMES.LST", c.before);
        Write("NAMES.LST.TMP", "left over");
        NameList list;
        OpenNameList(list, "NAMES.LST", ListAccess::Read);
        // The search takes a canonical key, so the name as typed goes through NameKey first.
        const std::vector<long> found = RecordsNaming(list, NameKey(c.name));
        EXPECT_EQ(found, c.found);
        // As with a single record, the list is closed by the removal itself.
        RemoveRecords(list, found);
        EXPECT_FALSE(RecordFileIsOpen(list.File));
        EXPECT_EQ(FilesIn("."), c.after.empty() ? std::vector<std::string>{} : std::vector<std::string>{"NAMES.LST"});
        if (!c.after.empty()) {
            EXPECT_EQ(Read("NAMES.LST"), c.after);
        }
    }
}

TEST_F(NameListTest, AnInterruptedRemovalLeavesTheOldListOrTheNewOne) {
    if (!RunsUnderFakeClock("+0 x20")) return;
    // A short list, copied by the kernel, and one of more than 1 MiB,
    // written past the page cache.
    const std::string longList = FourNames + NumberedList(31000);
    const std::string longRemoved = SecondRemoved + NumberedList(31000);
    const struct {
        const std::string& before;
        const std::string& after;
    } lists[] = {{FourNames, SecondRemoved}, {longList, longRemoved}};
    for (const auto& l : lists) {
        for (int lastStep = 0; lastStep <= 10; ++lastStep) {
            SCOPED_TRACE(testing::Message() << l.before.size() << " bytes, stopped after step " << lastStep);
            Clear();
            Write("NAMES.LST", l.before);
            Write("NAMES.LST.TMP", "left over");
            Progress.Section = DoorSection::Removal;
            NameList list;
            OpenNameList(list, "NAMES.LST");
            RemoveRecordUpToStep(list, 2, lastStep);
            EXPECT_FALSE(RecordFileIsOpen(list.File));
            // Until the rename the old list is whole; from it on, the new one.
            EXPECT_TRUE(Read("NAMES.LST") == (lastStep < 9 ? l.before : l.after));
            EXPECT_EQ(Progress.Section, lastStep < 6 ? DoorSection::Removal : DoorSection::RemovalReplace);
            if (lastStep >= 9) {
                EXPECT_EQ(FilesIn("."), std::vector<std::string>{"NAMES.LST"});
            }
        }
    }
}

/// True when /dev/shm is a directory on another file system than the
/// current directory.
bool SecondFileSystemAvailable() {
    // st_dev tells the file systems apart: two directories with different numbers lie on different
    // ones.
    struct stat here {}, there {};
    return stat(".", &here) == 0 && stat("/dev/shm", &there) == 0 && S_ISDIR(there.st_mode) &&
           access("/dev/shm", W_OK) == 0 && here.st_dev != there.st_dev;
}

TEST_F(NameListTest, RemovalWorksWithTheListOnAnotherFileSystem) {
    if (!SecondFileSystemAvailable()) GTEST_SKIP() << "no second file system at /dev/shm";
    if (!RunsUnderFakeClock("+0 x20")) return;
    FixtureDir other("/dev/shm");
    ASSERT_TRUE(other.Made());
    const std::string listDir = other.Path;
    // Makes drive C: stand for the directory, so both names in the list below lead to the same
    // file.
    setenv("VARNIX_DRIVE_C", listDir.c_str(), 1);
    const std::string listNames[] = {listDir + "/NAMES.LST", "C:\\NAMES.LST"};
    for (const std::string& listFileName : listNames) {
        // Written anew for each name, as the pass before took a record out.
        Write(listDir + "/NAMES.LST", FourNames);
        Remove(listFileName, 2);
        EXPECT_EQ(Read(listDir + "/NAMES.LST"), SecondRemoved) << listFileName;
        EXPECT_EQ(FilesIn(listDir), std::vector<std::string>{"NAMES.LST"}) << listFileName;
        // A rename cannot cross file systems, so the temporary file must be made beside the list;
        // nothing may appear in the current directory.
        EXPECT_EQ(FilesIn("."), std::vector<std::string>{}) << listFileName;
    }
}

}  // namespace

}  // namespace varnix
