// The CRTFORM screen store in HEADCM (its layout is drawn in
// qn/blocks/headcm.h): the parser appends each screen's lines as records,
// the run time reads a screen's lines back by its number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::modify::forms {

// Sets the store up empty (the first CRTFORM of a procedure).
void store_set_up();
// Appends screen s's lines (as written, quotes included), after a LINE
// record when line is nonzero, and its option byte; false when HEADCM
// cannot grow to hold them.
bool store_screen(int screen, const std::vector<std::string>& lines, int16_t line, int16_t options, int16_t width,
                  int16_t height);
// Screen s's lines as they were stored (none when the store has no such
// screen).
std::vector<std::string> stored_screen(int screen);

}  // namespace qn::modify::forms
