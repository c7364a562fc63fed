// ZRAHOST's window, keyboard and pauses (qn/zrahost.h).
#include "qn/zrahost.h"

#include "window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

#include "qn/win.h"

namespace qn::zra {
namespace {

// Holds one text screen, its cursor and a key queue in a single process-wide state object, and
// lets the exported calls work on them. Writers turn a row and column into a linear cell position,
// cut the run at the screen's end and store through put, whose change count the platform window
// polls for repainting. Keys enter by type_key and leave by KBDCHARIN. Blocking reads and
// semaphore waits call _GOODWINDOWAPP between short sleeps, since messages and the hook are what
// bring keys or clear semaphores. Nothing is locked, so these calls belong on one thread.
struct Key {
  uint8_t scan, character;
  uint16_t shift;
};

// A cell keeps its character in the low byte and its attribute in the high byte, so 0x0720 is a
// space with attribute 0x07.
struct Window {
  std::array<uint16_t, kCells> cells;
  // The column may stand at kColumns after a row's last character; teletype wraps only when the
  // next visible character comes.
  int row = 0, column = 0;
  uint16_t cursor_start = 6, cursor_end = 7, cursor_attribute = 0;
  uint16_t display = 1;
  uint16_t input_mode = 0;
  uint16_t shift_state = 0;
  std::deque<Key> keys;
  // Sum of the milliseconds asked of DOSSLEEP, in 64 bits so that many long sleeps do not wrap it.
  uint64_t slept = 0;
  uint32_t app_calls = 0;
  uint32_t changes = 0;
  // Creations not yet matched by a destroy; the platform window exists while this is above zero.
  uint16_t open_windows = 0;
  Window() { cells.fill(0x0720); }
};

// Built on first use, so the cells are already blank for whichever export is called first.
Window& w() {
  static Window win;
  return win;
}

bool on_screen(int row, int column) { return row >= 0 && row < kRows && column >= 0 && column < kColumns; }

// Cells from a linear position to the end of the screen, at most n.
int room(int position, int n) { return std::max(0, std::min(n, kCells - position)); }

// Positions off the screen are dropped here, so a caller's error cannot write past the array.
void put(int position, uint16_t c) {
  if (position < 0 || position >= kCells) return;
  w().cells[position] = c;
  ++w().changes;
}

// Teletype output at the cursor: CR, LF, BS and BEL act, the rest shows;
// the screen scrolls up at its bottom.
void teletype(const char* text, size_t n) {
  // The cursor is moved directly in the shared state, so a later call goes on where this one
  // stopped.
  Window& s = w();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\r') {
      s.column = 0;
    } else if (c == '\n') {
      ++s.row;
    } else if (c == '\b') {
      if (s.column > 0) --s.column;
    } else if (c == 7) {
      win::message_beep();
    } else {
      // The wrap is put off until a character needs the room: 80 characters followed by CR and LF
      // move down one row, not two.
      if (s.column >= kColumns) {
        s.column = 0;
        ++s.row;
      }
      // The wrap above may have left the row at kRows, and the cell must exist before its
      // attribute is read.
      if (s.row >= kRows) {
        std::move(s.cells.begin() + kColumns, s.cells.end(), s.cells.begin());
        std::fill(s.cells.end() - kColumns, s.cells.end(), 0x0720);
        s.row = kRows - 1;
      }
      // The character takes the colours already in the cell; teletype output sets none of its own.
      const uint16_t attribute = s.cells[s.row * kColumns + s.column] & 0xFF00;
      put(s.row * kColumns + s.column, static_cast<uint16_t>(attribute | c));
      ++s.column;
    }
    // A line feed on the last row scrolls at once, so the row is back on the screen before the
    // next byte or the return.
    if (s.row >= kRows) {
      std::move(s.cells.begin() + kColumns, s.cells.end(), s.cells.begin());
      std::fill(s.cells.end() - kColumns, s.cells.end(), 0x0720);
      s.row = kRows - 1;
    }
  }
}

// Moves a rectangle by lines rows and fills the rows opened with the fill cell. Corners are
// inclusive and clamped to the screen; an area left empty by that changes nothing, and a null fill
// means a blank with attribute 0x07.
void scroll(int top, int left, int bottom, int right, int lines, const uint8_t* fill, bool up) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kColumns - 1);
  if (top > bottom || left > right) return;
  const uint16_t blank = fill ? static_cast<uint16_t>(fill[0] | fill[1] << 8) : 0x0720;
  const int height = bottom - top + 1;
  lines = std::min(lines, height);  // 0xFFFF and more clear the area
  auto& c = w().cells;
  // Rows are written in the direction the text moves from, so a source row is read before it is
  // overwritten: upward from the top, downward from the bottom.
  for (int k = 0; k < height; ++k) {
    const int row = up ? top + k : bottom - k;
    const int from = up ? row + lines : row - lines;
    // A source outside the area means an opened row. With lines equal to height this holds for
    // each row, which is how clearing works.
    const bool inside = up ? from <= bottom : from >= top;
    for (int col = left; col <= right; ++col)
      c[row * kColumns + col] = inside ? c[from * kColumns + col] : blank;
  }
  ++w().changes;
}

