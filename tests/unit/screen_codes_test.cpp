// The repaint that follows a chat or a shell, from known screen images.
#include <gtest/gtest.h>

#include <numeric>

#include "output/screen_codes.h"

namespace varnix {

namespace {

/// An image of blank cells in light grey on black, saved colour 07h.
ScreenImage BlankImage() {
    ScreenImage image;
    for (int row = 1; row <= 24; ++row)
        for (int column = 1; column <= 80; ++column) {
            image.Cells[row][column][1] = ' ';
            image.Cells[row][column][2] = 0x07;
        }
    image.Cells[0][0][1] = 0x07;
    return image;
}

void Put(ScreenImage& image, int row, int column, const std::string& text, int attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        image.Cells[row][column + int(i)][1] = int16_t(uint8_t(text[i]));
        image.Cells[row][column + int(i)][2] = int16_t(attribute);
    }
}

std::string Joined(const std::vector<std::string>& sends) {
    return std::accumulate(sends.begin(), sends.end(), std::string());
}

std::string CrLf(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\r\n";
    return s;
}

}  // namespace

TEST(RestoreScreen, AnAllBlankImageIsTwentyThreeLineEndsAndTheSavedColour) {
    ScreenImage image = BlankImage();
    for (int column = 1; column <= 80; ++column) image.Cells[7][column][2] = 0x4F;  // coloured blanks
    EXPECT_EQ(RestoreScreenSends(image),
              (std::vector<std::string>{"\x1b[0m", CrLf(23), "\x1b[u", "\x1b[40m\x1b[37m"}));
}

TEST(RestoreScreen, BoldRunsColoursAndTheResetAfterThem) {
    ScreenImage image = BlankImage();
    // Row 1: "AB" bright yellow on blue, a plain space, then "c" light grey on black.
    Put(image, 1, 1, "AB", 0x1E);
    Put(image, 1, 3, " ", 0x07);
    Put(image, 1, 4, "c", 0x07);
    Put(image, 1, 5, "d", 0x07);
    std::string row1 = "\x1b[1m\x1b[33m\x1b[44mAB" "\x1b[37m\x1b[40m " "\x1b[0m\x1b[37m\x1b[40mcd" +
                       std::string(75, ' ');
    std::vector<std::string> sends = RestoreScreenSends(image);
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_EQ(sends[1], row1 + CrLf(22));
}

TEST(RestoreScreen, TheRepaintGoesOutInPiecesOfFiveHundredTwelveBytesOrMore) {
    ScreenImage image = BlankImage();
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 80; ++column) Put(image, row, column, "x", column % 2 ? 0x02 : 0x04);
    std::vector<std::string> sends = RestoreScreenSends(image);
    ASSERT_GT(sends.size(), 5u);
    for (size_t i = 1; i + 3 < sends.size(); ++i) EXPECT_GE(sends[i].size(), 512u) << i;
    EXPECT_LT(sends[1].size(), 512u + 12u);  // sent as soon as the mark is passed
    // Every cell shows once, in order.
    std::string all = Joined(sends);
    EXPECT_EQ(std::count(all.begin(), all.end(), 'x'), 23 * 80);
}

TEST(RestoreScreen, RowTwentyFourIsRecordedButNotReplayed) {
    ScreenImage image = BlankImage();
    Put(image, 24, 1, "LAST ROW", 0x07);
    EXPECT_EQ(Joined(RestoreScreenSends(image)).find("LAST ROW"), std::string::npos);
}

TEST(RestoreScreen, TheSavedColourIsSetAgainLast) {
    ScreenImage image = BlankImage();
    image.Cells[0][0][1] = 0x1B;  // light cyan on blue
    std::vector<std::string> sends = RestoreScreenSends(image);
    EXPECT_EQ(std::vector<std::string>(sends.end() - 3, sends.end()),
              (std::vector<std::string>{"\x1b[u", "\x1b[1m", "\x1b[44m\x1b[36m"}));
    image.Cells[0][0][1] = 0x9C;  // blink bit set: the background keeps its colour
    EXPECT_EQ(RestoreScreenSends(image).back(), "\x1b[44m\x1b[31m");
}

}  // namespace varnix
