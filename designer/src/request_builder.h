// The request builder of RPAINT mode: the report request that goes with a
// painted report layout, composed from menu choices, field choices and
// value entries instead of being typed.
//
// A fixed state machine asks the choices; the growing text is shown in a
// window at the bottom of the screen, every completed step can be taken
// back with Esc, and Finish replaces the request rows of section 1 (the
// rows from its first line up to the first empty line) by the text built,
// one canvas line per row in the canvas attribute.  The menus are the
// painter's pick lists over messages 100 and 110-116, 121 and 124; the
// field choices the field picker in pick-only mode.
//
// A value entered for a field is limited to what fits in a fresh request
// row of 79 characters beside its quotes, its prefix and its separator; a
// longer value is refused and asked again, never split or cut.  Values of
// alphanumeric fields (format letter A) go between single quotes, a quote
// inside doubled; other values are written as typed.
#pragma once
#include <cstdint>

namespace qn::design {

// Where the request stands on the canvas: section 1's first line (0-based
// canvas line) and its line count; Finish sets the request row count.
struct RequestSection {
  int first_line = 150;
  int line_count = 40;
  int request_rows = 0;
};

inline constexpr int kRequestRowChars = 79;

// Runs the builder over the section and the master's field list (RECDES,
// the temporary fields): 1 a request built and placed into section 1; 0
// cancelled, nothing changed (also when the menu texts are missing); -1
// the opening menu was left or its first item chosen, nothing built.  Does
// nothing (answering -1) in PAINT mode.
int request_build(RequestSection& section);

}  // namespace qn::design