// A single slot: setting a hook replaces the one before, and null turns it off.
void (*g_window_app_hook)() = nullptr;

}  // namespace

uint16_t cell(int row, int column) { return on_screen(row, column) ? w().cells[row * kColumns + column] : 0; }

// Gives the raw character bytes of a row, kColumns long with trailing blanks kept, or an empty
// string for a row off the screen.
std::string row_text(int row) {
  std::string s;
  if (row < 0 || row >= kRows) return s;
  for (int col = 0; col < kColumns; ++col) s += static_cast<char>(w().cells[row * kColumns + col] & 0xFF);
  return s;
}

// Gives the column unclamped, so it can be kColumns while a wrap is pending; VIOGETCURPOS clamps
// it instead.
void cursor(int* row, int* column) {
  *row = w().row;
  *column = w().column;
}

// The attribute 0xFFFF, set through VIOSETCURTYPE, is the one value that hides the cursor.
bool cursor_visible() { return w().cursor_attribute != 0xFFFF; }

void type_key(uint8_t scan, uint8_t character, uint16_t shift) { w().keys.push_back({scan, character, shift}); }
size_t keys_waiting() { return w().keys.size(); }
void set_display_type(uint16_t type) { w().display = type; }
uint64_t slept_ms() { return w().slept; }
uint32_t window_app_calls() { return w().app_calls; }
void set_window_app_hook(void (*hook)()) { g_window_app_hook = hook; }

// Blanks the screen and drops waiting keys. The sleep and call totals, the hook and an open window
// are left as they are.
void reset() {
  Window& s = w();
  s.cells.fill(0x0720);
  s.row = s.column = 0;
  s.cursor_attribute = 0;
  s.keys.clear();
  s.shift_state = 0;
}

// Reading also clears the count, so it serves one reader: a second would miss what the first has
// taken.
uint32_t take_changes() {
  const uint32_t n = w().changes;
  w().changes = 0;
  return n;
}

}  // namespace qn::zra

using namespace qn::zra;

QN_EXPORT uint16_t _CREATEVSIWINDOW(const char* title, int16_t reserved) {
  return _CREATEVSIWINDOWEX(title, reserved, 1);
}

// One window serves every creation: the handle is 1 while one is open.
QN_EXPORT uint16_t _CREATEVSIWINDOWEX(const char* title, int16_t, int16_t) {
  // Only the first creation opens the window and uses its title; later ones just raise the count
  // that _DESTROYVSIWINDOW must bring down again.
  if (++w().open_windows == 1) qn::zra::show_window(title);
  return 1;
}

QN_EXPORT void _DESTROYVSIWINDOW(uint16_t window) {
  // The test for zero comes before the decrement, so a surplus destroy cannot wrap the unsigned
  // count. The window closes with the last matching destroy.
  if (window == 1 && w().open_windows > 0 && --w().open_windows == 0) qn::zra::close_window();
}

QN_EXPORT void _GOODWINDOWAPP() {
  ++w().app_calls;
  qn::win::Msg m;
  // At most 64 messages go out in one call, so handlers that keep posting new ones cannot hold the
  // caller here.
  for (int i = 0; i < 64 && qn::win::peek(&m, true); ++i) qn::win::dispatch(m);
  // Runs after the messages, and also on each turn of a waiting KBDCHARIN or DOSSEMWAIT, so a hook
  // can supply the key or clear the semaphore waited for.
  if (qn::zra::g_window_app_hook) qn::zra::g_window_app_hook();
}

QN_EXPORT int16_t _SPRINTF(char* buffer, const char* format, ...) {
  if (!buffer || !format) return -1;
  va_list ap;
  va_start(ap, format);
  // The caller's buffer must have room for up to 256 bytes, the ending zero included; longer
  // output is cut.
  const int n = std::vsnprintf(buffer, 256, format, ap);
  va_end(ap);
  // vsnprintf answers the length the whole text would have had, so 400 characters come back as
  // 255, the number stored. A negative error answer passes through.
  return static_cast<int16_t>(std::min(n, 255));
}

