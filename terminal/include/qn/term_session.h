// QWTERM's session entries: QWEMUL runs one terminal session (or one
// host-driven transfer, "/X", or one Kermit request, "/K") inside the
// call and returns its status; QWXFER and QWKERMIT are QWEMUL with "/X"
// and with the request block as command line; _HANDLECOMM drains the line
// into the terminal screen.  Far pointers cross the boundary: the record
// and the texts lie in emulated memory.
#pragma once
#include <cstdint>
#include <cstdio>

#include "qn/api.h"

QN_EXPORT int16_t QWEMUL(uint32_t command_line, uint32_t record);
QN_EXPORT int16_t QWXFER(uint32_t unused, uint32_t record);
QN_EXPORT int16_t QWKERMIT(uint32_t request, uint32_t record);
QN_EXPORT int16_t _HANDLECOMM();

namespace qn::term {

// What a test reads of the last session.
struct SessionFacts {
  char title[32];      // the window title it was created with
  int16_t window_option;
  uint32_t close_calls;  // _CLOSE_DRV calls by event 5
  uint16_t script_pauses[3];  // between-line, first-break, every-eighth (hundredths)
  bool map_written;    // TEMP.KB2 written at the end
};
QN_API const SessionFacts& session_facts();

// One receive step: -1 when no character came.
QN_API int16_t receive_step();

// The keystroke script's reader over an open file: the next byte to send
// (a line end as CR; control characters other than TAB skipped), -1 at
// the end of the file.  The first character after a line break waits the
// first-break pause the first time in the process (first_break is then
// cleared), the between-line pause after; every eighth line break adds
// the every-eighth pause.  Pauses are in hundredths of a second.
struct ScriptReader {
  std::FILE* file = nullptr;
  uint32_t lines = 0;
  bool new_line = false;
  bool* first_break = nullptr;
  uint16_t pause_between = 0, pause_first = 0, pause_eighth = 0;
  void (*pause)(uint32_t hundredths) = nullptr;
};
QN_API int script_next(ScriptReader& r);

}  // namespace qn::term
