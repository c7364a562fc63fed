// Line drawing, the pen and insert texts, and F1 on a field (linedraw.h).
#include "linedraw.h"

#include <array>
#include <cstring>
#include <string>

#include "area.h"
#include "canvas.h"
#include "entry.h"
#include "frame.h"
#include "messages.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kMsgNoCrossing = 69, kMsgPaintFieldKeys = 6, kMsgRpaintFieldKeys = 7;
constexpr uint16_t kMsgPen = 500, kMsgStatusWords = 508;
constexpr int kStatusDrawColumn = 37, kStatusPenColumn = 47, kStatusStyleColumn = 42, kStatusInsertColumn = 30;
constexpr int kMessageColour = 5;
constexpr int kScanUp = 72, kScanLeft = 75, kScanRight = 77, kScanDown = 80;

// The box characters with an arm pointing one way.
constexpr uint8_t kSingleLeft[] = {0xB4, 0xB6, 0xB7, 0xBD, 0xBF, 0xC1, 0xC2, 0xC4, 0xC5, 0xD0, 0xD2, 0xD7, 0xD9};
// The eight lists overlap, since a character is entered once for each of its arms: 0xC5 is in all
// four single lists, and 0xD8 is in single up and down and double left and right.
constexpr uint8_t kSingleRight[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC7, 0xD0, 0xD2, 0xD3, 0xD6, 0xD7, 0xDA};
constexpr uint8_t kSingleUp[] = {0xB3, 0xB4, 0xB5, 0xBE, 0xC0, 0xC1, 0xC3, 0xC5, 0xC6, 0xCF, 0xD4, 0xD8, 0xD9};
constexpr uint8_t kSingleDown[] = {0xB3, 0xB4, 0xB5, 0xB8, 0xBF, 0xC2, 0xC3, 0xC5, 0xC6, 0xD1, 0xD5, 0xD8, 0xDA};
constexpr uint8_t kDoubleLeft[] = {0xB5, 0xB8, 0xB9, 0xBB, 0xBC, 0xBE, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF, 0xD1, 0xD8};
constexpr uint8_t kDoubleRight[] = {0xC6, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD1, 0xD4, 0xD5, 0xD8};
constexpr uint8_t kDoubleUp[] = {0xB6, 0xB9, 0xBA, 0xBC, 0xBD, 0xC7, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD3, 0xD7};
constexpr uint8_t kDoubleDown[] = {0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xC7, 0xC9, 0xCB, 0xCC, 0xCE, 0xD2, 0xD6, 0xD7};

// The array bound is deduced, so the lists may differ in length.
template <size_t N>
bool in(const uint8_t (&list)[N], uint8_t c) {
  for (uint8_t x : list)
    if (x == c) return true;
  return false;
}

// The arms a box character has, as junction-mask bits.
int arms_of(uint8_t c) {
  // For example 0xC4 has a left and a right single arm and gives 0x01 | 0x04 = 0x05; 0xDA has
  // right and down and gives 0x44.
  return (in(kSingleLeft, c) ? kArmLeftSingle : 0) | (in(kDoubleLeft, c) ? kArmLeftDouble : 0) |
         (in(kSingleRight, c) ? kArmRightSingle : 0) | (in(kDoubleRight, c) ? kArmRightDouble : 0) |
         (in(kSingleUp, c) ? kArmUpSingle : 0) | (in(kDoubleUp, c) ? kArmUpDouble : 0) |
         (in(kSingleDown, c) ? kArmDownSingle : 0) | (in(kDoubleDown, c) ? kArmDownDouble : 0);
}

// Every box character under its set of arms; a lone arm gives the straight
// line through it.
std::array<uint8_t, 256> build_junctions() {
  std::array<uint8_t, 256> t{};
  // Character 1 marks the sets of arms for which no box character exists. draw_here tests for it.
  t.fill(1);
  for (int c = 0xB3; c <= 0xDA; ++c) {
    const int a = arms_of(uint8_t(c));
    if (a != 0) t[size_t(a)] = uint8_t(c);
  }
  // No character in the lists has just one arm, so these eight entries must be filled by hand.
  // They are met at the start of a line, where only the cell's own arm is known.
  t[kArmLeftSingle] = t[kArmRightSingle] = 0xC4;
  t[kArmLeftDouble] = t[kArmRightDouble] = 0xCD;
  t[kArmUpSingle] = t[kArmDownSingle] = 0xB3;
  t[kArmUpDouble] = t[kArmDownDouble] = 0xBA;
  return t;
}