QN_EXPORT int16_t _PRINTF(const char* format, ...) {
  if (!format) return -1;
  char text[256];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // Must come before the conversion to size_t, which would turn a negative answer into a huge
  // length.
  if (n < 0) return -1;
  const size_t len = std::min<size_t>(static_cast<size_t>(n), sizeof text - 1);
  teletype(text, len);
  return static_cast<int16_t>(len);
}

// Waits until a key comes. A key without a character, such as a function key, gives 0 and its scan
// code is lost with the record.
QN_EXPORT int16_t _GETCH() {
  uint8_t rec[keyrec::BYTES] = {};
  KBDCHARIN(rec, 0, 0);
  return keyrec::CHAR.get(rec);
}

QN_EXPORT int16_t _PUTCH(int16_t character) {
  const char c = static_cast<char>(character);
  teletype(&c, 1);
  return character;
}

// Function 0x1100 fills the screen with one cell; 0x0300 writes a run of one cell from a linear
// position. Other functions do nothing, and the answer is 0 throughout.
QN_EXPORT int16_t _QRNSCR(int function, ...) {
  va_list ap;
  va_start(ap, function);
  if (function == 0x1100) {
    const uint16_t c = static_cast<uint16_t>(va_arg(ap, int));
    w().cells.fill(c);
    ++w().changes;
  } else if (function == 0x0300) {
    const int position = va_arg(ap, int);
    // A count of zero or less still writes one cell.
    const int n = std::max(1, va_arg(ap, int));
    const uint16_t c = static_cast<uint16_t>(va_arg(ap, int));
    // Without this test a run from -5 would lose five cells in put and lay the rest at the top of
    // the screen.
    if (position >= 0)
      for (int i = 0; i < room(position, n); ++i) put(position + i, c);
  }
  va_end(ap);
  return 0;
}

// Writes text up to its zero byte from the row and column in the block's first two bytes, running
// on into the next row. Only function 0x1300 is served.
QN_EXPORT void SCREEN(const int16_t* function, ...) {
  if (!function || static_cast<uint16_t>(*function) != 0x1300) return;
  va_list ap;
  va_start(ap, function);
  const uint8_t* block = va_arg(ap, const uint8_t*);
  const char* text = va_arg(ap, const char*);
  va_end(ap);
  if (!block || !text || !on_screen(block[0], block[1])) return;
  int position = block[0] * kColumns + block[1];
  for (; *text && position < kCells; ++text, ++position) {
    // A third block byte of 8 gives attribute 0x07; with another value each cell keeps the
    // attribute it has.
    const uint16_t attribute = block[2] == 8 ? 0x0700 : (w().cells[position] & 0xFF00);
    put(position, static_cast<uint16_t>(attribute | static_cast<uint8_t>(*text)));
  }
}

// Replaces characters and keeps attributes. The run goes on across row ends and stops at the last
// cell: 100 characters from row 24, column 0 write 80. A start off the screen writes nothing and
// still answers 0.
QN_EXPORT uint16_t VIOWRTCHARSTR(const char* text, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (!text || !on_screen(row, column)) return 0;
  const int position = row * kColumns + column;
  for (int i = 0; i < room(position, count); ++i)
    put(position + i, static_cast<uint16_t>((w().cells[position + i] & 0xFF00) | static_cast<uint8_t>(text[i])));
  return 0;
}

QN_EXPORT uint16_t VIOWRTCHARSTRATT(const char* text, uint16_t count, uint16_t row, uint16_t column,
                                    const uint8_t* attribute, uint16_t) {
  if (!text || !attribute || !on_screen(row, column)) return 0;
  const int position = row * kColumns + column;
  for (int i = 0; i < room(position, count); ++i)
    put(position + i, static_cast<uint16_t>(*attribute << 8 | static_cast<uint8_t>(text[i])));
  return 0;
}

// The length is in bytes, two to a cell with the character first; an odd last byte is ignored.
QN_EXPORT uint16_t VIOWRTCELLSTR(const uint8_t* cells, uint16_t length, uint16_t row, uint16_t column, uint16_t) {
  if (!cells || !on_screen(row, column)) return 0;
  const int position = row * kColumns + column;
  for (int i = 0; i < room(position, length / 2); ++i)
    put(position + i, static_cast<uint16_t>(cells[2 * i] | cells[2 * i + 1] << 8));
  return 0;
}

QN_EXPORT uint16_t VIOWRTNCHAR(const uint8_t* character, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (!character || !on_screen(row, column)) return 0;
  const int position = row * kColumns + column;
  for (int i = 0; i < room(position, count); ++i)
    put(position + i, static_cast<uint16_t>((w().cells[position + i] & 0xFF00) | *character));
  return 0;
}

