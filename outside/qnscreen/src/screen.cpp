// The virtual text screen.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "qn/console_vio.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/msgbox.h"
#include "qn/virtual_screen.h"

int16_t _SCREEN_ROWS = qn::screen::kRows;
int16_t _SCREEN_COLS = qn::screen::kColumns;
int16_t _SCREEN_SIZE = qn::screen::kCells;
uint32_t _COL_ATTR = 0;
// Colour numbers are the text-mode palette itself; on a monochrome screen
// dark colours become black, the middle ones white and the bright ones
// bright white.
uint8_t _COLOR_ATTRIBUTES[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
uint8_t _MONO_ATTRIBUTES[16] = {0, 0, 7, 7, 7, 7, 7, 7, 7, 15, 15, 15, 15, 15, 15, 15};

namespace {

using namespace qn;
using screen::kCells;
using screen::kColumns;
using screen::kRows;

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kNormal = 0x07;

// The console window's video services, bound from QNHOST once.
struct Vio {
  using BufferFn = uint32_t();
  using ShowFn = uint16_t(uint16_t, uint16_t, uint16_t);
  using GetPosFn = uint16_t(uint16_t*, uint16_t*, uint16_t);
  using SetPosFn = uint16_t(uint16_t, uint16_t, uint16_t);
  using SetTypeFn = uint16_t(const uint8_t*, uint16_t);
  BufferFn* buffer = nullptr;
  ShowFn* show = nullptr;
  GetPosFn* get_pos = nullptr;
  SetPosFn* set_pos = nullptr;
  SetTypeFn* set_type = nullptr;
};

const Vio& vio() {
  static const Vio v = [] {
    Vio b;
    b.buffer = host::bind<Vio::BufferFn>("_GETVIOBUFFER", "QNHOST");
    b.show = host::bind<Vio::ShowFn>("VIOSHOWBUF", "QNHOST");
    b.get_pos = host::bind<Vio::GetPosFn>("VIOGETCURPOS", "QNHOST");
    b.set_pos = host::bind<Vio::SetPosFn>("VIOSETCURPOS", "QNHOST");
    b.set_type = host::bind<Vio::SetTypeFn>("VIOSETCURTYPE", "QNHOST");
    return b;
  }();
  return v;
}

struct Screen {
  uint16_t own = 0;  // selector of the module's own cells
  int row = 0, column = 0;
  int reported_row = 0, reported_column = 0;
  uint8_t attribute = kNormal;
  int16_t shape = 1;
  int updating = 0;
  bool dirty = false;
};

Screen& state() {
  static Screen s;
  return s;
}

// The console window's cells, 0 while there is no window.
farptr window_cells() {
  const Vio& v = vio();
  return v.buffer ? v.buffer() : 0;
}

farptr own_cells() {
  Screen& s = state();
  if (s.own == 0) {
    s.own = mem::alloc(2 * kCells);
    if (s.own == 0) return 0;
    uint8_t* p = mem::at(mkfp(s.own, 0), 2 * kCells);
    for (int i = 0; i < kCells; ++i) {
      p[2 * i] = kBlank;
      p[2 * i + 1] = kNormal;
    }
  }
  return mkfp(s.own, 0);
}

farptr cells_far() {
  farptr w = window_cells();
  return w ? w : own_cells();
}

uint8_t* cells() {
  farptr f = cells_far();
  return f ? mem::ptr(f, 2 * kCells) : nullptr;
}

// Paints cells [first, first + n) of the window (or remembers to, inside
// an update).
void paint(int first, int n) {
  if (n <= 0 || window_cells() == 0 || vio().show == nullptr) return;
  Screen& s = state();
  if (s.updating > 0) {
    s.dirty = true;
    return;
  }
  vio().show(static_cast<uint16_t>(2 * first), static_cast<uint16_t>(2 * n), 0);
}

// The run of n cells from position p that lies on the screen.
int clip(int p, int n) {
  if (p < 0 || p >= kCells || n <= 0) return 0;
  return std::min(n, kCells - p);
}

void cursor_get(int* row, int* column) {
  const Vio& v = vio();
  if (window_cells() && v.get_pos) {
    uint16_t r = 0, c = 0;
    v.get_pos(&r, &c, 0);
    state().row = r;
    state().column = c;
  }
  *row = state().row;
  *column = state().column;
}

void cursor_set(int row, int column) {
  row = std::clamp(row, 0, kRows - 1);
  column = std::clamp(column, 0, kColumns - 1);
  state().row = row;
  state().column = column;
  const Vio& v = vio();
  if (window_cells() && v.set_pos) v.set_pos(static_cast<uint16_t>(row), static_cast<uint16_t>(column), 0);
}

void write_cells(int p, int n, const uint8_t* src) {
  uint8_t* c = cells();
  n = clip(p, n);
  if (!c || !src || n == 0) return;
  std::memmove(c + 2 * p, src, 2 * static_cast<size_t>(n));
  paint(p, n);
}

void write_text(int p, int n, const uint8_t* text, uint8_t attribute) {
  uint8_t* c = cells();
  n = clip(p, n);
  if (!c || !text || n == 0) return;
  for (int i = 0; i < n; ++i) {
    c[2 * (p + i)] = text[i];
    c[2 * (p + i) + 1] = attribute;
  }
  paint(p, n);
}

void fill(int p, int n, uint8_t ch, uint8_t attribute) {
  uint8_t* c = cells();
  n = clip(p, n);
  if (!c || n == 0) return;
  for (int i = 0; i < n; ++i) {
    c[2 * (p + i)] = ch;
    c[2 * (p + i) + 1] = attribute;
  }
  paint(p, n);
}

void set_attributes(int p, int n, uint8_t attribute) {
  uint8_t* c = cells();
  n = clip(p, n);
  if (!c || n == 0) return;
  for (int i = 0; i < n; ++i) c[2 * (p + i) + 1] = attribute;
  paint(p, n);
}

// Characters only: the attributes on the screen stay.
void write_chars(int p, int n, const uint8_t* text) {
  uint8_t* c = cells();
  n = clip(p, n);
  if (!c || !text || n == 0) return;
  for (int i = 0; i < n; ++i) c[2 * (p + i)] = text[i];
  paint(p, n);
}

void fill_chars(int p, int n, uint8_t ch) {
  uint8_t* c = cells();
  n = clip(p, n);
  if (!c || n == 0) return;
  for (int i = 0; i < n; ++i) c[2 * (p + i)] = ch;
  paint(p, n);
}

// The character bytes of n cells, one byte each.
void read_chars(int p, int n, uint8_t* out) {
  const uint8_t* c = cells();
  n = clip(p, n);
  if (!c || !out || n == 0) return;
  for (int i = 0; i < n; ++i) out[i] = c[2 * (p + i)];
}

// An attribute word of _QRNSCR: 1-255 the attribute itself, from 256 up
// the attribute in the high byte (0, "unchanged", is the caller's to
// test).
uint8_t word_attribute(int word) {
  return static_cast<uint8_t>(word >= 0x100 ? (word >> 8) & 0xFF : word & 0xFF);
}

// The colour numbers of a colour triple to text-mode palette nibbles: 0
// black, 1-8 the dark colours in the order black, red, green, brown, blue,
// magenta, cyan, white, 9-15 the bright forms of 2-8.
constexpr uint8_t kTripleColour[16] = {0, 0, 4, 2, 6, 1, 5, 3, 7, 12, 10, 14, 9, 13, 11, 15};

// The attribute of a colour triple (first colour, second colour, mode):
// mode 0 takes the first as the foreground and the second as the
// background, mode 8 the other way round; bit 0x80 of a colour asks for
// blinking.
uint8_t triple_attribute(const uint8_t* triple) {
  const uint8_t first = kTripleColour[triple[0] & 15], second = kTripleColour[triple[1] & 15];
  const bool swapped = (triple[2] & 8) != 0;
  const uint8_t foreground = swapped ? second : first, background = swapped ? first : second;
  uint8_t attribute = static_cast<uint8_t>((background << 4) | foreground);
  if (((triple[0] | triple[1]) & 0x80) != 0) attribute |= 0x80;
  return attribute;
}

void read_cells(int p, int n, uint8_t* out) {
  const uint8_t* c = cells();
  n = clip(p, n);
  if (!c || !out || n == 0) return;
  std::memcpy(out, c + 2 * p, 2 * static_cast<size_t>(n));
}

// Rows 1 to 24 move up; the last row becomes blanks.
void scroll_up() {
  uint8_t* c = cells();
  if (!c) return;
  std::memmove(c, c + 2 * kColumns, 2 * static_cast<size_t>(kColumns * (kRows - 1)));
  for (int i = kCells - kColumns; i < kCells; ++i) {
    c[2 * i] = kBlank;
    c[2 * i + 1] = state().attribute;
  }
  paint(0, kCells);
}

void own_teletype(uint8_t ch) {
  Screen& s = state();
  switch (ch) {
    case 7: ui::beep(); return;
    case 8:
      if (s.column > 0) {
        --s.column;
      } else if (s.row > 0) {
        --s.row;
        s.column = kColumns - 1;
      }
      return;
    case 13: s.column = 0; return;
    case 10:
      s.column = 0;
      if (s.row < kRows - 1)
        ++s.row;
      else
        scroll_up();
      return;
    default: break;
  }
  if (s.column >= kColumns) {
    s.column = 0;
    if (s.row < kRows - 1)
      ++s.row;
    else
      scroll_up();
  }
  fill(s.row * kColumns + s.column, 1, ch, s.attribute);
  ++s.column;
}

// The line editor's echo: one character at the cursor with the teletype
// rules, written to the engine's console (its standard output stream).
// While the window exists that draws it on the window's cells; otherwise
// the module's own cells take it here, and the console text goes to
// standard output.
void echo(uint8_t ch) {
  if (window_cells() == 0) own_teletype(ch);
  if (ch == 7 && window_cells() == 0) return;
  _FWRITE(&ch, 1, 1, _STDOUT_FOR_DLL());
}

// The same for a run of characters, written to the console at once.
void echo_run(const uint8_t* text, size_t n) {
  const bool own = window_cells() == 0;
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    if (own) own_teletype(text[i]);
    if (text[i] == 7 && own) {
      // The bell is no console text here: what came before it goes out.
      if (i > from) _FWRITE(text + from, 1, i - from, _STDOUT_FOR_DLL());
      from = i + 1;
    }
  }
  if (n > from) _FWRITE(text + from, 1, n - from, _STDOUT_FOR_DLL());
}

uint8_t table_nibble(uint8_t colour) {
  const uint8_t* table = _COL_ATTR ? mem::ptr(_COL_ATTR, 16) : nullptr;
  return table ? table[colour & 15] & 15 : colour & 15;
}

void set_shape(int16_t shape) {
  state().shape = shape;
  const Vio& v = vio();
  if (window_cells() && v.set_type) {
    uint8_t info[qn::console::cursorinfo::BYTES] = {};
    qn::console::cursorinfo::ATTRIBUTE.set(info, static_cast<uint16_t>(shape));
    v.set_type(info, 0);
  }
}

int16_t arg16(va_list& ap) {
  const int16_t* p = va_arg(ap, const int16_t*);
  return p ? *p : 0;
}

uint8_t arg8(va_list& ap) {
  const uint8_t* p = va_arg(ap, const uint8_t*);
  return p ? *p : 0;
}

// The library's own tables are named by far pointers (the engine stores
// one in _COL_ATTR).
__attribute__((constructor)) void adopt_tables() {
  mem::adopt(_COLOR_ATTRIBUTES, sizeof _COLOR_ATTRIBUTES);
  mem::adopt(_MONO_ATTRIBUTES, sizeof _MONO_ATTRIBUTES);
}

}  // namespace

