// The letter commands on the current PAINT field (its kind, closing
// bracket, number and colour) and the moving of a field with the arrow keys.
#pragma once

namespace qn::design {

// One letter command (A C D F H I N S T + - B); a lower-case letter counts
// as its upper-case, scan code 48 with character 0 as 'F'.  Answers 1 when
// the key was a letter command, 0 when it belongs to the key loop (or H,
// whose detail panel the key loop shows).
int field_letter_command(int character, int scan_code);

// Whether the field of entry `index` can take input: a temporary field, or
// a master field whose segment type is at most 4.
bool field_takes_input(int index);

// Moves the current field with the arrow keys; Enter takes the new place,
// Esc keeps the old one.
void paint_field_move();

}  // namespace qn::design