// Recolours cells and keeps their characters: attribute 0x1E over 0x0778 gives 0x1E78.
QN_EXPORT uint16_t VIOWRTNATTR(const uint8_t* attribute, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (!attribute || !on_screen(row, column)) return 0;
  const int position = row * kColumns + column;
  for (int i = 0; i < room(position, count); ++i)
    put(position + i, static_cast<uint16_t>((w().cells[position + i] & 0xFF) | *attribute << 8));
  return 0;
}

QN_EXPORT uint16_t VIOWRTNCELL(const uint8_t* cell_bytes, uint16_t count, uint16_t row, uint16_t column, uint16_t) {
  if (!cell_bytes || !on_screen(row, column)) return 0;
  const int position = row * kColumns + column;
  for (int i = 0; i < room(position, count); ++i)
    put(position + i, static_cast<uint16_t>(cell_bytes[0] | cell_bytes[1] << 8));
  return 0;
}

QN_EXPORT uint16_t VIOWRTTTY(const char* text, uint16_t count, uint16_t) {
  if (text) teletype(text, count);
  return 0;
}

QN_EXPORT uint16_t VIOREADCELLSTR(uint8_t* buffer, uint16_t* length, uint16_t row, uint16_t column, uint16_t) {
  if (!buffer || !length) return 0;
  if (!on_screen(row, column)) {
    *length = 0;
    return 0;
  }
  const int position = row * kColumns + column;
  // The length comes in as the buffer's size in bytes and goes out as the bytes filled: 400 at row
  // 24, column 78 leaves two cells, so 4.
  const int n = room(position, *length / 2);
  for (int i = 0; i < n; ++i) {
    buffer[2 * i] = static_cast<uint8_t>(w().cells[position + i]);
    buffer[2 * i + 1] = static_cast<uint8_t>(w().cells[position + i] >> 8);
  }
  *length = static_cast<uint16_t>(2 * n);
  return 0;
}

QN_EXPORT uint16_t VIOSCROLLUP(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t) {
  scroll(top, left, bottom, right, lines, fill_cell, true);
  return 0;
}

QN_EXPORT uint16_t VIOSCROLLDN(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t) {
  scroll(top, left, bottom, right, lines, fill_cell, false);
  return 0;
}

// A refused position leaves the cursor where it was; a bad column gets the same answer as a bad
// row.
QN_EXPORT uint16_t VIOSETCURPOS(uint16_t row, uint16_t column, uint16_t) {
  if (!on_screen(row, column)) return 358;  // the published "invalid row" answer
  w().row = row;
  w().column = column;
  return 0;
}

QN_EXPORT uint16_t VIOGETCURPOS(uint16_t* row, uint16_t* column, uint16_t) {
  if (row) *row = static_cast<uint16_t>(w().row);
  // While a wrap is pending the column is one past the row, so callers are given the last column
  // instead.
  if (column) *column = static_cast<uint16_t>(std::min(w().column, kColumns - 1));
  return 0;
}

QN_EXPORT uint16_t VIOGETCURTYPE(uint8_t* rec, uint16_t) {
  if (!rec) return 0;
  curtype::START.set(rec, w().cursor_start);
  curtype::END.set(rec, w().cursor_end);
  curtype::WIDTH.set(rec, 1);
  curtype::ATTRIBUTE.set(rec, w().cursor_attribute);
  return 0;
}

// The start and end lines are only kept for VIOGETCURTYPE to give back; the width in the record is
// not read.
QN_EXPORT uint16_t VIOSETCURTYPE(const uint8_t* rec, uint16_t) {
  if (!rec) return 0;
  w().cursor_start = curtype::START.get(rec);
  w().cursor_end = curtype::END.get(rec);
  w().cursor_attribute = curtype::ATTRIBUTE.get(rec);
  return 0;
}

QN_EXPORT uint16_t VIOGETMODE(uint8_t* rec, uint16_t) {
  if (!rec) return 0;
  modeinfo::LENGTH.set(rec, modeinfo::BYTES);
  modeinfo::TYPE.set(rec, 1);
  modeinfo::COLOURS.set(rec, 4);
  modeinfo::COLUMNS.set(rec, kColumns);
  modeinfo::ROWS.set(rec, kRows);
  return 0;
}

QN_EXPORT uint16_t VIOGETCONFIG(uint16_t, uint8_t* rec, uint16_t) {
  if (!rec) return 0;
  std::memset(rec, 0, configinfo::BYTES);
  configinfo::LENGTH.set(rec, configinfo::BYTES);
  // The adapter follows the type given to set_display_type: 3 for type 1, and 0 for the others.
  configinfo::ADAPTER.set(rec, w().display == 1 ? 3 : 0);
  configinfo::DISPLAY.set(rec, w().display);
  return 0;
}

