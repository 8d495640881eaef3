// The caller's details from the drop file and the door layer's two tables,
// built once at start-up and handed to InitDoor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

/// Four texts from the drop file; the defaults stand for a local call. The
/// kinds that carry an alias add it as the caller's handle, and a DOOR32.SYS
/// the line it names.
struct CallerRecord {
    std::string UserName = "Unknown";
    std::string PortText = "0";
    std::string AnsiFlag = "1";
    std::string TimeLeftText = "180";
    std::string NodeText;  ///< the node number where the drop file gives one, else empty
    /// The caller's other name (DOOR32.SYS line 7, DOOR.SYS line 36,
    /// CHAIN.TXT line 2) when it is not UserName;
    /// proper-cased with it. A deny list refuses it too.
    std::string Handle;
    /// DOOR32.SYS lines 1 and 2: comm type 0 to 4 and the descriptor the BBS
    /// left open; CommType -1 for the other kinds, whose port names the line.
    int CommType = -1;
    long CommHandle = -1;
    /// The user's record number at the BBS, in digits, where the drop file
    /// gives one (DOOR32.SYS line 5, DOOR.SYS line 26); empty otherwise.
    std::string UserNumber;
};

/// The moderation texts' colour codes: ANSI sequences when the caller has
/// ANSI graphics, all empty otherwise.
struct AnsiCodes {
    std::string Reset, Bold, Red, Green, Yellow, Blue, Magenta, Cyan, White, BlueBack;
};

constexpr int DoorMessageCount = 38;
constexpr int DoorSettingCount = 19;
using DoorMessages = std::array<std::string, DoorMessageCount>;
using DoorSettings = std::array<int16_t, DoorSettingCount>;

/// Fills every code when AnsiFlag >= "1" byte for byte; leaves them empty otherwise.
void FillAnsiCodes(const CallerRecord& caller, AnsiCodes& codes);

/// BlueBack followed by White.
std::string InputFieldColourOf(const AnsiCodes& codes);

/// Proper-cases caller.UserName (and caller.Handle), then fills messages and settings in index order.
void BuildDoorTables(CallerRecord& caller, const AnsiCodes& codes, DoorMessages& messages,
                     DoorSettings& settings);
