// The drop-file reader: see drop_file.h. Each text layout is a table of the
// lines it takes; lines not named are read and ignored, but must be there.
#include "startup/drop_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "os/door_error.h"
#include "os/dos_file.h"
#include "door/text_helpers.h"
#include "moderation/name_text.h"

namespace varnix {

namespace {

/// Line counts of the text kinds and the length of the PCBOARD.SYS record.
constexpr size_t DorInfoLines = 12;
constexpr size_t DoorSysLines = 20;
constexpr size_t InfoBbsLines = 9;
constexpr size_t CallInfoLines = 29;
constexpr size_t SfDoorLines = 11;
constexpr size_t ChainTxtLines = 30;
constexpr size_t Door32SysLines = 11;
/// BBSDEV.DRP: 19 lines in version 1; a later minor version only appends.
constexpr size_t BbsDevLines = 19;
/// The BBSDEV.DRP lines read: version, comm type, its parameter, alias,
/// user key, log-off deadline, node. The others must be there, unread.
constexpr size_t BbsDevVersionLine = 1;
constexpr size_t BbsDevCommTypeLine = 2;
constexpr size_t BbsDevParameterLine = 3;
constexpr size_t BbsDevAliasLine = 4;
constexpr size_t BbsDevUserKeyLine = 5;
constexpr size_t BbsDevDeadlineLine = 11;
constexpr size_t BbsDevNodeLine = 18;
/// The one major version of BBSDEV.DRP that is read.
constexpr long BbsDevMajorVersion = 1;
/// The longest BBSDEV.DRP line that is read; a longer one is refused.
constexpr size_t BbsDevLongestLine = 255;
/// The longest user key taken; a longer one, or one with a blank or a
/// control byte, gives no key.
constexpr size_t BbsDevLongestUserKey = 64;
/// The most minutes a deadline gives, the largest the call's clock keeps.
constexpr long BbsDevMostMinutes = INT16_MAX;
/// The lines that hold the user's record number, where a kind has one.
constexpr size_t DoorSysUserNumberLine = 26;
constexpr size_t Door32SysUserNumberLine = 5;
/// The alias (handle) of a DOOR.SYS, in the long layouts that carry one
/// (52 lines); a file that ends before it has none.
constexpr size_t DoorSysAliasLine = 36;
/// The alias of a CHAIN.TXT, beside the real name on line 3.
constexpr size_t ChainTxtAliasLine = 2;
/// DOOR32.SYS comm types: 0 local (on Linux: the door's standard input and
/// output), 1 serial, 2 telnet, 3 rlogin, 4 websocket.
constexpr long HighestCommType = 4;
// PCBOARD.SYS: byte 12 graphics ("Y"), 85-109 name (25 bytes), 110-111
// minutes left (16-bit, low byte first), 126 port; positions from 1.
constexpr size_t PcBoardBytes = 127;
constexpr size_t PcBoardGraphics = 12;
constexpr size_t PcBoardName = 85;
constexpr size_t PcBoardNameLength = 25;
constexpr size_t PcBoardMinutes = 110;
constexpr size_t PcBoardPort = 126;
/// The highest port a PCBOARD.SYS gives as a binary byte (0x00 none, that is
/// a local call, 0x01 to 0x08 COM1 to COM8), as IcyBoard writes it; other
/// writers put an ASCII digit there.
constexpr unsigned char PcBoardHighestBinaryPort = 8;

/// What a known writer of a drop file does differently from the layout, and
/// how the reader puts it right. One table, so that each quirk is written
/// down once with the writer it belongs to.
enum class WriterQuirk {
    MinutesLineHoldsSeconds,  ///< DOOR32.SYS line 9 in seconds, not minutes
};
struct KnownWriter {
    DropFileKind Kind;
    size_t SoftwareLine;     ///< the line that names the BBS software
    const char* FirstWord;   ///< that line's first word, in any letter case
    WriterQuirk Quirk;
};
/// WWIV 5 writes 60 times the minutes on DOOR32.SYS line 9 ("WWIV 5.9.0"
/// on line 4: 15180 for 253 minutes).
constexpr KnownWriter KnownWriters[] = {
    {DropFileKind::Door32Sys, 4, "WWIV", WriterQuirk::MinutesLineHoldsSeconds},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

/// Line n (from 1).
const std::string& Line(const std::vector<std::string>& lines, size_t n) { return lines.at(n - 1); }

/// A port at the end of a line («COM1», «COM10»): the trailing run of digits;
/// the last byte alone when it is not a digit; "" for an empty line.
std::string TrailingPort(const std::string& line) {
    size_t start = line.size();
    while (start > 0 && IsDigit(line[start - 1])) --start;
    if (start == line.size()) return line.empty() ? std::string() : line.substr(line.size() - 1);
    return line.substr(start);
}

/// The DOOR.SYS port («COM1:», «COM10:»): the run of digits from the fourth
/// byte; that byte alone when it is not a digit; "" for a shorter line.
std::string DoorSysPort(const std::string& line) {
    if (line.size() < 4) return std::string();
    size_t end = 3;
    while (end < line.size() && IsDigit(line[end])) ++end;
    if (end == 3) return line.substr(3, 1);
    return line.substr(3, end - 3);
}

/// The node number of a line such as «3» or « 12 »: its run of digits after
/// leading blanks; "" when there is none.
std::string NodeDigits(const std::string& line, size_t from = 0) {
    size_t start = line.find_first_not_of(' ', from);
    if (start == std::string::npos) return std::string();
    size_t end = start;
    while (end < line.size() && IsDigit(line[end])) ++end;
    return line.substr(start, end - start);
}

/// A number as the print form writes it: a blank before the digits of a
/// value that is not negative.
std::string SignedText(int32_t value) { return value < 0 ? NumberText(value) : " " + NumberText(value); }

/// x rounded to the nearest whole number, halves to the even neighbour (as
/// nearbyint in the default rounding mode, without the maths library):
/// adding and taking away 2^52 leaves no fraction bits, and the addition
/// rounds as the processor does by default.
double NearestEven(double x) {
    constexpr double TwoTo52 = 4503599627370496.0;
    if (!(x < TwoTo52 && x > -TwoTo52)) return x;  // whole already, or NaN
    volatile double shifted = x >= 0 ? x + TwoTo52 : x - TwoTo52;
    double rounded = x >= 0 ? shifted - TwoTo52 : shifted + TwoTo52;
    return rounded == 0 ? 0.0 * x : rounded;  // -0.4 gives -0, as nearbyint does
}

/// CHAIN.TXT's seconds left («    2700.00») as minutes in the print form.
std::string MinutesFromSeconds(const std::string& line) {
    double seconds = NearestEven(DecimalValue(line));  // halves go to the even neighbour
    if (seconds > double(INT32_MAX)) seconds = double(INT32_MAX);
    if (seconds < double(INT32_MIN)) seconds = double(INT32_MIN);
    return SignedText(int32_t(seconds) / 60);  // the remainder dropped, towards zero
}

/// A whole number with blanks around it allowed («-1», « 2»); false for
/// anything else, a number too large for a long included.
bool WholeNumber(const std::string& line, long& value) {
    size_t start = line.find_first_not_of(' ');
    size_t end = line.find_last_not_of(' ');
    if (start == std::string::npos) return false;
    std::string digits = line.substr(start, end - start + 1);
    size_t first = digits[0] == '-' ? 1 : 0;
    if (digits.size() == first || digits.size() > 12) return false;
    for (size_t i = first; i < digits.size(); ++i)
        if (!IsDigit(digits[i])) return false;
    value = std::stol(digits);
    return true;
}

/// A user's record number as the drop file gives it: the digits of a whole
/// number of 1 or more, blanks around it allowed; "" for anything else.
std::string UserNumberOf(const std::string& line) {
    long number = 0;
    return WholeNumber(line, number) && number >= 1 ? std::to_string(number) : std::string();
}

/// The caller's other name: "" when it is the name itself in other letters,
/// so that only a name of its own is compared again.
std::string AliasBeside(const std::string& alias, std::string name) {
    std::string aliasProper = alias;
    return ProperCase(aliasProper) == ProperCase(name) ? std::string() : alias;
}

/// A line for a report, in quotes, cut to a length that fits a screen row.
std::string Quoted(const std::string& line) {
    constexpr size_t Longest = 24;
    return "\"" + line.substr(0, Longest) + (line.size() > Longest ? "...\"" : "\"");
}

/// Whether the drop file's writer has the quirk: the software line's first
/// word (up to a blank or the line's end) is the writer's name.
bool WriterHas(DropFileKind kind, const std::vector<std::string>& lines, WriterQuirk quirk) {
    for (const KnownWriter& writer : KnownWriters) {
        if (writer.Kind != kind || writer.Quirk != quirk || lines.size() < writer.SoftwareLine) continue;
        const std::string& line = Line(lines, writer.SoftwareLine);
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        size_t end = line.find(' ', start);
        std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (UpperCase(word) == writer.FirstWord) return true;
    }
    return false;
}

/// Seconds as whole minutes, the remainder dropped; the line as written
/// when it is no whole number.
std::string MinutesOfWholeSeconds(const std::string& line) {
    long seconds = 0;
    return WholeNumber(line, seconds) ? std::to_string(seconds / 60) : line;
}

/// The node as the port of a DOOR32.SYS call: never 0, never local.
std::string Door32Port(const std::string& node) {
    int32_t number = TextToLong(node);
    return number >= 1 && number <= INT16_MAX ? node : "1";
}

/// A BBSDEV.DRP comm type and the DOOR32.SYS comm type that names the same
/// line: "local" and "stdio" the door's standard input and output (0),
/// "socket" a descriptor (2), "serial" a descriptor (1).
struct BbsDevCommType {
    const char* Name;
    int Door32Type;
    bool TakesDescriptor;
};
constexpr BbsDevCommType BbsDevCommTypes[] = {
    {"local", 0, false},
    {"stdio", 0, false},
    {"socket", 2, true},
    {"serial", 1, true},
};

const BbsDevCommType* BbsDevCommTypeOf(const std::string& line) {
    for (const BbsDevCommType& type : BbsDevCommTypes)
        if (line == type.Name) return &type;
    return nullptr;
}

/// A version "MAJOR.MINOR", each a run of up to 4 digits; false otherwise.
bool BbsDevVersion(const std::string& line, long& major) {
    size_t dot = line.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 4 || dot + 1 == line.size() || line.size() - dot - 1 > 4)
        return false;
    for (size_t i = 0; i < line.size(); ++i)
        if (i != dot && !IsDigit(line[i])) return false;
    major = std::stol(line.substr(0, dot));
    return true;
}

/// The deadline «YYYY-MM-DDTHH:MM:SSZ» (UTC) as seconds since 1970; false
/// for any other form or a date or time that does not exist.
bool BbsDevDeadline(const std::string& line, int64_t& when) {
    static const char Form[] = "dddd-dd-ddTdd:dd:ddZ";
    if (line.size() != sizeof Form - 1) return false;
    for (size_t i = 0; i < line.size(); ++i)
        if (Form[i] == 'd' ? !IsDigit(line[i]) : line[i] != Form[i]) return false;
    auto number = [&line](size_t at, size_t length) { return std::stoi(line.substr(at, length)); };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    static const int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > Days[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
        return false;
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    when = int64_t(timegm(&fields));
    return true;
}

/// The user key: up to BbsDevLongestUserKey printable ASCII bytes, no
/// blanks; a whole number of 1 or more in the form of a user number (no
/// leading zeros); "" for anything else.
std::string BbsDevUserKey(const std::string& line) {
    if (line.empty() || line.size() > BbsDevLongestUserKey) return std::string();
    for (char c : line)
        if (c <= ' ' || c > '~') return std::string();
    if (line.find_first_not_of("0123456789") == std::string::npos) return UserNumberOf(line);
    return line;
}

}  // namespace

DropFileKind DropFileKindOf(const std::string& path) {
    // The directories above the file say nothing of its kind: a node
    // directory called "transfers" holds an "SF" that is no Spitfire file.
    size_t slash = path.find_last_of("\\/");
    const std::string name = UpperCase(slash == std::string::npos ? path : path.substr(slash + 1));
    DropFileKind kind = DropFileKind::None;
    if (Contains(name, "DORINFO")) kind = DropFileKind::DorInfo;
    if (name == "DOOR.SYS") kind = DropFileKind::DoorSys;
    if (Contains(name, "CALLINF")) kind = DropFileKind::CallInfo;
    if (name == "INFO.BBS") kind = DropFileKind::InfoBbs;
    if (Contains(name, "SF")) kind = DropFileKind::SfDoor;
    if (name == "CHAIN.TXT") kind = DropFileKind::ChainTxt;
    if (name == "PCBOARD.SYS") kind = DropFileKind::PcBoardSys;
    if (name == "BBSDEV.DRP") kind = DropFileKind::BbsDevDrp;
    if (kind == DropFileKind::None && name == "DOOR32.SYS") kind = DropFileKind::Door32Sys;
    return kind;
}

size_t DropFileLength(DropFileKind kind) {
    switch (kind) {
        case DropFileKind::DorInfo: return DorInfoLines;
        case DropFileKind::DoorSys: return DoorSysLines;
        case DropFileKind::InfoBbs: return InfoBbsLines;
        case DropFileKind::CallInfo: return CallInfoLines;
        case DropFileKind::SfDoor: return SfDoorLines;
        case DropFileKind::ChainTxt: return ChainTxtLines;
        case DropFileKind::PcBoardSys: return PcBoardBytes;
        case DropFileKind::Door32Sys: return Door32SysLines;
        case DropFileKind::BbsDevDrp: return BbsDevLines;
        case DropFileKind::None: break;
    }
    return 0;
}

void CallerFromDropLines(DropFileKind kind, const std::vector<std::string>& lines, CallerRecord& caller) {
    switch (kind) {
        case DropFileKind::DorInfo:
            caller.PortText = TrailingPort(Line(lines, 4));
            caller.UserName = Line(lines, 7) + " " + Line(lines, 8);
            caller.AnsiFlag = Line(lines, 10) > "0" ? "1" : Line(lines, 10);
            caller.TimeLeftText = Line(lines, 12);
            break;
        case DropFileKind::DoorSys:
            caller.PortText = DoorSysPort(Line(lines, 1));
            caller.NodeText = NodeDigits(Line(lines, 4));
            caller.UserName = Line(lines, 10);
            caller.TimeLeftText = Line(lines, 19);
            caller.AnsiFlag = Line(lines, 20) == "GR" ? "1" : "";
            if (lines.size() >= DoorSysUserNumberLine) caller.UserNumber = UserNumberOf(Line(lines, DoorSysUserNumberLine));
            if (lines.size() >= DoorSysAliasLine)
                caller.Handle = AliasBeside(Line(lines, DoorSysAliasLine), caller.UserName);
            break;
        case DropFileKind::InfoBbs:
            caller.UserName = Line(lines, 1);
            caller.PortText = Line(lines, 3);
            if (Line(lines, 5) == "TRUE") caller.PortText = "0";  // a local call
            caller.TimeLeftText = Line(lines, 7);
            caller.AnsiFlag = Line(lines, 8) == "TRUE" ? "1" : "";
            break;
        case DropFileKind::CallInfo:
            caller.UserName = Line(lines, 1);
            caller.TimeLeftText = Line(lines, 5);
            caller.AnsiFlag = Line(lines, 6) == "MONO" ? "" : "1";
            caller.PortText = TrailingPort(Line(lines, 29));
            if (Line(lines, 28) == "LOCAL") caller.PortText = "0";
            break;
        case DropFileKind::SfDoor:
            caller.UserName = Line(lines, 2);
            caller.PortText = Line(lines, 6);
            caller.TimeLeftText = Line(lines, 7);
            caller.AnsiFlag = Line(lines, 10) == "TRUE" ? "1" : "";
            break;
        case DropFileKind::ChainTxt:
            caller.UserName = Line(lines, 3);
            caller.AnsiFlag = Line(lines, 14);
            caller.TimeLeftText = MinutesFromSeconds(Line(lines, 16));
            caller.PortText = Line(lines, 21);
            caller.Handle = AliasBeside(Line(lines, ChainTxtAliasLine), caller.UserName);
            break;
        case DropFileKind::Door32Sys: {
            long type = -1, handle = -1;
            WholeNumber(Line(lines, 1), type);
            WholeNumber(Line(lines, 2), handle);
            caller.CommType = int(type);
            caller.CommHandle = handle;
            caller.UserNumber = UserNumberOf(Line(lines, Door32SysUserNumberLine));
            caller.UserName = Line(lines, 6);
            caller.Handle = AliasBeside(Line(lines, 7), caller.UserName);
            caller.TimeLeftText = WriterHas(kind, lines, WriterQuirk::MinutesLineHoldsSeconds)
                                      ? MinutesOfWholeSeconds(Line(lines, 9))
                                      : Line(lines, 9);
            long emulation = 0;
            caller.AnsiFlag = WholeNumber(Line(lines, 10), emulation) && emulation >= 1 && emulation <= 4 ? "1" : "";
            caller.PortText = Door32Port(Line(lines, 11));
            caller.NodeText = NodeDigits(Line(lines, 11));
            break;
        }
        case DropFileKind::BbsDevDrp: {
            const BbsDevCommType* type = BbsDevCommTypeOf(Line(lines, BbsDevCommTypeLine));
            long handle = -1;
            if (type != nullptr && type->TakesDescriptor) WholeNumber(Line(lines, BbsDevParameterLine), handle);
            caller.CommType = type != nullptr ? type->Door32Type : 0;
            caller.CommHandle = handle;
            std::string name, why;
            caller.UserName = NameFromText(Line(lines, BbsDevAliasLine), name, why) ? name : std::string();
            caller.Handle.clear();
            caller.UserNumber = BbsDevUserKey(Line(lines, BbsDevUserKeyLine));
            int64_t deadline = 0;
            if (BbsDevDeadline(Line(lines, BbsDevDeadlineLine), deadline)) {
                // Whole minutes up to the deadline, never beyond it; none
                // left once it has passed.
                int64_t seconds = deadline - int64_t(std::time(nullptr));
                long minutes = seconds <= 0 ? 0 : long(std::min<int64_t>(seconds / 60, BbsDevMostMinutes));
                caller.TimeLeftText = std::to_string(minutes);
            }
            caller.PortText = Door32Port(Line(lines, BbsDevNodeLine));
            caller.NodeText = NodeDigits(Line(lines, BbsDevNodeLine));
            break;
        }
        case DropFileKind::PcBoardSys:
        case DropFileKind::None:
            break;
    }
}

std::string BbsDevFault(const std::vector<std::string>& lines) {
    for (size_t n : {BbsDevVersionLine, BbsDevCommTypeLine, BbsDevParameterLine, BbsDevAliasLine, BbsDevUserKeyLine,
                     BbsDevDeadlineLine, BbsDevNodeLine})
        if (Line(lines, n).size() > BbsDevLongestLine)
            return "line " + std::to_string(n) + " is longer than " + std::to_string(BbsDevLongestLine) + " bytes";
    long major = 0;
    const std::string& version = Line(lines, BbsDevVersionLine);
    if (!BbsDevVersion(version, major)) return "line 1 holds no version: " + Quoted(version);
    if (major != BbsDevMajorVersion)
        return "line 1 holds version " + Quoted(version) + ": only version " + std::to_string(BbsDevMajorVersion) +
               ".x is read";
    const std::string& commType = Line(lines, BbsDevCommTypeLine);
    const BbsDevCommType* type = BbsDevCommTypeOf(commType);
    if (type == nullptr)
        return "line 2 holds no comm type Varnix takes (local, stdio, socket, serial): " + Quoted(commType);
    long handle = 0;
    if (type->TakesDescriptor && (!WholeNumber(Line(lines, BbsDevParameterLine), handle) || handle < 0))
        return "line 3 holds no descriptor number: " + Quoted(Line(lines, BbsDevParameterLine));
    const std::string& alias = Line(lines, BbsDevAliasLine);
    std::string name, why;
    if (alias.empty()) return "line 4 holds no alias";
    if (!IsUtf8(alias)) return "line 4 is no UTF-8: " + Quoted(alias);
    if (!NameFromText(alias, name, why)) return "line 4 holds no name the door can show: " + why;
    const std::string& deadline = Line(lines, BbsDevDeadlineLine);
    int64_t when = 0;
    if (!deadline.empty() && !BbsDevDeadline(deadline, when))
        return "line 11 holds no deadline of the form 2026-12-26T20:00:00Z: " + Quoted(deadline);
    return std::string();
}

std::string Door32Fault(const std::vector<std::string>& lines) {
    long type = 0, handle = 0;
    if (!WholeNumber(Line(lines, 1), type) || type < 0 || type > HighestCommType)
        return "line 1 holds no comm type 0 to 4: " + Quoted(Line(lines, 1));
    if (type != 0 && !WholeNumber(Line(lines, 2), handle))
        return "line 2 holds no descriptor number: " + Quoted(Line(lines, 2));
    return std::string();
}

void CallerFromPcBoardBytes(const std::string& bytes, CallerRecord& caller) {
    auto byteAt = [&bytes](size_t position) { return (unsigned char)bytes.at(position - 1); };
    caller.AnsiFlag = byteAt(PcBoardGraphics) == 'Y' ? "1" : "";
    std::string name = bytes.substr(PcBoardName - 1, PcBoardNameLength);
    // PCBoard pads with blanks, other writers of the file with NULs.
    size_t end = name.find_last_not_of(std::string(" \0", 2));
    caller.UserName = end == std::string::npos ? std::string() : name.substr(0, end + 1);
    int16_t minutes = int16_t(uint16_t(byteAt(PcBoardMinutes) | (byteAt(PcBoardMinutes + 1) << 8)));
    caller.TimeLeftText = NumberText(minutes);
    unsigned char port = byteAt(PcBoardPort);
    caller.PortText = port <= PcBoardHighestBinaryPort ? std::to_string(port) : bytes.substr(PcBoardPort - 1, 1);
}

DropFileResult ReadDropFile(const std::string& dropFilePath, CallerRecord& caller, std::string& failureText) {
    return ReadDropFileAs(dropFilePath, DropFileKindOf(dropFilePath), caller, failureText);
}

DropFileResult ReadDropFileAs(const std::string& dropFilePath, DropFileKind kind, CallerRecord& caller,
                              std::string& failureText) {
    failureText.clear();
    if (dropFilePath.empty()) return DropFileResult::Read;  // the record keeps its defaults
    // Looked for and read through one open.
    ReadableFile file;
    if (!OpenIfReadable(file, dropFilePath)) return DropFileResult::BadDropFile;
    if (kind == DropFileKind::None) return DropFileResult::BadDropFile;
    const std::string named = "Varnix: drop file " + dropFilePath;
    size_t needed = DropFileLength(kind);
    try {
        if (kind == DropFileKind::PcBoardSys) {
            std::string bytes = ReadFileStart(file, needed);
            if (bytes.size() < needed) {
                failureText = named + " holds " + std::to_string(bytes.size()) + " bytes; " +
                              std::to_string(needed) + " are needed";
                return DropFileResult::TooShort;
            }
            CallerFromPcBoardBytes(bytes, caller);
            return DropFileResult::Read;
        }
        // DOOR.SYS may go on past the lines it must hold: its line 26 is the
        // user's record number, line 36 the alias in the long layouts.
        size_t wanted = kind == DropFileKind::DoorSys ? DoorSysAliasLine : needed;
        std::vector<std::string> lines = ReadTextLinesUpTo(file, wanted);
        // A line end of CR CR LF (a file that went through a text-mode copy
        // twice) leaves a CR at the end of a line: no line keeps one.
        for (std::string& line : lines)
            while (!line.empty() && line.back() == '\r') line.pop_back();
        if (lines.size() < needed) {
            // Names the last line the layout needs, the one that is surely missing.
            failureText = named + (lines.empty() ? " is empty" : " ends at line " + std::to_string(lines.size())) +
                          "; line " + std::to_string(needed) + " is missing";
            return DropFileResult::TooShort;
        }
        if (kind == DropFileKind::Door32Sys || kind == DropFileKind::BbsDevDrp) {
            std::string fault = kind == DropFileKind::Door32Sys ? Door32Fault(lines) : BbsDevFault(lines);
            if (!fault.empty()) {
                failureText = named + " " + fault;
                return DropFileResult::Unusable;
            }
        }
        CallerFromDropLines(kind, lines, caller);
        // DORINFO<n>.DEF is written for node n.
        if (kind == DropFileKind::DorInfo) {
            const std::string upper = UpperCase(dropFilePath);
            caller.NodeText = NodeDigits(upper, upper.rfind("DORINFO") + 7);
        }
        return DropFileResult::Read;
    } catch (const DoorError& error) {
        failureText = named + " cannot be read (error " + std::to_string(error.Number) + ")";
        return DropFileResult::Unreadable;
    }
}

std::string BbsDevDropPath() {
    const char* path = std::getenv("BBSDEV_DRP");
    return path != nullptr ? std::string(path) : std::string();
}

std::vector<std::string> BadDropFileReport(const std::string& dropFilePath) {
    return {
        "",
        "ERROR: " + dropFilePath + " not found or BBS type not recognized",
        "",
        "Acceptable  \x60" "bbs drop files' are:",
        "",
        "PcBoard V14   (PCBOARD.DAT)",
        "WWIV BBS SYSTEM   (CHAIN.TXT)",
        "For Spitfire   (SFDOOR.DAT)",
        "For WildCat BBS, Genesis, Force!   (CALLINFO.BBS)",
        "Door type for Phoenix BBS   (INFO.BBS)",
        "Door type for Telegard, Force!, New PcBoard, Gap   (DOOR.SYS)",
        "QuickBBS, Remote Access, SuperBBS, RBBS  (DORINFO#.DEF)  Where # = 1,2,3..",
    };
}

}  // namespace varnix
