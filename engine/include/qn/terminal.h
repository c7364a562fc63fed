// Terminal input and output of the engine: TERMIN supplies the next input
// line (from the stacked-command file while a procedure runs, else from
// the keyboard module's line editor or the file bound to SYSIN); TERMOT
// writes one output line (to SYSPRINT, to the OFFLINE file, to the outside
// hold routine, or straight to the desktop while the host collects a
// command's output).  The first character of an output line is its
// carriage control.
//
// Every argument is passed by reference; integers are 16-bit words.
#pragma once
#include <cstdint>

#include "qn/api.h"

// The next input line, blank-padded to 80 characters (the line out holds
// at least 80 bytes; a longer line is cut at 80).  Status 0 is success.
QN_EXPORT void TERMIN(int16_t* length, uint8_t* line, int16_t* status);
// Writes one line of length characters; status 0 is success.
QN_EXPORT void TERMOT(const int16_t* length, const uint8_t* text, int16_t* status);
// TERMOT of an empty line.
QN_EXPORT void TRMLIN();
// Non-zero starts gathering terminal output as an error text (in server
// and shell modes); 0 shows what was gathered in the forms module's error
// pop-up and stops.
QN_EXPORT void TERMOT_ERROR(const int16_t* code);
// Non-zero opens the hot-screen report viewer (server or shell mode,
// online output); 0 ends the report on it.
QN_EXPORT void TERMOT_HOT(const int16_t* flag);
// 1 while the engine waits for input and a scheduler event is pending.
QN_EXPORT int32_t SWOKEUP();

namespace qn::term {

// The length of a terminal input line.
inline constexpr int kLineLength = 80;
// A stacked record: 80 characters of command and 22 state bytes.
inline constexpr int kStackedRecord = 102;

// How many input lines have been refused as too long since the engine
// started: a reader that must not go on past a lost line compares it
// before and after.
QN_API int32_t refused_lines();

// TERMIN for the answer to one field of a form: an empty line is returned
// as an answer (length 0) instead of being passed over with a prompt
// again, so the lines after it answer the fields after it.
QN_API void read_field_line(int16_t* length, uint8_t* line, int16_t* status);

}  // namespace qn::term
