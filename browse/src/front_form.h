// The BROWSE display form without the engine: the automatic layout of the
// shown fields and the reader of a browse form's text (file type BRC).
// Both work on plain values so that the engine side (front_*.cpp) only
// feeds them and stores what they give.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::browse::front {

// Field kinds of SCAN's layout line.
inline constexpr int kAlphaKey = 2;
inline constexpr int kNumeric = 3;
inline constexpr int kNumericKey = 4;
inline bool key_kind(int kind) { return kind == kAlphaKey || kind == kNumericKey; }

// The first row of a form page.
inline constexpr int kFirstFormRow = 3;
// The widest display length a form field may have: SCAN gives each shown
// field's width in one byte.
inline constexpr int kMaxFormFieldLength = 255;
// The width of a label, and the distance from the label to the value.
inline constexpr int kLabelWidth = 14;
inline constexpr int kValueOffset = 15;

struct Node {
  int width = 0;
  int kind = 0;
  int lines = 1;
  int page = 0, row = 0, col = 0;
  uint8_t attr = 0, attr2 = 0;
  int line_pos = 0;
  std::string name;  // trailing blanks cut, at most 12
  int label_row = 0, label_col = 0;
  uint8_t label_attr = 0;
  int relation = 0;
  uint8_t flags = 0;  // bit 0 display only, 1 changed, 2 marked, 3 sent as INPUT, 4 allocated
  int field_no = 0;
  int segment = 0;
  std::string value;  // `width` characters
};

// One field of a browse form.
struct FieldEntry {
  int length = 0;
  int field = 0;
  int row = 0, column = 0, page = 0;
  int attribute = 255;  // 255: none
  int segment = 0;
  uint8_t flags = 0;  // bit 0: display only
};

// An element of a form's screen text.
struct TextElement {
  enum Kind { TEXT = 0, FILL = 2, COLOUR = 3, COLUMN = 4, END = 255 };
  Kind kind = TEXT;
  int row = 0, page = 0, column = 0;
  int value = 0;  // FILL: length; COLOUR: attribute; COLUMN: column
  std::string text;
};

struct FormOptions {
  bool keys_protected = false, no_multi = false, fixed_file = false, read_only = false, no_input = false,
       no_delete = false;
  int del_field = 0;
  int value_list_mode = -1;  // -1: not set by the form
};

// The words a browse form is written with.
struct FormKeywords {
  std::string header, start, title;
  std::string options[8];  // protect, no multi, fixed file, read only, no input, no delete, delete field, values
  std::string modes[3];    // the value-list modes
};

struct FieldInfo {
  bool found = false;
  int field = 0, length = 0, segment = 0;
};

struct FormRead {
  // 0: a form with fields; 1: no form or no field; -2: an error.
  int result = 1;
  std::vector<FieldEntry> fields;
  std::vector<TextElement> text;
  FormOptions options;
  int forms = 0;                    // forms the file holds
  std::vector<std::string> titles;  // one per form, from its title line
  std::string bad_name;             // the name that is no field of the file
  int bad_line = 0;
};

using FieldLookup = std::function<FieldInfo(std::string_view)>;
// The attribute of a foreground code, a background code and flags.
using AttributeOf = std::function<int(int, int, int)>;

// Lays out the nodes automatically over a screen `columns` wide whose
// last form row is `last_row` (the nodes keep their display order).
void auto_layout(std::vector<Node>& nodes, int columns, int last_row);
// The lines a field needs: one, plus one for each full screen width by
// which its value, its name and the label room exceed the screen.
int lines_needed(int width, int name_len, int columns);

// Reads form `form_no` (0-based) from the lines of a browse-form file for
// a screen `columns` wide whose last form row is `last_row`.  A number
// past the screen or the field limits refuses the form (result -2 with
// `bad_line`).
FormRead read_form(const std::vector<std::string>& lines, int form_no, int last_row, int columns,
                   const FormKeywords& words, const FieldLookup& lookup, const AttributeOf& attribute_of);

}  // namespace qn::browse::front

namespace qn::browse::front {
// The screen attribute of a form's colour codes (1 black, 2 red, 3 green,
// 4 yellow, 5 blue, 6 pink, 7 aqua, 8 white; 7 more is the bright
// colour) and flags (0x80 flashing, 8 intense).
int pc_attribute(int fg, int bg, int flags);
}  // namespace qn::browse::front

namespace qn::browse::front {

struct Cell {
  char ch = ' ';
  uint8_t attr = 0;
};
// A screen's cells, row by row.
using Grid = std::vector<std::vector<Cell>>;
Grid blank_grid(int rows, int columns, uint8_t attr);

// Draws page `page` of the form: a browse form's screen text when the
// page's nodes have no labels, else each node's 14-character label ("*"
// for a key field, the name, ":"); then the values.  A value wider than
// the room left on its row goes on at the value column of the next rows;
// nothing goes past the last row but one.
void paint_page(const std::vector<Node>& nodes, const FormRead* form, int page, Grid& g, uint8_t normal);
// The rows of a grid as text, trailing blanks cut.
std::vector<std::string> grid_rows(const Grid& g);

}  // namespace qn::browse::front
