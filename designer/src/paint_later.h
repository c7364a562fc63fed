// The commands the PAINT key loop reaches in parts of the painter that
// are not in this library yet: the menu bar, the file commands, the area
// and line-drawing commands, the field picker and field attributes and the
// automatic layout.  Each is one function here; until its part joins,
// paint_later.cpp answers for it in one place (the command does nothing
// and the log says which one was asked for).
#pragma once
#include <cstdint>

namespace qn::design {

// Menu bar: the choice as a key event (false: the menu was closed), the
// prompt row's menu prompt, one item run through the command dispatcher,
// the option byte shown with a check mark.
bool menu_bar_choice(uint8_t* character, uint8_t* scan);
void menu_prompt_draw();
void menu_item_run(int menu, int item);
void menu_option_toggle();

// File commands: the name prompt for a screen without a name (false:
// cancelled), block navigation (-1 previous, 0 first, 1 next, 2 last, 3 a
// new block after the current one), the operating-system command, saving
// under another name.
bool file_name_prompt();
void block_navigate(int direction);
void os_command();
void file_save_as();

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
