// QNKEYIN, the engine's keyboard module: keys from the host's keyboard
// ring, the line editor that reads typed lines, the bell and the small
// message and debug outputs.  The engine binds these entries by name.
//
// Keys: GETKEY, _GETKEY and _GETCH wait for one key and give its
// character in the low byte, or 0 and the scan code in the high byte for
// an extended key (a key record whose character is 0, or 0xE0 with a scan
// code).
//
// The line editor _DOSEDIT reads one line of at most 80 characters into
// the buffer (at least 80 bytes) and gives its length; when fewer than 80
// characters were typed a carriage return follows them in the buffer.
// The line is echoed on the virtual screen (QNSCREEN's echo, which also
// reaches standard output in line mode).  Keys:
//   characters      typed at the cursor (over the character there, or
//                   pushing the rest right in insert mode); a non-zero
//                   upper-case flag turns a-z to A-Z as they are typed;
//                   Tab types a blank; past 80 characters the bell rings
//                   and the character is refused
//   Backspace       removes the character left of the cursor
//   Left, Right     move the cursor; Home and End to the line's ends
//   Insert          switches insert mode (off at the start of each line)
//   Delete          removes the character under the cursor
//   Esc             clears the line
//   F1 to F10       end the line as a function-key line: "!n" padded to
//                   four characters, then what was typed
//   Enter           ends the line
// Any other key rings the bell.  While the engine waits for input and a
// scheduler event is pending (QNCORE's SWOKEUP), the editor gives up and
// returns an empty line.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT int16_t GETKEY();
QN_EXPORT int16_t _GETKEY();
QN_EXPORT int16_t _GETCH();
// One key byte: an extended key gives 0 first and its scan code on the
// next call.
QN_EXPORT void TGETCH(uint8_t* key);
// The screen designer's key reader: the same byte a call as TGETCH (0,
// then the scan code, for an extended key; a 0xE0 lead reads as 0), as
// the result, 0 to 255.  It waits as GETKEY does, pumping messages, and
// its keys pass the recording.
QN_EXPORT int16_t IBGETCH();
// Writes one character at the cursor; 7 rings the bell.
QN_EXPORT void TPUTCH(const uint8_t* character);
QN_EXPORT int16_t _DOSEDIT(uint8_t* buffer, int16_t* length, const int16_t* upper_case);
// Non-zero for an Enter-equivalent key (Enter, Ctrl+Enter).
QN_EXPORT int16_t KEYENTER(const int16_t* key);
// Alt+letter and Alt+digit keys: the bitwise complement of the lower-case
// letter or the digit; 0 for any other key.
QN_EXPORT int16_t IS_ALT_KEY(const int16_t* key);
QN_EXPORT void KBDFLUSH();
// Shows a text ended by "$" as a line of its own.
QN_EXPORT void MESSAG(const char* text);
// Debug output, to the installation's log (qn/log.h), not the terminal.
QN_EXPORT void DEBUG(const char* text);
QN_EXPORT int _DEBUGF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Keystroke recording (PLAY mode 1, on and off again), playback (mode 2)
// and the screen capture (CRTSAV): each takes the next word of its
// command as the file (QUARN.KEY, QUARN.SCR by default); the result is 0,
// or 1 for a mode it does not know.  The README gives the file forms.
QN_EXPORT void PLAY(const int16_t* mode, int16_t* result);
QN_EXPORT void CRTSAV(int16_t* result);
// Mouse control; nothing to do here.
QN_EXPORT void MOUCTL(const int16_t* operation);
// Cleared while the break routine runs, set afterwards.
QN_EXPORT int16_t _BREAK_HIT_FLAG;

namespace qn::keyin {

inline constexpr int kLineCapacity = 80;
// _DOSEDIT's result when more characters were typed than the line holds
// (they were refused); 0 otherwise.
inline constexpr int16_t kLineOverflowed = 2;

// Scan codes of the keys the editor knows.
enum Scan : uint8_t {
  F1 = 0x3B,
  F10 = 0x44,
  HOME = 0x47,
  UP = 0x48,
  LEFT = 0x4B,
  RIGHT = 0x4D,
  END = 0x4F,
  DOWN = 0x50,
  INSERT = 0x52,
  DELETE = 0x53,
};

}  // namespace qn::keyin
