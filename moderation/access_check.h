// The door's main decision: the introduction every caller sees, then either
// the moderator's menu or the caller checked against the name list, admitted
// with a greeting or refused; and the closing sequence that ends every run.
#pragma once

#include <string>

#include "moderation/config.h"
#include "door/door_tables.h"

namespace varnix {

/// What moderation works with for one call.
struct ModerationCall {
    std::string UserName;          ///< the caller's name, proper-cased at start-up
    std::string Handle;            ///< the caller's other name, proper-cased; "" when none
    std::string UserNumber;        ///< the caller's user number at the BBS in digits; "" when none
    AnsiCodes Codes;               ///< empty for a caller without ANSI
    std::string InputFieldColour;  ///< the line-input field colour
    ModeratorConfig Config;
    bool RefusedFlag = false;
    std::string ConfigNameAsTyped;  ///< the configuration's path as the command line spells it
};

/// text with every occurrence of name replaced by typed, the same name as
/// the sysop spelt it; text as it is when the two differ in length or name
/// is empty.
std::string WithNameAsTyped(const std::string& text, const std::string& name, const std::string& typed);

/// Text from the record (UTF-8) for the caller's screen: CP437, every
/// control byte as "?", at most longest bytes.
std::string TextForCaller(const std::string& utf8, size_t longest);

/// The part of a name before its first blank (all of it without a blank).
std::string FirstWord(const std::string& name);

/// Steps 10 to 12 of the run: the configuration, the introduction, the check
/// or the menu, and the closing sequence. Never returns.
[[noreturn]] void RunModeration(const std::string& commandLine, ModerationCall& call);

/// 83 line ends, then the exit program after a refusal, else back to the BBS.
[[noreturn]] void ClosingSequence(ModerationCall& call);

}  // namespace varnix
