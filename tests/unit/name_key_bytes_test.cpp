// The byte comparison of records with a prepared key against the canonical
// comparison it stands in for: a table of hostile records (case, blanks,
// control bytes, DEL, FFh, cuts at 35 bytes) and a seeded random sweep, each
// record against each key, and the search of a real list file.
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "moderation/name_list.h"
#include "tests/support/current_dir_fixture.h"

namespace varnix {

namespace {

std::string Padded(std::string record) {
    record.resize(35, ' ');
    return record;
}

/// The keys compared with: canonical ones of every shape, an empty one, and
/// a few that are no NameKey at all (the comparison must still agree).
std::vector<std::string> Keys() {
    std::vector<std::string> keys = {
        "Jane Doe",
        "J",
        "Mary-Ann O'Neil",
        "Jo.Ann St.John",
        "Bartholomew Maximilian Featherstone",  // 35 bytes
        "Caller Number 0999999",
        "Jane\tdoe",
        "Jane \xff Doe",
        "J\x8erg M\x94ller",
        "1st 2nd",
        "A B C",
        "",
        "jane doe",    // not in proper case
        " Jane Doe",   // a blank in front
        "Jane  Doe",   // a run of blanks
        "Jane Doe ",   // a blank at the end
        std::string(36, 'A'),
    };
    return keys;
}

/// Records made from key by the changes the canonical form forgives, and by
/// some it does not.
std::vector<std::string> HostileRecordsOf(const std::string& key) {
    std::vector<std::string> records;
    auto add = [&](const std::string& record) { records.push_back(Padded(record.substr(0, 35))); };
    std::string upper = key, lower = key;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    add(key);
    add(upper);
    add(lower);
    for (const std::string& front : {std::string(" "), std::string("  "), std::string("\t"), std::string("\x01"),
                                     std::string("\x7f"), std::string("\xff"), std::string(1, '\0')})
        add(front + key);
    for (const std::string& end : {std::string("\t"), std::string("\r"), std::string(1, '\0'), std::string("\xff"),
                                  std::string("\x7f"), std::string(" x"), std::string("x"), std::string(" \t"),
                                  std::string("-"), std::string("'")})
        add(key + end);
    for (size_t i = 0; i <= key.size(); ++i) {
        add(key.substr(0, i));                                // cut short
        add(key.substr(0, i) + " " + key.substr(i));          // a blank more
        add(key.substr(0, i) + "\t" + key.substr(i));         // a control byte inside
        if (i < key.size()) {
            add(key.substr(0, i) + key.substr(i + 1));        // a byte fewer
            for (char c : {'\0', '\t', ' ', '\x7f', '\xff', 'x', 'X', '\x8e', '.'}) {
                std::string changed = key;
                changed[i] = c;
                add(changed);
            }
            std::string swapped = key;
            char& c = swapped[i];
            c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            add(swapped);
        }
    }
    // A key that fills the record with blanks in front loses its end to the cut.
    add("   " + key);
    add(std::string(35, ' '));
    add(std::string(35, '\xff'));
    add(std::string(35, '\0'));
    return records;
}

/// A byte drawn mostly from those that matter to the comparison.
char RandomByte(std::mt19937& random) {
    static const std::string interesting = std::string("  \t\r\x01\x7f\xff'-.jJaAnNeEdDoO", 20) + std::string(1, '\0');
    if (random() % 4 != 0) return interesting[random() % interesting.size()];
    return char(random() % 256);
}

void ExpectSameAnswer(const std::string& key, const std::string& record) {
    NameKeyBytes prepared;
    PrepareNameKey(prepared, key);
    const bool canonical = RecordNamesKey(record.data(), key);
    ASSERT_EQ(RecordNamesPreparedKey(prepared, record.data()), canonical)
        << testing::PrintToString(record) << " against " << testing::PrintToString(key);
    // For a key in canonical form, both are the rule itself.
    if (!key.empty() && NameKey(key) == key) {
        ASSERT_EQ(canonical, NameKey(record) == key)
            << testing::PrintToString(record) << " against " << testing::PrintToString(key);
    }
}

TEST(NameKeyBytes, AgreeWithTheCanonicalComparisonOnHostileRecords) {
    const std::vector<std::string> keys = Keys();
    for (const std::string& key : keys) {
        for (const std::string& source : keys)
            for (const std::string& record : HostileRecordsOf(source)) ExpectSameAnswer(key, record);
    }
}

TEST(NameKeyBytes, AgreeWithTheCanonicalComparisonOnRandomRecords) {
    std::mt19937 random(20261226);
    const std::vector<std::string> keys = Keys();
    for (int round = 0; round < 200000; ++round) {
        std::string record(35, ' ');
        const int length = int(random() % 36);
        for (int i = 0; i < length; ++i) record[size_t(i)] = RandomByte(random);
        // Half of the records start as a key, changed in a few places.
        std::string key = keys[random() % keys.size()];
        if (round % 2 == 0) {
            record = Padded(key.substr(0, 35));
            for (int changes = int(random() % 3); changes > 0; --changes) record[random() % 35] = RandomByte(random);
        }
        ExpectSameAnswer(key, record);
        ExpectSameAnswer(NameKey(record), record);
    }
}

/// The numbers (from 1) of the records that name key by the canonical
/// comparison.
std::vector<long> CanonicalMatches(const std::vector<std::string>& records, const std::string& key) {
    std::vector<long> numbers;
    for (size_t i = 0; i < records.size(); ++i)
        if (RecordNamesKey(records[i].data(), key)) numbers.push_back(long(i) + 1);
    return numbers;
}

class NameKeyBytesListTest : public CurrentDirTest {};

TEST_F(NameKeyBytesListTest, TheSearchFindsTheFirstRecordTheCanonicalComparisonNames) {
    std::mt19937 random(35);
    for (const std::string& key : Keys()) {
        // Every hostile record of every key, shuffled: the list holds some
        // that name the key and many that nearly do.
        std::vector<std::string> records;
        for (const std::string& source : Keys())
            for (const std::string& record : HostileRecordsOf(source)) records.push_back(record);
        std::shuffle(records.begin(), records.end(), random);
        std::string bytes;
        long expected = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            bytes += records[i];
            if (expected == 0 && RecordNamesKey(records[i].data(), key)) expected = long(i) + 1;
        }
        Write("NAMES.LST", bytes);
        NameList list;
        OpenNameList(list, "NAMES.LST", ListAccess::Read);
        EXPECT_EQ(FindNameRecord(list, key), expected) << testing::PrintToString(key);
        EXPECT_EQ(RecordsNaming(list, key), CanonicalMatches(records, key)) << testing::PrintToString(key);
        // With another key in the same pass (a caller's name and handle):
        // each finds what it finds alone.
        for (const std::string& other : {Keys().front(), Keys().back(), std::string("NOBODY AT ALL")}) {
            const std::vector<long> alone = {FindNameRecord(list, key), FindNameRecord(list, other)};
            EXPECT_EQ(FindNameRecords(list, {key, other}), alone) << testing::PrintToString(key) << " " << other;
        }
        CloseNameList(list);
    }
}

TEST_F(NameKeyBytesListTest, TheSearchOfALongListFindsEveryRecordAcrossItsBlocks) {
    // Over 30,000 records, read in several blocks: records that name the key,
    // or nearly do, at the first and last places of a block and beside them,
    // among others that share the key's first byte or its first 18.
    const std::string key = "Jonathan Smithfield";
    const std::vector<std::string> near = HostileRecordsOf(key);
    std::mt19937 random(7488);
    std::vector<std::string> records;
    for (long i = 0; i < 30011; ++i)
        records.push_back(Padded(i % 3 == 0 ? "Jonathan Smithfiel" + std::to_string(i)
                                 : i % 3 == 1 ? "Jack Caller " + std::to_string(i)
                                              : near[random() % near.size()]));
    for (long at : {0L, 1L, 1871L, 1872L, 7486L, 7487L, 7488L, 7489L, 14975L, 14976L, 22463L, 30010L})
        records[size_t(at)] = Padded(at % 2 == 0 ? "JONATHAN  SMITHFIELD" : "\tjonathan smithfield ");
    std::string bytes;
    for (const std::string& record : records) bytes += record;
    Write("NAMES.LST", bytes);
    NameList list;
    OpenNameList(list, "NAMES.LST", ListAccess::Read);
    const std::vector<long> expected = CanonicalMatches(records, key);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(FindNameRecord(list, key), expected.front());
    EXPECT_EQ(RecordsNaming(list, key), expected);
    // Several keys in one pass, each found in a block of its own or in none:
    // the search goes on past the first found for the others.
    const std::string late = NameKey("Jack Caller 30004"), early = NameKey("Jonathan Smithfiel3");
    EXPECT_EQ(FindNameRecords(list, {late, key, "NOBODY AT ALL", early}),
              (std::vector<long>{CanonicalMatches(records, late).front(), expected.front(), 0,
                                 CanonicalMatches(records, early).front()}));
    CloseNameList(list);
}

}  // namespace

}  // namespace varnix
