// The console's teletype writer: text written at the cursor, with the
// control bytes of a character terminal and scrolling at the bottom row.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "console_internal.h"
#include "qn/console.h"
#include "qn/hostcommons.h"
#include "qn/msgbox.h"

namespace qn::console::detail {
namespace {

constexpr int kLastRow = kRows - 1;      // 24
constexpr int kLastColumn = kColumns - 1;  // 79

void put_cell(uint8_t* cells, int row, int col, uint8_t ch, uint8_t attribute) {
  uint8_t* p = cells + cell::BYTES * static_cast<uint32_t>(row * kColumns + col);
  cell::CHAR.set(p, ch);
  cell::ATTR.set(p, attribute);
}

// Rows 1 to 24 move up one row; row 24 becomes blanks in the current
// attribute.
void scroll(uint8_t* cells, uint8_t attribute) {
  if (!cells) return;
  std::memmove(cells, cells + cell::BYTES * kColumns, cell::BYTES * kColumns * kLastRow);
  for (int col = 0; col < kColumns; ++col) put_cell(cells, kLastRow, col, ' ', attribute);
}

void down(uint8_t* cells, uint8_t attribute) {
  if (_STDIOCURROW > kLastRow - 1)
    scroll(cells, attribute);
  else
    ++_STDIOCURROW;
}

bool ordinary(uint8_t b) { return b < 7 || b > 13; }

// Writes text[i..] up to the next control byte; the index after it.
size_t put_run(uint8_t* cells, uint8_t attribute, const uint8_t* text, size_t i, size_t n) {
  while (i < n && ordinary(text[i])) {
    if (_STDIOCURCOL > kLastColumn) {
      _STDIOCURCOL = 0;
      down(cells, attribute);
    }
    // The rest of the row takes as many bytes as fit before a wrap.
    int col = _STDIOCURCOL;
    size_t room = static_cast<size_t>(kColumns - col);
    size_t end = i;
    while (end < n && end - i < room && ordinary(text[end])) ++end;
    if (cells) {
      uint8_t* p = cells + cell::BYTES * static_cast<uint32_t>(_STDIOCURROW * kColumns + col);
      for (size_t k = i; k < end; ++k, p += cell::BYTES) {
        cell::CHAR.set(p, text[k]);
        cell::ATTR.set(p, attribute);
      }
    }
    _STDIOCURCOL = static_cast<int16_t>(col + static_cast<int>(end - i));
    i = end;
  }
  return i;
}

void put_control(uint8_t* cells, uint8_t attribute, uint8_t b) {
  switch (b) {
    case 7: win::message_beep(); break;
    case 8:
      if (_STDIOCURCOL > 0) --_STDIOCURCOL;
      break;
    case 9:
      if (_STDIOCURCOL <= 71) {
        int to = (_STDIOCURCOL / 8 + 1) * 8;
        while (_STDIOCURCOL < to) {
          if (cells) put_cell(cells, _STDIOCURROW, _STDIOCURCOL, ' ', attribute);
          ++_STDIOCURCOL;
        }
      }
      break;
    case 13: _STDIOCURCOL = 0; break;
    case 11: down(cells, attribute); break;
    case 10:
    case 12:
      _STDIOCURCOL = 0;
      down(cells, attribute);
      break;
    default: break;
  }
}

// Text written while the console is not on a screen, not yet put into
// the cells (see defer).
// Made on first use and kept to the end of the process.
std::string* held_text_ = nullptr;
inline std::string& held_text() {
  if (held_text_ == nullptr) [[unlikely]]
    held_text_ = new std::string;
  return *held_text_;
}
bool settling = false;

// At most so much text is held; then it is put into the cells.
constexpr size_t kMostHeld = 1 << 16;
constexpr size_t kFewBytes = 8;
// Every byte 10 or 12 takes the cursor down a row (so does 11); after
// this many of them the text has scrolled every row written before it
// off the screen, whatever row the cursor started on, and starts again
// in column 0.
constexpr int kDownsThatClear = 2 * kRows - 1;

// Where the text that still shows on the screen starts: after the line
// feed (or form feed) that at least kDownsThatClear downs follow; 0
// when there is none.
size_t first_shown(const uint8_t* text, size_t n) {
  int downs = 0;
  for (size_t i = n; i-- > 0;) {
    const uint8_t b = text[i];
    if (b < 10 || b > 12) continue;
    if (b != 11 && downs >= kDownsThatClear) return i + 1;
    ++downs;
  }
  return 0;
}

void put(const uint8_t* text, size_t n) {
  // The cursor may have been set from outside; keep it on the screen.
  _STDIOCURROW = static_cast<int16_t>(std::clamp<int>(_STDIOCURROW, 0, kLastRow));
  _STDIOCURCOL = static_cast<int16_t>(std::clamp<int>(_STDIOCURCOL, 0, kColumns));
  Console& c = state();
  uint8_t* cells = c.cells;
  const uint8_t attribute = c.attribute;
  size_t i = 0;
  while (i < n) {
    i = put_run(cells, attribute, text, i, n);
    if (i < n) put_control(cells, attribute, text[i++]);
  }
}

}  // namespace

void teletype(const uint8_t* text, size_t n) {
  settle();
  put(text, n);
}

void defer(const char* text, size_t n) {
  std::string& held = held_text();
  // A few bytes with nothing held before them (a key's echo, read back at
  // once by the line editor) go into the cells at once.
  if (held.empty() && n <= kFewBytes) {
    put(reinterpret_cast<const uint8_t*>(text), n);
    return;
  }
  if (!settling && held.size() + n > kMostHeld) settle();
  // Text too long to hold, written while the held text is being put,
  // or with no memory to hold it goes into the cells at once.
  if (settling || n > kMostHeld) {
    put(reinterpret_cast<const uint8_t*>(text), n);
    return;
  }
  if (held.capacity() < kMostHeld) {
    try {
      held.reserve(kMostHeld);
    } catch (const std::bad_alloc&) {
      settle();
      put(reinterpret_cast<const uint8_t*>(text), n);
      return;
    }
  }
  held.append(text, n);
}

bool settle() {
  std::string& held = held_text();
  if (held.empty() || settling) return false;
  settling = true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(held.data());
  // What scrolled off before it was ever shown only rings its bells.
  const size_t from = first_shown(bytes, held.size());
  for (const uint8_t* bell = bytes; (bell = static_cast<const uint8_t*>(
                                         std::memchr(bell, 7, from - static_cast<size_t>(bell - bytes)))) != nullptr;
       ++bell)
    win::message_beep();
  put(bytes + from, held.size() - from);
  held.clear();
  // The caret follows the cursor when the cells are next painted.
  settling = false;
  return true;
}

}  // namespace qn::console::detail

