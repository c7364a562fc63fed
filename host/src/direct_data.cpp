// Direct data: one command run for another program, its output as text.
#include "qn/direct_data.h"

#include <cstring>

#include "qn/blocks/wenvir.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/engine_control.h"
#include "qn/global.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "qn/xlate.h"

namespace {

using namespace qn;

struct Answer {
  char* start = nullptr;  // the caller's answer buffer while a request runs
  char* write = nullptr;
  bool overflow = false;
  void (*engine)() = nullptr;
};

Answer A;

// Keys the ring holds once it is cleared (one slot always stays free),
// and what follows the command in it.
constexpr size_t kRingRoom = 255;
constexpr char kCommandEnd[] = "\r\n\r\n";

// The one-command re-entry of the engine: commands run and limit 1 for
// the typed command, then both as they were.
void reenter() {
  if (!host::engine_running()) return;
  int16_t count = wenvir::COMMANDS_RUN.get();
  int16_t limit = wenvir::COMMAND_LIMIT.get();
  wenvir::COMMANDS_RUN.put(1);
  wenvir::COMMAND_LIMIT.put(1);
  _RERUNQUARN();
  wenvir::COMMANDS_RUN.put(count);
  wenvir::COMMAND_LIMIT.put(limit);
}

// The engine clears the direct-data flag as it comes to read a command;
// the flag is set again when it starts reading the typed one.
void mark_output() { wenvir::DIRECT_DATA.put(1); }

void tell(uint16_t record, const char* text) {
  if (record == 0) return;
  const uint8_t* r = mem::ptr(global::lock(record), directdata::RECORD_BYTES);
  if (r == nullptr) return;
  using MessageFn = void(const char*);
  if (auto* f = code::as<MessageFn>(directdata::MESSAGE_ROUTINE.get(r))) f(text);
}

// Brings the desktop shell's window forward.
void bring_shell_forward() {
  mod::hmodule desk = mod::load("QWDESK");
  if (desk == 0) return;
  using HandleFn = uint16_t();
  if (auto* f = reinterpret_cast<HandleFn*>(mod::sym(desk, "_GetShellWindowHandle"))) {
    win::hwnd w = f();
    if (w != 0 && win::is_window(w)) {
      win::show(w, win::SW_RESTORE);
      win::bring_to_top(w);
      win::set_focus(w);
    }
  }
  mod::release(desk);
}

// The answer made ready for the other program.
void finish_answer(char* text) {
  const uint8_t* xlate = host::xlate_table();
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\f') c = ' ';
    if (c == ' ' && i > 0 && text[i - 1] == ' ' && i + 1 < n && text[i + 1] != ' ') c = '\t';
    text[i] = static_cast<char>(xlate[c]);
  }
}

}  // namespace

namespace qn::host {
void set_direct_data_engine(void (*run)()) { A.engine = run; }
}  // namespace qn::host

QN_EXPORT int16_t _QUARNDIRECTDATA(char* answer, const char* command, uint16_t record) {
  if (answer == nullptr || command == nullptr || block_far(Blk::WENVIR) == 0) return 1;
  if (wenvir::BUSY.get() != 0) {
    int r = ui::message_box(0, "Do you want to bring QUARN to the foreground?", "QUARN is busy",
                            ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
    if (r == ui::IDYES) bring_shell_forward();
    return static_cast<int16_t>(r);
  }
  // The engine takes commands once its start-up is done; pumping lets a
  // start-up that waits on a message get there.
  if (wenvir::COMMANDS_RUN.get() == 0) _GOODWINDOWAPP();
  if (wenvir::COMMANDS_RUN.get() == 0) return 1;

  // A command the ring cannot hold whole would be cut and the rest of it
  // run: it is refused and the caller told.
  if (std::strlen(command) + std::strlen(kCommandEnd) > kRingRoom) {
    tell(record, "COMMAND exceeds the keyboard buffer. COMMAND NOT RUN\n");
    return 1;
  }

  wenvir::BUSY.put(1);
  A.start = A.write = answer;
  A.overflow = false;
  answer[0] = 0;
  KEYBOARD(key::CLEAR_AND_TYPE, const_cast<char*>(command));
  KEYBOARD(key::TYPE, const_cast<char*>(kCommandEnd));
  wenvir::BUSY.put(1);
  wenvir::DIRECT_DATA.put(1);
  key::on_next_read(&mark_output);
  (A.engine ? A.engine : &reenter)();
  key::on_next_read(nullptr);

  if (A.overflow) tell(record, "DATA exceeds 16k. DATA TRUNCATED\n");
  finish_answer(answer);
  std::strcat(A.write, "\r\n");
  A.start = A.write = nullptr;
  wenvir::BUSY.put(0);
  wenvir::DIRECT_DATA.put(0);
  A.overflow = false;
  return 0;
}

QN_EXPORT void QUARNDIRECT(int16_t length, const uint8_t* text) {
  if (A.write == nullptr) return;
  int n = length;
  if (n < 1 || text == nullptr) n = 1;
  size_t offset = static_cast<size_t>(A.write - A.start);
  if (offset + static_cast<size_t>(n) + 1 < directdata::LIMIT) {
    size_t len = static_cast<size_t>(n - 1);
    if (len > 0) std::memcpy(A.write, text + 1, len);
    std::memcpy(A.write + len, "\r\n", 3);
    A.write += len + 2;
  } else {
    A.overflow = true;
  }
}
