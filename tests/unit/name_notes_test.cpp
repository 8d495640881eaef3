// The notes beside a name list and the names as text: a note line and its
// escapes both ways, the lines that are no note, RFC 3339 times, patterns
// compared as the door compares names, every CP437 byte out to UTF-8 and
// back, and a notes file on a real file system, written whole and read back.
#include "moderation/name_notes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "moderation/name_text.h"
#include "os/door_error.h"
#include "tests/support/fixture_dir.h"

namespace varnix {

// Name is held as CP437 bytes while the line is UTF-8, so the byte 0x81 goes out as C3 BC and must
// come back as 0x81. The tab, carriage return, line feed and backslash inside fields are written
// as two-character escapes, since a raw tab separates fields and a raw line feed would end the
// note.
TEST(NameNotes, ALineCarriesEveryByteOfItsFieldsThroughItsEscapes) {
    NameNote note;
    note.Kind = NoteKind::Pattern;
    note.Name = "Bob*\x81 \\x";  // ü in CP437, a backslash
    note.Added = "2026-12-22T15:04:05+01:00";
    note.By = "Jane\tDoe\\";
    note.Reason = "said\r\nthings";
    note.Until = "2027-01-01T00:00:00Z";
    // Tell stays empty here, so the line stops after its sixth field, Until.
    const std::string line = NoteLine(note);
    EXPECT_EQ(line, "pattern\tBob*\xC3\xBC \\\\x\t2026-12-22T15:04:05+01:00\tJane\\tDoe\\\\\tsaid\\r\\nthings\t"
                    "2027-01-01T00:00:00Z");
    NameNote back;
    std::string why;
    ASSERT_TRUE(ParseNoteLine(line, back, why)) << why;
    EXPECT_EQ(back.Kind, NoteKind::Pattern);
    EXPECT_EQ(back.Name, note.Name);
    EXPECT_EQ(back.By, note.By);
    EXPECT_EQ(back.Reason, note.Reason);
    EXPECT_EQ(back.Until, note.Until);
    // The note above never set UntilTime; parsing derives it from the text of Until.
    EXPECT_EQ(back.UntilTime, time_t(1798761600));
}

// Tell is an optional seventh field, written only when it has text: "jane\t\t" closes a note with
// empty Reason and Until, and "jane\t\t\tx" adds the Tell "x".
TEST(NameNotes, ATellAndAUserNumberHaveTheirFieldsAndReadBack) {
    const struct {
        NoteKind Kind;
        std::string Name, Tell, Line;
    } cases[] = {
        {NoteKind::Name, "Bob", "Go\taway", "name\tBob\t2026-12-22T15:04:05Z\tjane\t\t\tGo\\taway"},
        {NoteKind::User, "42", "", "user\t42\t2026-12-22T15:04:05Z\tjane\t\t"},
        {NoteKind::User, "550e8400-e29b", "x", "user\t550e8400-e29b\t2026-12-22T15:04:05Z\tjane\t\t\tx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        NameNote note;
        note.Kind = c.Kind;
        note.Name = c.Name;
        note.Added = "2026-12-22T15:04:05Z";
        note.By = "jane";
        note.Tell = c.Tell;
        EXPECT_EQ(NoteLine(note), c.Line);
        std::string why;
        EXPECT_TRUE(NoteReadsBack(note, why)) << why;
    }
    // A user number as the drop file gives it: no leading zeros.
    NameNote back;
    std::string why;
    // Leading zeros go while parsing, so 0042 and 42 name the same user.
    ASSERT_TRUE(ParseNoteLine("user\t0042\t2026-12-22T15:04:05Z\tjane\t\t", back, why)) << why;
    EXPECT_EQ(back.Name, "42");
    // A user field may hold letters and hyphens, as 550e8400-e29b above does, but a space in it is
    // refused.
    EXPECT_FALSE(ParseNoteLine("user\tno one\t2026-12-22T15:04:05Z\tjane\t\t", back, why));
}

// The line with seven fields fails because its seventh is empty: a note without a Tell has one
// spelling only, the one with six fields. In the lone backslash case the tab after it is a real
// separator, which leaves the backslash with nothing to escape.
TEST(NameNotes, LinesThatAreNoNoteAreRefused) {
    const char* const lines[] = {
        "name\tBob\t2026-12-22T15:04:05Z\tjane\t",                       // five fields
        "name\tBob\t2026-12-22T15:04:05Z\tjane\t\t\t",                   // seven
        "names\tBob\t2026-12-22T15:04:05Z\tjane\t\t",                    // no kind
        "name\t\t2026-12-22T15:04:05Z\tjane\t\t",                        // no name
        "name\tBob\t2026-12-22 15:04\tjane\t\t",                         // no RFC 3339 time
        "name\tBob\t2026-12-22T15:04:05Z\tjane\t\tnext week",            // nor here
        "name\tBob\t2026-02-30T15:04:05Z\tjane\t\t",                     // no such day
        "name\tBob\t2026-12-22T15:04:05\tjane\t\t",                      // no offset
        "name\tBob\\q\t2026-12-22T15:04:05Z\tjane\t\t",                  // no such escape
        "name\tBob\\\t2026-12-22T15:04:05Z\tjane\t\t",                   // a lone backslash at the end
        "name\tBob\xE2\x82\xAC\t2026-12-22T15:04:05Z\tjane\t\t",          // the euro sign: no CP437 byte
    };
    for (const char* line : lines) {
        NameNote note;
        // Declared anew for each line, so a message left by the line before can't satisfy the
        // check that a refusal gives its reason.
        std::string why;
        EXPECT_FALSE(ParseNoteLine(line, note, why)) << line;
        EXPECT_FALSE(why.empty()) << line;
    }
}

// Four rows name one instant: 15:04:05+01:00 and 09:04:05-05:00 are both 14:04:05Z. The row with
// .250 shows that the fraction is dropped and that a small t and z are accepted. February 29
// passes in 2028 and fails in 2027.
TEST(NameNotes, Rfc3339TimesWithTheirOffsets) {
    const struct {
        const char* text;
        bool valid;
        long long when;
    } cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2026-12-22T15:04:05+01:00", true, 1797948245},
        {"2026-12-22T14:04:05Z", true, 1797948245},
        {"2026-12-22t14:04:05.250z", true, 1797948245},
        {"2026-12-22T09:04:05-05:00", true, 1797948245},
        {"2028-02-29T00:00:00Z", true, 1835395200},
        {"2027-02-29T00:00:00Z", false, 0},
        {"2026-13-01T00:00:00Z", false, 0},
        {"2026-12-22T24:00:00Z", false, 0},
        {"2026-12-22T15:04:05+0100", false, 0},
        {"2026-12-22T15:04:05Z ", false, 0},
        {"2026-12-22", false, 0},
    };
    for (const auto& c : cases) {
        time_t when = 0;
        EXPECT_EQ(ParseRfc3339(c.text, when), c.valid) << c.text;
        // A refused text promises nothing about the time, so only valid rows compare it.
        if (c.valid) {
            EXPECT_EQ((long long)when, c.when) << c.text;
        }
    }
}

// Name and pattern both pass through NameKey first, so case and trailing spaces don't count. The
// pattern must cover the whole key: "bob" fails on "Bob Roe". A * may stand for nothing, a ? takes
// exactly one character. The long name has 36 bytes, so its key loses the final m and "*William"
// can't match.
TEST(NameNotes, PatternsCompareAsTheDoorComparesNames) {
    const struct {
        const char *name, *pattern;
        bool matches;
    } cases[] = {
        {"Bob Roe", "bob*", true},        {"Bob Roe", "*ROE", true},       {"Bob Roe", "b?b r?e", true},
        {"Bob Roe", "*", true},           {"Bob Roe", "bob", false},       {"Bob Roe", "?ob", false},
        {"Bob Roe", "*o*o*", true},       {"Bob Roe", "*x*", false},       {"Bob Roe  ", "*roe", true},
        {"Mcdonald", "MCDONALD", true},   {"O'neil", "o'?EIL", true},      {"Mary-Ann", "mary-a*", true},
        {"", "*", true},                  {"", "?", false},
        {"Spammer 1", "spammer ?", true}, {"Spammer 12", "spammer ?", false},
        {"Bartholomew Featherstonehaughwilliam", "*William", false},  // the key is cut to 35 bytes
        {"Bartholomew Featherstonehaughwilliam", "*Willia", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameKeyMatchesPattern(NameKey(c.name), NameKey(c.pattern)), c.matches)
            << "\"" << c.name << "\" against \"" << c.pattern << "\"";
}

TEST(NameText, EveryByteButNulGoesOutAsItsGlyphAndComesBack) {
    for (int byte = 1; byte < 256; ++byte) {
        std::string name(1, char(byte)), back, why;
        std::string text = NameAsText(name);
        EXPECT_TRUE(IsUtf8(text)) << byte;
        ASSERT_TRUE(NameFromText(text, back, why)) << byte << ": " << why;
        EXPECT_EQ(back, name) << byte;
    }
    // A name is each of its bytes' text in turn, runs of ASCII among the
    // others, a NUL as a blank; a record's line escapes what a field may not.
    const std::string mixed("Ann\x01 B\0o\x81\xff\\b\x7f", 13);
    std::string byByte;
    for (char c : mixed) byByte += c == '\0' ? std::string(" ") : NameAsText(std::string(1, c));
    EXPECT_EQ(NameAsText(mixed), byByte);
    std::string record = mixed + std::string(35 - mixed.size(), ' ');
    EXPECT_EQ(RecordLine(record), "record\t" + byByte.substr(0, byByte.find('\\')) + "\\\\" +
                                      byByte.substr(byByte.find('\\') + 1));
    std::string back, why;
    EXPECT_TRUE(NameFromText("J\x81rgen", back, why));  // CP437 bytes, no UTF-8: as they stand
    EXPECT_EQ(back, "J\x81rgen");
    EXPECT_TRUE(NameFromText("J\xC3\xBCrgen", back, why));
    EXPECT_EQ(back, "J\x81rgen");
    EXPECT_FALSE(NameFromText("Bob\tRoe", back, why));
    EXPECT_FALSE(NameFromText("\xE2\x82\xAC", back, why));
    EXPECT_NE(why.find("U+20AC"), std::string::npos) << why;
}

TEST(NameNotes, TheFileIsWrittenWholeAndReadBackAndADamagedOneIsAnError) {
    FixtureDir dir;
    const std::string list = dir / "NAMES.LST";
    dir.Write("NAMES.LST", "");
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so the mode
    // check below can tell copied bits from default ones.
    chmod(list.c_str(), 0640);
    NameNotes notes;
    // A list without a notes file is no error: Present is false. The same call leaves in notes the
    // path that WriteNameNotes uses below, as the test never sets it.
    ReadNameNotes(notes, list);
    EXPECT_FALSE(notes.Present);
    NameNote note;
    note.Name = "Bob Roe";
    note.Added = "2026-12-22T15:04:05+01:00";
    note.By = "jane";
    notes.Entries.push_back(note);
    WriteNameNotes(notes);
    EXPECT_FALSE(dir.Exists("NAMES.LST.notes.new"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "NAMES.LST.notes").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the notes take the list's permission bits";
    NameNotes back;
    ReadNameNotes(back, list);
    ASSERT_TRUE(back.Present);
    ASSERT_EQ(back.Entries.size(), 1u);
    EXPECT_EQ(back.Entries[0].Name, "Bob Roe");
    // The lookup goes by key, so the capitals make no difference.
    ASSERT_NE(NoteOfKey(back, NameKey("BOB ROE")), nullptr);

    // The blank line and the # line are passed over but still counted, so the number in the error
    // is the line in the file, not the entry. Only "yesterday" is wrong, as it is no RFC 3339
    // time.
    dir.Write("NAMES.LST.notes", dir.Read("NAMES.LST.notes") + "\r\n# a comment\nname\tAnn Lee\tyesterday\tjane\t\t\n");
    try {
        ReadNameNotes(back, list);
        // Without this, a read that throws nothing would let the test pass.
        ADD_FAILURE() << "a damaged notes file was read";
    } catch (const DoorError& error) {
        EXPECT_EQ(error.Number, DoorErrorNumber::DamagedNotes);
        EXPECT_NE(error.Detail.find("NAMES.LST.notes: line 5 "), std::string::npos) << error.Detail;
    }
    // The failed read may have left anything in back, so each member the write needs is set by
    // hand. Path names the notes file itself, not the list.
    back.Entries.clear();
    back.Present = true;
    back.Path = dir / "NAMES.LST.notes";
    WriteNameNotes(back);
    EXPECT_FALSE(dir.Exists("NAMES.LST.notes")) << "notes without entries are no file";
}

}  // namespace varnix