QN_EXPORT void SCREEN(const int16_t* function, ...) {
  if (function == nullptr) return;
  Screen& s = state();
  va_list ap;
  va_start(ap, function);
  switch (*function) {
    case screen::WRITE_CELLS: {
      const uint8_t* src = va_arg(ap, const uint8_t*);
      int n = arg16(ap);
      int p = arg16(ap);
      write_cells(p, n, src);
      break;
    }
    case screen::WRITE_TEXT: {
      const uint8_t* text = va_arg(ap, const uint8_t*);
      int n = arg16(ap);
      int p = arg16(ap);
      write_text(p, n, text, s.attribute);
      break;
    }
    case screen::FILL_ATTR: {
      uint8_t ch = arg8(ap);
      int n = arg16(ap);
      int p = arg16(ap);
      uint8_t attribute = arg8(ap);
      fill(p, n, ch, attribute);
      break;
    }
    case screen::FILL: {
      uint8_t ch = arg8(ap);
      int n = arg16(ap);
      int p = arg16(ap);
      if (n == 0)
        echo(ch);
      else
        fill(p, n, ch, s.attribute);
      break;
    }
    case screen::READ_CELLS: {
      uint8_t* out = va_arg(ap, uint8_t*);
      int n = arg16(ap);
      int p = arg16(ap);
      read_cells(p, n, out);
      break;
    }
    case screen::SET_ATTRIBUTE: s.attribute = arg8(ap); break;
    case screen::SET_CURSOR: {
      int p = std::clamp<int>(arg16(ap), 0, kCells - 1);
      cursor_set(p / kColumns, p % kColumns);
      break;
    }
    case screen::RESTORE_CURSOR: cursor_set(s.reported_row, s.reported_column); break;
    case screen::RECORD_ATTRIBUTE: {
      const uint8_t* record = va_arg(ap, const uint8_t*);
      uint8_t* out = va_arg(ap, uint8_t*);
      if (record && out) *out = static_cast<uint8_t>((table_nibble(record[1]) << 4) | table_nibble(record[0]) | (record[2] & 8));
      break;
    }
    case screen::CURSOR_TOP: {
      int flag = arg16(ap);
      int column = arg16(ap);
      if (flag == 1) cursor_set(0, column);
      break;
    }
    case screen::CURSOR_SHAPE: set_shape(arg16(ap)); break;
    case screen::CURSOR_POSITION: {
      uint8_t* row = va_arg(ap, uint8_t*);
      uint8_t* column = va_arg(ap, uint8_t*);
      int r, c;
      cursor_get(&r, &c);
      s.reported_row = r;
      s.reported_column = c;
      if (row) *row = static_cast<uint8_t>(r);
      if (column) *column = static_cast<uint8_t>(c);
      break;
    }
    case screen::GET_ATTRIBUTE: {
      int16_t* word = va_arg(ap, int16_t*);
      if (word) *word = s.attribute;
      break;
    }
    case screen::SHAPE_WORD: {
      int op = arg16(ap);
      int16_t* word = va_arg(ap, int16_t*);
      if (word == nullptr) break;
      if (op == 0)
        *word = s.shape;
      else
        set_shape(*word);
      break;
    }
    case screen::SET_ATTRIBUTES: {
      uint8_t attribute = arg8(ap);
      int n = arg16(ap);
      int p = arg16(ap);
      set_attributes(p, n, attribute);
      break;
    }
    case screen::BEGIN_UPDATE: ++s.updating; break;
    case screen::END_UPDATE:
      if (s.updating > 0 && --s.updating == 0 && s.dirty) {
        s.dirty = false;
        paint(0, kCells);
      }
      break;
    default: break;
  }
  va_end(ap);
}

