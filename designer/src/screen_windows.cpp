// The screen designer's numbered windows: pop-up records of the engine's
// pop-up package, shown with TDISP and taken down with TPBYE, and teletype
// output, clearing and scrolling inside a window's interior (screen.h).
//
// The fields of a window's 60-byte pop-up record this layer fills:
//   +0  top row, +2 left column (-1: centred; TDISP puts the real ones)
//   +4  height, +6 width (frame included)
//   +8 .. +14  four colour words (win_colours)
//   +16 kind word (bit 0: no save buffer)
//   +24 far pointer to the save buffer, ((height + 3) x (width + 4) + 2) x 2
//       bytes from the memory chain
//   +28 title line count (0 or 1)
//   +30 far pointer to a one-entry list: the far pointer of the title, a
//       length-prefixed text
//   +34, +36, +38  cleared (the item count and the item list)
#include <algorithm>
#include <cstdio>
#include <string>

#include "frame.h"
#include "memory.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/popup.h"
#include "screen.h"

namespace qn::design {
namespace {

constexpr int16_t kNoSaveBuffer = 0x0001;
constexpr At<int16_t> CLEARED_38{38};
// The part of a window record this layer lays out.
constexpr uint32_t kRecordBytes = 60;

uint8_t* record_of(int n) { return mem::at(window_record(n), kRecordBytes); }

bool valid(int n) { return n >= 0 && n < kWindowSlots; }

struct Interior {
  int top, left, bottom, right;
};

Interior interior(const uint8_t* rec) {
  const int top = popup::TOP.get(rec), left = popup::LEFT.get(rec);
  return {top + 1, left + 1, top + popup::HEIGHT.get(rec) - 2, left + popup::WIDTH.get(rec) - 2};
}

// The rectangle win_clear and win_scroll work on.
Interior clear_area(const uint8_t* rec) {
  const int titles = popup::TITLE_COUNT.get(rec);
  const bool kind = popup::FLAGS.get(rec) != 0;
  Interior a;
  a.top = popup::TOP.get(rec) + 1 + (titles != 0 ? titles + 1 : 0);
  a.left = popup::LEFT.get(rec) + 1;
  a.bottom = a.top + popup::HEIGHT.get(rec) - 2 - (kind ? 1 : 0) - (titles != 0 ? titles + 1 : 0);
  a.right = a.left + popup::WIDTH.get(rec) - 2 - (kind ? 2 : 0);
  return a;
}

void scroll_interior(const Interior& a, int lines) {
  if (lines >= 0)
    scr_scroll_up(lines, a.top, a.left, a.bottom, a.right, painter().attribute);
  else
    scr_scroll_down(-lines, a.top, a.left, a.bottom, a.right, painter().attribute);
}

// Past the interior's last column the cursor goes to the next row's first
// interior column; past the last row the interior scrolls (when scrolling
// is on) and the row stays the last.
void settle(const Interior& a) {
  Painter& c = painter();
  if (c.column > a.right) {
    c.column = a.left;
    ++c.row;
  }
  if (c.row > a.bottom) {
    if (c.scrolling) scroll_interior(a, 1);
    c.row = a.bottom;
  }
}

// A run of count equal cells (or characters) in the window from the
// cursor: the part past the interior's last row scrolls the interior.
void repeat_in(int n, uint8_t character, const uint8_t* attribute, int count) {
  if (!valid(n) || count <= 0) return;
  const Interior a = interior(record_of(n));
  Painter& c = painter();
  const int width = a.right - a.left + 1;
  if (width <= 0) return;
  const int end = c.column - a.left + count;
  const int rows_on = end / width;
  if (rows_on > 0 && c.row + rows_on > a.bottom && c.column - a.left + count > width) {
    const int excess = c.row + rows_on - a.bottom;
    scroll_interior(a, excess);
    c.row -= excess;
  }
  if (attribute)
    scr_repeat_cell(character, *attribute, count);
  else
    scr_repeat_char(character, count);
}

}  // namespace

void win_colours(uint8_t* rec, int colour_type) {
  using F = Field<Blk::PENVIR, int16_t>;
  static const F kType1[4] = {{218}, {220}, {222}, {224}};
  static const F kType2[4] = {{198}, {200}, {202}, {204}};
  static const F kType3[4] = {{14}, {16}, {18}, {20}};
  static const F kType5[4] = {{202}, {204}, {198}, {200}};
  static const F kType6[4] = {{18}, {20}, {14}, {16}};
  static const F kOther[4] = {{222}, {224}, {218}, {220}};
  const F* words = colour_type == 1   ? kType1
                   : colour_type == 2 ? kType2
                   : colour_type == 3 ? kType3
                   : colour_type == 5 ? kType5
                   : colour_type == 6 ? kType6
                                      : kOther;
  popup::NORMAL_COLOUR_1.set(rec, words[0].get());
  popup::NORMAL_COLOUR_2.set(rec, words[1].get());
  popup::HIGHLIGHT_COLOUR_2.set(rec, words[2].get());
  popup::HIGHLIGHT_COLOUR_1.set(rec, words[3].get());
}

int win_open(int top, int left, int height, int width, int colour_type, int16_t kind, farptr title) {
  const int n = take_window_slot();
  if (n < 0) return -1;
  run().slots[n].row = static_cast<int16_t>(painter().row);
  run().slots[n].column = static_cast<int16_t>(painter().column);
  run().slots[n].attribute = painter().attribute;
  uint8_t* rec = record_of(n);
  popup::TOP.set(rec, static_cast<int16_t>(top));
  popup::LEFT.set(rec, static_cast<int16_t>(left));
  popup::HEIGHT.set(rec, static_cast<int16_t>(height));
  popup::WIDTH.set(rec, static_cast<int16_t>(width));
  win_colours(rec, colour_type);
  popup::FLAGS.set(rec, kind);
  if (title != 0) {
    // The one-entry title list lives in the chain with the window.
    const farptr list = allocate(4);
    rec = record_of(n);
    st<uint32_t>(mem::at(list, 4), title);
    popup::TITLE_COUNT.set(rec, 1);
    popup::TITLES.set(rec, list);
  } else {
    popup::TITLE_COUNT.set(rec, 0);
    popup::TITLES.set(rec, 0);
  }
  popup::ITEM_COUNT.set(rec, 0);
  popup::ITEMS.set(rec, 0);
  CLEARED_38.set(rec, 0);
  farptr save = 0;
  if ((kind & kNoSaveBuffer) == 0) save = allocate(static_cast<uint32_t>(((height + 3) * (width + 4) + 2) * 2));
  rec = record_of(n);
  popup::SAVE_BUFFER.set(rec, save);
  static const int16_t zero = 0;
  TDISP(&zero, rec);
  return n;
}

void win_close(int n) {
  if (!valid(n) || !run().slots[n].in_use) return;
  uint8_t* rec = record_of(n);
  TPBYE(rec);
  rec = record_of(n);
  if ((popup::FLAGS.get(rec) & kNoSaveBuffer) == 0) {
    const farptr save = popup::SAVE_BUFFER.get(rec);
    if (save != 0) release(save);
    popup::SAVE_BUFFER.set(rec, 0);
  }
  if (popup::TITLE_COUNT.get(rec) != 0 && popup::TITLES.get(rec) != 0) {
    release(popup::TITLES.get(rec));
    popup::TITLES.set(rec, 0);
  }
  WindowSlot& slot = run().slots[n];
  slot.in_use = false;
  scr_set_attr(slot.attribute);
  scr_set_cursor(slot.row, slot.column);
}

int win_choose(int height, int width, int colour_type, int16_t kind, int16_t text_count, farptr texts,
               int16_t choice_count, farptr choices) {
  const int n = take_window_slot();
  if (n < 0) return -2;
  run().slots[n].row = static_cast<int16_t>(painter().row);
  run().slots[n].column = static_cast<int16_t>(painter().column);
  run().slots[n].attribute = painter().attribute;
  farptr save = 0;
  if ((kind & kNoSaveBuffer) == 0) save = allocate(static_cast<uint32_t>(((height + 3) * (width + 4) + 2) * 2));
  uint8_t* rec = record_of(n);
  std::fill(rec, rec + kRecordBytes, uint8_t(0));
  popup::TOP.set(rec, -1);
  popup::LEFT.set(rec, -1);
  popup::HEIGHT.set(rec, static_cast<int16_t>(height));
  popup::WIDTH.set(rec, static_cast<int16_t>(width));
  win_colours(rec, colour_type);
  popup::FLAGS.set(rec, kind);
  popup::SAVE_BUFFER.set(rec, save);
  popup::TITLE_COUNT.set(rec, text_count);
  popup::TITLES.set(rec, texts);
  popup::ITEM_COUNT.set(rec, choice_count);
  popup::ITEMS.set(rec, choices);
  // The choice loop shows the window and takes it down itself.
  const int answer = static_cast<int>(TPOPUP(rec));
  rec = record_of(n);
  popup::SAVE_BUFFER.set(rec, 0);
  popup::TITLES.set(rec, 0);
  popup::ITEMS.set(rec, 0);
  if (save != 0) release(save);
  WindowSlot& slot = run().slots[n];
  slot.in_use = false;
  scr_set_attr(slot.attribute);
  scr_set_cursor(slot.row, slot.column);
  return answer;
}

void win_goto(int n, int row, int column) {
  if (!valid(n)) return;
  const uint8_t* rec = record_of(n);
  const int titles = popup::TITLE_COUNT.get(rec);
  const int top = popup::TOP.get(rec), left = popup::LEFT.get(rec);
  if (titles != 0)
    scr_set_cursor(top + titles + row + 2, left + column + 1);
  else
    scr_set_cursor(top + row + 1, left + column + 1);
}

void win_putc(int n, uint8_t character, uint8_t attribute) {
  if (!valid(n)) return;
  const Interior a = interior(record_of(n));
  Painter& c = painter();
  switch (character) {
    case '\n':
      if (c.row < a.bottom)
        ++c.row;
      else if (c.scrolling)
        scroll_interior(a, 1);
      return;
    case '\r': c.column = a.left; return;
    default: break;
  }
  scr_repeat_cell(character, attribute, 1);  // one cell; the column grows
  settle(a);
}

void win_putc(int n, uint8_t character) { win_putc(n, character, painter().attribute); }

void win_repeat_char(int n, uint8_t character, int count) { repeat_in(n, character, nullptr, count); }

void win_repeat_cell(int n, uint8_t character, uint8_t attribute, int count) { repeat_in(n, character, &attribute, count); }

void win_write_text(int n, const char* text, bool with_attribute, int limit) {
  if (text == nullptr || !valid(n)) return;
  // Each line's run goes out through scr_write_text; the line ends go
  // through win_putc.
  std::string line;
  int gathered = 0;
  auto flush = [&] {
    if (!line.empty()) scr_write_text(line.c_str(), with_attribute, -1);
    line.clear();
  };
  for (const char* p = text; *p != '\0'; ++p) {
    const uint8_t ch = static_cast<uint8_t>(*p);
    if (limit != -1 && (gathered >= limit || ch == ' ')) break;
    if (ch == '\n') {
      flush();
      win_putc(n, '\r');
      win_putc(n, '\n');
      continue;
    }
    line.push_back(static_cast<char>(ch));
    ++gathered;
  }
  flush();
}

void win_write_line(int n, const char* text) {
  win_write_text(n, text, true, -1);
  win_putc(n, '\r');
  win_putc(n, '\n');
}

void win_write_line_mono(int n, const char* text) {
  win_write_text(n, text, envir::COLOUR_SCREEN_16.get() == 0, -1);
  win_putc(n, '\r');
  win_putc(n, '\n');
}

void win_clear(int n) {
  if (!valid(n)) return;
  const Interior a = clear_area(record_of(n));
  scr_scroll_up(0, a.top, a.left, a.bottom, a.right, painter().attribute);
}

void win_scroll(int n, int lines) {
  if (!valid(n)) return;
  scroll_interior(clear_area(record_of(n)), lines);
}

void win_put_number(int n, int32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  win_write_text(n, digits, true, -1);
}

int win_width(int n) { return valid(n) ? popup::WIDTH.get(record_of(n)) : 0; }

}  // namespace qn::design
