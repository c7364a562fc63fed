// The RPAINT commands whose code has not joined the library yet
// (rpaint_commands.h): each does nothing and the log says which one was
// asked for; an answer where one is expected is the one for "nothing
// chosen".  field_delete is paint_later.cpp's until it joins.
#include "qn/log.h"
#include "rpaint_commands.h"

namespace qn::design {

namespace {

void not_yet(const char* command) { log::writef("QNDESIGN: %s is not in this painter yet", command); }

}  // namespace

int segment_menu(bool, int) {
  not_yet("the RPAINT segment menu");
  return -1;
}

int paging_menu(int) {
  not_yet("the RPAINT paging menu");
  return -1;
}

int draw_menu(int) {
  not_yet("the RPAINT drawing menu");
  return -1;
}

void field_info(int) { not_yet("the RPAINT field information"); }
void field_info(int, int) { not_yet("the RPAINT field information"); }

int field_place_check(int) {
  not_yet("the RPAINT placement check");
  return 0;
}

void field_list_window(int) { not_yet("the RPAINT field list"); }

int field_label_prompt(int, bool) {
  not_yet("the RPAINT label prompt");
  return -1;
}

void auto_layout(int) { not_yet("the RPAINT automatic layout"); }
void layout_insert_row(int, const uint8_t*, int) { not_yet("the RPAINT layout row"); }
void field_move() { not_yet("moving an RPAINT field"); }
void size_dialog() { not_yet("the RPAINT size dialog"); }

int request_builder(std::vector<std::string>&) {
  not_yet("the request builder");
  return -1;
}

}  // namespace qn::design
