// The commands of the painter's parts that have not joined this library
// (paint_later.h): each answers here, in one place, that it is not there
// yet, so that the key loop stays whole and a part joins by replacing its
// function.
#include "paint_later.h"

#include "area.h"
#include "qn/log.h"

namespace qn::design {

namespace {

void not_yet(const char* command) { log::writef("QNDESIGN: %s is not in this painter yet", command); }

}  // namespace

void area_mark() { area_mark(2); }
bool line_drawing_toggle() {
  not_yet("line drawing");
  return false;
}
bool line_drawing_step(uint8_t) { return false; }
void line_style_step(int) {}
void line_drawing_mark(bool) {}
void character_chart() { not_yet("the character chart"); }

void field_place() { not_yet("the field picker"); }
void field_delete() { not_yet("deleting a field"); }
void field_key(uint8_t, uint8_t) { not_yet("the field key commands"); }
void field_attributes() { not_yet("the field attributes dialog"); }
void colour_picker() { not_yet("the colour picker"); }
void field_colours_recompute() {}

void auto_layout() { not_yet("the automatic field layout"); }
void new_segment() { not_yet("the new segment prompt"); }
void new_field_kind() { not_yet("the new field kind menu"); }
void new_master_field() { not_yet("the new master field dialog"); }

}  // namespace qn::design
