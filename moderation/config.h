// The moderator's configuration file: four text lines naming the moderator,
// the list file, a reserved line and the list mode. It is read once per run
// and never written; every failure is a numbered run-time error.
#pragma once

#include <string>

namespace varnix {

/// The first four lines of the configuration file as read, without the
/// blanks, TABs and CRs that an editor or a copy leaves around them: the
/// moderator's name without them at its end, the list's path and the mode
/// without them at either end (a path with a blank at its end would name
/// another file, and the list would silently be empty).
struct ModeratorConfig {
    std::string ModeratorName;  ///< compared byte for byte with the caller's name
    std::string ListFileName;   ///< the list file's DOS path
    std::string ReservedLine;   ///< read and not used
    std::string ModeText;       ///< the list mode as text
};

/// The list modes that ListMode gives; any other mode is error 90 where used.
constexpr int DenyList = 1;
constexpr int AllowList = 2;

/// The configuration path: the first p - 2 bytes of commandLine, p being the
/// position of its first "/", through ProperCase. Throws DoorError 5 when p
/// is 0 or 1 (the length would be negative); p = 2 gives "".
std::string ConfigPathFromCommandLine(const std::string& commandLine);

/// Reads the first four lines of configPath. Throws 64 for an empty path,
/// 53 for a missing file, 76 for a missing directory, 62 for fewer lines.
ModeratorConfig ReadModeratorConfig(const std::string& configPath);

/// DenyList or AllowList when ModeText's decimal value is exactly 1 or 2
/// («1», « 1», «1.0», «1 deny» are 1), otherwise 0.
int ListMode(const ModeratorConfig& config);

}  // namespace varnix
