// The screen designer's screen layer over QNSCREEN: the painter cursor,
// teletype output, runs of cells and texts, rectangle scrolling and the
// painter colour set (screen.h).
#include "screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/screen_services.h"

namespace qn::design {
namespace {

using QrnscrFn = int16_t(int function, ...);

// QNSCREEN's one entry, bound on first use; without the module nothing is
// drawn.
QrnscrFn* qrnscr() {
  // The binding is tried once and its result kept, so a null answer from the first call stays for
  // the whole run and each caller must test the pointer.
  static QrnscrFn* const fn = host::bind<QrnscrFn>("_QRNSCR", "QNSCREEN");
  return fn;
}

// Function codes sit in the high byte. SET_ATTRIBUTE needs its low byte clear, because
// scr_set_attr ORs the attribute into it.
enum : int {
  WRITE_CELLS = 0x0100,
  WRITE_CHARS = 0x0200,
  FILL_CELLS = 0x0300,
  FILL_CHARS = 0x0400,
  READ_CELLS = 0x0500,
  READ_CHARS = 0x0600,
  SET_ATTRIBUTE = 0x0700,
  PLACE_CURSOR = 0x0900,
  COLOUR_TRIPLE = 0x1300,
  DISPLAY_SWITCH = 0x1700,
};

// Characters only: the attribute word 0 leaves the screen's attributes.
constexpr int kAttributesUnchanged = 0;

// No range check: column 80 of row 2 gives 240, which is row 3 column 0. wrap_run relies on this
// when an earlier run left the column at 80.
int position(int row, int column) { return row * kScreenColumns + column; }

// Writes one run of count cells of character and attribute linearly from
// position p; the part before the screen's first cell is left out.
void fill_run(int p, int count, uint8_t character, uint8_t attribute) {
  // A negative start comes from wrap_run when a run is longer than the screen: 2080 cells from row
  // 24 column 0 start at -160, so the last 1920 are written from position 0.
  if (p < 0) {
    count += p;
    p = 0;
  }
  if (count <= 0) return;
  // The cell travels as one word, attribute high and character low: 'A' in attribute 0x07 is
  // 0x0741.
  if (QrnscrFn* q = qrnscr()) q(FILL_CELLS, p, count, attribute * 256 + character);
}

void fill_chars(int p, int count, uint8_t character) {
  if (p < 0) {
    count += p;
    p = 0;
  }
  if (count <= 0) return;
  if (QrnscrFn* q = qrnscr()) q(FILL_CHARS, p, count, static_cast<int>(character));
}

// The wrap and scroll rule of the repeat operations: the end of a run of
// count cells from the cursor; a run passing row 24 scrolls the whole
// screen up by the excess first (whatever the scrolling flag says).
// Answers the position to write from; the cursor takes the end.
int wrap_run(int count) {
  Painter& c = painter();
  const int end = c.column + count;
  // A run ending exactly in the last column leaves the column at 80 and does not scroll, even on
  // row 24. The next run then starts in the first cell of the row below.
  if (end <= c.last_column + 1) {
    const int from = position(c.row, c.column);
    c.column = end;
    return from;
  }
  // Example: 20 cells from row 24 column 70 give end 90, so end row 25 and end column 10. The
  // screen scrolls by 1, the run starts at row 23 column 70 (position 1910) and the cursor ends at
  // row 24 column 10.
  int end_row = c.row + end / kScreenColumns;
  const int end_column = end % kScreenColumns;
  if (end_row > c.last_row) {
    const int excess = end_row - c.last_row;
    // scr_scroll_up puts the cursor back, so c.row still holds the run's start row when the excess
    // is taken off. Its blanking comes back through wrap_run, but full rows from column 0 end at
    // 80 and take the branch above, so this does not recurse further.
    scr_scroll_up(excess, 0, 0, c.last_row, c.last_column, c.attribute);
    c.row -= excess;
    end_row = c.last_row;
  }
  const int from = position(c.row, c.column);
  c.row = end_row;
  c.column = end_column;
  return from;
}

// One line of a rectangle becomes width blanks in the attribute.
void blank_row(int row, int left, int width, uint8_t attribute) {
  Painter& c = painter();
  // Overwrites the painter cursor; both scroll functions save it beforehand and restore it
  // afterwards.
  c.row = row;
  c.column = left;
  scr_repeat_cell(' ', attribute, width);
}

uint8_t colour_byte(int16_t word) { return static_cast<uint8_t>(word & 0xFF); }

uint8_t triple_attribute(int first, int second, int third) {
  uint8_t foreground = 0, background = 0;
  scr_colour_to_attr(first, second, third, &foreground, &background);
  return static_cast<uint8_t>(background * 16 + foreground);
}

// The run scr_write_text gathers: characters, or pairs with the current
// attribute, in the CRTSTR block.
struct Run {
  // All runs share this one block, so two of them gathering at the same time would overwrite each
  // other.
  uint8_t* bytes = crtstr::DESIGNER_RUN_BUFFER.ptr();
  bool with_attribute;
  int used = 0;  // bytes
  explicit Run(bool attr) : with_attribute(attr) {}
  // Tests whether the next character still fits: 1796 bytes hold 898 pairs or 1796 plain
  // characters.
  bool full() const { return used + (with_attribute ? 2 : 1) > static_cast<int>(kRunBufferBytes); }
  void add(uint8_t ch) {
    bytes[used++] = ch;
    if (with_attribute) bytes[used++] = painter().attribute;
  }
  // Both output calls move the cursor past what they wrote, so a following run continues there.
  // What lies beyond the right margin is dropped, not wrapped.
  void write() {
    if (used == 0) return;
    if (with_attribute)
      scr_put_cells(bytes, used / 2, true);
    else
      scr_put_chars(bytes, used);
    used = 0;
  }
};

}  // namespace

Painter& painter() {
  static Painter p;
  return p;
}

PainterColours& colours() {
  static PainterColours c;
  return c;
}

// Resets the edges, the cursor and the display switch; the attribute, margins and scrolling flag
// are not set here.
void scr_init() {
  Painter& c = painter();
  c.last_row = kScreenRows - 1;
  c.last_column = kScreenColumns - 1;
  CRTCLR();
  scr_set_cursor(0, 0);
  scr_display_switch(1);
}

// Starts at the painter cursor, so it covers rows 0 to 23 only when called at row 0 column 0, and
// then ends at row 24 column 0. A run of 25 full rows would reach end row 25 in wrap_run and
// scroll the screen.
void scr_paint_background() { scr_repeat_cell(colours().fill, colours().background, 24 * kScreenColumns); }

// The colour words in PENVIR and ENVIR must be in place before this runs. Highlight and field mark
// pass their second word first and 8 as the third value, so the argument order matters. The set
// keeps the attributes unmapped; scr_set_attr and the cell output apply the monochrome map.
void scr_load_colours() {
  PainterColours& k = colours();
  k.text = triple_attribute(colour_byte(penvir::PAINT_TEXT_COLOUR_1.get()), colour_byte(penvir::PAINT_TEXT_COLOUR_2.get()), 0);
  scr_colour_to_attr(colour_byte(penvir::PAINT_HIGHLIGHT_COLOUR_2.get()), colour_byte(penvir::PAINT_HIGHLIGHT_COLOUR_1.get()), 8,
                     &k.highlight_foreground, &k.highlight_background);
  k.canvas = triple_attribute(colour_byte(penvir::PAINT_CANVAS_COLOUR_1.get()), colour_byte(penvir::PAINT_CANVAS_COLOUR_2.get()), 0);
  k.field_mark = triple_attribute(colour_byte(penvir::PAINT_MARK_COLOUR_2.get()), colour_byte(penvir::PAINT_MARK_COLOUR_1.get()), 8);
  k.background = triple_attribute(colour_byte(envir::FOREGROUND_COLOUR.get()), colour_byte(envir::BACKGROUND_COLOUR.get()), 0);
  k.fill = penvir::PAINT_BACKGROUND_FILL.get();
  scr_set_attr(k.text);
}

// The answer byte is split into nibbles: 0x1F gives foreground 15 and background 1. Either pointer
// may be null, and without the module both halves are 0.
void scr_colour_to_attr(int first, int second, int third, uint8_t* foreground, uint8_t* background) {
  const uint8_t triple[3] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second), static_cast<uint8_t>(third)};
  uint8_t answer = 0;
  if (QrnscrFn* q = qrnscr()) q(COLOUR_TRIPLE, 0, 0, 0, triple, &answer);
  if (foreground) *foreground = answer & 0x0F;
  if (background) *background = static_cast<uint8_t>(answer >> 4);
}

