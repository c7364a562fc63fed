// The commands the RPAINT key loop and its menu bar reach outside the run
// itself: the field commands of RPAINT mode and the request builder.
// Until their code joins the library, rpaint_pending.cpp answers for each
// with the designer's "not yet" log line (as paint_later.cpp does for
// PAINT), so that the loop stays whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::design {

// ---- the field commands ---------------------------------------------------------------
// The segment menu: with `placed` a drop-down under menu item `item` of
// the open bar, else centred; the chosen segment's number, -1 for Esc or
// when there are no segments.
int segment_menu(bool placed, int item);
// The screen paging menu under menu item `item`: 0-3 (next, previous,
// first, last screen), -1 for Esc.
int paging_menu(int item);
// The drawing menu under menu item `item`: 0 box, 1 line drawing, -1 Esc.
int draw_menu(int item);
// The field information panel of master field `id`: at row 9, column 20,
// or at the row given and column 30.
void field_info(int id);
void field_info(int id, int row);
// 1 when a field of `width` cells may go down at the cursor; else the
// no-room message was shown and 0.
int field_place_check(int width);
// The field list window the field picker runs in (colour type given).
void field_list_window(int colour_type);
// The label in front of field `id` edited in the room left of it (with
// `no_default` no default label is put in); the text entry's result.
int field_label_prompt(int id, bool no_default);
// Deletes the field under the cursor (both modes; paint_later.cpp
// answers for it until it joins).
void field_delete();
// The automatic layout of segment `segment` (0: all) from the cursor's
// line down.
void auto_layout(int segment);
// Inserts a row of `count` cells as canvas line `line`, the lines below
// moving down within the section.
void layout_insert_row(int line, const uint8_t* cells, int count);
// Moves the field under the cursor with the arrows (RPAINT mode).
void field_move();
// Ctrl-T: the page size dialog (section 0's lines, the width, at most 128).
void size_dialog();

// ---- the request builder ---------------------------------------------------------------
// Builds a request from menu choices over the request rows of section 1
// (their texts, in order).  1: built, the rows up to the first empty one
// replaced by the request and the rest kept; 0: cancelled, the rows
// unchanged; -1: the opening menu was left or its first item chosen,
// nothing built.
int request_builder(std::vector<std::string>& request_rows);

}  // namespace qn::design
