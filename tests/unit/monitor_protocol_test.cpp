// The frames between a call and its monitors: exact bytes of the small
// ones, screens carried whole and as changes, bad input from a peer that is
// not one of ours; and the socket's name for a call.
#include "monitor/monitor_protocol.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "monitor/monitor_server.h"

namespace varnix {

namespace {

// Compares the cursor, the current attribute and then each cell's character and attribute, giving
// false at the first difference.
bool SameScreen(const TextScreen& a, const TextScreen& b) {
    if (a.CursorRow != b.CursorRow || a.CursorColumn != b.CursorColumn ||
        a.CursorVisible != b.CursorVisible || a.Attribute != b.Attribute)
        return false;
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column)
            if (a.Cells[row][column].Character != b.Cells[row][column].Character ||
                a.Cells[row][column].Attribute != b.Cells[row][column].Attribute)
                return false;
    return true;
}

}  // namespace

TEST(MonitorFrames, AFrameIsItsTypeItsLengthLowByteFirstAndItsPayload) {
    // The head is five bytes, the type and a four-byte length. The explicit size 6 is needed
    // because the literal contains zero bytes, where a plain conversion to a string would stop.
    EXPECT_EQ(EncodeFrame(HelloFrame, "A"), std::string("H\x01\x00\x00\x00" "A", 6));
    EXPECT_EQ(EncodeFrame(KeyFrame, KeyPayload(PcKey{0, 46, true})), std::string("K\x03\x00\x00\x00\x00\x2e\x01", 8));
    // 300 is 0x012C, so the low byte 2C comes first and 01 after it.
    EXPECT_EQ(EncodeFrame(RefusedFrame, std::string(300, 'x')).substr(0, 5), std::string("X\x2c\x01\x00\x00", 5));
}

TEST(MonitorFrames, FramesAreTakenWholeOneAtATime) {
    std::string bytes = EncodeFrame(HelloFrame, "L") + EncodeFrame(KeyFrame, "abc");
    char type = 0;
    std::string payload;
    // One byte less than the five-byte head, so not even the length can be read yet.
    std::string first = bytes.substr(0, 4);
    EXPECT_EQ(TakeFrame(first, type, payload), FrameTake::Partial);  // the head is not whole
    // The first frame takes 5 + 1 = 6 bytes, which leaves 2 bytes of the second. A partial take
    // must leave those where they are, for the rest to be added behind them.
    std::string cut = bytes.substr(0, 8);
    EXPECT_EQ(TakeFrame(cut, type, payload), FrameTake::Whole);
    EXPECT_EQ(TakeFrame(cut, type, payload), FrameTake::Partial);  // the second is not whole
    EXPECT_EQ(cut.size(), 2u);
    ASSERT_EQ(TakeFrame(bytes, type, payload), FrameTake::Whole);
    EXPECT_EQ(type, HelloFrame);
    EXPECT_EQ(payload, "L");
    ASSERT_EQ(TakeFrame(bytes, type, payload), FrameTake::Whole);
    EXPECT_EQ(type, KeyFrame);
    EXPECT_EQ(payload, "abc");
    EXPECT_EQ(TakeFrame(bytes, type, payload), FrameTake::Partial);
    EXPECT_TRUE(bytes.empty());
    // The length 0x2001 is refused from the head alone: waiting for the payload would answer
    // Partial instead.
    std::string huge("C\x01\x20\x00\x00", 5);  // 8193 bytes: no frame is that long
    EXPECT_EQ(TakeFrame(huge, type, payload), FrameTake::Bad);
}

TEST(MonitorFrames, ChangesCarryOnlyTheCellsThatDiffer) {
    TextScreen before, after;
    // Text is placed by row and column counted from 1, while the cursor fields count from 0. Row
    // 3, column 10 is therefore cell 2 * 80 + 9, and the cursor at row 2, column 11 stands just
    // behind the two letters.
    StoreScreenText(after, "Hi", 3, 10, 0x1E);
    after.CursorRow = 2;
    after.CursorColumn = 11;
    std::string payload = ChangesPayload(before, after);
    // The head, then one run: cell 2 * 80 + 9 = 169, two cells.
    EXPECT_EQ(payload, std::string("\x02\x0b\x01\x07" "\xa9\x00\x02\x00" "H\x1ei\x1e", 12));
    // Changes hold good only against the screen they were made from, so they are applied to a copy
    // of before.
    TextScreen copy = before;
    ASSERT_TRUE(ApplyChanges(copy, payload));
    EXPECT_TRUE(SameScreen(copy, after));
    // With no cell changed the head still goes out, as it carries the cursor.
    EXPECT_EQ(ChangesPayload(after, after).size(), ScreenHeadSize);
}

