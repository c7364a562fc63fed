// The keyboard ring and the mouse queue.
//
// Every producer of input (the console window, the DDE server, the
// direct-data service, the clipboard paste, the desktop libraries) types
// 10-byte key records into one ring of 256 slots; the engine's keyboard
// module and the C-library input read it.  Mouse messages of the console
// window go into an 80-event queue read through the OS/2-style mouse
// services.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::key {

// Key record (10 bytes).
inline constexpr At<uint8_t> CHAR{0};
inline constexpr At<uint8_t> SCAN{1};
inline constexpr At<uint8_t> STATUS{2};  // 0x40 when the record holds a key
inline constexpr At<uint8_t> RESERVED{3};
inline constexpr At<uint16_t> SHIFT{4};
inline constexpr At<uint32_t> TIME{6};
inline constexpr unsigned RECORD_BYTES = 10;
inline constexpr uint8_t HAS_KEY = 0x40;

// Shift-state bits.
enum : uint16_t {
  RIGHT_SHIFT = 0x0001,
  LEFT_SHIFT = 0x0002,
  CTRL = 0x0004,
  ALT = 0x0008,
  SCROLL_LOCK = 0x0010,
  CAPS_LOCK = 0x0040,
  INSERT_ON = 0x0080,
  NUM_LOCK = 0x2000,
};

// Mouse event (10 bytes).
inline constexpr At<uint16_t> EVENT_MASK{0};
inline constexpr At<uint32_t> EVENT_TIME{2};
inline constexpr At<int16_t> EVENT_ROW{6};
inline constexpr At<int16_t> EVENT_COLUMN{8};

enum Operation : int16_t { PUT = 1, GET = 2, TYPE = 3, CLEAR_AND_TYPE = 4, PEEK = 5, FLUSH = 6 };

// Keys waiting in the ring.
QN_API int pending();
// Keys the ring can take before it is full.
QN_API int room();

// True while a reader waits in KBDCHARIN for a key to come (the line
// mode's standard input is read only then).
bool waiting();
// A reader that waits for a key in a loop of its own (the ring looked at
// without waiting, the messages pumped between) counts as waiting, as one
// in KBDCHARIN does, for as long as this lives.
class QN_API WaitingReader {
 public:
  WaitingReader();
  ~WaitingReader();
  WaitingReader(const WaitingReader&) = delete;
  WaitingReader& operator=(const WaitingReader&) = delete;
};

// The line editor tells while it holds a typed line that is not yet
// entered: an Enter typed for the engine from outside would submit it.
QN_API void set_line_held(bool held);
QN_API bool line_held();

// While a routine of the screen designer runs (CHAIN holds one of these
// around it), the keyboard is the designer's: Alt+F4 goes into the ring
// as a key of its own (0, scan 107) instead of closing the frame.
class QN_API DesignerKeyboard {
 public:
  DesignerKeyboard();
  ~DesignerKeyboard();
  DesignerKeyboard(const DesignerKeyboard&) = delete;
  DesignerKeyboard& operator=(const DesignerKeyboard&) = delete;
};
QN_API bool designer_holds_keyboard();


}  // namespace qn::key

QN_EXPORT int16_t KEYBOARD(int16_t operation, void* record_or_text);
QN_EXPORT uint16_t KBDCHARIN(uint8_t* record, uint16_t no_wait, uint16_t handle);
QN_EXPORT uint16_t KBDPEEK(uint8_t* record, uint16_t handle);
QN_EXPORT uint16_t KBDFLUSHBUFFER(uint16_t handle);
QN_EXPORT uint16_t KBDSETSTATUS(const uint8_t* info, uint16_t handle);
QN_EXPORT uint16_t KBDGETSTATUS(uint8_t* info, uint16_t handle);
QN_EXPORT uint16_t KBDFREEFOCUS(uint16_t handle);
QN_EXPORT uint16_t KBDGETFOCUS(uint16_t wait, uint16_t handle);
QN_EXPORT int16_t INSFLAG;

QN_EXPORT int16_t MQINIT();
QN_EXPORT void MQADDENTRY(uint16_t mask);
QN_EXPORT int16_t MQGETENTRY(uint8_t* event);
QN_EXPORT void MQMOUSEEVENTHANDLER(uint16_t message, uint16_t key_flags, uint32_t position);
QN_EXPORT void MQGETCURRENTPOS(int16_t* row, int16_t* column);
QN_EXPORT void MQSETDEVSTATUS(uint16_t status);
QN_EXPORT void MQGETDEVSTATUS(uint16_t* status);
QN_EXPORT uint16_t MOUREADEVENTQUE(uint8_t* event, const uint16_t* wait, uint16_t handle);
QN_EXPORT uint16_t MOUGETPTRPOS(uint8_t* position, uint16_t handle);
QN_EXPORT uint16_t MOUGETDEVSTATUS(uint16_t* status, uint16_t handle);
QN_EXPORT uint16_t MOUSETDEVSTATUS(const uint16_t* status, uint16_t handle);
QN_EXPORT uint16_t MOUOPEN(const char* name, uint16_t* handle);
QN_EXPORT uint16_t MOUDRAWPTR(uint16_t handle);

namespace qn::key {

// Cell size of the console font in pixels (mouse positions to cells).
void set_cell_size(int width, int height);

// Screen marking by mouse, served by the clipboard code when it is there.
struct MarkingHooks {
  bool (*allowed)() = nullptr;
  void (*begin)(int x, int y) = nullptr;
  void (*extend)(int x, int y) = nullptr;
  void (*finish)(int x, int y) = nullptr;
  bool (*active)() = nullptr;
};
void set_marking_hooks(const MarkingHooks& hooks);

// Ends a mouse capture of the console window (it lost the keyboard).
void end_capture();

// A call made once, when a reader next takes or looks at a key waiting in
// the ring: the moment the engine starts to read a command typed for it
// (the direct-data service marks the command's output from there).  A
// null hook cancels it.
void on_next_read(void (*hook)());

}  // namespace qn::key
