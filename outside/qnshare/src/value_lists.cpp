// The value lists of the editors: ACCMEN offers a field's ACCEPT values in
// a pop-up beside the field and takes the one chosen, ACCVAL checks a
// typed value against the list and shows the values when it is refused,
// ACLEAR takes a list left on the screen down.
//
// The info block (32 bytes, eight 32-bit words): word 0 the field's
// descriptor number, word 1 the value's width, words 2 and 3 the screen row
// and column of the value; ACCMEN answers in word 4 the key that ended the
// list when it answers 0 (0: none), so that the caller takes it as typed.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/numread.h"
#include "qn/virtual_screen.h"
#include "value_lists.h"

namespace {

using namespace qn;

using ScreenFn = void(const int16_t*, ...);
using KeyFn = int16_t();

ScreenFn* screen_fn() {
  static ScreenFn* f = host::bind<ScreenFn>("SCREEN", "QNSCREEN");
  return f;
}
KeyFn* key_fn() {
  static KeyFn* f = host::bind<KeyFn>("GETKEY", "QNKEYIN");
  return f;
}

constexpr uint8_t kList = 0x70, kChosen = 0x07;

// The screen under a list left up, to be put back by ACLEAR.
std::vector<uint8_t>& saved_screen() {
  static std::vector<uint8_t> s;
  return s;
}

void read_cells(std::vector<uint8_t>& out) {
  out.assign(2 * screen::kCells, 0);
  const int16_t fn = screen::READ_CELLS, n = int16_t(screen::kCells), at = 0;
  screen_fn()(&fn, out.data(), &n, &at);
}

void write_cells(const std::vector<uint8_t>& cells) {
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(screen::kCells), at = 0;
  screen_fn()(&fn, cells.data(), &n, &at);
}

void text_at(int row, int column, const std::string& t, uint8_t attr) {
  if (row < 0 || row >= screen::kRows || column < 0 || column >= screen::kColumns) return;
  std::string raw;
  for (size_t i = 0; i < t.size() && column + int(i) < screen::kColumns; ++i) {
    raw.push_back(t[i]);
    raw.push_back(char(attr));
  }
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(raw.size() / 2), at = int16_t(row * screen::kColumns + column);
  if (n > 0) screen_fn()(&fn, raw.data(), &n, &at);
}

struct ListField {
  int list = 0;  // the ACCEPT list's number, 0: none
  bool numeric = false;
  std::string name;
  int width = 0, row = 0, column = 0;
};

bool field_of(const int32_t* info, ListField& f) {
  const int32_t n = info[0];
  if (n < 1 || n > recdes::FIELD_COUNT.get() || uint32_t(n) > recdes::MAX_DESCRIPTORS) return false;
  const uint8_t* d = block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)), recdes::DESCRIPTOR_BYTES);
  f.list = ld<int16_t>(d, recdes::DESCRIPTOR_ACCEPT_LIST);
  const int16_t type = ld<int16_t>(d, recdes::DESCRIPTOR_TYPE);
  f.numeric = type >= 1 && type <= 4;
  f.name.assign(reinterpret_cast<const char*>(d + recdes::DESCRIPTOR_NAME), 12);
  f.name.erase(f.name.find_last_not_of(' ') + 1);
  f.width = std::clamp<int32_t>(info[1], 0, 255);
  f.row = info[2];
  f.column = info[3];
  if (f.list <= 0 || size_t(f.list) > share::accept_lists().size()) f.list = 0;
  return f.list > 0;
}

std::string plain(const std::string& item) { return !item.empty() && item[0] == '\x01' ? item.substr(1) : item; }

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The lines of a list: each value alone, a range as "a TO b".
std::vector<std::string> lines_of(const ListField& f, std::vector<bool>* choosable) {
  const std::vector<std::string> items = share::items_of(share::accept_lists()[size_t(f.list - 1)]);
  std::vector<std::string> lines;
  for (size_t i = 0; i < items.size(); ++i) {
    if (upper(items[i]) == "OR") continue;
    if (i + 2 < items.size() && upper(items[i + 1]) == "TO") {
      lines.push_back(plain(items[i]) + " TO " + plain(items[i + 2]));
      if (choosable) choosable->push_back(false);
      i += 2;
      continue;
    }
    lines.push_back(plain(items[i]));
    if (choosable) choosable->push_back(true);
  }
  return lines;
}

// Draws the list in a box under the field (above it when there is no
// room), as many lines as fit; `first` is the first line shown.
void draw_list(const ListField& f, const std::vector<std::string>& lines, int at, int first, int shown) {
  size_t width = f.name.size();
  for (auto& l : lines) width = std::max(width, l.size());
  width = std::min<size_t>(width + 4, size_t(screen::kColumns));
  int top = f.row + 1;
  if (top + shown + 3 > screen::kRows) top = std::max(0, f.row - shown - 3);
  const int left = std::clamp(f.column, 0, screen::kColumns - int(width));
  std::string title = f.name.substr(0, width - 4);
  title.resize(width - 4, ' ');
  text_at(top, left, "+" + std::string(width - 2, '-') + "+", kList);
  text_at(top + 1, left, "| " + title + " |", kList);
  for (int k = 0; k < shown; ++k) {
    const int i = first + k;
    std::string l = size_t(i) < lines.size() ? lines[size_t(i)].substr(0, width - 4) : std::string();
    l.resize(width - 4, ' ');
    text_at(top + 2 + k, left, "|", kList);
    text_at(top + 2 + k, left + 1, " " + l + " ", i == at ? kChosen : kList);
    text_at(top + 2 + k, left + int(width) - 1, "|", kList);
  }
  text_at(top + 2 + shown, left, "+" + std::string(width - 2, '-') + "+", kList);
}

