// The OS/2-style video services over the console's cell buffer.
#include <algorithm>
#include <cstring>

#include "console_internal.h"
#include "qn/console_vio.h"
#include "qn/host_strings.h"
#include "qn/resource.h"

namespace {

using namespace qn;
using console::kCells;
using console::kColumns;

// VIOGETBUF passes the same number and text again, so change both together.
const res::String kVioStrings[] = {{20517, "\nVioGetBuf failed\n"}};
const res::StringTable vio_strings("QNHOST", kVioStrings);

// console::cells() puts held text into the cells first, so the pointer sees all earlier output. It
// may be null without a window; callers test for that before they come here.
uint8_t* cell_ptr(int i) { return console::cells() + console::cell::BYTES * static_cast<uint32_t>(i); }

// The column is not limited to its row: row 1, column 85 is cell 165, which is row 2, column 5.
int start_cell(uint16_t row, uint16_t column) { return int(row) * kColumns + int(column); }

// Cells [start, start + n) cut at the end of the buffer.
int cut(int start, int n) { return std::max(0, std::min(n, kCells - start)); }

}  // namespace

// A negative count, or a start past the screen's end, gives 0.
QN_EXPORT int16_t VALIDATE_SCR_PARM(int16_t count, int16_t start) {
  int n = std::min<int>(count, console::kScreenCells - start);
  return static_cast<int16_t>(std::max(0, n));
}

// Hands out the cell buffer itself, not a copy. What a caller writes there shows only when it is
// painted, for instance by VIOSHOWBUF. On failure neither output is touched.
QN_EXPORT uint16_t VIOGETBUF(uint32_t* buffer, uint16_t* length, uint16_t) {
  uint32_t far = _GETVIOBUFFER();
  if (far == 0) {
    WPUTS(host::res_string(20517, "\nVioGetBuf failed\n").c_str());
    return 436;
  }
  if (buffer) *buffer = far;
  if (length) *length = static_cast<uint16_t>(kCells * console::cell::BYTES);
  return 0;
}

// Offset and length count bytes, two to a cell: offset 160 and length 20 paint cells 80 to 89.
QN_EXPORT uint16_t VIOSHOWBUF(uint16_t offset, uint16_t length, uint16_t) {
  console::paint_run(offset / 2, length / 2);
  return 0;
}

// Held text has to be put first, since it moves the cursor. The column can be 80 when a row was
// just filled, because the wrap waits for the next character.
QN_EXPORT uint16_t VIOGETCURPOS(uint16_t* row, uint16_t* column, uint16_t) {
  console::detail::settle();
  if (row) *row = static_cast<uint16_t>(_STDIOCURROW);
  if (column) *column = static_cast<uint16_t>(_STDIOCURCOL);
  return 0;
}

QN_EXPORT uint16_t VIOSETCURPOS(uint16_t row, uint16_t column, uint16_t) {
  // Without the limit a value above 0x7FFF would turn negative in the cast and be clamped to 0. So
  // row 40000 becomes 32767, which SETROWCOL clamps to the last row.
  SETROWCOL(static_cast<int16_t>(std::min<uint16_t>(row, 0x7FFF)), static_cast<int16_t>(std::min<uint16_t>(column, 0x7FFF)));
  return 0;
}

// Only the attribute follows the console's state; the other three values are fixed.
QN_EXPORT uint16_t VIOGETCURTYPE(uint8_t* cursor, uint16_t) {
  if (cursor) {
    console::cursorinfo::START.set(cursor, 1);
    console::cursorinfo::END.set(cursor, 8);
    console::cursorinfo::WIDTH.set(cursor, 255);
    console::cursorinfo::ATTRIBUTE.set(cursor, static_cast<uint16_t>(_CURSTATE));
  }
  return 0;
}

// Start, end and width are ignored. Attribute 0 hides the caret.
QN_EXPORT uint16_t VIOSETCURTYPE(const uint8_t* cursor, uint16_t) {
  if (cursor) _SETCURSHAPE(static_cast<int16_t>(console::cursorinfo::ATTRIBUTE.get(cursor)));
  return 0;
}

