// The shared text helpers, case by case, and FileExists on a real directory.
#include "door/text_helpers.h"

#include <stdlib.h>
#include <unistd.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "door/door_layer.h"
#include "tests/support/fixture_dir.h"

namespace varnix {

namespace {

TEST(ProperCase, CapitalisesEachPartOfAName) {
    const std::pair<std::string, std::string> cases[] = {
        {"JOHN SMITH", "John Smith"},   {"o'brien", "O'Brien"},
        {"mary-jane", "Mary-Jane"},     {"j.r. ewing", "J.R. Ewing"},
        {"MCDONALD", "Mcdonald"},       {"  john", "  John"},
        {"DOOR1.CFG", "Door1.Cfg"},     {"x", "X"},
        {"", ""},                       {"JOHN O'BRIEN-SMITH", "John O'Brien-Smith"},
        {"jane doe ", "Jane Doe "},     {"1st place", "1st Place"},
        {"\x8e" "LFA \x84" "B", "\x8e" "lfa \x84" "b"},  // CP437 letters keep their case
        {"a--b''c..d  e", "A--B''C..D  E"},
        {"C:\\DOORS\\MOD.CFG", "C:\\doors\\mod.Cfg"},
    };
    for (const auto& [given, expected] : cases) {
        // ProperCase writes through its argument, so each row works on a copy and the const table
        // stays as given.
        std::string text = given;
        EXPECT_EQ(ProperCase(text), expected) << given;
        EXPECT_EQ(text, expected) << "the argument is changed too: " << given;
    }
}

// The indent is (80 - length) / 2, rounded down: Hello has 5 bytes, and 75 / 2 gives 37. Mode 1
// writes it as a cursor-right sequence, even for 0 columns, while modes 0 and 2 write blanks. The
// coloured John counts 5 + 4 = 9 bytes, so 71 / 2 gives 35.
TEST(CentreText, PrefixesAHalfOfTheSpaceLeft) {
    struct Case {
        int ansiMode;
        std::string text, expected;
    };
    const std::string s79(79, 'x'), s80(80, 'x'), s81(81, 'x'), s200(200, 'x');
    const Case cases[] = {
        {1, "Hello", "\x1b[37CHello"},
        {0, "Hello", std::string(37, ' ') + "Hello"},
        {2, "Hello", std::string(37, ' ') + "Hello"},
        {1, "", "\x1b[40C"},
        {1, "\x1b[36mJohn", "\x1b[35C\x1b[36mJohn"},  // colour codes count as bytes
        {1, s79, "\x1b[0C" + s79},
        {1, s80, "\x1b[0C" + s80},
        {0, s79, s79},
        {0, s80, s80},
        {1, s81, s81},  // wider than the line: nothing in front
        {0, s81, s81},
        {1, s200, s200},
    };
    for (const Case& c : cases) {
        // CentreText takes no mode argument; it reads this shared setting, so it must be set
        // before the call.
        Door.AnsiMode = int16_t(c.ansiMode);
        EXPECT_EQ(CentreText(c.text), c.expected) << "mode " << c.ansiMode << " length " << c.text.size();
    }
    // The last row leaves mode 1 behind, which later tests in this process would otherwise
    // inherit.
    Door.AnsiMode = 0;
}

TEST(NumberText, WritesDigitsAndAMinusOnly) {
    const std::pair<int32_t, std::string> cases[] = {
        {0, "0"}, {-5, "-5"}, {32767, "32767"}, {-32768, "-32768"}, {7, "7"},
        {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}, {1000, "1000"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(NumberText(value), text) << value;
}

// Results wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1. The character after the ampersand
// need not be an H, so &XA is 10. In "&H 1" the blank counts as 32 - 48 = -16, and -16 * 16 + 1
// gives -255.
TEST(TextToLong, ReadsDecimalAndAmpersandHexTheDropFileWay) {
    const std::pair<std::string, int32_t> cases[] = {
        {"", 0},           {"180", 180},       {" 90", 90},          {"   -5", -5},
        {"-", 0},          {"- 5", 0},         {"2A", 2},            {"COM1", 0},
        {"12abc", 12},     {"0", 0},           {"007", 7},
        {"&H1F", 31},      {"&hff", 255},      {"&H", 0},            {"&", 0},
        {"&HFFFFFFFF", -1}, {"&H100000001", 1}, {"&XA", 10},          {" &H10", 16},
        {"&H1G", 32},      // "G" is digit 16, read without a check: 1 * 16 + 16
        {"&H;", 4},        // ';' is 11 above '0': low five bits 11, minus 7
        {"&H 1", -255},    // a blank is digit -16, read without a check
        {"2147483647", INT32_MAX}, {"2147483648", INT32_MIN}, {"4294967297", 1},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(TextToLong(text), value) << '"' << text << '"';
}

// An exponent may be marked E or D, and one without digits is dropped, so 1e+ reads as 1. Too
// large a value is held at DBL_MAX with its sign instead of becoming infinite; too small a one
// becomes 0.
TEST(DecimalValue, ReadsTheLeadingNumberOnly) {
    const std::pair<std::string, double> cases[] = {
        {"1", 1},       {" 1", 1},        {"1.0", 1},        {"1 deny", 1},   {"1.5", 1.5},
        {"", 0},        {"0", 0},         {"two", 0},        {"-2.5", -2.5},  {"+3", 3},
        {".5", 0.5},    {"5.", 5},        {"1E3", 1000},     {"1d2", 100},    {"1e", 1},
        {"1e+", 1},     {"2.5E-1", 0.25}, {"    2700.00", 2700}, {"1,5", 1},  {"--1", 0},
        {". 5", 0},     {"-", 0},         {"2x", 2},         {"1e400", DBL_MAX}, {"-1e400", -DBL_MAX},
        {"1e-400", 0},  {"0e999", 0},     {std::string(400, '9'), DBL_MAX},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(DecimalValue(text), value) << '"' << text << '"';
}

TEST(FileExists, IsMinusOneForAFileThatOpens) {
    namespace fs = std::filesystem;
    FixtureDir temp;
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path;
    std::ofstream(dir + "/door.sys") << "COM1:\r\n";
    // Looked for below as SUB: a directory gives 0 even where its name matches apart from letter
    // case.
    fs::create_directory(dir + "/Sub");
    EXPECT_EQ(FileExists(dir + "/door.sys"), -1);
    EXPECT_EQ(FileExists(dir + "/DOOR.SYS"), -1);  // letter case does not matter
    EXPECT_EQ(FileExists(dir + "/MISSING.SYS"), 0);
    EXPECT_EQ(FileExists(dir + "/SUB"), 0);
    EXPECT_EQ(FileExists(""), 0);
    // Must come after the look for MISSING.SYS: it shows that looking did not create the file, as
    // opening for writing could.
    EXPECT_FALSE(fs::exists(dir + "/MISSING.SYS"));
}

}  // namespace

}  // namespace varnix
