// The graphic character picker (linedraw.h): characters 176-220 in three
// columns of fifteen, the choice previewed at the cursor and left there
// with Enter.
#include <string>

#include "entry.h"
#include "frame.h"
#include "linedraw.h"
#include "messages.h"
#include "screen.h"

namespace qn::design {

namespace {

// Shows a table of character codes in a window and lets the cursor keys move a highlight through
// it, while the character under the highlight is put in the screen cell where the cursor stood.
// The key loop turns scan codes into a new code, repaints just the old and new entries and
// refreshes the preview. Enter leaves the character in the cell; Esc, a window that did not open
// or an exception puts back what the cell held. Cursor, attribute and display switch are restored
// on all of these paths.
constexpr uint16_t kMsgPickerTitle = 501;
constexpr int kFirst = 176, kLast = 220, kPerRow = 3, kSpan = kLast - kFirst + 1 - kPerRow;  // 42
constexpr int kScanUp = 72, kScanLeft = 75, kScanRight = 77, kScanDown = 80, kScanHome = 71, kScanEnd = 79;

// The highlighted entry keeps the text's foreground nibble and takes its background from the
// highlight colour.
void show_entry(int window, int c, bool selected) {
  const uint8_t text = colours().text;
  const uint8_t attribute = selected ? uint8_t((colours().highlight_background << 4) | (text & 0x0F)) : text;
  win_goto(window, (c - kFirst) / kPerRow + 1, ((c - kFirst) % kPerRow) * 10);
  const std::string label = std::to_string(c) + " - ";
  for (char ch : label) win_putc(window, uint8_t(ch), attribute);
  win_putc(window, uint8_t(c), attribute);
}

// Up and Down wrap within their column: Up from 177 gives 177 + 42 = 219, the last row of the same
// column. Left and Right run on through the rows and wrap at the ends. An unknown scan code
// returns c, which the caller takes as no move.
int step(int c, int scan) {
  switch (scan) {
    case kScanUp: return (c - kFirst) / kPerRow == 0 ? c + kSpan : c - kPerRow;
    case kScanDown: return (c - kFirst) / kPerRow == (kLast - kFirst) / kPerRow ? c - kSpan : c + kPerRow;
    case kScanLeft: return c == kFirst ? kLast : c - 1;
    case kScanRight: return c == kLast ? kFirst : c + 1;
    case kScanHome: return kFirst;
    case kScanEnd: return kLast;
    default: return c;
  }
}

}  // namespace

void char_picker() {
  const farptr title_block = find_message(kMsgPickerTitle);
  if (title_block == 0) {
    message_missing(kMsgPickerTitle);
    return;
  }
  const farptr title = block_counted(title_block, 1);
  const int row = painter().row, column = painter().column;
  const uint8_t attribute = painter().attribute;
  scr_display_switch(0);
  uint8_t saved_char = ' ', saved_attribute = attribute;
  scr_read_cell(&saved_char, &saved_attribute);
  // The window opens on the side away from the cursor, columns 1-35 or 40-74, so the previewed
  // cell stays uncovered.
  const int window = win_open(1, column > 38 ? 1 : 40, 18, 35, 2, kKindChoice, title);
  auto preview = [&](uint8_t c, uint8_t a) {
    const int r = painter().row, k = painter().column;
    scr_set_cursor(row, column);
    scr_put_cell(c, a);
    scr_set_cursor(r, k);
  };
  int selected = kFirst;
  bool chosen = false;
  if (window >= 0) {
    for (int c = kFirst; c <= kLast; ++c) show_entry(window, c, c == selected);
    preview(uint8_t(selected), saved_attribute);
    try {
      for (;;) {
        const int key = read_key_scan();
        if (key == 13 || key == 27) {
          chosen = key == 13;
          break;
        }
        // A key of 0 announces a scan code; other keys are ignored.
        if (key != 0) continue;
        const int next = step(selected, last_scan_code());
        if (next == selected) continue;
        show_entry(window, selected, false);
        show_entry(window, next, true);
        selected = next;
        preview(uint8_t(selected), saved_attribute);
      }
    } catch (...) {
      // A break: the window comes down and the cell is as it was.
      win_close(window);
      scr_set_cursor(row, column);
      scr_put_cell(saved_char, saved_attribute);
      scr_set_cursor(row, column);
      scr_set_attr(attribute);
      scr_display_switch(1);
      free_text_block(title_block);
      throw;
    }
    win_close(window);
  }
  scr_set_cursor(row, column);
  if (chosen)
    scr_put_cell(uint8_t(selected), saved_attribute);
  else
    scr_put_cell(saved_char, saved_attribute);
  scr_set_cursor(row, column);
  scr_set_attr(attribute);
  scr_display_switch(1);
  free_text_block(title_block);
}

}  // namespace qn::design
