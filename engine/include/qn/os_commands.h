// The built-in operating-system commands that DCHAIN carries out inside
// the engine instead of starting a program: COPY, DELETE, DEL, DIR,
// ERASE, TYPE, 25LINES, 43LINES, CD, CHDIR, MD, MKDIR, RD, RENAME, REN and
// RMDIR; and the change-directory service MCHDIR with its twin CHDIR.
//
// The commands write their lines through the terminal output (TERMOT),
// page long listings, stop at the break request (OSCOM 12) and accept a
// redirection of their output (">" creates a file, ">>" appends to it).
// Files are reached through the DOS name layer (qn/dosname.h).  A copy
// never loses a file: a destination that is replaced is written beside it
// and put in its place only when the copy is complete, a broken-off append
// gives the destination its old length back, and a copy of a file onto
// itself is recognised by the file's identity (device and inode), however
// its name is spelled.
#pragma once
#include <cstdint>
#include <string_view>

#include "qn/api.h"

// The change-directory service.  path is a NUL-terminated text; for the
// queries it receives the answer and must hold kPathBytes bytes.
// *operation: 0 selects the drive of the path's first letter and makes
// the path the current directory of that drive; 2 only makes the path the
// current directory (of its own drive); 1 writes the current directory of
// the path's drive ("X:" at its start) or of the current drive as "X:\DIR";
// 3 writes it without "X:\".  *operation and the result become 0 on
// success, 999 on failure, for any other operation, or when the answer
// would not fit.
QN_EXPORT int32_t MCHDIR(char* path, int16_t* operation);
// MCHDIR with operation 1 turned into 3.
QN_EXPORT int32_t CHDIR(char* path, int16_t* operation);

namespace qn::oscmd {

// Room of MCHDIR's answer, its NUL included.
inline constexpr int kPathBytes = 260;

enum class Outcome {
  NotBuiltIn,  // the first word is not a built-in command
  Done,        // the command was carried out
  Failed,      // the command was carried out and failed
  Refused,     // operating-system commands are refused now
};

// Looks the text's first word up in the built-in table (without regard to
// case; the name must be followed by a blank, a control character or the
// end) and runs the command with the rest of the text, unless
// operating-system commands are refused.
QN_API Outcome run_builtin(std::string_view text);

}  // namespace qn::oscmd