TEST(MonitorFrames, ScreensComeAcrossWholeAndAsChangesAlike) {
    // The fixed seed gives the same screens in each run, so a failing round can be repeated.
    std::mt19937 random(437);
    TextScreen shown, monitor;
    // The monitor gets one whole image and from then on changes only. An error in one round would
    // stay on its screen and show in the comparison.
    ASSERT_TRUE(ApplyImage(monitor, ImagePayload(shown)));
    for (int round = 0; round < 200; ++round) {
        TextScreen next = shown;
        // Every tenth round makes 3000 draws over the 2000 cells, which alters much of the screen;
        // the others draw at most 39.
        int changes = round % 10 == 0 ? 3000 : int(random() % 40);
        for (int i = 0; i < changes; ++i) {
            int cell = int(random() % (ScreenRows * ScreenColumns));
            next.Cells[cell / ScreenColumns][cell % ScreenColumns] =
                ScreenCell{uint8_t(random()), uint8_t(random())};
        }
        next.CursorRow = int(random() % ScreenRows);
        next.CursorColumn = int(random() % ScreenColumns);
        next.CursorVisible = random() % 2 == 0;
        std::string payload = ChangesPayload(shown, next);
        // Each run costs a head of its own, so scattered changes could outgrow a whole image; the
        // payload must stay within that size.
        ASSERT_LE(payload.size(), ImagePayloadSize);
        ASSERT_TRUE(ApplyChanges(monitor, payload)) << round;
        ASSERT_TRUE(SameScreen(monitor, next)) << round;
        shown = next;
    }
    TextScreen whole;
    ASSERT_TRUE(ApplyImage(whole, ImagePayload(shown)));
    EXPECT_TRUE(SameScreen(whole, shown));
}

TEST(MonitorFrames, MalformedScreensAreRefused) {
    TextScreen screen;
    // The fourth case starts at 0x07CF = 1999, the last cell, and counts two, so it would write
    // past the screen.
    const std::string cases[] = {
        "",                                          // no head
        std::string("\x19\x00\x01\x07", 4),          // row 26
        std::string("\x00\x50\x01\x07", 4),          // column 81
        std::string("\x00\x00\x01\x07\xcf\x07\x02\x00" "ab", 10),  // cells 1999 and 2000
        std::string("\x00\x00\x01\x07\x00\x00\x05\x00" "ab", 10),  // five cells promised, one sent
        std::string("\x00\x00\x01\x07\x00", 5),      // a run head cut short
    };
    for (const std::string& payload : cases) EXPECT_FALSE(ApplyChanges(screen, payload)) << payload.size();
    EXPECT_FALSE(ApplyImage(screen, std::string(ImagePayloadSize - 1, '\0')));
}

TEST(MonitorFrames, TheReportComesAcrossAsItWas) {
    // A byte above 7Fh, an escape sequence and a negative number must all arrive unaltered; making
    // them fit to display is not the payload's business.
    CallReport report{"node12", "J\x8argen \x1b[2J", "moderator menu", 3599, -1};
    CallReport read;
    ASSERT_TRUE(ReadReport(ReportPayload(report), read));
    EXPECT_TRUE(read == report);
    std::string payload = ReportPayload(report);
    EXPECT_FALSE(ReadReport(payload.substr(0, payload.size() - 1), read));
    EXPECT_FALSE(ReadReport("abc", read));
}

TEST(MonitorSocketName, IsTheNodeElseThePortElseTheProcessId) {
    struct Case {
        const char* Node;
        int Port;
        const char* Name;
    } cases[] = {
        {"3", 1, "node3"},     {"07", 1, "node7"},   {"", 2, "port2"},    {"0", 1, "port1"},
        {"x1", 1, "port1"},    {" 4 ", 0, "node4"},  {"", 0, "pid812"},   {"", -5, "pid812"},
        {"1234567890", 0, "pid812"},
    };
    // The node is taken as a number, so "07" gives node7. A node of 0, one that is no number or
    // one of ten digits is passed over for the port, and a port of 0 or less for the process id
    // 812.
    for (const Case& c : cases) EXPECT_EQ(MonitorSocketName(c.Node, c.Port, 812), c.Name) << c.Node << " " << c.Port;
}

}  // namespace varnix