void scr_display_switch(int value) {
  painter().display_switch = value;
  if (QrnscrFn* q = qrnscr()) q(DISPLAY_SWITCH, value);
}

// The one place that moves the screen's own cursor; output only advances the painter's row and
// column, so the two can differ until the next call.
void scr_set_cursor(int row, int column) {
  Painter& c = painter();
  c.row = row;
  c.column = column;
  // Column in the high byte, row in the low one: row 5 column 10 is 0x0A05.
  if (QrnscrFn* q = qrnscr()) q(PLACE_CURSOR, 0, 0, (column & 0xFF) * 256 + (row & 0xFF));
}

void scr_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attribute) {
  Painter& c = painter();
  const int row = c.row, column = c.column;
  // The width is capped at 80 cells because each row passes through read_buffer, which holds no
  // more.
  const int width = std::min(right - left + 1, kRunCells);
  if (width <= 0 || bottom < top) return;
  // A count of 0 or less blanks the whole rectangle; win_clear uses this.
  if (lines <= 0) {
    for (int r = top; r <= bottom; ++r) blank_row(r, left, width, attribute);
  } else {
    QrnscrFn* q = qrnscr();
    // Rows are copied from the top down, so each is read before it is overwritten. With 2 lines
    // and rows 5 to 10, rows 7 to 10 move to 5 to 8, and 9 and 10 are blanked.
    for (int r = top + lines; q && r <= bottom; ++r) {
      q(READ_CELLS, position(r, left), width, 0, c.read_buffer);
      q(WRITE_CELLS, position(r - lines, left), width, 0, static_cast<const uint8_t*>(c.read_buffer));
    }
    // The lower bound at top keeps a count larger than the rectangle from blanking rows above it.
    for (int r = std::max(bottom - lines + 1, top); r <= bottom; ++r) blank_row(r, left, width, attribute);
  }
  c.row = row;
  c.column = column;
}

