// The RPAINT run: its main routine (the file and block read into the
// three sections), the key loop that differs from PAINT's in the section
// keys, in section 1 taking no editing and in the report's field
// commands, and the ways out.  The run keeps its menu mode, insert mode,
// Home and End counts and the leave flag in PAINT's run state
// (paint_run.h), which the menu bar reads in both modes.
#pragma once
#include <cstdint>

namespace qn::design {

// The main routine of RPAINT (after the frame's set-up).  Every way out
// leaves CURRNT byte 8 at 0, so that nothing is left to run.
void rpaint_main_routine();

// One key as the RPAINT loop takes it: a character, or 0 and the scan
// code of an extended key.
void rpaint_key(uint8_t character, uint8_t scan);

}  // namespace qn::design