QN_EXPORT uint16_t VIOGETMODE(uint8_t* mode, uint16_t) {
  if (mode) {
    console::modeinfo::TYPE.set(mode, 1);
    console::modeinfo::COLOUR.set(mode, 0);
    console::modeinfo::COLUMNS.set(mode, kColumns);
    console::modeinfo::ROWS.set(mode, console::kRows);
    console::modeinfo::RESOLUTION_1.set(mode, 480);
    console::modeinfo::RESOLUTION_2.set(mode, 640);
  }
  return 0;
}

QN_EXPORT uint16_t VIOGETCONFIG(uint8_t* config, uint16_t) {
  if (config) {
    console::configinfo::LENGTH.set(config, console::configinfo::BYTES);
    console::configinfo::ADAPTER.set(config, 2);
    console::configinfo::DISPLAY.set(config, 1);
    console::configinfo::MEMORY.set(config, 2000);
  }
  return 0;
}

// The length is in bytes, and an odd last byte is dropped. The text cursor does not move.
QN_EXPORT uint16_t VIOWRTCELLSTR(const uint8_t* cells, uint16_t length, uint16_t row, uint16_t column, uint16_t) {
  int start = start_cell(row, column);
  int n = cut(start, length / 2);
  // A start past the buffer also ends here, because cut turns the negative remainder into 0.
  if (cells == nullptr || n == 0 || !console::cells()) return 0;
  // The source may overlap the target, as callers can hold the buffer's own address from
  // VIOGETBUF.
  std::memmove(cell_ptr(start), cells, console::cell::BYTES * static_cast<uint32_t>(n));
  console::paint_run(start, n);
  return 0;
}

// The length goes in as the room in bytes and comes back as the bytes copied: asking for 40 bytes
// when 10 cells are left returns 20. Without cells or a target it comes back as 0.
QN_EXPORT uint16_t VIOREADCELLSTR(uint8_t* buffer, uint16_t* length, uint16_t row, uint16_t column, uint16_t) {
  if (length == nullptr) return 0;
  int start = start_cell(row, column);
  int n = console::cells() && buffer ? cut(start, *length / 2) : 0;
  if (n > 0) std::memmove(buffer, cell_ptr(start), console::cell::BYTES * static_cast<uint32_t>(n));
  *length = static_cast<uint16_t>(n * 2);
  return 0;
}

namespace {

// Writes count cells from a start cell, each changed by set, and paints
// them.
template <typename Set>
uint16_t repeat(uint16_t count, uint16_t row, uint16_t column, Set set) {
  int start = start_cell(row, column);
  // Tested before start is narrowed to 16 bits, where a large value could turn negative.
  if (start >= console::kScreenCells || !console::cells()) return 0;
  // The count is limited before its cast too; 40000 would otherwise become negative and write
  // nothing.
  int n = VALIDATE_SCR_PARM(static_cast<int16_t>(std::min<int>(count, console::kScreenCells)),
                            static_cast<int16_t>(start));
  for (int i = 0; i < n; ++i) set(cell_ptr(start + i), i);
  if (n > 0) console::paint_run(start, n);
  return 0;
}

}  // namespace

// The cell is read before any write, so it may itself lie in the range being filled.
QN_EXPORT uint16_t VIOWRTNCELL(const uint8_t* cell, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (cell == nullptr) return 0;
  uint16_t word = console::cell::WORD.get(cell);
  return repeat(count, row, column, [&](uint8_t* p, int) { console::cell::WORD.set(p, word); });
}

// The attributes already in the cells stay.
QN_EXPORT uint16_t VIOWRTNCHAR(const uint8_t* character, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (character == nullptr) return 0;
  uint8_t ch = *character;
  return repeat(count, row, column, [&](uint8_t* p, int) { console::cell::CHAR.set(p, ch); });
}

QN_EXPORT uint16_t VIOWRTNATTR(const uint8_t* attribute, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (attribute == nullptr) return 0;
  uint8_t attr = *attribute;
  return repeat(count, row, column, [&](uint8_t* p, int) { console::cell::ATTR.set(p, attr); });
}

