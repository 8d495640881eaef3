// The moderator's menu: add a name, remove a name, view the list, leave.
#pragma once

#include "moderation/access_check.h"

namespace varnix {

/// Shows the menu until the moderator leaves through the closing sequence.
[[noreturn]] void ModeratorMenu(ModerationCall& call);

}  // namespace varnix
