// The sysop's keyboard: the bytes a terminal sends for keys turned into PC
// keys (an ASCII code and a scan code, as a PC keyboard gives them), held in
// the door's own key buffer, and the calls the door reads them with.
//
// A PC key is an ASCII code, or an extended key: ASCII 0 and a scan code
// (function and cursor keys, Alt combinations). A terminal sends Alt+key as
// ESC and the key, function and cursor keys as ESC [ or ESC O sequences, and
// several keys in one read; the decoder takes one key off the front of the
// bytes at a time and answers as a terminal multiplexer does: a whole key, a
// partial one (wait a little for the rest), or bytes that are no key and are
// dropped, so that nothing unknown is ever passed on as keys the door echoes.
#pragma once

#include <cstdint>
#include <string>

namespace varnix {

/// One PC key: Ascii, or 0 and Scan for an extended key.
struct PcKey {
    uint8_t Ascii = 0;
    uint8_t Scan = 0;
    bool AltHeld = false;  ///< an Alt combination: Alt counts as held down for this key
};

enum class KeyDecode { Whole, Partial, NotKey };

struct DecodedKey {
    KeyDecode Answer = KeyDecode::NotKey;
    size_t Length = 0;  ///< bytes taken from the front (Whole and NotKey)
    PcKey Key;          ///< valid for Whole
};

/// How long the rest of a key may take after its first bytes before what has
/// come is taken as it stands (a lone ESC is then the ESC key).
constexpr int KeySettleMilliseconds = 30;

/// Decodes the key at the front of bytes (not empty). settled says that no
/// more bytes will follow in time: a partial key is then decided as what has
/// come (ESC alone the ESC key, ESC O Alt+O, ESC [ Alt+[, anything longer
/// dropped).
DecodedKey DecodeKey(const std::string& bytes, bool settled);

/// The key text of a key: one byte, or 0 and the scan code.
std::string KeyTextOf(const PcKey& key);

/// 0 when the next waiting local key is an Alt combination, -1 otherwise
/// (also when none waits). Reads what the keyboard has without blocking.
int AltKeyUp();

/// -1 when a local key waits, 0 otherwise. Reads what the keyboard (and the
/// monitors) have without blocking.
int LocalKeyWaiting();

/// -1 when a local key already read waits, 0 otherwise; reads nothing. For a
/// caller that has just had AltKeyUp or LocalKeyWaiting read the keyboard.
int LocalKeyQueued();

// The three that take a key take it from what AltKeyUp and LocalKeyWaiting
// have read, and read nothing themselves: a key that arrives between the
// door's Alt test and its taking a key waits for the next Alt test, so an
// Alt key is never taken as a typed one.

/// Takes the next local key: its ASCII code, or minus its scan code for an
/// extended key (Alt+R -19, Alt+= -131); 0 when none waits.
int ReadLocalKey();

/// Takes the next local key as key text: "" when none waits, one byte, or
/// "\0" and the scan code.
std::string LocalKeyText();

/// Takes the next local key whole; false when none waits.
bool TakeLocalKey(PcKey& key);

/// Puts a key typed elsewhere (on a monitor of the call) behind the keys
/// waiting, as if it had been typed on the keyboard; dropped when the buffer
/// is full.
void PushLocalKey(const PcKey& key);

/// Sets what fetches keys typed elsewhere (the call's monitors, which push
/// them with PushLocalKey) each time the keyboard is read; the monitor's
/// socket sets it when it listens. nullptr: the terminal's keys alone.
void SetOtherKeySource(void (*fetch)());

/// -1 when no part of a key waits for its rest, else the milliseconds until
/// what has come is taken as it stands (0 when that is due now): a wait for
/// keys must wake by then.
int LocalKeySettleMilliseconds();

/// Forgets every key and byte read from the keyboard and not yet taken.
void DiscardLocalKeys();

/// The door's wait has just found the keyboard without input: that counts
/// as the look at it after this sleep (a busy door looks again within a few
/// milliseconds, and the next wait wakes at once for a key).
void NoteKeyboardQuietAtWake();

}  // namespace varnix