void scr_scroll_down(int lines, int top, int left, int bottom, int right, uint8_t attribute) {
  Painter& c = painter();
  const int row = c.row, column = c.column;
  const int width = std::min(right - left + 1, kRunCells);
  if (width <= 0 || bottom < top) return;
  if (lines <= 0) {
    for (int r = top; r <= bottom; ++r) blank_row(r, left, width, attribute);
  } else {
    QrnscrFn* q = qrnscr();
    // Copied from the bottom up, the reverse of scr_scroll_up, since the target now lies below the
    // source. With 1 line and rows 5 to 10, row 9 goes to 10 first and row 5 is blanked last.
    for (int r = bottom - lines; q && r >= top; --r) {
      q(READ_CELLS, position(r, left), width, 0, c.read_buffer);
      q(WRITE_CELLS, position(r + lines, left), width, 0, static_cast<const uint8_t*>(c.read_buffer));
    }
    for (int r = top; r <= std::min(top + lines - 1, bottom); ++r) blank_row(r, left, width, attribute);
  }
  c.row = row;
  c.column = column;
}

void scr_read_cell(uint8_t* character, uint8_t* attribute) {
  Painter& c = painter();
  // Without the module the caller gets a blank in the current attribute.
  uint8_t cell[2] = {' ', c.attribute};
  if (QrnscrFn* q = qrnscr()) q(READ_CELLS, position(c.row, c.column), 1, 0, cell);
  if (character) *character = cell[0];
  if (attribute) *attribute = cell[1];
}

