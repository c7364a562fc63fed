// QWTERM's set-up menu, status line, banner and progress line, and the
// local functions over them (the key map binds them to keys).
//
// The status line is row 24: the base text ("PRN:None", "R" at column
// 72, "C" at 76), nine indicator fields drawn in number order, and the
// cursor's row and column (1-based, two digits) at columns 74 and 78.
// Its fields keep their values from one session to the next.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::term {

// Local functions.
QN_API void setup_enter();
QN_API void status_line_toggle();
QN_API void reverse_screen_toggle();
QN_API void terminal_reset();
QN_API void emulation_toggle();

// The set-up menu alone (setup_enter runs it between its own steps).
QN_API void setup_menu();

// The status line.
inline constexpr int kStatusFields = 9;
QN_API void status_line_start();
QN_API void status_position_refresh();
QN_API void status_line_redraw();
QN_API void status_lock_keys();
QN_API void status_field_cycle(int field);
QN_API void status_field_set(int field, int value);
QN_API int status_field(int field);
QN_API void status_row_clear();

// The progress line of the host transfers, over the status row.
QN_API void progress_message(int column, const char* text);
QN_API void progress_clear();

// The banner on row 0; the cursor stays where it was.
QN_API void vt_banner();

}  // namespace qn::term
