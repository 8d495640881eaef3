/*
 * Overwrites the whole row with blanks before each notice, so nothing of a longer earlier one
 * remains.
 */
#include "output/status_row.h"

#include "console/local_console.h"
#include "door/door_layer.h"

namespace varnix {

void ShowStatusMessage(const std::string& text) {
    int attribute = Door.Setting.StatusRowAttribute;
    WriteScreenText(std::string(80, ' '), 25, 1, attribute);
    std::string shown = text.substr(0, 80);
    // 10 bytes start at column 35; 79 or 80 give 0, raised to 1.
    int column = (80 - int(shown.size())) / 2;
    if (column < 1) column = 1;
    WriteScreenText(shown, 25, column, attribute);
}

}  // namespace varnix
