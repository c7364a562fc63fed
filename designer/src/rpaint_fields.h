// The field commands of RPAINT mode that act on whole fields (declared
// for the key loop and the menu bar in rpaint_commands.h): the segment,
// paging and drawing menus, the field information panel, the placement
// check, the field list window, the label prompt, deleting a field (both
// modes), the automatic layout with its row insertion, moving a field with
// the arrows and the screen-size dialog.
//
// Each works on the canvas as the screen shows it: the visible rows are
// stored first, the canvas lines and the field table changed, and the view
// shown again.  An RPAINT field is its 0xF9 cells in the field's
// attribute, its entry's column the 0-based canvas column of the first.
#pragma once
#include <cstdint>

#include "rpaint_commands.h"

namespace qn::design {

// The field selection the engine may hold while the painter runs: when
// active, the segment menu offers only the segments whose bit is set in
// CRTSTR's segment selection map, and the automatic layout takes only the
// fields whose bit is set here (bit n for master field n, TESBIT's order).
struct FieldSelection {
  bool active = false;
  uint8_t fields[3072 / 8] = {};
};
FieldSelection& field_selection();

// The field whose details field_info shows for the PAINT key loop's H and
// the entry under the cursor: -1 when the cursor is on no field.
int field_under_cursor();

}  // namespace qn::design