// A waiting read with no key lets window messages through (a face types
// keys from its input source there) and looks again every 10 ms.
QN_EXPORT uint16_t KBDCHARIN(uint8_t* rec, uint16_t no_wait, uint16_t) {
  if (!rec) return 0;
  std::memset(rec, 0, keyrec::BYTES);
  Window& s = w();
  while (s.keys.empty() && no_wait == 0) {
    _GOODWINDOWAPP();
    // Looks again before sleeping, so a key brought by the messages or the hook is answered
    // without the 10 ms delay.
    if (s.keys.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reached empty only when the caller would not wait; the zeroed record then shows no key in its
  // status.
  if (s.keys.empty()) return 0;
  const Key k = s.keys.front();
  s.keys.pop_front();
  keyrec::CHAR.set(rec, k.character);
  keyrec::SCAN.set(rec, k.scan);
  keyrec::STATUS.set(rec, keyrec::HAS_KEY);
  keyrec::SHIFT.set(rec, k.shift);
  // The time is that of the read, not of the moment the key was typed.
  keyrec::TIME.set(rec, qn::win::tick_count());
  return 0;
}

QN_EXPORT uint16_t KBDFLUSHBUFFER(uint16_t) {
  w().keys.clear();
  return 0;
}

QN_EXPORT uint16_t KBDGETSTATUS(uint8_t* rec, uint16_t) {
  if (!rec) return 0;
  std::memset(rec, 0, kbdstatus::BYTES);
  kbdstatus::LENGTH.set(rec, kbdstatus::BYTES);
  kbdstatus::MASK.set(rec, w().input_mode);
  kbdstatus::SHIFT_STATE.set(rec, w().shift_state);
  return 0;
}

QN_EXPORT uint16_t KBDSETSTATUS(const uint8_t* rec, uint16_t) {
  if (!rec) return 0;
  const uint16_t mask = kbdstatus::MASK.get(rec);
  // One call sets either the shift state or the input mode, never both. This shift state is
  // separate from the one each key carries.
  if (mask & kbdstatus::SHIFT_ONLY)
    w().shift_state = kbdstatus::SHIFT_STATE.get(rec);
  else
    w().input_mode = static_cast<uint16_t>(mask & 0x0F);
  return 0;
}

// Sleeps without letting messages through, so an open window is not repainted meanwhile.
QN_EXPORT uint16_t DOSSLEEP(uint32_t milliseconds) {
  w().slept += milliseconds;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return 0;
}

namespace {
// Holds the semaphores now set, by their number alone; one never seen counts as clear, and setting
// twice needs one clear.
std::set<uint32_t>& semaphores_set() {
  static std::set<uint32_t> s;
  return s;
}
}  // namespace

QN_EXPORT uint16_t DOSSEMSET(uint32_t semaphore) {
  semaphores_set().insert(semaphore);
  return 0;
}

QN_EXPORT uint16_t DOSSEMCLEAR(uint32_t semaphore) {
  semaphores_set().erase(semaphore);
  return 0;
}

QN_EXPORT uint16_t DOSSEMWAIT(uint32_t semaphore, int32_t timeout) {
  constexpr uint16_t kSemTimeout = 121;
  // The steady clock keeps the limit right when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
  while (semaphores_set().count(semaphore) != 0) {
    // Zero tests once and answers at once; a negative timeout has no limit and ends only when the
    // semaphore is cleared.
    if (timeout >= 0 && std::chrono::steady_clock::now() >= until) return kSemTimeout;
    // Whoever clears it does so from a message or a hook.
    _GOODWINDOWAPP();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

QN_EXPORT uint16_t DOSDEVCONFIG(void* output, uint16_t item, uint16_t) {
  uint8_t* p = static_cast<uint8_t*>(output);
  if (p == nullptr) return 0;
  switch (item) {
    case 0:
    case 2: p[0] = 0; p[1] = 0; break;
    case 1: p[0] = 1; p[1] = 0; break;  // the line the session runs on
    // This item is one byte wide, so the byte after it must stay untouched; items 0 to 2 fill two.
    case 3: p[0] = 1; break;
    default: break;
  }
  return 0;
}

QN_EXPORT void DOSEXIT(uint16_t, uint16_t result) {
  std::fflush(nullptr);
  // Does not return. A POSIX parent that waits for the process commonly sees only the low eight
  // bits of the result.
  std::exit(result);
}
