// Painted rows in the RPAINT form: the reader that rebuilds the three
// sections, the field table and the temporary fields from a report block,
// the row parser, the row emitter and the RPAINT writer that puts the
// block back through the safe rewrite (block.h).
//
// A report block as written (the keywords are lines of message 509):
//   head line              TABLE FILE name (a new block), else as read
//   -*RPAINT OPEN          new blocks only
//   -*RPAINT START         new blocks only; the block starts here
//   -*TEMPname    A12      one per temporary field
//   "rows of section 0"
//   request text           section 1, one line a row, as typed
//   -*RPAINT SCREEN 2
//   "rows of section 2"
//   END
// A row is a quoted line; inside it every character is one cell, except
//   <n>        the next cell is column n (1-based)
//   <0X>       no cell (a continuation mark)
//   </n        the row ends; the rest is the row n rows further down
//   <+n> <-n>  n blank cells; n cells back
//   <.attr.    the attribute of the letters
//   <[:label.][keyword]name[(n)][/len][>]   a field of len cells 0xF9
// A row holds at most 128 cells.
#pragma once
#include <string>

#include "fields.h"

namespace qn::design {

// Reads report block `block_index` (or with a line number the first block
// at or after it) into the sections; 1 the canvas holds the block (or is
// empty for a new file or block), 0 nothing read.  With `check` the
// blocks are located first.
int read_block_rpaint(bool check, int block_index, int line_number);
// Parses the row text from its position into canvas line `line` with the
// attribute given: -1 an empty row, -2 a row over 128 cells (message 982
// shown), else the row skip (0 when none).
int parse_row_rpaint(int line, uint8_t attribute);
// The rows' text being parsed and where a "</n" skip goes on.
std::string& rpaint_row_text();
size_t& rpaint_row_at();
// Writes canvas line `line` as one or more block lines.
void emit_row_rpaint(int line);
// The emitter's held blank rows start again (before each section).
void begin_rpaint_rows();
// The RPAINT writer: 1 saved, 0 not saved.
int save_block_rpaint();
// The name a field is written with: its temporary name, or its master
// name or alias.
std::string rpaint_field_name(const FieldEntry& field);

}  // namespace qn::design
