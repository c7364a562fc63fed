/*
 * Changes field colours on the PAINT canvas and lets the user pick a colour from a window. A field
 * with the own-colour flag keeps its attribute and can hand it on to the unflagged fields after
 * it; colours_apply works this out in line and column order. The colour-key mode turns keys into
 * calls of field_colour_change, which flags the current field, recolours its cells and then runs
 * those rules again. The screen view has to be stored to the canvas before fields are read or
 * changed, and shown again afterwards. The pickers touch no field: they leave their choice in one
 * shared record for the caller.
 */
#include "colours.h"

#include <algorithm>
#include <string>
#include <vector>

#include "canvas.h"
#include "entry.h"
#include "field_pick.h"
#include "fields.h"
#include "frame.h"
#include "messages.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kMsgPickPrompt = 502, kMsgMonoPrompt = 503, kMsgColourTitle = 504, kMsgMonoNames = 505;
constexpr uint16_t kMsgColourKeys = 531;
constexpr int kWindowColour = 2;
constexpr uint8_t kPointer = 16;
constexpr uint8_t kSample = 0xFE;
constexpr int kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77, kScanAltB = 48;

// The four monochrome attributes: normal, bright, underlined, reverse.
constexpr uint8_t kMonoAttributes[4] = {0x07, 0x0F, 0x01, 0x70};

// Written only when a picker is accepted with Enter, so after Esc it still holds the previous
// choice.
PickedColours g_picked;

// When this is off, fields without an own colour take the field-mark colour instead of the one
// running on from an earlier field.
bool colour_in_force() { return penvir::DESIGN_FIELD_COLOUR_KEPT.get() != 0; }

// The fields whose first line is canvas line `line` (0-based), in column
// order.
std::vector<int> fields_on_line(int line) {
  std::vector<int> out;
  for (int i = 0; i < field_count(); ++i)
    if (field_get(i).line == line + 1) out.push_back(i);
  // Column order matters because colours_apply carries a colour from left to right along the line.
  std::sort(out.begin(), out.end(), [](int a, int b) { return field_get(a).column < field_get(b).column; });
  return out;
}

// The shown field is set to none before the refresh, so the field line does not start from an
// index noted before the repaint.
void redraw() {
  paint_show(view().top_line, true);
  view().last_shown_field = -1;
  field_line_refresh();
}

}  // namespace

PickedColours& picked_colours() { return g_picked; }

// Foreground and background wrap within their own bits and blink is carried over: '+' on 0x1F
// gives 0x10, '-' on 0x10 gives 0x1F, and 'B' on 0x74 gives 0x04. Adding 15 and masking steps back
// by one without going negative.
int colour_after_key(uint8_t a, int key) {
  const int fg = a & 0x0F, bg = (a >> 4) & 0x07, blink = a & 0x80;
  switch (key) {
    case '+': return blink | (bg << 4) | ((fg + 1) & 0x0F);
    case '-': return blink | (bg << 4) | ((fg + 15) & 0x0F);
    case 'B': return blink | (((bg + 1) & 0x07) << 4) | fg;
    case 'F': return a ^ 0x80;
    case 'S':
    case 'R': return a;
    default: return -1;
  }
}

int field_colour_change(int key, int set_attribute) {
  const int index = view().last_shown_field;
  if (index < 0 || index >= field_count()) return -1;
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  CursorKept keep;
  paint_store_view(false);
  const uint8_t present = field_attribute(index);
  // The mask keeps an attribute given with 'S' within 0-255, so it is never taken for the -1 of an
  // unknown key.
  const int next = key == 'S' ? set_attribute & 0xFF : colour_after_key(present, key);
  if (next < 0) {
    paint_show(view().top_line, true);
    return -1;
  }
  // The flag is set before the rules run; otherwise colours_reapply would treat the field as one
  // without its own colour and paint over the new attribute.
  FieldEntry f = field_get(index);
  f.flags |= kFlagOwnColour;
  field_set(index, f);
  place_field_cells(index, uint8_t(next));
  // The view shows the canvas again before the rules store it.
  paint_show(view().top_line, true);
  colours_reapply();
  return next;
}

