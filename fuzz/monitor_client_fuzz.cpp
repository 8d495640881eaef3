// The monitor's side of the protocol on any bytes a door's socket could
// send: frames are taken as varnix-monitor takes them (image, changes,
// report, refusal), whatever their length or content, and a screen's
// changes, as the door computes them, bring a monitor's screen exactly to
// the door's.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "monitor/monitor_protocol.h"

namespace varnix {

namespace {

bool SameScreen(const TextScreen& a, const TextScreen& b) {
    return a.CursorRow == b.CursorRow && a.CursorColumn == b.CursorColumn &&
           a.CursorVisible == b.CursorVisible && a.Attribute == b.Attribute &&
           std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0;
}

/// A screen from bytes: an image payload of them, padded with zeros.
bool ScreenFrom(const std::string& bytes, TextScreen& screen) {
    std::string payload = bytes.substr(0, ImagePayloadSize);
    payload.resize(ImagePayloadSize, '\0');
    return ApplyImage(screen, payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // As the monitor takes what the socket has: frame after frame.
    static TextScreen screen;
    screen = TextScreen{};
    bool haveImage = false;
    CallReport report;
    std::string input = bytes, payload, refusal;
    char type = 0;
    FrameTake take;
    while ((take = TakeFrame(input, type, payload)) == FrameTake::Whole) {
        FUZZ_EXPECT(payload.size() <= FramePayloadLimit, "a payload over the limit");
        if (type == ImageFrame) {
            haveImage = ApplyImage(screen, payload);
        } else if (type == ChangesFrame && haveImage) {
            haveImage = ApplyChanges(screen, payload);
        } else if (type == ReportFrame) {
            CallReport read;
            if (ReadReport(payload, read)) {
                FUZZ_EXPECT(ReportPayload(read) == payload.substr(0, ReportPayload(read).size()),
                            "a report read back differs");
                report = read;
            }
        } else if (type == RefusedFrame) {
            refusal = payload;
        }
        if (haveImage) {
            FUZZ_EXPECT(screen.CursorRow >= 0 && screen.CursorRow < ScreenRows, "the cursor's row");
            FUZZ_EXPECT(screen.CursorColumn >= 0 && screen.CursorColumn < ScreenColumns, "the cursor's column");
        }
    }
    FUZZ_EXPECT(take == FrameTake::Partial || input.size() >= FrameHeaderSize, "a bad frame without a header");

    // Two screens from the input: the changes from the first to the second
    // make the first the second.
    static TextScreen before, after, shown;
    before = TextScreen{};
    after = TextScreen{};
    if (ScreenFrom(bytes, before) && ScreenFrom(bytes.size() > ImagePayloadSize / 2
                                                    ? bytes.substr(bytes.size() / 2)
                                                    : bytes.substr(0, bytes.size() / 2) + bytes,
                                                after)) {
        std::string changes = ChangesPayload(before, after);
        FUZZ_EXPECT(changes.size() <= FramePayloadLimit, "changes over the frame's limit");
        shown = before;
        FUZZ_EXPECT(ApplyChanges(shown, changes), "the door's own changes refused");
        FUZZ_EXPECT(SameScreen(shown, after), "the changes did not make the screen the door's");
        std::string frame = EncodeFrame(ChangesFrame, changes);
        FUZZ_EXPECT(TakeFrame(frame, type, payload) == FrameTake::Whole && payload == changes && frame.empty(),
                    "a frame read back differs");
    }
    return 0;
}

}  // namespace varnix
