/*
 * Runs a split-free chat in which local keys and the caller's bytes feed one line buffer. Each
 * pass of the loop polls the sysop's keys and the carrier, takes at most one key with the local
 * one first, switches colour when the typist changes, and hands the key to the echo and wrap
 * routine. The call clock, monitor state and screen are set aside before the loop and put back
 * after it.
 */
#include "input/sysop_chat.h"

#include "input/supervision.h"
#include "output/output_path.h"
#include "output/screen_codes.h"
#include "os/clock.h"
#include "waits/wait_loop.h"
#include "console/keyboard.h"
#include "console/local_console.h"
#include "monitor/monitor_server.h"
#include "line/serial_link.h"
#include "door/door_layer.h"

namespace varnix {

namespace {

constexpr size_t WrapWidth = 80;

}  // namespace

// On return the buffer holds fewer than 80 bytes, so one added byte can at most just reach the
// wrap width.
void ChatTypeKey(std::string& lineBuffer, const std::string& key) {
    if (key == "\r") {
        lineBuffer.clear();
        SendNewLines(1);
        return;
    }
    if (key == "\x08") {
        if (!lineBuffer.empty()) {
            lineBuffer.pop_back();
            EraseChars(1);
        }
        return;
    }
    lineBuffer += key;
    if (lineBuffer.size() < WrapWidth) {
        SendText(key);
        return;
    }
    size_t blank = lineBuffer.rfind(' ');
    if (blank != std::string::npos) {
        int p = int(blank) + 1;  // position counted from 1
        // The 80th byte is not on screen yet. With the last blank at index 70, p is 71: 8 bytes
        // are erased, and 9 move to the new line, the new key included.
        EraseChars(79 - p);
        SendNewLines(1);
        lineBuffer = lineBuffer.substr(size_t(p));
        SendText(lineBuffer);
    } else {
        // A word without a blank is not carried over, so backspace cannot reach back into the full
        // row.
        lineBuffer.clear();
        SendText(key);
    }
}

void SysopChat() {
    static ScreenImage image;
    image = ScreenImage{};
    SaveScreen(image);
    std::string stateBefore = MonitorReport().State;
    MonitorReport().State = "chat";
    MonitorReport().IdleSeconds = 0;  // no inactivity limit while the sysop talks
    PauseCallClock();
    Door.InChat = true;
    int colourSide = 0;
    std::string lineBuffer;
    SendLine(Door.Text.ChatEntered);
    ConsoleWrite(Door.Text.ChatEscHint, Door.Setting.LocalWindowLastRow);
    SendLine(Door.Text.ChatGreeting);
    // Drops what the caller typed before the chat began, so it does not land in the shared line.
    SerialFlushInput();

    for (;;) {
        PollSysop();
        std::string remote;
        // Asks first because a read from an empty line returns 0, which would pass for a NUL byte.
        if (SerialDataWaiting()) remote = std::string(1, char(SerialReadChar()));
        std::string local;
        if (AltKeyUp() != 0) local = LocalKeyText();

        std::string key;
        if (!local.empty()) {
            key = local;  // a remote byte of the same pass is dropped
            if (colourSide != 1) {
                SendText(Door.Text.SysopColour);
                colourSide = 1;
            }
        } else if (!remote.empty()) {
            key = remote;
            if (colourSide != 2) {
                SendText(Door.Text.CallerColour);
                colourSide = 2;
            }
        }
        // Only local keys can be two bytes long; they are neither echoed nor stored.
        if (key.size() == 2) continue;
        if (key == "\x1b") {
            // The colour side was set for this very key, so it also tells who pressed ESC.
            if (colourSide == 1) break;  // only the sysop ends the chat
            continue;
        }
        ChatTypeKey(lineBuffer, key);
        // An idle pass waits for the next key instead of spinning.
        if (key.empty()) WaitForActivity(CarrierLookMilliseconds());
    }

    SendLine(Door.Text.ChatEnded);
    Door.RestartIdleTime = true;
    Door.InChat = false;
    ResumeCallClock();
    MonitorReport().State = stateBefore;
    RestoreScreen(image);
}

}  // namespace varnix