void colour_key_line() {
  const int index = view().last_shown_field;
  if (index < 0 || index >= field_count()) return;
  CursorKept keep;
  AttributeKept keep_attribute;
  const View& v = view();
  const int row = v.status_row;
  uint8_t saved[2 * kScreenColumns];
  // The key line borrows the status row; its cells are kept here and written back when the mode
  // ends.
  cells_read_at(row, 0, saved, kScreenColumns);
  const farptr text = find_message(kMsgColourKeys);
  const uint8_t key_attribute = uint8_t((colours().text & 0xF0) | 0x0F);
  cells_blank_at(row, 0, kScreenColumns, colours().text);
  scr_set_cursor(row, 0);
  scr_set_attr(colours().text);
  scr_write_plain("   +/- ");
  const auto key_text = [&](int line) {
    scr_set_attr(key_attribute);
    scr_write_plain(block_line(text, line).c_str());
    scr_set_attr(colours().text);
  };
  key_text(3);
  scr_write_plain("B ");
  key_text(4);
  scr_write_plain("Alt-B ");
  key_text(5);
  scr_write_plain(" | ");
  scr_write_plain(block_line(text, 9).c_str());
  free_text_block(text);
  // The field line follows the cursor: it goes back onto the field.
  scr_set_cursor(keep.row, keep.column);
  // The modified mark is read before the first change so that Esc can restore it. 'R' changes no
  // attribute: it answers the present one, to be set again on Esc, and flags the field as having
  // its own colour.
  const bool modified = run().modified;
  const int remembered = field_colour_change('R');
  for (;;) {
    const int key = read_key_scan();
    const int scan = last_scan_code();
    if (key == 13) break;
    if (key == 27) {
      if (remembered >= 0) field_colour_change('S', remembered);
      run().modified = modified;
      break;
    }
    int command = 0;
    if (key == '+' || key == '-') command = key;
    else if (key == 'B' || key == 'b') command = 'B';
    else if (key == 0 && scan == kScanAltB) command = 'F';
    if (command == 0) continue;
    // Colour keys do nothing while the cursor is in a field of several rows; Enter and Esc were
    // handled above and still work.
    if (cursor_in_multirow_field()) continue;
    if (field_colour_change(command) >= 0) run().modified = true;
  }
  cells_write_at(row, 0, saved, kScreenColumns);
}

int mono_pick(int row, int column) {
  const farptr names = find_message(kMsgMonoNames);
  const farptr prompt = find_message(kMsgMonoPrompt);
  const farptr title = find_message(kMsgColourTitle);
  const bool centred = row == 0 && column == 0;
  const int height = 6 + (centred ? 2 : 0);
  const int window = win_open(centred ? 10 : row, centred ? run().screen_width / 2 - 10 : column, height, 20,
                              kWindowColour, 6, block_counted(title, 1));
  int current = 0, result = -1;
  // The destructor closes the window and frees the message texts on each way out, including the
  // return after a failed win_open, when there is no window to close.
  struct Close {
    int w;
    farptr a, b, c;
    ~Close() {
      if (w >= 0) win_close(w);
      free_text_block(a);
      free_text_block(b);
      free_text_block(c);
    }
  } close{window, names, prompt, title};
  if (window < 0) return -1;
  for (;;) {
    for (int k = 0; k < 4; ++k) {
      win_goto(window, k, 1);
      win_putc(window, k == current ? kPointer : ' ');
      win_goto(window, k, 3);
      const std::string name = block_line(names, k + 1);
      for (char c : name) win_putc(window, uint8_t(c), kMonoAttributes[k]);
    }
    win_goto(window, 5, 0);
    win_write_plain(window, block_line(prompt, 1).c_str());
    const int key = read_key_scan();
    if (key == 13) {
      // The attribute is split into its two halves: reverse, 0x70, gives foreground 0 and
      // background 7.
      g_picked.foreground = kMonoAttributes[current] & 0x0F;
      g_picked.background = (kMonoAttributes[current] >> 4) & 0x07;
      result = kEntryAccepted;
      break;
    }
    if (key == 27) break;
    // Adding 3 modulo 4 moves up one entry and wraps from the first to the last.
    if (key == 0 && last_scan_code() == kScanUp) current = (current + 3) % 4;
    if (key == 0 && last_scan_code() == kScanDown) current = (current + 1) % 4;
  }
  return result;
}

