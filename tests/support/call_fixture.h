// A door directory for one end-to-end call: configuration, list, drop file
// and exit program, laid out as a sysop would, plus the byte strings that the
// door's fixed screens consist of.
#pragma once

#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/fixture_dir.h"

namespace varnix {

struct CallFixture : FixtureDir {
    /// VARNIX1.CFG with the moderator, NAMES.LST and the mode text.
    void WriteConfig(const std::string& moderator = "Jane Doe", const std::string& mode = "1",
                     const std::string& listFile = "NAMES.LST");
    /// NAMES.LST holding these names as 35-byte records.
    void WriteList(const std::vector<std::string>& names, const std::string& listFile = "NAMES.LST");
    /// DORINFO1.DEF for a caller on portText ("COM1", "COM0") with the graphics flag.
    void WriteDorinfo(const std::string& first, const std::string& last,
                      const std::string& portText = "COM1", const std::string& graphics = "1",
                      const std::string& minutes = "60");
    /// ZEDODEZO.EXE: a script that records that it ran (file EXIT.RAN) and
    /// with how many arguments.
    void WriteExitProgram();

    /// A caller John Smith with minutes left, on the deny list of moderator
    /// Jane Doe, and the exit program in place: the call ends up waiting at
    /// the refusal's "Press a key to continue".
    void WriteRefusedCaller(const std::string& minutes = "60");

    /// Options for a call with VARNIX1.CFG /DORINFO1.DEF in this directory.
    DoorRunOptions CallOptions() const;
};

/// The 35-byte records of a list file's bytes, trailing blanks kept.
std::vector<std::string> ListRecords(const std::string& bytes);

/// n line ends.
std::string LineEnds(int n);

/// The bytes of the introduction to a caller with ANSI: clear screen, two
/// line ends, the eight lines.
std::string IntroductionBytes(const std::string& moderator, const std::string& firstName);

/// The coloured field in which the line editor takes a name of 35 bytes.
std::string InputFieldBytes();

/// The moderator menu's prompt for a choice.
extern const char* const MenuSelectionBytes;

/// Waits for text in the caller's output from byte `at` on and moves `at`
/// past it; false when it does not come within timeoutMs.
bool ReachLine(const DoorProcess& door, size_t& at, const std::string& text, int timeoutMs = 20000);

/// At the moderator's menu (reached from `at` on): the choice, then the name
/// typed at its prompt and Enter. False when a prompt does not come.
bool ChooseWithName(const DoorProcess& door, size_t& at, const std::string& choice, const std::string& name);

/// The error report as the caller receives it, without what follows it.
std::string ErrorReportBytes(int errorNumber, int section);

}  // namespace varnix
