// Row 25 of the local screen: short notices to the sysop, never sent to the
// caller and never scrolled or cleared by the text window.
#pragma once

#include <string>

namespace varnix {

/// Blanks row 25 in the status attribute and writes text on it, one column
/// left of centre. A text longer than 80 bytes is cut to 80.
void ShowStatusMessage(const std::string& text);

}  // namespace varnix
