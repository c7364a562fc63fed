// The engine's contacts with programs outside it: the command runner
// DCHAIN (a drive change, one of the built-in operating-system commands of
// qn/os_commands.h, or an outside program started from an argument vector
// and waited for), NCHAIN and _START_RUNNER; the desktop tool step and its
// waits; and the small display routines WAITD, ESYN, PESYN, PCMSGS and
// MEMFAIL.  The engine's ends (OKEXIT, BDEXIT, BDEXIT2, _QRNEXIT) are in
// qn/engine_exit.h.
//
// Conventions:
// - Routine-style entries take every argument by reference; words are
//   16-bit.  A caller that keeps a word in 32-bit storage may pass it: the
//   low half is read and written.
// - No text given to DCHAIN is ever handed to a command interpreter.  The
//   text's first word names the program and the text after the blank that
//   ends it is its argument text, which the host splits into the program's
//   arguments at blanks (double quotes group).  The command interpreter
//   (COMMAND.PIF along the search paths) is only started on its own, for
//   the empty command.
// - Every start of an outside program obeys the operating-system command
//   rule (OSCMDNO: NODOS, NEVERDOS).
#pragma once
#include <cstdint>
#include <string_view>

#include "qn/api.h"

// Runs a command text of the given length.  Status 0: done (a drive
// change, a built-in command that succeeded, an outside program that was
// started and has ended, or an outside command that the command rule
// refused); 99: a built-in command failed or was refused; otherwise the
// termination code of the failed start (4: the program is not there).
// The result is the drive number (1 = A) after a drive change, else 0.
QN_EXPORT int16_t DCHAIN(const int16_t* length, const char* text, int16_t* status);
// Runs the program named by the 8-character word with the rest of the
// command line from the scan position.
QN_EXPORT void NCHAIN(const char* name, int16_t* status);
// Starts a program (its name and its argument strings, each NUL-ended, the
// list ended by an empty one) without waiting for it: 0 when it was
// started, 2 when not (also when operating-system commands are refused).
QN_EXPORT int16_t _START_RUNNER(const char* program, const char* arguments);

// Waits for the Enter key while no forms are active.  The argument is not
// used.
QN_EXPORT void WAITD(const int16_t* unused);
// Writes 0 to 9999 as decimal digits (at least two) from destination on,
// "****" for any other value; no terminator.  PESYN writes at destination
// + position - 1.
QN_EXPORT void ESYN(const int16_t* value, char* destination);
QN_EXPORT void PESYN(const int16_t* value, char* destination, const int16_t* position);
// Shows a message above 10000 without its header (through the forms
// output while forms are active, else on the terminal).
QN_EXPORT void PCMSGS(const int16_t* number);
// Says on the console that memory could not be had; the engine goes on.
QN_EXPORT void MEMFAIL();

namespace qn::ext {

// The desktop tool step of the DESKTOP verb and of the command loop: 1, or
// the result of the tool wait (0 when the tool has a command for the
// engine, WENVIR 18 = 3).
QN_API int32_t desktop_tool_step(int32_t length, const char* text, int32_t wait);
// Pumps messages while the engine waits for a desktop tool (WENVIR 18 =
// 1) and no break is pending: 1 when the tool finished or a break came, 0
// otherwise (the state is then kept).
int32_t tool_wait();
// Pumps messages while the engine waits for a command from the desktop
// (WENVIR 20 = 10) and no break is pending: 1 when the desktop answered
// with a command (WENVIR 20 = 11).
QN_API int32_t desktop_command_wait();
// Asks the statistics shell window to close; its answer, or 0 when there
// is no such window.
QN_API int32_t close_statistics_shell();

}  // namespace qn::ext