int rows_for(const std::vector<std::string>& lines) {
  return std::max(1, std::min<int>(int(lines.size()), screen::kRows - 4));
}

}  // namespace

// The field's values offered in a list: Up/Down (PgUp/PgDn, Home/End) move,
// Enter takes the value under the cursor into `text` (blank-padded to the
// width) and answers its line number from 1; Esc answers -1 and leaves the
// list up for ACLEAR; Right or Tab answers -2 (go on, no change); any other
// key answers 0 and is given back in info word 4 (the value is typed).  A field without a list, or with
// ranges only, answers 0 and shows nothing.
QN_EXPORT void ACCMEN(uint8_t* text, int32_t* info, int32_t* result) {
  *result = 0;
  info[4] = 0;
  ListField f;
  if (!screen_fn() || !key_fn() || !field_of(info, f)) return;
  std::vector<bool> choosable;
  const std::vector<std::string> lines = lines_of(f, &choosable);
  int at = 0;
  while (size_t(at) < lines.size() && !choosable[size_t(at)]) ++at;
  if (size_t(at) >= lines.size()) return;
  // The list starts on the value the field holds, when it is one of them.
  std::string current(reinterpret_cast<const char*>(text), size_t(f.width));
  current.erase(current.find_last_not_of(' ') + 1);
  for (size_t i = 0; i < lines.size(); ++i)
    if (choosable[i] && lines[i] == current) at = int(i);
  read_cells(saved_screen());
  const int shown = rows_for(lines);
  int first = 0;
  for (;;) {
    first = std::clamp(first, at - shown + 1, at);
    draw_list(f, lines, at, first, shown);
    const int16_t key = key_fn()();
    const uint8_t ch = uint8_t(key & 0xFF), scan = uint8_t((uint16_t(key) >> 8) & 0xFF);
    if (ch == 0x1B) {
      *result = -1;
      return;
    }
    int step = 0;
    if (ch == 0x0D) {
      std::string v = lines[size_t(at)].substr(0, size_t(f.width));
      v.resize(size_t(f.width), ' ');
      std::memcpy(text, v.data(), v.size());
      *result = at + 1;
    } else if (ch == 0x09 || ((ch == 0 || ch == 0xE0) && scan == 0x4D)) {
      *result = -2;
    } else if ((ch == 0 || ch == 0xE0) && (scan == 0x48 || scan == 0x50)) {
      step = scan == 0x50 ? 1 : -1;
    } else if ((ch == 0 || ch == 0xE0) && (scan == 0x49 || scan == 0x51)) {
      step = scan == 0x51 ? shown : -shown;
    } else if ((ch == 0 || ch == 0xE0) && (scan == 0x47 || scan == 0x4F)) {
      step = scan == 0x4F ? int(lines.size()) : -int(lines.size());
    } else {
      *result = 0;
      info[4] = uint16_t(key);
    }
    if (step == 0) break;
    // Moves over the ranges, which cannot be chosen: on in the direction
    // of the key; a page or an end that lands past the last value that
    // can be chosen takes the nearest one back.
    const int target = std::clamp(at + step, 0, int(lines.size()) - 1), dir = step > 0 ? 1 : -1;
    int found = -1;
    for (int i = target; found < 0 && i >= 0 && size_t(i) < lines.size(); i += dir)
      if (choosable[size_t(i)]) found = i;
    for (int i = target; found < 0 && (step > 1 || step < -1) && i >= 0 && size_t(i) < lines.size(); i -= dir)
      if (choosable[size_t(i)]) found = i;
    if (found >= 0) at = found;
  }
  write_cells(saved_screen());
  saved_screen().clear();
}

// A value checked against the field's list: 1 when it is in it (or the
// field has none); otherwise the allowed values are shown under the field
// until a key is pressed, and -1 answers that the list is up (the caller
// takes it down with ACLEAR and has the value typed again).
QN_EXPORT void ACCVAL(uint8_t* text, int32_t* info, int32_t* result) {
  *result = 1;
  ListField f;
  if (!field_of(info, f)) return;
  std::string value(reinterpret_cast<const char*>(text), size_t(f.width));
  value.erase(value.find_last_not_of(' ') + 1);
  double number = 0;
  if (f.numeric) {
    // A shown number may carry commas and blanks; the check reads the digits.
    std::string digits;
    for (char c : value)
      if (c != ',' && c != ' ') digits += c;
    const int16_t len = int16_t(std::min<size_t>(digits.size(), 255));
    const int16_t kind = 3, decimals = 0;
    int16_t rc = 0;
    const int32_t unused = 0;
    CHARCV(&len, reinterpret_cast<const uint8_t*>(digits.data()), &number, &kind, &rc, &unused, &decimals);
    if (rc != 0 && !digits.empty()) number = -1e300;  // not a number: in no list
  }
  if (share::list_passes(share::accept_lists()[size_t(f.list - 1)], f.numeric, number, value)) return;
  *result = -1;
  if (!screen_fn()) return;
  const std::vector<std::string> lines = lines_of(f, nullptr);
  read_cells(saved_screen());
  draw_list(f, lines, -1, 0, rows_for(lines));
  if (key_fn()) key_fn()();
}

// Takes a list left up by ACCMEN or ACCVAL down: the screen under it back.
QN_EXPORT void ACLEAR() {
  if (!saved_screen().empty() && screen_fn()) write_cells(saved_screen());
  saved_screen().clear();
}
