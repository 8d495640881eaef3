// The sysop's chat with the caller: both type into one shared line, each in
// a colour of its own, with the line wrapped at word boundaries. The chat's
// time is not charged to the caller.
#pragma once

#include <string>

namespace varnix {

/// Runs the chat until the sysop presses ESC.
void SysopChat();

/// What one key does to the shared line and both screens: CR starts a new
/// line, BS takes back the last byte whoever typed it, anything else (the
/// empty key of an idle pass too) is echoed, with the word wrap at 80 bytes.
void ChatTypeKey(std::string& lineBuffer, const std::string& key);

}  // namespace varnix
