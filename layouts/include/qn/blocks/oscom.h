// OSCOM: the break request, the typing switch and the command-running flag.
#pragma once
#include "qn/commons.h"

namespace qn::oscom {

// Break request: 1 stop the run, 2 stop after the current step (break
// menu) or the break key (debugger hook); 10 while the debugger has
// control, 0 after.  Read by the built-in commands (copy, DIR, TYPE stop).
inline constexpr Field<Blk::OSCOM, int16_t> BREAK{12};
// Typing switched off when non-zero (toggled from the break menu; 1 also
// switches off the debugger's line output); cleared before the DEBUG:
// prompt.
inline constexpr Field<Blk::OSCOM, int16_t> TYPING_OFF{14};
// 1 while a command routine runs; forced to 1 while a message is produced
// and restored after.
inline constexpr Field<Blk::OSCOM, int16_t> COMMAND_RUNNING{16};

}  // namespace qn::oscom
