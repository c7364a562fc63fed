// The run time of a CRTFORM: the statement's screen drawn on the virtual
// screen (and through it on the terminal), then its fields read into the
// record area (edited in place on the full screen, one typed line a field
// in line mode).  CRT_PREVIOUS: F7 asked for the screen before.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::modify {

enum CrtOutcome : int32_t { CRT_END_OF_DATA = 0, CRT_READ = 1, CRT_NOTHING = 2, CRT_BAD_SCREEN = 3, CRT_PREVIOUS = 4 };

// text: the screen's text in the text pool; options: the options word;
// first_line: the LINE option (0 for the first row); lower: keep letters
// as typed.  The present map and segment map receive the fields given.
int32_t crt_read(int32_t text, int16_t options, int16_t first_line, uint8_t* present_map, uint8_t* segment_map);
// With LOG TRANS, lists the last screen read as transaction TOTAL: its
// input fields' values, each in its width.
void crt_list_transaction();

}  // namespace qn::modify

// CRTLAY lays out one screen (text number, first line, screen number: 0
// when the procedure has one) and says a layout error with its place
// (status its message, CURRNT 144 set); CRTMEM lays out every screen of
// the procedure once before the run; CRTREAD reads one form (outcome a
// CrtOutcome).
QN_EXPORT void CRTLAY(const int32_t* text, const int16_t* first_line, const int16_t* screen, int32_t* status);
QN_EXPORT void CRTMEM();
QN_EXPORT void CRTREAD(const int32_t* text, const int16_t* options, const int16_t* first_line, uint8_t* present_map,
                       uint8_t* segment_map, int32_t* outcome);