const std::array<uint8_t, 256>& junctions() {
  // Built at the first call and kept for the rest of the run.
  static const std::array<uint8_t, 256> t = build_junctions();
  return t;
}

// The own-arm bit of a direction for a style (0 single, 1 double).
int own_arm(int scan, int style) {
  // Any code other than left, right or up counts as down, so callers must pass an arrow key. Each
  // double bit is the single bit shifted left by one: right is 0x04 single and 0x08 double.
  const int single = scan == kScanLeft ? kArmLeftSingle : scan == kScanRight ? kArmRightSingle : scan == kScanUp ? kArmUpSingle : kArmDownSingle;
  return style == 1 ? single << 1 : single;
}

// scr_read_cell reads at the painter's position, so the position is moved there for the read and
// put back. The caller must keep row and column on the screen.
uint8_t screen_char(int row, int column) {
  Painter& p = painter();
  const int r = p.row, c = p.column;
  p.row = row;
  p.column = column;
  uint8_t ch = ' ';
  scr_read_cell(&ch, nullptr);
  p.row = r;
  p.column = c;
  return ch;
}

bool is_field_char(uint8_t c) { return c == kFieldCell || c == kMarkerCell; }

// Cell k of stored line i when the line reaches it, else a blank.
uint8_t stored_char(int i, int k) {
  if (i < 0 || i >= kCanvasLines || k < 0 || k >= line_length(i)) return ' ';
  return line_cells(i)[2 * k];
}

// The background goes into the high four bits and the highlight foreground into the low four:
// background 8 with foreground 15 gives 0x8F.
uint8_t attribute_on(uint8_t background) { return uint8_t((background << 4) | (colours().highlight_foreground & 0x0F)); }

void write_at(int row, int column, const std::string& text, uint8_t attribute) {
  const int r = painter().row, c = painter().column;
  const uint8_t a = painter().attribute;
  const int margin = painter().right_margin;
  // The painter's right margin is widened for the write, since the status texts may lie outside
  // the canvas margins. Margin, cursor and attribute are all put back, so callers can write in the
  // middle of a drawing step.
  painter().right_margin = kScreenColumns - 1;
  scr_set_cursor(row, column);
  for (char ch : text) scr_put_cell(uint8_t(ch), attribute), scr_set_cursor(row, ++column);
  painter().right_margin = margin;
  scr_set_cursor(r, c);
  scr_set_attr(a);
}

std::string status_word(int item) {
  // A missing message gives an empty word, and then nothing is written on the status row.
  const farptr m = find_message(kMsgStatusWords);
  std::string s = m != 0 ? block_line(m, item) : std::string();
  free_text_block(m);
  return s;
}

const std::string& pen_text() {
  static std::string text;
  // The buffer address serves as the key of the cached text: when run().messages changes, the text
  // is read again into the same string.
  static farptr read_from = 0;
  // Read once for the run: a new message buffer is a new run.
  if (read_from != run().messages) {
    const farptr m = find_message(kMsgPen);
    text = m != 0 ? block_line(m, 1) : std::string();
    free_text_block(m);
    read_from = run().messages;
  }
  return text;
}

void show_style() {
  const DrawState& d = draw_state();
  // The erase word is fetched for every style because its length is needed: the other styles write
  // their character and then enough blanks to wipe the word.
  const std::string erase = status_word(5);
  if (d.style == 6)
    write_at(view().status_row, kStatusStyleColumn, erase, attribute_on(8));
  else
    write_at(view().status_row, kStatusStyleColumn, std::string(1, char(d.character)) + std::string(erase.size(), ' '),
             attribute_on(0));
}

}  // namespace

DrawState& draw_state() {
  static DrawState d;
  return d;
}

bool draw_mode() { return run().line_drawing; }

// Values outside the 256-entry table, kNoMask among them, also give 1.
uint8_t junction_char(int mask) { return mask < 0 || mask > 255 ? 1 : junctions()[size_t(mask)]; }

