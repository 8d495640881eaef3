// The call side of the web monitor's browser test and figures: real calls of
// the door, each on its own pseudo-terminals with VARNIX_MONITOR naming one
// directory, driven by commands on standard input, one a line, each answered
// by a line that starts with "@" on standard output:
//
//   start N        a refused caller on node N, at "Press a key to continue"
//   screen N       the call's screen as the monitor's own screen model has
//                  it: 25 lines of glyphs, 25 lines of the cells' attributes
//                  (two hexadecimal digits a cell), then "@end"
//   line N TEXT    TEXT typed by the caller (\e stands for ESC)
//   wait N TEXT    waits up to 10 s for TEXT in what the caller received
//   chat N         the sysop's chat opened through a monitor connection
//   flood N B S    B bytes a second for S seconds typed by the caller in the chat
//   keys N C       C letters typed as the sysop through a monitor connection,
//                  each once the screen has changed for the one before; the
//                  median milliseconds from a key to its change of the screen
//   pid N          the door's process id
//   hangup N       the caller hangs up; answers once the door has ended
//   quit           ends every call and the helper
//
// The directory is the first argument; the calls' own files are made in
// directories of their own beside it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "tests/support/call_fixture.h"
#include "tests/support/raw_monitor.h"

namespace varnix {

namespace {

struct HelperCall {
    std::unique_ptr<CallFixture> Files;
    DoorProcess Door;
};

std::map<std::string, HelperCall> Calls;
std::string MonitorDir;

void Answer(const std::string& text) {
    std::printf("@%s\n", text.c_str());
    std::fflush(stdout);
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'e') {
            out += '\x1b';
            ++i;
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
            out += '\r';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SocketOf(const std::string& node) { return MonitorDir + "/node" + node + ".sock"; }

void Start(const std::string& node) {
    HelperCall call;
    call.Files = std::make_unique<CallFixture>();
    call.Files->WriteRefusedCaller();
    std::string dorinfo = "DORINFO" + node + ".DEF";
    if (node != "1") call.Files->Write(dorinfo, call.Files->Read("DORINFO1.DEF"));
    DoorRunOptions options = call.Files->CallOptions();
    options.Args = {"VARNIX1.CFG", "/" + dorinfo};
    options.FakeTime = "";
    options.LineOnStdio = true;
    options.Env = {{"VARNIX_MONITOR", MonitorDir}};
    call.Door = StartDoor(options);
    if (!WaitForLine(call.Door, "Press a key to continue\r\n", 20000)) {
        Answer("failed " + node);
        return;
    }
    for (int waited = 0; waited < 5000 && access(SocketOf(node).c_str(), F_OK) != 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Calls[node] = std::move(call);
    Answer("started " + node);
}

void Screen(const std::string& node) {
    RawMonitor monitor;
    if (!AttachRawMonitor(monitor, SocketOf(node)) ||
        !ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return m.HaveImage; })) {
        Answer("failed");
        return;
    }
    // What has come with the image is read too, so that the rows are current.
    ReadRawMonitorUntil(monitor, [](const RawMonitor&) { return false; }, 200);
    for (int row = 0; row < ScreenRows; ++row) {
        std::string glyphs;
        for (int column = 0; column < ScreenColumns; ++column) glyphs += Cp437Glyph(monitor.Screen.Cells[row][column].Character);
        std::printf("%s\n", glyphs.c_str());
    }
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column)
            std::printf("%02x", monitor.Screen.Cells[row][column].Attribute);
        std::printf("\n");
    }
    Answer("end");
}

void Chat(const std::string& node) {
    RawMonitor monitor;
    if (!AttachRawMonitor(monitor, SocketOf(node))) {
        Answer("failed");
        return;
    }
    size_t from = LineOutput(Calls[node].Door).size();
    SendRawKey(monitor, 0, ScanC, true);
    Answer(WaitForLine(Calls[node].Door, ", this is the Sysop.", 10000, from) ? "ok" : "timeout");
}

void KeyLatency(const std::string& node, int count) {
    RawMonitor monitor;
    if (!AttachRawMonitor(monitor, SocketOf(node)) ||
        !ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return m.HaveImage; })) {
        Answer("failed");
        return;
    }
    ReadRawMonitorUntil(monitor, [](const RawMonitor&) { return false; }, 200);
    std::vector<double> milliseconds;
    for (int i = 0; i < count; ++i) {
        TextScreen before = monitor.Screen;
        auto start = std::chrono::steady_clock::now();
        SendRawKey(monitor, uint8_t('a' + i % 26));
        if (!ReadRawMonitorUntil(monitor, [&](const RawMonitor& m) {
                return std::memcmp(m.Screen.Cells, before.Cells, sizeof before.Cells) != 0;
            })) {
            Answer("failed");
            return;
        }
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", milliseconds[milliseconds.size() / 2]);
    Answer(text);
}

void Flood(const std::string& node, long bytesPerSecond, long seconds) {
    const DoorProcess& door = Calls[node].Door;
    const long slices = 20;  // sends a second
    std::string words;
    while (long(words.size()) < bytesPerSecond / slices) words += "abcdefgh ";
    auto start = std::chrono::steady_clock::now();
    for (long slice = 0; slice < seconds * slices; ++slice) {
        SendToLine(door, words);
        std::this_thread::sleep_until(start + std::chrono::milliseconds((slice + 1) * 1000 / slices));
    }
    Answer("flooded " + std::to_string(words.size() * size_t(seconds * slices)));
}

}  // namespace

int Main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_call_helper MONITOR_DIR\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    MonitorDir = argv[1];
    Answer("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, node;
        words >> command >> node;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        bool known = Calls.count(node) != 0;
        if (command == "quit") break;
        if (command == "start") {
            Start(node);
        } else if (!known) {
            Answer("no call " + node);
        } else if (command == "screen") {
            Screen(node);
        } else if (command == "line") {
            SendToLine(Calls[node].Door, Unescaped(rest));
            Answer("ok");
        } else if (command == "wait") {
            Answer(WaitForLine(Calls[node].Door, Unescaped(rest), 10000) ? "ok" : "timeout");
        } else if (command == "chat") {
            Chat(node);
        } else if (command == "flood") {
            long rate = 0, seconds = 0;
            std::istringstream(rest) >> rate >> seconds;
            Flood(node, rate, seconds);
        } else if (command == "keys") {
            KeyLatency(node, std::max(1, std::atoi(rest.c_str())));
        } else if (command == "pid") {
            Answer(std::to_string(Calls[node].Door.Pid));
        } else if (command == "hangup") {
            HangUpLine(Calls[node].Door);
            int status = WaitDoorExit(Calls[node].Door);
            Calls.erase(node);
            Answer("ended " + std::to_string(status));
        } else {
            Answer("unknown " + command);
        }
    }
    for (auto& entry : Calls) {
        HangUpLine(entry.second.Door);
        WaitDoorExit(entry.second.Door);
    }
    Calls.clear();
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
