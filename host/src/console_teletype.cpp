// The console's teletype writer: text written at the cursor, with the
// control bytes of a character terminal and scrolling at the bottom row.
#include <algorithm>
#include <cstring>

#include "console_internal.h"
#include "qn/console.h"
#include "qn/hostcommons.h"
#include "qn/msgbox.h"

namespace qn::console::detail {
namespace {

constexpr int kLastRow = kRows - 1;      // 24
constexpr int kLastColumn = kColumns - 1;  // 79

void put_cell(int row, int col, uint8_t ch) {
  Console& c = state();
  if (!c.cells) return;
  uint8_t* p = c.cells + cell::BYTES * static_cast<uint32_t>(row * kColumns + col);
  cell::CHAR.set(p, ch);
  cell::ATTR.set(p, c.attribute);
}

// Rows 1 to 24 move up one row; row 24 becomes blanks in the current
// attribute.
void scroll() {
  Console& c = state();
  if (!c.cells) return;
  std::memmove(c.cells, c.cells + cell::BYTES * kColumns, cell::BYTES * kColumns * kLastRow);
  for (int col = 0; col < kColumns; ++col) put_cell(kLastRow, col, ' ');
}

void down() {
  if (_STDIOCURROW > kLastRow - 1)
    scroll();
  else
    ++_STDIOCURROW;
}

void put(uint8_t b) {
  if (b < 7 || b > 13) {
    if (_STDIOCURCOL > kLastColumn) {
      _STDIOCURCOL = 0;
      down();
    }
    put_cell(_STDIOCURROW, _STDIOCURCOL, b);
    ++_STDIOCURCOL;
    return;
  }
  switch (b) {
    case 7: win::message_beep(); break;
    case 8:
      if (_STDIOCURCOL > 0) --_STDIOCURCOL;
      break;
    case 9:
      if (_STDIOCURCOL <= 71) {
        int to = (_STDIOCURCOL / 8 + 1) * 8;
        while (_STDIOCURCOL < to) put_cell(_STDIOCURROW, _STDIOCURCOL++, ' ');
      }
      break;
    case 13: _STDIOCURCOL = 0; break;
    case 11: down(); break;
    case 10:
    case 12:
      _STDIOCURCOL = 0;
      down();
      break;
    default: break;
  }
}

}  // namespace

void teletype(const uint8_t* text, size_t n) {
  // The cursor may have been set from outside; keep it on the screen.
  _STDIOCURROW = static_cast<int16_t>(std::clamp<int>(_STDIOCURROW, 0, kLastRow));
  _STDIOCURCOL = static_cast<int16_t>(std::clamp<int>(_STDIOCURCOL, 0, kColumns));
  for (size_t i = 0; i < n; ++i) put(text[i]);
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
  _STDIOCURROW = static_cast<int16_t>(std::clamp<int>(row, 0, console::kRows - 1));
  _STDIOCURCOL = static_cast<int16_t>(std::clamp<int>(column, 0, console::kColumns));
  console::detail::place_caret();
}

QN_EXPORT void GETROWCOL(int16_t* row, int16_t* column) {
  if (row) *row = _STDIOCURROW;
  if (column) *column = _STDIOCURCOL;
}

QN_EXPORT int16_t WINSETCOLOR(int16_t attribute) {
  console::detail::state().attribute = static_cast<uint8_t>(attribute);
  return 0;
}
