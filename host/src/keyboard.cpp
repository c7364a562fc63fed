// The keyboard ring, the OS/2-style keyboard services over it, and the
// mouse queue.
#include "qn/dossys.h"
#include "qn/keyboard.h"

#include <unistd.h>

#include <cstring>

#include "qn/clib.h"
#include "qn/console.h"
#include "qn/console_window.h"
#include "qn/msgbox.h"
#include "qn/win.h"

// Holds two fixed-size queues, one for keystrokes and one for mouse events, and answers the
// OS/2-style calls that read them. Key records enter through put and leave through take, whether
// the caller comes by KEYBOARD, KBDCHARIN or KBDPEEK. Window mouse messages pass through
// MQMOUSEEVENTHANDLER into MQADDENTRY and come out by MQGETENTRY. The state sits in file-level
// objects with no locking. A blocking KBDCHARIN pumps window messages itself, so keys can arrive
// while it waits.
QN_EXPORT int16_t _GOODWINDOWAPP();

extern "C" {
__attribute__((visibility("default"))) int16_t INSFLAG = 0;
}

namespace {

// write and read are bytes, so they wrap from 255 to 0 by themselves and index the 256 slots
// without a range check. Equal indexes mean empty, so one slot stays unused and at most 255
// records are held: with read 0 and write 255 the ring is full.
struct Ring {
  uint8_t slots[256][qn::key::RECORD_BYTES] = {};
  uint8_t write = 0;
  uint8_t read = 0;
};

Ring ring;
uint16_t kept_shift = 0;
int waiters = 0;  // readers waiting in KBDCHARIN
int designer_routines = 0;  // screen-designer routines running (CHAIN)

bool ring_empty() { return ring.write == ring.read; }
bool ring_full() { return static_cast<uint8_t>(ring.write + 1) == ring.read; }

int16_t put(const uint8_t* rec) {
  // The full test comes first, so an empty key offered to a full ring also beeps and returns 0.
  if (ring_full()) {
    qn::ui::beep();
    return 0;
  }
  if (rec[0] == 0 && rec[1] == 0) return 1;  // an empty key is not stored
  std::memcpy(ring.slots[ring.write], rec, qn::key::RECORD_BYTES);
  ++ring.write;
  return 1;
}

void (*read_hook)() = nullptr;

int16_t take(uint8_t* out, bool advance) {
  if (ring_empty()) {
    if (out) std::memset(out, 0, qn::key::RECORD_BYTES);
    return 0;
  }
  // The hook runs once, for a peek as well as a read, and only when a record is there. It is
  // cleared before the call so that it can install a new one for the next read.
  if (auto* hook = read_hook) {
    read_hook = nullptr;
    hook();
  }
  if (out) std::memcpy(out, ring.slots[ring.read], qn::key::RECORD_BYTES);
  if (advance) ++ring.read;
  return 1;
}

// Each character becomes a record with only its first byte set. The result of put is dropped, so
// text longer than the free room beeps for each character that does not fit, and 1 still comes
// back.
int16_t type(const char* text) {
  if (text == nullptr) return 1;
  for (const char* p = text; *p; ++p) {
    uint8_t rec[qn::key::RECORD_BYTES] = {};
    rec[0] = static_cast<uint8_t>(*p);
    put(rec);
  }
  return 1;
}

// --- mouse queue ---

struct Mouse {
  uint8_t events[80][10] = {};
  int count = 0;
  int oldest = 0;
  int newest = 0;
  int x = 0, y = 0;  // pointer position in pixels
  uint16_t status = 0;
  bool captured = false;
  int cell_w = 8, cell_h = 16;
  qn::key::MarkingHooks marking;
};

Mouse mouse;

}  // namespace

namespace qn::key {
// The difference is cut to a byte, so it holds across the wrap: write 3 and read 250 give 9
// waiting records.
int pending() { return static_cast<uint8_t>(ring.write - ring.read); }
int room() { return 255 - pending(); }
bool waiting() { return waiters > 0; }
WaitingReader::WaitingReader() { ++waiters; }
WaitingReader::~WaitingReader() { --waiters; }
namespace {
bool held_line = false;
}
void set_line_held(bool held) { held_line = held; }
bool line_held() { return held_line; }
DesignerKeyboard::DesignerKeyboard() { ++designer_routines; }
DesignerKeyboard::~DesignerKeyboard() { --designer_routines; }
bool designer_holds_keyboard() { return designer_routines > 0; }
void set_cell_size(int width, int height) {
  // A size of zero or less is ignored, which keeps the later divisions by the cell size from
  // dividing by zero.
  if (width > 0) mouse.cell_w = width;
  if (height > 0) mouse.cell_h = height;
}
void set_marking_hooks(const MarkingHooks& hooks) { mouse.marking = hooks; }
void on_next_read(void (*hook)()) { read_hook = hook; }
void end_capture() {
  // A call without a capture must do nothing, or the cursor would be shown again with no matching
  // hide.
  if (!mouse.captured) return;
  mouse.captured = false;
  qn::win::release_capture();
  qn::win::show_cursor(true);
}
}  // namespace qn::key