// Builds the mask in three steps: arms that neighbouring cells point at this one, the caller's own
// arm, then the settling of conflicts between single and double. It reads the cells around the
// cursor and writes nothing.
int draw_mask(int own) {
  const int style = draw_state().style;
  if (style != 0 && style != 1) return kNoMask;
  const Painter& p = painter();
  const View& v = view();
  const int row = p.row, column = p.column;
  int m = 0;
  // The neighbour's arm is the mirror of ours: a left neighbour with an arm to the right gives
  // this cell a left arm of the same weight. At a margin the side is not looked at.
  if (column > p.left_margin) {
    const uint8_t c = screen_char(row, column - 1);
    m |= (in(kSingleRight, c) ? kArmLeftSingle : 0) | (in(kDoubleRight, c) ? kArmLeftDouble : 0);
  }
  if (column < p.right_margin) {
    const uint8_t c = screen_char(row, column + 1);
    m |= (in(kSingleLeft, c) ? kArmRightSingle : 0) | (in(kDoubleLeft, c) ? kArmRightDouble : 0);
  }
  // At the top or bottom row of the view the neighbour is not on the screen, so it is read from
  // the stored canvas line. Screen column 1 is stored cell 0, hence column - 1.
  uint8_t above = ' ', below = ' ';
  if (row > v.first_screen_row)
    above = screen_char(row - 1, column);
  else if (v.top_line > 0)
    above = stored_char(v.top_line - 1, column - 1);
  if (row < v.last_screen_row)
    below = screen_char(row + 1, column);
  else if (v.top_line < v.highest_top)
    below = stored_char(v.top_line + v.rows_shown, column - 1);
  m |= (in(kSingleDown, above) ? kArmUpSingle : 0) | (in(kDoubleDown, above) ? kArmUpDouble : 0);
  m |= (in(kSingleUp, below) ? kArmDownSingle : 0) | (in(kDoubleUp, below) ? kArmDownDouble : 0);
  m |= own;
  // A side with both weights keeps the style's.
  const int sides[4] = {kArmLeftSingle, kArmRightSingle, kArmUpSingle, kArmDownSingle};
  // Afterwards each side has at most one weight, which the drop step below relies on. With style
  // 1, 0x03 on the left becomes 0x02.
  for (int single : sides) {
    const int both = single | (single << 1);
    if ((m & both) == both) m = (m & ~both) | (style == 1 ? single << 1 : single);
  }
  // Opposite arms of different weights: the one unlike the style goes.
  auto drop = [&](int a, int b) {
    // 0xAA selects the double bits and 0x55 the single ones. A mask of 0x09, single left with
    // double right, becomes 0x01 in style 0 and 0x08 in style 1. A single line crossing a double
    // one is kept.
    if ((m & a) && (m & b)) m &= style == 0 ? ~(a & 0xAA ? a : b) : ~(a & 0x55 ? a : b);
  };
  drop(kArmLeftSingle, kArmRightDouble);
  drop(kArmLeftDouble, kArmRightSingle);
  drop(kArmUpSingle, kArmDownDouble);
  drop(kArmUpDouble, kArmDownSingle);
  return m;
}

void draw_here(int mask) {
  const DrawState& d = draw_state();
  // With the pen up the cursor travels without changing any cell.
  if (d.pen_up) return;
  const int row = painter().row, column = painter().column;
  if (d.style == 0 || d.style == 1) {
    const uint8_t c = junction_char(mask);
    scr_put_cell(c, painter().attribute);
    scr_set_cursor(row, column);
    // The set of arms has no character: the mask is shown in the top left corner until a key is
    // pressed.
    if (c == 1) {
      write_at(0, 0, "Please report the following number - " + std::to_string(mask) + "   ", painter().attribute);
      read_key_scan();
      scr_set_cursor(row, column);
    }
    return;
  }
  scr_put_cell(d.character, painter().attribute);
  scr_set_cursor(row, column);
}