void scr_read_char(uint8_t* character, uint8_t* attribute) { scr_read_cell(character, attribute); }

void scr_read_chars(uint8_t* buffer, int count) {
  if (buffer == nullptr || count <= 0) return;
  if (QrnscrFn* q = qrnscr()) q(READ_CHARS, position(painter().row, painter().column), count, 0, buffer);
}

// The count is not clipped, so the buffer must hold 2 x count bytes; the cursor stays.
void scr_read_cells(uint8_t* buffer, int count) {
  if (buffer == nullptr || count <= 0) return;
  if (QrnscrFn* q = qrnscr()) q(READ_CELLS, position(painter().row, painter().column), count, 0, buffer);
}

void cells_read_at(int row, int column, uint8_t* cells, int count) {
  if (count <= 0) return;
  Painter& p = painter();
  const int r = p.row, c = p.column;
  p.row = row;
  p.column = column;
  scr_read_cells(cells, count);
  // Restored in the fields alone, so the screen's own cursor never moves.
  p.row = r;
  p.column = c;
}

void cells_write_at(int row, int column, const uint8_t* cells, int count) {
  if (count <= 0) return;
  Painter& p = painter();
  const int r = p.row, c = p.column;
  p.row = row;
  p.column = column;
  // Going through scr_put_cells clips the run at the right margin and maps its attributes.
  scr_put_cells_staying(cells, count);
  p.row = r;
  p.column = c;
}

void cells_blank_at(int row, int column, int count, uint8_t attribute) {
  if (count <= 0) return;
  Painter& p = painter();
  const int r = p.row, c = p.column;
  p.row = row;
  p.column = column;
  // Cut at the row's end, or wrap_run would carry it to the next row and perhaps scroll: 20 blanks
  // at column 70 become 10.
  scr_repeat_cell(' ', attribute, std::min(count, kScreenColumns - column));
  p.row = r;
  p.column = c;
}

void scr_put_cells(const uint8_t* cells, int count, bool advance) {
  Painter& c = painter();
  if (cells == nullptr || count <= 0) return;
  // With right margin 78, 10 cells at column 75 are cut to 4. A cursor already past the margin
  // writes nothing.
  const int n = std::min({count, c.right_margin - c.column + 1, kRunCells});
  if (n <= 0) return;
  // The attributes go through the monochrome map in a copy: the caller's
  // cells stay as they are.
  uint8_t run[2 * kRunCells];
  for (int i = 0; i < n; ++i) {
    run[2 * i] = cells[2 * i];
    run[2 * i + 1] = scr_mono_attr(cells[2 * i + 1]);
  }
  if (QrnscrFn* q = qrnscr()) q(WRITE_CELLS, position(c.row, c.column), n, 0, static_cast<const uint8_t*>(run));
  if (advance) c.column += n;
}

void scr_put_chars(const uint8_t* characters, int count) {
  Painter& c = painter();
  if (characters == nullptr || count <= 0) return;
  const int n = std::min(count, c.right_margin - c.column + 1);
  if (n <= 0) return;
  if (QrnscrFn* q = qrnscr()) q(WRITE_CHARS, position(c.row, c.column), n, kAttributesUnchanged, characters);
  c.column += n;
}

void scr_repeat_char(uint8_t character, int count) {
  if (count <= 0) return;
  const int from = wrap_run(count);
  fill_chars(from, count, character);
}

void scr_repeat_cell(uint8_t character, uint8_t attribute, int count) {
  if (count <= 0) return;
  const uint8_t a = scr_mono_attr(attribute);
  // The position is known only after wrap_run, which may scroll first. Rows freed by that scroll
  // take the painter's attribute, not this run's.
  const int from = wrap_run(count);
  fill_run(from, count, character, a);
}

