/*
 * Lays out the files the door reads at start-up and builds the byte strings its screens are
 * compared with. The Write functions put CRLF text or fixed-size records into the fixture's
 * directory, and WriteRefusedCaller combines them into one ready call. ReachLine and
 * ChooseWithName then walk through the caller's output with a position that moves forward, so a
 * prompt that appears twice is not matched twice.
 */
#include "tests/support/call_fixture.h"

#include <sys/stat.h>

namespace varnix {

void CallFixture::WriteConfig(const std::string& moderator, const std::string& mode,
                              const std::string& listFile) {
    // The file's order differs from the parameters': moderator, list file, an empty line, then the
    // mode.
    Write("VARNIX1.CFG", moderator + "\r\n" + listFile + "\r\n\r\n" + mode + "\r\n");
}

void CallFixture::WriteList(const std::vector<std::string>& names, const std::string& listFile) {
    std::string bytes;
    // Records follow one another without separators, so an empty vector gives an empty file.
    for (const std::string& name : names) bytes += ListRecord(name);
    Write(listFile, bytes);
}

void CallFixture::WriteDorinfo(const std::string& first, const std::string& last,
                               const std::string& portText, const std::string& graphics,
                               const std::string& minutes) {
    Write("DORINFO1.DEF", "THE TEST BBS\r\nSYSOP\r\nSMITH\r\n" + portText +
                              "\r\n38400 BAUD,N,8,1\r\n0\r\n" + first + "\r\n" + last +
                              "\r\nSPRINGFIELD\r\n" + graphics + "\r\n30\r\n" + minutes + "\r\n");
}

void CallFixture::WriteExitProgram() {
    // The script writes its argument count, so a start without arguments leaves "0" and a line end
    // in EXIT.RAN.
    Write("ZEDODEZO.EXE", "#!/bin/sh\necho \"$#\" > EXIT.RAN\nexit 0\n");
    chmod((*this / "ZEDODEZO.EXE").c_str(), 0755);
}

void CallFixture::WriteRefusedCaller(const std::string& minutes) {
    WriteConfig();
    WriteList({"John Smith"});
    WriteDorinfo("JOHN", "SMITH", "COM1", "1", minutes);
    WriteExitProgram();
}

DoorRunOptions CallFixture::CallOptions() const {
    DoorRunOptions options;
    options.Args = {"VARNIX1.CFG", "/DORINFO1.DEF"};
    options.WorkDir = Path;
    options.FakeTime = "+0 x10";
    return options;
}

std::vector<std::string> ListRecords(const std::string& bytes) {
    std::vector<std::string> records;
    // Steps by 35 bytes; a short tail is kept as it is, so 80 bytes give records of 35, 35 and 10.
    for (size_t at = 0; at < bytes.size(); at += 35) records.push_back(bytes.substr(at, 35));
    return records;
}

std::string LineEnds(int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += "\r\n";
    return bytes;
}

std::string IntroductionBytes(const std::string& moderator, const std::string& firstName) {
    return "\x1b[0m\x1b[2J" + LineEnds(2) +
           "\x1b[32mThe purpose of this door is to provide the ability of a door\r\n"
           "moderator (in this case it is " + moderator + ") to lock out \r\n"
           "individuals from using a particular door.\r\n"
           " \r\n"
           "\x1b[31mVarnix: \x1b[37m" + moderator + "\r\n"
           " \r\n"
           "\x1b[34m" + firstName + ", please wait while I verify your access.\r\n"
           " \r\n";
}

const char* const MenuSelectionBytes = "\x1b[31mYour selection: ";

bool ReachLine(const DoorProcess& door, size_t& at, const std::string& text, int timeoutMs) {
    if (!WaitForLine(door, text, timeoutMs, at)) return false;
    // The output only grows, so the text found by the wait is found again here. With at = 10 and a
    // 5-byte text at 12, at becomes 17; on a timeout it stays unchanged.
    at = LineOutput(door).find(text, at) + text.size();
    return true;
}

bool ChooseWithName(const DoorProcess& door, size_t& at, const std::string& choice, const std::string& name) {
    if (!ReachLine(door, at, MenuSelectionBytes)) return false;
    // The choice goes out without Enter, while the name below needs its carriage return.
    SendToLine(door, choice);
    if (!ReachLine(door, at, InputFieldBytes())) return false;
    SendToLine(door, name + "\r");
    return true;
}

// Paints 35 blanks in the field's colours, then moves the cursor back 35 columns to the field's
// start.
std::string InputFieldBytes() { return "\x1b[44m\x1b[37m" + std::string(35, ' ') + "\x1b[35D"; }

std::string ErrorReportBytes(int errorNumber, int section) {
    return LineEnds(3) + "<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>\r\n" +
           "Please notify SYSOP: Pgm failure in Varnix\r\n" + "Error " +
           std::to_string(errorNumber) + " in line " + std::to_string(section) + "\r\n\r\n";
}

}  // namespace varnix
