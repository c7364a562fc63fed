// The run time of a CRTFORM: the statement's screen drawn on the virtual
// screen (and through it on the terminal), then its fields read from the
// console, one typed line a field, into the record area.
#pragma once
#include <cstdint>

namespace qn::modify {

enum CrtOutcome : int32_t { CRT_END_OF_DATA = 0, CRT_READ = 1, CRT_NOTHING = 2, CRT_BAD_SCREEN = 3 };

// text: the screen's text in the text pool; options: the options word;
// first_line: the LINE option (0 for the first row); lower: keep letters
// as typed.  The present map and segment map receive the fields given.
int32_t crt_read(int32_t text, int16_t options, int16_t first_line, uint8_t* present_map, uint8_t* segment_map);

}  // namespace qn::modify