// The line editor's echo of the characters it took at once (a typed or
// piped line's run of keys): what SCREEN's echo does for each of them.
QN_EXPORT void SCRECHO(const uint8_t* text, const int16_t* length) {
  if (text == nullptr || length == nullptr || *length <= 0) return;
  echo_run(text, size_t(*length));
}

QN_EXPORT int16_t _QRNSCR(int function, ...) {
  Screen& s = state();
  va_list ap;
  va_start(ap, function);
  const uint16_t f = static_cast<uint16_t>(function);
  switch (f & 0xFF00) {
    case 0x0000: cursor_set(0, 0); break;
    case 0x0100:
    case 0x0200:
    case 0x0500:
    case 0x0600: {
      const int p = va_arg(ap, int);
      const int n = va_arg(ap, int);
      const int word = va_arg(ap, int);
      if (f == 0x0100) {
        const uint8_t* src = va_arg(ap, const uint8_t*);
        write_cells(p, n, src);
        if (word != 0) set_attributes(p, n, word_attribute(word));
      } else if (f == 0x0200) {
        const uint8_t* text = va_arg(ap, const uint8_t*);
        if (word == 0)
          write_chars(p, n, text);
        else
          write_text(p, n, text, word_attribute(word));
      } else if (f == 0x0500) {
        read_cells(p, n, va_arg(ap, uint8_t*));
      } else if (f == 0x0600) {
        read_chars(p, n, va_arg(ap, uint8_t*));
      }
      break;
    }
    case 0x0300: {
      const int p = va_arg(ap, int);
      const int n = va_arg(ap, int);
      const int cell = va_arg(ap, int);
      fill(p, n == 0 ? 1 : n, static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>((cell >> 8) & 0xFF));
      break;
    }
    case 0x0400: {
      const int p = va_arg(ap, int);
      const int n = va_arg(ap, int);
      const int ch = va_arg(ap, int);
      fill_chars(p, n, static_cast<uint8_t>(ch & 0xFF));
      break;
    }
    case 0x0700: s.attribute = static_cast<uint8_t>(f & 0xFF); break;
    case 0x0900: {
      va_arg(ap, int);
      va_arg(ap, int);
      const int place = va_arg(ap, int);
      cursor_set(place & 0xFF, (place >> 8) & 0xFF);
      break;
    }
    case 0x1300: {
      va_arg(ap, int);
      va_arg(ap, int);
      va_arg(ap, int);
      const uint8_t* triple = va_arg(ap, const uint8_t*);
      uint8_t* answer = va_arg(ap, uint8_t*);
      if (triple && answer) *answer = triple_attribute(triple);
      break;
    }
    case 0x1600:
      if (f == 0x1600 && va_arg(ap, int) == 1) cursor_set(0, 0);
      break;
    case 0x1700:
      if (f == 0x1700) set_shape(static_cast<int16_t>(va_arg(ap, int)));
      break;
    default: break;
  }
  va_end(ap);
  return 0;
}

QN_EXPORT void _VIDWASH(int16_t attribute) { set_attributes(0, kCells, static_cast<uint8_t>(attribute)); }

QN_EXPORT void SETLIN(const int16_t*) {}

QN_EXPORT void SCSIZE(int16_t* rows, int16_t* columns) {
  if (rows) *rows = _SCREEN_ROWS;
  if (columns) *columns = _SCREEN_COLS;
}

QN_EXPORT uint32_t _SCREEN_BUFFER() { return cells_far(); }