void scr_putc(uint8_t character) {
  Painter& c = painter();
  auto scroll_one = [&c] {
    if (c.scrolling) scr_scroll_up(1, 0, 0, c.last_row, c.last_column, c.attribute);
  };
  switch (character) {
    case '\n':
      // A line feed keeps the column, so a new line needs '\r' as well. With scrolling off the
      // cursor stays on the last row and later output overwrites it.
      if (c.row >= c.last_row) {
        scroll_one();
        c.row = c.last_row;
      } else {
        ++c.row;
      }
      return;
    case '\r': c.column = 0; return;
    default: break;
  }
  fill_chars(position(c.row, c.column), 1, character);
  // Unlike wrap_run, this wraps as soon as the last column is written. The scroll restores the row
  // as it found it, one past the edge, so the row is set back afterwards.
  if (++c.column > c.last_column) {
    c.column = 0;
    if (++c.row > c.last_row) {
      scroll_one();
      c.row = c.last_row;
    }
  }
}

// Only bit 0 counts: 2 switches scrolling off.
void scr_set_scrolling(int flag) { painter().scrolling = (flag & 1) != 0; }

// On a display without colour, 0x1E becomes 0x0E and 0x10 becomes 0x70. Mapping a result again
// changes nothing, so saved attributes can be set again.
uint8_t scr_mono_attr(uint8_t attribute) {
  if (envir::COLOUR_SCREEN_16.get() != 0) return attribute;
  if ((attribute & 0x07) != 0) return attribute & 0x0F;
  return static_cast<uint8_t>((attribute | 0x70) & 0xF0);
}

void scr_set_attr(uint8_t attribute) {
  const uint8_t a = scr_mono_attr(attribute);
  painter().attribute = a;
  if (QrnscrFn* q = qrnscr()) q(SET_ATTRIBUTE | a);
}

void scr_set_colours(int foreground, int background) {
  scr_set_attr(static_cast<uint8_t>(background * 16 + (foreground & 15)));
}

void scr_write_text(const char* text, bool with_attribute, int limit) {
  if (text == nullptr) return;
  Run run(with_attribute);
  int gathered = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const uint8_t ch = static_cast<uint8_t>(*p);
    // With a limit of 10, "AB CD" writes "AB". Line ends do not count towards the limit.
    if (limit != -1 && (gathered >= limit || ch == ' ')) break;
    if (ch == '\n') {
      // The gathered part must go out before the cursor moves to the next line.
      run.write();
      scr_putc('\r');
      scr_putc('\n');
      continue;
    }
    if (run.full()) run.write();
    run.add(ch);
    ++gathered;
  }
  run.write();
}

void scr_put_number(int32_t number) {
  // The longest value, -2147483648, takes 11 characters and the NUL.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  scr_write_plain(digits);
}

// Longer text is cut at width and a null text gives blanks only. Each character goes through
// scr_putc, so the screen's attributes stay, and a field reaching the last column wraps and may
// scroll.
void scr_write_padded(int row, int column, const char* text, int width) {
  scr_set_cursor(row, column);
  int written = 0;
  for (const char* p = text; p && *p != '\0' && written < width; ++p, ++written) scr_putc(static_cast<uint8_t>(*p));
  for (; written < width; ++written) scr_putc(' ');
}

void cells_blank(uint8_t* cells, uint8_t attribute, int count) { cells_fill(cells, ' ', attribute, count); }

// Works in memory only and stores the attribute unmapped; the buffer must hold 2 x count bytes.
void cells_fill(uint8_t* cells, uint8_t character, uint8_t attribute, int count) {
  if (cells == nullptr) return;
  for (int i = 0; i < count; ++i) {
    cells[2 * i] = character;
    cells[2 * i + 1] = attribute;
  }
}

}  // namespace qn::design
