// Notices on row 25: placed one column left of centre, the whole row in the
// status attribute, the cursor and the text window untouched.
#include <gtest/gtest.h>

#include "output/status_row.h"
#include "console/local_console.h"
#include "door/door_layer.h"

namespace varnix {

TEST(StatusRow, NoticesArePlacedAndEachReplacesTheLast) {
    Door.Setting.StatusRowAttribute = 27;  // light cyan on blue
    struct Case {
        const char* Text;
        int FirstColumn;
    } cases[] = {{" Hanging Up...", 33}, {"No Carrier, Communication Lost.", 24},
                 {"  Returning to BBS...", 29}, {"", 40}};
    LocalScreen() = TextScreen{};
    ConsoleWrite("text in the window", 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        ShowStatusMessage(c.Text);
        std::string text = c.Text;
        std::string expected = std::string(size_t(c.FirstColumn - 1), ' ') + text;
        expected.resize(80, ' ');
        EXPECT_EQ(ScreenRowText(LocalScreen(), 24), expected);
        for (int column = 0; column < 80; ++column) EXPECT_EQ(LocalScreen().Cells[24][column].Attribute, 27);
        EXPECT_EQ(LocalScreen().CursorRow, 0);
        EXPECT_EQ(LocalScreen().CursorColumn, 18);
        EXPECT_EQ(ScreenRowText(LocalScreen(), 0).substr(0, 18), "text in the window");
    }
}

TEST(StatusRow, ATextLongerThanTheRowIsCut) {
    Door.Setting.StatusRowAttribute = 27;
    ShowStatusMessage(std::string(100, 'x'));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 24), std::string(80, 'x'));
}

}  // namespace varnix
