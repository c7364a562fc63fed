// The run time of a CRTFORM: the procedure's screen images placed once
// before the run (CRTMEM, CRTLAY), then one screen read for each form
// element met (CRTREAD): the screen's parts drawn on the virtual screen
// (and through it on the terminal) and their fields read into the record
// area, edited in place on the full screen, one typed line a field in
// line mode.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::modify {

// CRTREAD's continuation answers (its resume word): 0 go on after the
// element; NEXT_TRANSACTION_ANSWER after a restart; MAIN_ELEMENT_ANSWER
// run the main-list element at the position handed back; a segment
// number: run that segment's action element at the position handed back.
inline constexpr int32_t MAIN_ELEMENT_ANSWER = -1;
inline constexpr int32_t NEXT_TRANSACTION_ANSWER = -2;
// CRTREAD's segment argument that shows the current screen without
// reading it.
inline constexpr int32_t SHOW_ONLY_SEGMENT = -999;

// With LOG TRANS, lists the last screen read as transaction TOTAL: its
// input fields' values, each in its width.
void crt_list_transaction();
// True when the last read ended with F7 (the screen before asked for):
// nothing was read or counted.
bool crt_previous_asked();
// While set, a screen is read as a transaction before the first one
// (START): nothing is counted or listed for it.
void crt_passing(bool on);
// Forgets what the last run kept: the pending key, the deferred form and
// the laid-out screens.
void crt_reset();

}  // namespace qn::modify

// CRTMEM places the screen images for the run (screen limits: PARMS 1796
// and 1800) and has CRTLAY lay them out; a layout error is said with its
// place and sets CURRNT 144.
QN_EXPORT void CRTMEM(const int32_t* limit_1, const int32_t* limit_2);
// Lays out every screen of the images at integer address `images` (the
// screen store from its byte 20 on).
QN_EXPORT void CRTLAY(const int32_t* limit_1, const int32_t* limit_2, const uint32_t* images);
// Reads the current screen (CRTSTR 4) for a form element: data (out:
// 0 at end of data), the field-present and segment maps, the line length
// and line buffer of the transaction text, the cursor word, the list
// start, the element's position, the list end, three position words (in
// and out: list start, list end and position handed back), the segment
// argument (-1 the main list, a segment for its action list, -999 show
// only), the three kept positions of a deferred form, the resume word
// (out: the continuation answer) and the deferred-form word.
QN_EXPORT void CRTREAD(int32_t* data, uint8_t* present_map, uint8_t* segment_map, int32_t* line_length, uint8_t* line,
                       int32_t* cursor, const int32_t* list_start, const int32_t* element, const int32_t* list_end,
                       int32_t* position_1, int32_t* position_2, int32_t* position_3, const int32_t* segment,
                       int32_t* kept_positions, int32_t* resume, int32_t* deferred);
