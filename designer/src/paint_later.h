// The commands the PAINT key loop reaches in the painter's other parts,
// declared in one place for the loop (the menu bar and the file commands
// are menu_bar.h's and file_cmds.h's, included here for the loop; the
// joined commands live in paint_commands.cpp, deleting a field in
// rpaint_fields.cpp, which serves both modes).
#pragma once
#include <cstdint>

#include "file_cmds.h"
#include "menu_bar.h"

namespace qn::design {

// Areas and line drawing (the box, colouring an area and paste are
// area.h's own): mark an area of type 2; the line-drawing toggle (false: refused), one drawing step for
// an arrow (true when it drew), the next or previous line style, the mark
// on or off, the character chart.
void area_mark();
// area.h's commands the loop calls, declared here so that the loop does
// not take the area code's other names.
void area_box();
int area_colour();
int area_paste();
void area_run_start();
bool line_drawing_toggle();
bool line_drawing_step(uint8_t scan);
void line_style_step(int direction);
void line_drawing_mark(bool on);
void character_chart();

// Fields: place one with the field picker, delete the one under the
// cursor, a key typed on a field, the attributes dialog, the colour
// picker, the field colours recomputed.
void field_place();
void field_delete();
void field_key(uint8_t character, uint8_t scan);
void field_attributes();
void colour_picker();
void field_colours_recompute();

// Automatic layout of a chosen segment.
void auto_layout();

}  // namespace qn::design
