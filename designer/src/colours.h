// The colours of the fields in PAINT mode: the colour changes of the
// current field, the colour-key line, the colour and monochrome pickers,
// and the rules by which fields without an own colour take theirs.
//
// The current field is the field the field line shows (view().last_shown_field,
// -1 for none).  An attribute holds the foreground in bits 0-3, the
// background in bits 4-6 and blink in bit 7.
#pragma once
#include <cstdint>

namespace qn::design {

// The colours the last colour_pick or mono_pick answered 13 with.
struct PickedColours {
  uint8_t foreground = 7, background = 0;
  uint8_t attribute() const { return uint8_t((background << 4) | (foreground & 0x0F)); }
};
PickedColours& picked_colours();

// The attribute key gives from attribute: '+', '-', 'B', 'F' change it,
// 'S' and 'R' keep it; other keys answer -1.
int colour_after_key(uint8_t attribute, int key);

// '+', '-', 'B', 'F', 'S' (with the attribute to set) or 'R' on the current
// field: the field gets its own colour and its cells the new attribute.
// Answers the new attribute, -1 when there is no current field or the key
// is another.
int field_colour_change(int key, int set_attribute = 0);
// The colour-key mode: '+', '-', 'B' and Alt-B change the current field's
// colour until Enter; Esc puts the colour back.
void colour_key_line();

// 13 with the chosen colours in picked_colours(), -1 on Esc.  Row and
// column 0 centre the window.
int colour_pick(int row, int column, uint8_t attribute);
int mono_pick(int row, int column);

// The field colour rules over the whole canvas; colours_reapply is
// colours_apply(false).
void colours_apply(bool reset_marks);
void colours_reapply();
void colours_reset();

}  // namespace qn::design
