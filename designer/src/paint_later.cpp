// The commands of the painter's parts that have not joined this library
// (paint_later.h): each answers here, in one place, that it is not there
// yet, so that the key loop stays whole and a part joins by replacing its
// function.
#include "paint_later.h"

#include "area.h"
#include "field_pick.h"
#include "qn/log.h"
#include "screen.h"

namespace qn::design {

namespace {

void not_yet(const char* command) { log::writef("QNDESIGN: %s is not in this painter yet", command); }

}  // namespace

bool menu_bar_choice(uint8_t*, uint8_t*) {
  not_yet("the menu bar");
  return false;
}
void menu_prompt_draw() {}
void menu_item_run(int, int) { not_yet("the menu commands"); }
void menu_option_toggle() { not_yet("the menu option"); }

bool file_name_prompt() {
  not_yet("the file name prompt");
  return false;
}
void block_navigate(int) { not_yet("block navigation"); }
void os_command() { not_yet("the operating-system command"); }
void file_save_as() { not_yet("saving under another name"); }

void area_mark() { area_mark(2); }

void field_delete() { not_yet("deleting a field"); }

}  // namespace qn::design
