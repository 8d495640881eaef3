// The sysop's key decoder on any bytes, as one read or as the bytes arrive
// one at a time: every answer takes at least one byte and no more than there
// are, a settled decode never waits for more, and every key has a key text of
// one byte or an extended key's two.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "console/keyboard.h"

namespace varnix {

namespace {

/// Decodes bytes from the front until they are used up (settled) or only a
/// partial key is left (not settled, which is then returned).
std::string DecodeAll(std::string bytes, bool settled) {
    while (!bytes.empty()) {
        DecodedKey decoded = DecodeKey(bytes, settled);
        if (decoded.Answer == KeyDecode::Partial) {
            FUZZ_EXPECT(!settled, "a settled decode waits for more");
            return bytes;
        }
        FUZZ_EXPECT(decoded.Length >= 1 && decoded.Length <= bytes.size(), "a decode's length");
        if (decoded.Answer == KeyDecode::Whole) {
            std::string text = KeyTextOf(decoded.Key);
            FUZZ_EXPECT(text.size() == (decoded.Key.Ascii == 0 ? 2u : 1u), "a key text's length");
            FUZZ_EXPECT(!decoded.Key.AltHeld || decoded.Key.Ascii == 0, "an Alt key with an ASCII code");
        }
        bytes.erase(0, decoded.Length);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // All at once, and the rest once nothing more comes.
    DecodeAll(DecodeAll(bytes, false), true);
    // A byte at a time, as a slow terminal sends them.
    std::string pending;
    for (char byte : bytes) {
        pending += byte;
        pending = DecodeAll(pending, false);
        FUZZ_EXPECT(pending.size() <= 24, "a partial key that never ends");
    }
    DecodeAll(pending, true);
    return 0;
}

}  // namespace varnix