// Bytes go into the cells as they are, control bytes and zeros included, and the cursor stays put.
// VIOWRTCHARSTR treats them as teletype output instead.
QN_EXPORT uint16_t VIOWRTCHARSTRATT(const char* text, uint16_t count, uint16_t row, uint16_t column,
                                    const uint8_t* attribute, uint16_t) {
  if (text == nullptr || attribute == nullptr) return 0;
  uint8_t attr = *attribute;
  return repeat(count, row, column, [&](uint8_t* p, int i) {
    console::cell::CHAR.set(p, static_cast<uint8_t>(text[i]));
    console::cell::ATTR.set(p, attr);
  });
}

QN_EXPORT uint16_t VIOWRTCHARSTR(const char* text, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (text == nullptr) return 0;
  SETROWCOL(static_cast<int16_t>(std::min<uint16_t>(row, 0x7FFF)), static_cast<int16_t>(std::min<uint16_t>(column, 0x7FFF)));
  // Exactly count bytes are written, with no stop at a zero byte; the text can wrap, scroll the
  // screen and leave the cursor elsewhere.
  console::detail::teletype(reinterpret_cast<const uint8_t*>(text), count);
  // A scroll can change cells far from the start position, so the whole buffer is compared instead
  // of painting one run.
  _IPAINTBYCOMPARE = 1;
  _STDIOPAINTNOW(_HWNDSTDIO);
  return 0;
}

namespace {

// Scrolls the rectangle by lines rows, up (by > 0) or down, filling the
// freed rows with the fill cell, and paints it.
uint16_t scroll(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                const uint8_t* fill_cell, bool up) {
  if (!console::cells() || fill_cell == nullptr) return 0;
  // Bottom and right are inclusive and cut to the buffer, so 0xFFFF means as far as it goes.
  int b = std::min<int>(bottom, console::kBufferRows - 1);
  int r = std::min<int>(right, kColumns - 1);
  int t = top, l = left;
  if (t > b || l > r) return 0;
  int height = b - t + 1;
  // With lines at or above the height no row is moved and the whole rectangle is filled.
  int n = std::min<int>(lines, height);
  uint32_t width_bytes = console::cell::BYTES * static_cast<uint32_t>(r - l + 1);
  // Each direction reads a row before overwriting it. Rows 5 to 9 scrolled up by 2 copy 7, 8 and 9
  // to 5, 6 and 7, then fill 9 and 8.
  if (up) {
    for (int row = t; row + n <= b; ++row)
      std::memmove(cell_ptr(row * kColumns + l), cell_ptr((row + n) * kColumns + l), width_bytes);
  } else {
    for (int row = b; row - n >= t; --row)
      std::memmove(cell_ptr(row * kColumns + l), cell_ptr((row - n) * kColumns + l), width_bytes);
  }
  uint16_t word = console::cell::WORD.get(fill_cell);
  for (int k = 0; k < n; ++k) {
    int row = up ? b - k : t + k;
    for (int col = l; col <= r; ++col) console::cell::WORD.set(cell_ptr(row * kColumns + col), word);
  }
  int first = t * kColumns + l;
  // One run from corner to corner, including cells beside the rectangle, which are redrawn
  // unchanged. Rows 1 to 2, columns 10 to 19 give cells 90 to 179, a count of 90.
  console::paint_run(first, b * kColumns + r - first + 1);
  return 0;
}

}  // namespace

QN_EXPORT uint16_t VIOSCROLLUP(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t) {
  return scroll(top, left, bottom, right, lines, fill_cell, true);
}

QN_EXPORT uint16_t VIOSCROLLDN(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t) {
  return scroll(top, left, bottom, right, lines, fill_cell, false);
}

// The mode is fixed, so a request is ignored and still answered with 0.
QN_EXPORT uint16_t VIOSETMODE(const uint8_t*, uint16_t) { return 0; }
// Does nothing and leaves the caller's word unwritten.
QN_EXPORT uint16_t VIOPOPUP(uint16_t*, uint16_t) { return 0; }
QN_EXPORT uint16_t VIOENDPOPUP(uint16_t) { return 0; }