int colour_pick(int row, int column, uint8_t attribute) {
  if (envir::COLOUR_SCREEN_16.get() == 0) return mono_pick(row, column);
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x0F;  // bit 3 is the blink bit here
  const farptr title = find_message(kMsgColourTitle);
  const farptr prompt = find_message(kMsgPickPrompt);
  const bool centred = row == 0 && column == 0;
  const int window = win_open(centred ? 10 : row, centred ? run().screen_width / 2 - 18 : column, 10 + 2, 36,
                              kWindowColour, 6, block_counted(title, 1));
  struct Close {
    int w;
    farptr a, b;
    ~Close() {
      if (w >= 0) win_close(w);
      free_text_block(a);
      free_text_block(b);
    }
  } close{window, title, prompt};
  if (window < 0) return -1;
  for (;;) {
    for (int c = 0; c < 16; ++c) {
      // Colours 0-7 stand in the left column and 8-15 in the right, so colour 11 is on row 3 at
      // column 20. This is why Left and Right only flip bit 3 of the foreground.
      const int r = c % 8, col = c < 8 ? 6 : 20;
      win_goto(window, r, col - 2);
      win_putc(window, c == fg ? kPointer : ' ');
      win_goto(window, r, col);
      win_repeat_cell(window, kSample, uint8_t((bg << 4) | c), 4);
    }
    win_goto(window, 9, 0);
    win_write_plain(window, block_line(prompt, 1).c_str());
    const int key = read_key_scan();
    const int scan = last_scan_code();
    if (key == 13) {
      g_picked.foreground = uint8_t(fg);
      // The background goes out with blink as its bit 3, which attribute() shifts to bit 7:
      // background 9 with foreground 14 makes 0x9E.
      g_picked.background = uint8_t(bg);
      return kEntryAccepted;
    }
    if (key == 27) return -1;
    // Only the low three bits are stepped, so blink survives the wrap: 15 becomes 8.
    if (key == 'B' || key == 'b') bg = (bg & 0x08) | ((bg + 1) & 0x07);
    else if (key == 0 && scan == kScanAltB) bg ^= 0x08;
    else if (key == 0 && scan == kScanUp) fg = (fg + 15) % 16;
    else if (key == 0 && scan == kScanDown) fg = (fg + 1) % 16;
    else if (key == 0 && (scan == kScanLeft || scan == kScanRight)) fg ^= 0x08;
  }
}

// Suppose the mark is 0x70 and three fields follow each other: plain 0x70, own 0x1E, plain 0x70.
// The second makes 0x1E the running colour, and the third is painted 0x1E when colours are in
// force, 0x70 when not. With reset_marks, an own colour equal to the running one loses its flag,
// as the field would get that colour anyway.
void colours_apply(bool reset_marks) {
  CursorKept keep;
  paint_store_view(false);
  const uint8_t mark = colours().field_mark;
  const bool in_force = colour_in_force();
  // Set once for the whole canvas, so a colour runs on from the last field of one line to the next
  // lines.
  uint8_t running = mark;
  for (int line = 0; line < kCanvasLines; ++line) {
    for (int index : fields_on_line(line)) {
      FieldEntry f = field_get(index);
      const uint8_t present = field_attribute(index);
      const bool own = (f.flags & kFlagOwnColour) != 0;
      if (present == running) {
        if (reset_marks && own) {
          f.flags &= uint8_t(~kFlagOwnColour);
          field_set(index, f);
        }
        if ((f.flags & kFlagOwnColour) == 0) place_field_cells(index, in_force ? running : mark);
      } else if (own) {
        running = present;
      } else {
        place_field_cells(index, in_force ? running : mark);
      }
    }
  }
  redraw();
}

void colours_reapply() { colours_apply(false); }

// Here the setting that keeps colours in force is not consulted: each field loses its flag and
// goes back to the field-mark colour.
void colours_reset() {
  CursorKept keep;
  paint_store_view(false);
  for (int i = 0; i < field_count(); ++i) {
    FieldEntry f = field_get(i);
    f.flags &= uint8_t(~kFlagOwnColour);
    field_set(i, f);
    place_field_cells(i, colours().field_mark);
  }
  redraw();
}

}  // namespace qn::design
