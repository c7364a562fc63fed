// The commands of the PAINT key loop that live in the line-drawing, field
// and colour code (paint_later.h declares them for the loop): each turns
// the loop's call into the routine that does the work.
#include <algorithm>

#include "canvas.h"
#include "colours.h"
#include "entry.h"
#include "field_move.h"
#include "field_pick.h"
#include "fields.h"
#include "frame.h"
#include "layout.h"
#include "linedraw.h"
#include "messages.h"
#include "paint_keys.h"
#include "paint_later.h"
#include "rpaint_commands.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kMsgNoDrawOnField = 69;
constexpr int kNoticeColour = 2;
constexpr int kPicked = 13;

bool on_field_cell() {
  uint8_t c = 0, a = 0;
  scr_read_cell(&c, &a);
  return c == kFieldCell || c == kMarkerCell;
}

}  // namespace

bool line_drawing_toggle() {
  if (draw_toggle()) return true;
  show_message(kMsgNoDrawOnField, kNoticeColour);
  return false;
}

// The arrow's step: true when the cursor may move on.
bool line_drawing_step(uint8_t scan) { return draw_move(scan) == 1; }

void line_style_step(int direction) { draw_style(direction > 0 ? '+' : '-'); }

// Alt-U lifts the pen (its text marked on the status row), Alt-I puts it
// down again.
void line_drawing_mark(bool on) {
  if (on) draw_pen_up();
  else draw_pen_down();
}

void character_chart() { char_picker(); }

// F6 places a field from the picker at the cursor, its leading marker on
// the cursor's cell; on a field F6 moves that field.
void field_place() {
  if (on_field_cell()) {
    paint_field_move();
    return;
  }
  const int row = painter().row;
  const int window_row = row < 12 ? 14 : 2;
  field_pick(0, row, painter().column + 1, window_row << 16);
  view().last_shown_field = -1;
  field_line_refresh();
}

// A key typed on a field cell is a letter command on that field; any
// other key leaves the field as it is.
void field_key(uint8_t character, uint8_t scan) {
  if (field_letter_command(character, scan) != 0 || (character != 'H' && character != 'h')) return;
  // H: the details of the master field the field line shows.
  const int current = view().last_shown_field;
  if (current >= 0 && current < field_count() && field_get(current).id > 0) field_info(field_get(current).id);
}

// Alt-I on a field: the next key is one of the field's letter commands
// (its kind, closing bracket, number or colour).
void field_attributes() {
  const int key = key_scan_aside(true);
  field_letter_command(key, key == 0 ? last_scan_code() : 0);
}

// Alt-C: on a field the field takes the colour picked; elsewhere the
// colour picked is the one typed with.
void colour_picker() {
  const bool field = on_field_cell() && view().last_shown_field >= 0;
  uint8_t c = 0, a = painter().attribute;
  scr_read_cell(&c, &a);
  if (colour_pick(0, 0, field ? a : painter().attribute) != kPicked) return;
  const uint8_t picked = picked_colours().attribute();
  if (field) {
    field_colour_change('S', picked);
    run().modified = true;
    return;
  }
  painter().attribute = picked;
  scr_set_attr(picked);
}

void field_colours_recompute() { colours_reapply(); }

void auto_layout() { auto_layout_key(); }

}  // namespace qn::design