// Draws in the cell being left, with an arm towards the move; the caller then moves the cursor.
// Going right in style 0 leaves 0xC4, and turning down in the next cell combines its right arm
// (0x01 here) with the own arm 0x40 into 0xBF.
int draw_move(int scan) {
  const Painter& p = painter();
  View& v = view();
  const int row = p.row, column = p.column;
  const int line = v.top_line + row - v.first_screen_row;
  const int style = draw_state().style;
  const int own = style == 0 || style == 1 ? own_arm(scan, style) : 0;
  auto refuse = [] {
    show_message(kMsgNoCrossing, kMessageColour);
    return 0;
  };
  switch (scan) {
    case kScanUp:
      if (row == v.first_screen_row && v.top_line == 0) return 0;
      // The canvas is asked rather than the screen, because the line above may lie outside the
      // view.
      if (canvas_has_field_cells(line - 1, column - 1, 1)) return refuse();
      if (row == v.first_screen_row) {
        paint_store_view(false);
        paint_show(v.top_line - 1, false);
        // After scrolling by one line the cell being left is one row lower, so the cursor follows
        // it before the drawing. The view was stored first, so that rows drawn on the screen reach
        // the canvas.
        scr_set_cursor(row + 1, column);
      }
      break;
    case kScanLeft:
      if (column <= p.left_margin) return 0;
      if (is_field_char(screen_char(row, column - 1))) return refuse();
      break;
    case kScanRight:
      if (column >= p.right_margin) return 0;
      if (is_field_char(screen_char(row, column + 1))) return refuse();
      break;
    case kScanDown:
      if (row == v.last_screen_row && v.top_line >= v.highest_top) return 0;
      // Looks at the stored canvas and, when the next row is visible, at the screen as well.
      if (canvas_has_field_cells(line + 1, column - 1, 1) ||
          (row < v.last_screen_row && is_field_char(screen_char(row + 1, column))))
        return refuse();
      if (row == v.last_screen_row) {
        paint_store_view(false);
        paint_show(v.top_line + 1, false);
        scr_set_cursor(row - 1, column);
      }
      break;
    default:
      // No direction means no own arm: the cell only joins what its neighbours point at it.
      draw_here(draw_mask(0));
      return 1;
  }
  draw_here(draw_mask(own));
  return 1;
}

// Steps through styles 0 to 6 and wraps at both ends: '+' on 6 gives 0 and '-' on 0 gives 6. Other
// keys change nothing.
void draw_style(int key) {
  DrawState& d = draw_state();
  if (key == '+')
    d.style = int8_t(d.style == 6 ? 0 : d.style + 1);
  else if (key == '-')
    d.style = int8_t(d.style == 0 ? 6 : d.style - 1);
  else
    return;
  d.character = kBoxStyles[d.style][0];
  show_style();
}

bool draw_toggle() {
  RunState& st = run();
  // Only switching on is refused on a field cell; switching off works anywhere.
  if (!st.line_drawing && is_field_char(screen_char(painter().row, painter().column))) return false;
  const int row = painter().row, column = painter().column;
  const uint8_t attribute = painter().attribute;
  paint_store_view(false);
  st.line_drawing = !st.line_drawing;
  const std::string word = status_word(1);
  if (st.line_drawing) {
    write_at(view().status_row, kStatusDrawColumn, word, attribute_on(0));
    key_hint_line(kHintDraw);
    draw_pen_down();
    scr_set_cursor(row, column);
    // Switching on blanks the cell under the cursor, in the attribute it had on entry, so the
    // first line starts from an empty cell.
    scr_put_cell(' ', attribute);
    show_style();
  } else {
    write_at(view().status_row, kStatusDrawColumn, std::string(word.size() + 3, ' '), colours().text);
    if (draw_state().pen_up) draw_pen_down();
    key_hint_clear();
  }
  scr_set_cursor(row, column);
  scr_set_attr(attribute);
  return true;
}

// The same text is shown for both pen states; only the background differs, 8 for up and 0 for
// down.
void draw_pen_up() {
  draw_state().pen_up = true;
  write_at(view().status_row, kStatusPenColumn, pen_text(), attribute_on(8));
}

void draw_pen_down() {
  draw_state().pen_up = false;
  write_at(view().status_row, kStatusPenColumn, pen_text(), attribute_on(0));
}

void insert_indicator(bool on) {
  // Does nothing in draw mode. Otherwise switching off overwrites just as many cells as the word
  // has, in the plain text colour.
  if (draw_mode()) return;
  const std::string word = status_word(2);
  write_at(view().status_row, kStatusInsertColumn, on ? word : std::string(word.size(), ' '),
           on ? attribute_on(0) : colours().text);
}

void help_field_keys() { show_message(rpaint_mode() ? kMsgRpaintFieldKeys : kMsgPaintFieldKeys, kMessageColour); }

}  // namespace qn::design