QN_EXPORT int16_t KEYBOARD(int16_t operation, void* arg) {
  auto* rec = static_cast<uint8_t*>(arg);
  switch (operation) {
    case qn::key::PUT: return rec ? put(rec) : 0;
    case qn::key::GET: return take(rec, true);
    case qn::key::TYPE: return type(static_cast<const char*>(arg));
    case qn::key::CLEAR_AND_TYPE:
      ring.write = ring.read = 0;
      return type(static_cast<const char*>(arg));
    case qn::key::PEEK: return take(rec, false);
    case qn::key::FLUSH:
      ring.write = ring.read = 0;
      return 1;
    default: return static_cast<int16_t>(operation - 1);
  }
}

QN_EXPORT uint16_t KBDCHARIN(uint8_t* record, uint16_t no_wait, uint16_t) {
  if (no_wait == 0) {
    qn::key::WaitingReader waiting;
    // A data run looks for an end signal before each wait and at least a
    // few times a second, so that one that came just before the wait is
    // not missed.
    constexpr int kDataRunLookMs = 250;
    bool flushed = false;
    // Each failed take zeroes the record. The two continue branches go back to the ring at once,
    // so whatever they brought in is read before anything can block.
    while (take(record, true) == 0) {
      if (qn::console::end_data_wait_for_signal()) continue;
      // A line piped input has already given is taken at once: no pump,
      // no flush (the output's own clock brings it out meanwhile).
      if (qn::console::type_held_line()) continue;
      // Nothing the engine wrote waits in a buffer while it waits for input.
      if (!flushed) {
        qn::clib::flush_all();
        flushed = true;
      }
      _GOODWINDOWAPP();
      // The pump above may have put a key in the ring, and waiting then would leave it unread
      // until something else happened.
      if (ring_empty()) qn::win::wait(qn::console::data_run() ? kDataRunLookMs : -1);  // nothing came in: wait for input
    }
    if (record) qn::key::STATUS.set(record, qn::key::HAS_KEY);
    return 0;
  }
  // The call returns 0 with or without a key, so the caller has to look at the status field. It is
  // set after take because take overwrites the whole record.
  int16_t got = take(record, true);
  if (record) qn::key::STATUS.set(record, got ? qn::key::HAS_KEY : 0);
  return 0;
}

QN_EXPORT uint16_t KBDPEEK(uint8_t* record, uint16_t) {
  int16_t got = take(record, false);
  if (record) qn::key::STATUS.set(record, got ? qn::key::HAS_KEY : 0);
  return 0;
}

QN_EXPORT uint16_t KBDFLUSHBUFFER(uint16_t) {
  KEYBOARD(qn::key::FLUSH, nullptr);
  return 0;
}

// The shift state is the fifth word of the keyboard-information record.
QN_EXPORT uint16_t KBDSETSTATUS(const uint8_t* info, uint16_t) {
  if (info) kept_shift = qn::os2::KBD_SHIFT_STATE.get(info);
  return 0;
}

QN_EXPORT uint16_t KBDGETSTATUS(uint8_t* info, uint16_t) {
  if (info) qn::os2::KBD_SHIFT_STATE.set(info, kept_shift);
  return 0;
}

QN_EXPORT uint16_t KBDFREEFOCUS(uint16_t) { return 0; }
QN_EXPORT uint16_t KBDGETFOCUS(uint16_t, uint16_t) { return 0; }

QN_EXPORT int16_t MQINIT() {
  mouse.count = mouse.oldest = mouse.newest = 0;
  mouse.captured = false;
  return static_cast<int16_t>(mouse.y);
}

QN_EXPORT void MQADDENTRY(uint16_t mask) {
  int16_t prev_row = 0, prev_col = 0;
  if (mouse.count == 0) {
    mouse.oldest = mouse.newest = 0;
  } else {
    prev_row = qn::key::EVENT_ROW.get(mouse.events[mouse.newest]);
    prev_col = qn::key::EVENT_COLUMN.get(mouse.events[mouse.newest]);
    mouse.newest = (mouse.newest + 1) % 80;
  }
  // When all 80 places are taken the oldest event is lost: with oldest 0 and newest 79, newest has
  // wrapped to 0, the count goes back to 80 and oldest moves to 1.
  if (++mouse.count > 80) {
    mouse.count = 80;
    mouse.oldest = (mouse.oldest + 1) % 80;
  }
  uint8_t* e = mouse.events[mouse.newest];
  qn::key::EVENT_MASK.set(e, mask);
  qn::key::EVENT_TIME.set(e, qn::win::tick_count());
  if (mouse.status & 0x0200) {
    qn::key::EVENT_ROW.set(e, static_cast<int16_t>(mouse.y - prev_row));
    qn::key::EVENT_COLUMN.set(e, static_cast<int16_t>(mouse.x - prev_col));
  } else {
    // Pixels become zero-based text cells: with the starting cell size of 8 by 16, x 100 and y 40
    // give column 12 and row 2.
    qn::key::EVENT_ROW.set(e, static_cast<int16_t>(mouse.y / mouse.cell_h));
    qn::key::EVENT_COLUMN.set(e, static_cast<int16_t>(mouse.x / mouse.cell_w));
  }
}

