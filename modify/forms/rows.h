// The painted-row grammar of forms (the static library qnforms, which the
// MODIFY parser, QNSHARE's form routines, BROWSE and the screen designer
// link): the quoted lines of a CRTFORM statement or a painted form read
// into a screen of cells (character and attribute) and a list of fields,
// the layout errors with their message inserts, the compact form of a
// line kept in a text pool, and the generated screens of "CRTFORM *".
// The stored screens of a procedure are screen_store.h, the CRTFORM
// options word form_options.h.
//
// A row is a quoted line.  A line whose text ends in "<0X>", or that lacks
// its closing quote, continues the row on the next line.  Inside the
// quotes every character is one cell in the current attribute, except the
// markers:
//   <n>        the next cell is column n (1-based)
//   <+n>       n blank cells
//   <-n>       n cells back (the next cell overwrites)
//   </n        the row ends; the rest of the line is the row n rows below
//   <.attr.>   the attribute for the following cells: F blink (0x80),
//              H high intensity (0x08), I inverse, colour letters
//              N B G A R P Y W (0-7), first the foreground, then the
//              background; I without a colour letter is black on white
//   <0X>       no cell; the row goes on in the next line
//   <[&[&]][:label.][attr.][D.|T.]name[(n)][/len][>]   a field
// A field takes its length cells from the current column: its own length
// after "/", else the field's display length.  D. fields are shown only,
// T. fields show their value and take input, the others take input.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qn::modify::forms {

inline constexpr uint8_t kPlainAttribute = 0x07;

enum class Use : uint8_t { Input, Display, Turnaround };

struct Field {
  int row = 0, column = 0;  // 0-based
  int length = 0;
  uint8_t attribute = kPlainAttribute;
  Use use = Use::Input;
  int variable = 0;         // the number of "&" before the name
  std::string label, name;
  int occurrence = 0;       // the "(n)" number, 0 when none
  int32_t number = 0;       // the field's number in the description
};

struct Cell {
  char character = ' ';
  uint8_t attribute = kPlainAttribute;
};

// What the resolver gives for a field name: the field's number (0 when the
// description has no such field) and its display length.
struct FieldInfo {
  int32_t number = 0;
  int length = 0;
};
using Resolver = std::function<FieldInfo(const std::string& name)>;

// A layout error: the message (456 a field in error, 477 a row in error,
// 478 a field that does not exist, with the name), the 1-based line of the
// statement's text and the characters read of it.
struct Error {
  int32_t message = 0;
  int line = 0, characters = 0;
  std::string name;
};

struct Screen {
  int rows = 0, columns = 0;
  std::vector<Cell> cells;  // rows x columns
  std::vector<Field> fields;
  int rows_used = 0;
  Cell& at(int r, int c) { return cells[size_t(r * columns + c)]; }
  const Cell& at(int r, int c) const { return cells[size_t(r * columns + c)]; }
  std::string row_text(int r) const;  // characters, trailing blanks dropped
};

// The attribute named by letters (the text between "<." and "."); false
// when a letter is not an attribute letter.
bool attribute_of(const std::string& letters, uint8_t& attribute);

// Reads the statement's text lines (each as written, quotes included) into
// a screen of the given size, the first row at row first_row.  Returns
// false with the error set on bad input.
bool read_rows(const std::vector<std::string>& lines, int rows, int columns, int first_row, const Resolver& resolve,
               Screen& screen, Error& error);

// The message insert for a layout error at screen s (0 when the procedure
// has one screen): " LINE   l ,  c CHARACTERS." or, with a screen,
// " SCREEN   s , LINE   l ,  c CHARACTERS."; for 477 the characters are
// left out; for 478 the field's name.
std::string error_insert(const Error& error, int screen);

// The text lines kept in a text pool entry: each line as text items (2,
// length, up to 255 characters), a 0 byte, padded with 0 bytes to a
// multiple of 4.
std::vector<uint8_t> pack_line(const std::string& line);
std::string unpack_line(const uint8_t* bytes, int32_t length);

}  // namespace qn::modify::forms

namespace qn::modify::forms {

// A field offered to a generated screen.
struct GeneratedField {
  std::string name;
  int length = 0;
};
enum class Generated { All = 0, Display = 1, Turnaround = 2 };

// The screens of "CRTFORM *" (D.*, T.*): each field as its name (12
// characters, a longer one cut with ">" in the twelfth place), a colon and
// the field; a second field on the same line when it ends before column
// 77; when a screen has rows lines, the function-key line ends it and a
// new screen begins.  False (with the name of the field) when a field
// cannot be placed on a line.
bool generate_screens(const std::vector<GeneratedField>& fields, Generated mode, int rows,
                      std::vector<std::vector<std::string>>& screens, std::string& unplaced);

inline constexpr const char* kFunctionKeyLine = "  F8=NEXT SCREEN    F7=PREVIOUS SCREEN    F3=OUT";

}  // namespace qn::modify::forms
