// The automatic field layout of PAINT: the fields of the master in use,
// each with its label, written into new canvas lines inserted at the
// cursor, two to a row where they fit; with the repeat option the whole
// layout repeated a chosen number of times with numbered fields.  Also the
// segment check that asks before fields of another path are mixed into a
// browse form, and the segment menu the layout key chooses from.
#pragma once
#include <cstdint>

namespace qn::design {

// The options of the layout, switched by the menu bar's commands 28, 29
// and 30: the layout repeated, titles as labels, no labels (repeat mode
// only).
struct LayoutOptions {
  bool repeat = false;
  bool titles = false;
  bool no_labels = false;
};
LayoutOptions& layout_options();

// Lays out the fields of segment s (0: all segments) from the cursor's
// line down; the field table grows, the canvas gets new lines.
void lay_out(int segment);

// The repeat count 1-99, -1 for Esc.
int ask_repeat_count();

// The answers of the segment check kept for one command.
struct SegmentCheck {
  int cache = -100;       // the menu answer kept for the command (-100: none yet)
  int last_segment = -1;  // the segment the answer stands for
  int answer = 1;
};
// Asks before a field of another segment on the same path is mixed into
// the fields already placed: 1 go on; else the question's mapped answer,
// for questions 987 and 989 0 skip the field and 1 or more place it, for
// question 985 0 end the command, -1 skip the field and 1 place it.  The
// menu is asked once a command; the answer stands while the segment does.
int segment_check(int field, int number, SegmentCheck& check, uint16_t question);

// Canvas line `line` (0-based) becomes the row's cells from its second
// cell (length cells, trailing blanks not stored), the lines from there
// moving down one place; the fields of the first `fields_before` entries
// on or below it move down a line.  The row is cleared to blanks in its
// attribute.
void insert_built_row(int line, uint8_t* row, int length, int fields_before);

// The segment menu of the layout key: the segments of type below 5 by
// name; their number, -1 when left (or when there are none).
int segment_menu();

// The layout key: a segment from the menu, then its fields laid out.
void auto_layout_key();

}  // namespace qn::design
