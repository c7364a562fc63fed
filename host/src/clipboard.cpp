// Screen marking with the mouse, copying the screen or the marked area to
// the clipboard, and pasting clipboard text as keys.
#include <algorithm>
#include <cstdio>
#include <string>

#include "qn/clipboard.h"
#include "qn/console_window.h"
#include "qn/engine_control.h"
#include "qn/host_clipboard.h"
#include "qn/keyboard.h"
#include "qn/menu.h"
#include "qn/msgbox.h"

extern "C" {
__attribute__((visibility("default"))) int16_t _BMARKINGALLOWED = 0;
__attribute__((visibility("default"))) int16_t _BCLIPAREAMARKED = 0;
__attribute__((visibility("default"))) int16_t _BCLIPPING = 0;
}

namespace {

using namespace qn;

struct Marking {
  int anchor_row = 0, anchor_col = 0;
  int corner_row = 0, corner_col = 0;
  bool exists = false;  // an area has been marked
  bool paste = false;
};

Marking mark;

struct Box {
  int top, left, bottom, right;
  bool holds(int r, int c) const { return r >= top && r <= bottom && c >= left && c <= right; }
};

Box box_of(int r1, int c1, int r2, int c2) {
  return {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

Box marked_box() { return box_of(mark.anchor_row, mark.anchor_col, mark.corner_row, mark.corner_col); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The cell under a pixel position of the console, kept on the screen.
void cell_at(int x, int y, int* row, int* col) {
  int w = console::cell_width() > 0 ? console::cell_width() : 8;
  int h = console::cell_height() > 0 ? console::cell_height() : 16;
  *row = clamp(y < 0 ? 0 : y / h, 0, console::kRows - 1);
  *col = clamp(x < 0 ? 0 : x / w, 0, console::kColumns - 1);
}

// Swaps a cell's foreground and background colours.
void invert(uint8_t* cells, int row, int col) {
  uint8_t* a = cells + console::cell::BYTES * static_cast<uint32_t>(row * console::kColumns + col) + 1;
  *a = static_cast<uint8_t>((*a << 4) | (*a >> 4));
}

void repaint_rows(int top, int bottom) {
  for (int r = top; r <= bottom; ++r) console::paint_run(r * console::kColumns, console::kColumns);
}

menu::hmenu frame_menu() { return menu::of(_HWNDSTDIOPARENT); }

// Puts a text on the clipboard as OEM text.
int16_t to_clipboard(const std::string& text) {
  if (!clip::open(_HWNDSTDIO)) return 0;
  bool ok = clip::empty() && clip::set_text(text, clip::CF_OEMTEXT);
  clip::close();
  if (!ok) return 0;
  ALLOWPASTE(frame_menu());
  return 1;
}

// The rows and columns of the cell buffer as text, each row ended by
// CR LF.  A cell that holds 0 shows a blank and is copied as one.
std::string cells_text(int top, int left, int bottom, int right) {
  const uint8_t* cells = console::cells();
  std::string s;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      uint8_t ch = cells[console::cell::BYTES * static_cast<uint32_t>(r * console::kColumns + c)];
      s.push_back(static_cast<char>(ch == 0 ? ' ' : ch));
    }
    s += "\r\n";
  }
  return s;
}

// --- the marking hooks of the mouse handler ---

bool allowed() { return _BMARKINGALLOWED != 0 && console::cells() != nullptr; }
bool active() { return _BCLIPPING != 0; }

void begin(int x, int y) {
  uint8_t* cells = console::cells();
  if (cells == nullptr) return;
  if (_BCLIPAREAMARKED) INVERTCLIPAREACOLOR();
  int row = 0, col = 0;
  cell_at(x, y, &row, &col);
  mark.anchor_row = mark.corner_row = row;
  mark.anchor_col = mark.corner_col = col;
  invert(cells, row, col);
  repaint_rows(row, row);
  mark.exists = true;
  _BCLIPAREAMARKED = 1;
  _BCLIPPING = 1;
  menu::enable_item(frame_menu(), host::CMD_COPY, menu::MF_ENABLED);
}

// The corner follows the pointer: the cells that enter or leave the
// rectangle change colour, the others keep theirs.
void extend(int x, int y) {
  uint8_t* cells = console::cells();
  if (cells == nullptr || !mark.exists) return;
  int row = 0, col = 0;
  cell_at(x, y, &row, &col);
  if (row == mark.corner_row && col == mark.corner_col) return;
  Box old = marked_box();
  Box now = box_of(mark.anchor_row, mark.anchor_col, row, col);
  Box all = box_of(std::min(old.top, now.top), std::min(old.left, now.left), std::max(old.bottom, now.bottom),
                   std::max(old.right, now.right));
  for (int r = all.top; r <= all.bottom; ++r)
    for (int c = all.left; c <= all.right; ++c)
      if (old.holds(r, c) != now.holds(r, c)) invert(cells, r, c);
  mark.corner_row = row;
  mark.corner_col = col;
  repaint_rows(all.top, all.bottom);
}

void finish(int x, int y) {
  extend(x, y);
  _BCLIPPING = 0;
}

__attribute__((constructor)) void install_marking() {
  key::MarkingHooks h;
  h.allowed = &allowed;
  h.begin = &begin;
  h.extend = &extend;
  h.finish = &finish;
  h.active = &active;
  key::set_marking_hooks(h);
}

}  // namespace

namespace qn::host {

bool marked_area(int* top, int* left, int* bottom, int* right) {
  if (!mark.exists) return false;
  Box b = marked_box();
  if (top) *top = b.top;
  if (left) *left = b.left;
  if (bottom) *bottom = b.bottom;
  if (right) *right = b.right;
  return true;
}

bool paste_allowed() { return mark.paste; }

}  // namespace qn::host

QN_EXPORT void INVERTCLIPAREACOLOR() {
  uint8_t* cells = console::cells();
  if (cells == nullptr || !mark.exists) return;
  Box b = marked_box();
  for (int r = b.top; r <= b.bottom; ++r)
    for (int c = b.left; c <= b.right; ++c) invert(cells, r, c);
  repaint_rows(b.top, b.bottom);
  _BCLIPAREAMARKED = _BCLIPAREAMARKED ? 0 : 1;
}

QN_EXPORT int16_t COPYSCREENTOCB() {
  if (console::cells() == nullptr) return 0;
  // Every row of the buffer, the one below the screen included, with the
  // marked area in its own colours (only the characters are copied).
  return to_clipboard(cells_text(0, 0, console::kBufferRows - 1, console::kColumns - 1));
}

QN_EXPORT int16_t COPYREGIONTOCB() {
  if (console::cells() == nullptr || !mark.exists) return 0;
  Box b = marked_box();
  return to_clipboard(cells_text(b.top, b.left, b.bottom, b.right));
}

QN_EXPORT void NOALLOWCOPY() { menu::enable_item(frame_menu(), host::CMD_COPY, menu::MF_GRAYED); }

QN_EXPORT void ALLOWPASTE(uint16_t m) {
  mark.paste = true;
  menu::enable_item(m, host::CMD_PASTE, menu::MF_ENABLED);
}

QN_EXPORT void NOALLOWPASTE(uint16_t m) {
  mark.paste = false;
  menu::enable_item(m, host::CMD_PASTE, menu::MF_GRAYED);
}

QN_EXPORT int16_t COPYCBTOKEYBOARD() {
  std::string text;
  if (!clip::open(_HWNDSTDIO)) return 0;
  bool have = clip::get_text(&text, clip::CF_OEMTEXT);
  clip::close();
  if (!have || text.empty()) return 0;
  // The ring holds 255 keys; a text that does not fit in the room left is
  // refused whole rather than typed in part.
  int room = 255 - key::pending();
  if (static_cast<int>(text.size()) > room) {
    ui::beep();
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "The clipboard holds %d characters; the keyboard buffer has room for %d.\nNothing was pasted.",
                  static_cast<int>(text.size()), room);
    ui::message_box(_HWNDSTDIO, msg, "Paste", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return 0;
  }
  for (char c : text) {
    uint8_t rec[key::RECORD_BYTES] = {};
    key::CHAR.set(rec, static_cast<uint8_t>(c));
    KEYBOARD(key::PUT, rec);
  }
  return 1;
}