QN_EXPORT int16_t MQGETENTRY(uint8_t* event) {
  // An empty queue leaves the caller's event untouched. With a null event the oldest entry is
  // still removed, just not copied.
  if (mouse.count == 0) return 0;
  if (event) std::memcpy(event, mouse.events[mouse.oldest], 10);
  mouse.oldest = (mouse.oldest + 1) % 80;
  --mouse.count;
  return 1;
}

QN_EXPORT void MQMOUSEEVENTHANDLER(uint16_t message, uint16_t key_flags, uint32_t position) {
  using namespace qn::win;
  // Each half of position is a signed 16-bit number, so a low half of 0xFFFF gives x -1, as can
  // happen when a captured pointer leaves the window.
  mouse.x = static_cast<int16_t>(position & 0xFFFF);
  mouse.y = static_cast<int16_t>(position >> 16);
  const qn::key::MarkingHooks& mk = mouse.marking;
  uint16_t mask = 0;
  switch (message) {
    case WM_MOUSEMOVE:
      if (mouse.captured) {
        // While marking is active the move goes to the extend hook and is queued with mask 0, the
        // same mask as a move without capture.
        if (mk.active && mk.active()) {
          if (mk.extend) mk.extend(mouse.x, mouse.y);
          mask = 0;
        } else {
          // Left and right held together give 3 | 0x20 = 0x23, and no button held gives 1.
          mask = (key_flags & 0x0001) ? 3 : 1;  // left button held
          if (key_flags & 0x0010) mask |= 0x08;  // middle
          if (key_flags & 0x0002) mask |= 0x20;  // right
        }
      }
      break;
    case WM_LBUTTONDOWN:
      // Only the press that starts the capture hides the cursor and may begin marking; another
      // press before the release is just queued.
      if (!mouse.captured) {
        mouse.captured = true;
        qn::win::set_capture(_HWNDSTDIO);
        qn::win::show_cursor(false);
        if (mk.allowed && mk.allowed() && mk.begin) mk.begin(mouse.x, mouse.y);
      }
      mask = 4;
      break;
    case WM_LBUTTONUP:
      // The capture is ended first, so the finish hook runs with the cursor already restored.
      qn::key::end_capture();
      if (mk.active && mk.active() && mk.finish) mk.finish(mouse.x, mouse.y);
      mask = 0;
      break;
    case WM_RBUTTONDOWN: mask = 0x40; break;
    case WM_MBUTTONDOWN: mask = 0x10; break;
    default: mask = 0; break;
  }
  MQADDENTRY(mask);
}

QN_EXPORT void MQGETCURRENTPOS(int16_t* row, int16_t* column) {
  if (row) *row = static_cast<int16_t>(mouse.y / mouse.cell_h);
  if (column) *column = static_cast<int16_t>(mouse.x / mouse.cell_w);
}

QN_EXPORT void MQSETDEVSTATUS(uint16_t status) { mouse.status = status; }
QN_EXPORT void MQGETDEVSTATUS(uint16_t* status) {
  if (status) *status = mouse.status;
}

QN_EXPORT uint16_t MOUREADEVENTQUE(uint8_t* event, const uint16_t*, uint16_t) {
  return MQGETENTRY(event) ? 0 : 393;
}

QN_EXPORT uint16_t MOUGETPTRPOS(uint8_t* position, uint16_t) {
  int16_t row = 0, col = 0;
  MQGETCURRENTPOS(&row, &col);
  if (position) {
    qn::os2::POINTER_ROW.set(position, row);
    qn::os2::POINTER_COLUMN.set(position, col);
  }
  return 0;
}

QN_EXPORT uint16_t MOUGETDEVSTATUS(uint16_t* status, uint16_t) {
  MQGETDEVSTATUS(status);
  return 0;
}

QN_EXPORT uint16_t MOUSETDEVSTATUS(const uint16_t* status, uint16_t) {
  if (status) MQSETDEVSTATUS(*status);
  return 0;
}

QN_EXPORT uint16_t MOUOPEN(const char*, uint16_t* handle) {
  if (handle) *handle = 0;
  return 0;
}

QN_EXPORT uint16_t MOUDRAWPTR(uint16_t) { return 0; }
