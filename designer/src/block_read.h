// The small routines the painted-block readers share: reading one text
// line of a block file, recognising a line of the block and joining a row
// that goes on over several file lines, the status-area number of the head
// line, temporary-field declarations and the held text line, and the
// pieces of a row (a name, a column marker, attribute letters); and the
// one-line editor with horizontal scrolling.
#pragma once
#include <cstdint>
#include <string>

#include "qn/mem.h"

namespace qn::design {

// One line of the stream into dest (at most max - 1 characters are read
// in one go): leading blanks and tabs skipped, a line holding nothing else
// skipped, the line end (CR LF or LF alone) removed.  1, or 0 at the end
// of the file.  The counted form adds 1 to *counter for every line read,
// skipped ones included.
int read_text_line(std::string& dest, int max, farptr stream);
int read_text_line_counted(std::string& dest, int max, farptr stream, int32_t* counter);

// The row a block reader is parsing: the text, the position of the
// current character and the attribute in force.
struct RowText {
  std::string text;
  size_t at = 0;
  uint8_t attribute = 0x07;
  char peek(size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
  bool done() const { return at >= text.size(); }
};

// The line buffer block_line fills (the row text after its opening quote,
// or the whole comment line).
std::string& block_line_text();
// Reads the next line of the block from the source stream; the length of
// the row text, or 0 when the line is not part of the block, the row is
// incomplete or the file ends.
int block_line();

// The number after " " + message 527 line 3 + " " on the head line; the
// head number word of the run takes it (or -1); 1 when there is none.
int head_type_number(const std::string& head_line);

// A temporary-field declaration read from a line (after its "-").
struct Declaration {
  std::string name;
  int length = 0;
  bool flag = false;  // "&&" before the name
};
// The declaration or the held text line at the row's position: 1 a
// declaration (in *out), 2 the held text line (kept in the run), 0 not
// such a line, -1 a declaration keyword with no complete declaration.
int declaration_line(RowText& row, Declaration* out);

// The name part of a row: past one character (two before "&"), up to the
// next "." (which stays).
void row_name_part(RowText& row, std::string& dest);
// A column marker at the row's position: the work line filled with blanks
// in the row's attribute from *offset (in bytes, two a cell) to the cell
// before the column, *offset that cell's offset; the digits and a ">"
// passed over.  cells is the work line of `capacity` cells.
void row_column_marker(RowText& row, uint8_t* cells, int capacity, int* offset);
// The attribute letters after the character at the row's position, up to
// the next "." (the position stops on it); the result becomes the row's
// attribute.
uint8_t row_attribute_letters(RowText& row);

// The one-line editor at the painter cursor: text edited in place (at most
// max characters), width columns shown.  0 Enter, -1 Esc.
int line_edit(std::string& text, int max, int width);
// count 1: a place opened at position (the text kept within max), filled
// with filler; count -1: the character at position removed.
void line_edit_shift(int max, int position, int count, char filler, std::string& text);

}  // namespace qn::design
