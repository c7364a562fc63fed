// Direct data: one engine command run on behalf of another program, its
// terminal output handed back as text.
//
// _QUARNDIRECTDATA types the command into the keyboard ring and runs the
// engine for that one command (the one-command re-entry: commands run and
// limit both 1) with the direct-data flag WENVIR 152 set from the moment
// the engine reads it; the engine's terminal output then comes line by
// line through QUARNDIRECT into the caller's answer buffer, at most 16000
// bytes, and the answer is made ready for the other program: a form feed
// becomes a blank, the last blank of a run of blanks before a non-blank a
// TAB, and every byte goes through the character translation table.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

// The caller's record (a global block of the caller, passed by its
// handle).
namespace qn::directdata {
// Code handle of the caller's message routine, void (const char* text);
// 0: no messages.
inline constexpr At<uint32_t> MESSAGE_ROUTINE{10};
inline constexpr uint32_t RECORD_BYTES = 14;
// The answer buffer holds this much and the closing CR LF and NUL.
inline constexpr uint32_t LIMIT = 16000;
inline constexpr uint32_t ANSWER_BYTES = 16002;
}  // namespace qn::directdata

// Runs the command; 0 when it ran.  While the engine is busy the user is
// asked whether to bring QUARN to the foreground, and the answer (6 Yes,
// 7 No, 2 Cancel) is the result.  1 when the engine has not started its
// command loop or cannot be run, and when the command with its closing
// line ends is longer than the keyboard ring holds (the caller's message
// routine is told; nothing is typed).
QN_EXPORT int16_t _QUARNDIRECTDATA(char* answer, const char* command, uint16_t record);
// One output line of the engine: its carriage-control byte, then
// length - 1 bytes.
QN_EXPORT void QUARNDIRECT(int16_t length, const uint8_t* text);

namespace qn::host {
// What runs the engine for the typed command: by default the one-command
// re-entry of the engine (null restores it).
QN_API void set_direct_data_engine(void (*run)());
}  // namespace qn::host
