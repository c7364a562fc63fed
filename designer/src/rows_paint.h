// Painted rows in the PAINT form: the reader that rebuilds the canvas, the
// field table and the temporary fields from a block of a procedure or a
// browse form, the row parser, the row emitter, and the PAINT writer that
// puts the block back through the safe rewrite (block.h).
//
// A row is a quoted line.  Inside the quotes every character is one cell
// in the current attribute, except the markers between "<" and ">":
//   <n>        the next cell is column n (1-based)
//   <0X>       no cell; the row goes on in the next file line (every line
//              of a row but its last ends with it)
//   </n        the row ends; the rest is the row n rows further down (at
//              most the first row of the next page of 20)
//   <+n> <-n>  n blank cells; n cells back
//   <.attr.    the attribute of the letters for the following cells and the
//              rest of the row (F blink, H bright, I inverse, colours
//              N B G A R P Y W, foreground then background)
//   <[&[&]][:label.][.attr.][D.|T.]name[(n)][/len][>]   a field
// On the canvas a field is a marker cell 0xFF, its length in cells 0xF9 and,
// unless it is shown only or runs over several rows, a second marker.
// The emitter writes at most 74 characters a file line and the reader
// reads its own output back to the same canvas, fields and attributes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qn::design {

// Why a read was abandoned: F3 at the length prompt, more than 1000
// fields, more than 100 temporary fields, a row past canvas line 230.
enum class Abandon : int { F3 = 1, Fields = 2, Temporaries = 3, PastCanvas = 4 };

// What the PAINT rows of a run keep between lines and between calls.
struct PaintRows {
  // The attribute of the first attribute change of the block read (0:
  // none) and the reader's canvas attribute.
  uint8_t first_attribute = 0;
  bool have_first_attribute = false;
  uint8_t canvas_attribute = 0x07;
  uint8_t field_colour = 0x07;  // the field colour in force
  // PAINT colours switched off (no "<." markers written).
  bool colours_off = false;
  // The form is a browse form (no dash form; database fields only).
  bool browse_form = false;
  // The emitter's blank rows held back and the last page holding text.
  int held_blank_rows = 0;
  // The attribute a reader takes for blank cells at this point of the rows
  // written (the last attribute change written).
  uint8_t emitted_canvas = 0x07;
  int last_text_page = 0;
  // Where the row text being parsed goes on after a "</n" skip.
  size_t resume_at = 0;
};

PaintRows& paint_rows();

// The first painted line (1-based) the head line names, 1 when none.
int first_painted_line();

// Reads block `block_index` (or with a line number the first block
// starting after it) into the canvas; 1 the canvas holds the block (or is
// empty for a new file or block), 0 nothing read.  With `check` the blocks
// are located first.
int read_block_paint(bool check, int block_index, int line_number);
// Parses the row text (block_read.h's line text from its current place)
// into canvas line a (0-based): -1 an empty row, else the row skip (0 when
// none).  Throws the reason when the read is to be abandoned.
int parse_row_paint(int a);
// Writes canvas line a as one or more block lines.
void emit_row_paint(int a);
// The PAINT writer: 1 saved, 0 not saved (and said why).
int save_block_paint();

}  // namespace qn::design