using namespace qn;

namespace {

void paint_by_compare() {
  _IPAINTBYCOMPARE = 1;
  _STDIOPAINTNOW(_HWNDSTDIO);
}

}  // namespace

QN_EXPORT int16_t WPUTS(const char* text) {
  if (text == nullptr) return 0;
  console::write(text, std::strlen(text));
  return 1;
}

QN_EXPORT int16_t NWPUTS(const char* text, int16_t count) {
  if (text == nullptr) return 0;
  if (count > 0) console::write(text, static_cast<size_t>(count));
  return 1;
}

QN_EXPORT int16_t WINPUTS(const char* text) { return WPUTS(text); }

QN_EXPORT int16_t OUTWINMESSAGE(const char* text) { return ERRORMESSAGE(text); }

QN_EXPORT void OUTCHAR(int16_t row, int16_t column, int16_t character) {
  SETROWCOL(row, column);
  uint8_t b = static_cast<uint8_t>(character);
  console::detail::teletype(&b, 1);
  paint_by_compare();
}

QN_EXPORT void SETROWCOL(int16_t row, int16_t column) {
  console::detail::settle();
  _STDIOCURROW = static_cast<int16_t>(std::clamp<int>(row, 0, console::kRows - 1));
  _STDIOCURCOL = static_cast<int16_t>(std::clamp<int>(column, 0, console::kColumns));
  console::detail::place_caret();
}

QN_EXPORT void GETROWCOL(int16_t* row, int16_t* column) {
  console::detail::settle();
  if (row) *row = _STDIOCURROW;
  if (column) *column = _STDIOCURCOL;
}

QN_EXPORT int16_t WINSETCOLOR(int16_t attribute) {
  console::detail::settle();
  console::detail::state().attribute = static_cast<uint8_t>(attribute);
  return 0;
}
