// Engine start, re-entry and exit, and the message pump.
#include "qn/engine_control.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qn/blocks/envir.h"
#include "qn/blocks/wenvir.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/console.h"
#include "qn/console_window.h"
#include "qn/ending.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/task.h"
#include "qn/win.h"

// Declared exported in qn/engine_control.h.
int16_t _BQUARNLOOP = 0;

namespace {

using RootFn = void(const uint8_t*);
using VoidFn = void();
using ScrFn = int16_t(int, ...);

// The engine's entry points and console state, shared by the exported functions below. _RUNQUARN
// binds qrnscr, okexit and root; a null pointer means not bound, and _EXITQUARN and _RERUNQUARN
// then skip the call.
struct Run {
  ScrFn* qrnscr = nullptr;
  VoidFn* okexit = nullptr;
  RootFn* root = nullptr;
  bool running = false;
  // Kept as plain bytes: _REGISTERJMPBUF and _GETJMPBUF copy exactly these 18 bytes, so a caller's
  // buffer must be at least that long.
  uint8_t jmpbuf[18] = {};
  uint16_t parent = 0;
  qn::host::ConsoleHooks hooks;
  VoidFn* bdexit = nullptr;
  // Stays true after a successful lookup of BDEXIT; a failed lookup clears it again, so the next
  // _EXIT tries once more.
  bool bdexit_bound = false;
  qn::host::ReentryHooks reentry;
};

Run run;

bool shell_present() { return qn::mod::handle("QRNSHELL.EXE") != 0 || qn::mod::handle("QNADHOC.EXE") != 0; }

void show_console() {
  if (run.hooks.show_maximized) run.hooks.show_maximized();
  if (run.hooks.focus) run.hooks.focus();
}

void hide_console() {
  if (run.hooks.hide) run.hooks.hide();
}

const uint8_t* command_tail() { return qn::mem::at(qn::task::command_tail(), 128); }

void yield() { _GOODWINDOWAPP(); }

}  // namespace

namespace qn::host {
bool engine_running() { return run.running; }
uint16_t console_parent() { return run.parent; }
void set_console_parent(uint16_t wnd) { run.parent = wnd; }
void set_console_hooks(const ConsoleHooks& h) { run.hooks = h; }
void show_console_maximized() { show_console(); }
void hide_console() { ::hide_console(); }
bool console_visible() { return _HWNDSTDIO != 0 && qn::win::is_visible(_HWNDSTDIO); }
const ConsoleHooks& console_hooks() { return run.hooks; }
void set_reentry_hooks(const ReentryHooks& h) { run.reentry = h; }
}  // namespace qn::host

QN_EXPORT int16_t _GOODWINDOWAPP() {
  // An end signal ends the run here, in order, once: the main program's
  // abort point closes what is open and the buffers reach their files.
  // A data run (MODIFY) ends its data first and closes its files; the
  // signal ends the engine at the first pump after it.
  static bool ending = false;
  // The flag is set before the throw, so a pump call made while the stack unwinds does not throw a
  // second time.
  if (int sig = qn::ending::pending_signal(); sig != 0 && !ending && !qn::console::data_run()) {
    ending = true;
    // The exit code is 128 plus the signal number: signal 15 gives 143.
    throw qn::EngineExit{128 + sig, false};
  }
  int16_t result = 0;
  qn::win::Msg m;
  // Handles messages until the queue is empty or STOP is set. The result is that of the last
  // message handled, or 0 when there was none.
  while (qn::win::peek(&m, true)) {
    result = static_cast<int16_t>(qn::win::pump_message(m));
    // STOP lies in the WENVIR block, so the block is tested first: the pump can be called before
    // the block exists.
    if (qn::block_far(qn::Blk::WENVIR) != 0 && qn::wenvir::STOP.get() != 0) break;
  }
  return result;
}

// Returns 1 after ROOT has come back, or 666 when one of the three entry points could not be
// bound.
QN_EXPORT int16_t _RUNQUARN() {
  const uint8_t* tail = command_tail();
  using MaxFn = uint16_t(uint16_t);
  if (auto* setmax = qn::host::bind<MaxFn>("DOSSETMAXFH", "QNHOST")) setmax(255);
  qn::wenvir::BUSY.put(0);
  qn::wenvir::SHELL.put(0);
  qn::wenvir::MESSAGES_OFF.put(0);
  qn::wenvir::STOP.put(0);
  if (shell_present()) qn::wenvir::SHELL.put(1);

  // Each lookup is made only if the one before succeeded, so no further bind comes between the
  // first failure and the question to last_shortage below.
  run.qrnscr = qn::host::bind<ScrFn>("_QRNSCR", "QNSCREEN");
  run.okexit = run.qrnscr ? qn::host::bind<VoidFn>("OKEXIT", "QNCORE") : nullptr;
  run.root = run.okexit ? qn::host::bind<RootFn>("ROOT", "QNCORE") : nullptr;
  if (run.qrnscr == nullptr || run.okexit == nullptr || run.root == nullptr) {
    show_console();
    // Modules that are there but could not be loaded for want of memory
    // or of file descriptors are not said to be missing.
    switch (qn::mod::last_shortage()) {
      case qn::mod::Shortage::Memory:
        qn::console::write(std::string("\nNot enough memory to load QUARN\nFatal QUARN exit.\n"));
        break;
      case qn::mod::Shortage::Descriptors:
        qn::console::write(std::string("\nToo many open files to load QUARN\nFatal QUARN exit.\n"));
        break;
      case qn::mod::Shortage::None:
        qn::console::write(std::string("\nCannot find either qrnscr okexit or root\nFatal QUARN exit.\n"));
        break;
    }
    return 666;
  }
  // Set before the first call into the engine, so engine_running already answers true while QRNSCR
  // and ROOT work.
  run.running = true;
  run.qrnscr(0);
  run.root(tail);
  hide_console();
  return 1;
}

// Enters ROOT again with the command tail as it stands now. It relies on the pointer bound by
// _RUNQUARN; without it the hooks and the console steps still run.
QN_EXPORT int16_t _RERUNQUARN() {
  // Asked before and after the command, since the command itself may change either word.
  auto visible = [] { return qn::wenvir::DDE_CONVERSATION.get() == 0 && qn::wenvir::DIRECT_DATA.get() == 0; };
  if (visible()) show_console();
  // The hook after runs however the command ends (an orderly end of the
  // engine unwinds through here too).
  struct After {
    ~After() {
      if (run.reentry.after) run.reentry.after();
    }
  };
  if (run.reentry.before) run.reentry.before();
  {
    // The inner block ends this object's life before the console is shown again, so the after hook
    // comes first. It is made after the before hook: if that one throws, the after hook does not
    // run.
    After after;
    if (run.root) run.root(command_tail());
  }
  if (visible()) show_console();
  return 1;
}

QN_EXPORT void _EXITQUARN() {
  if (run.okexit) run.okexit();
}

QN_EXPORT void _REGISTERJMPBUF(const uint8_t* buffer) {
  if (buffer) std::memcpy(run.jmpbuf, buffer, sizeof run.jmpbuf);
}

QN_EXPORT void _GETJMPBUF(uint8_t* buffer) {
  if (buffer) std::memcpy(buffer, run.jmpbuf, sizeof run.jmpbuf);
}

QN_EXPORT void _EXIT(int16_t) {
  if (!run.bdexit_bound) {
    // Set ahead of the lookup, so an _EXIT that arrives while the lookup is still running does not
    // start another one.
    run.bdexit_bound = true;
    run.bdexit = qn::host::bind_reported<VoidFn>("BDEXIT", "QNCORE");
    if (run.bdexit == nullptr) {
      run.bdexit_bound = false;
      return;
    }
  }
  if (run.bdexit) run.bdexit();
}

QN_EXPORT void DOSEXIT(uint16_t, uint16_t) {}

QN_EXPORT void WINBYE() {
  // The close request is posted, not carried out here, so the caller returns before the window
  // handles it.
  if (run.parent != 0) qn::win::post(run.parent, qn::win::WM_CLOSE, 0, 0);
}

QN_EXPORT void SETBUSYFLAG(const int16_t* busy) {
  int16_t word = busy ? *busy : 0;
  // Stored before the desktop is told and before the pump runs, so message handlers already see
  // the new value.
  qn::wenvir::BUSY.put(word);
  if (shell_present()) {
    qn::mod::hmodule desk = qn::mod::handle("QWDESK.DLL");
    // In 16-bit Windows, handle values up to 32 are error codes, not modules.
    if (desk > 32) {
      using BusyFn = void(int16_t);
      if (auto* f = reinterpret_cast<BusyFn*>(qn::mod::sym(desk, "_UpdateQuarnBusyStatus"))) f(word);
    }
  }
  yield();
}

// Returns 0 when there is no shell, no desktop module or no such entry in it; otherwise the low 16
// bits of the desktop's answer.
QN_EXPORT int16_t SHELLCOMMAND(const char* text, const int16_t* length) {
  if (!shell_present()) return 0;
  qn::mod::hmodule desk = qn::mod::handle("QWDESK.DLL");
  if (desk <= 32) return 0;
  using CmdFn = int32_t(const char*);
  auto* f = reinterpret_cast<CmdFn*>(qn::mod::sym(desk, "_ExternalShellCommand"));
  if (f == nullptr) return 0;
  char buf[128] = {};
  int n = length ? *length : 0;
  // The zeroed buffer keeps its last byte as the NUL: a length of 200 is cut to 127. A length of
  // zero or less sends an empty command.
  if (n > 127) n = 127;
  if (n > 0 && text) {
    // The text may end before the given length; nothing past its NUL is read.
    size_t avail = strnlen(text, static_cast<size_t>(n));
    std::memcpy(buf, text, avail);
  }
  int16_t r = static_cast<int16_t>(f(buf));
  yield();
  return r;
}

QN_EXPORT int16_t CSHELLCOMMAND(const char* text) {
  int16_t n = static_cast<int16_t>(text ? std::strlen(text) : 0);
  return SHELLCOMMAND(text, &n);
}

QN_EXPORT int16_t LOADSHELLCOMMAND(const char* text, const int16_t* length) {
  if (!shell_present()) {
    // The desktop shell programs are started from the installation when
    // they are installed there.
    bool started = false;
    for (const char* prog : {"qrnshell", "qnadhoc"}) {
      std::string path = qn::mod::dir() + "/" + prog;
      if (access(path.c_str(), X_OK) == 0) {
        // Pending console output goes out before the new program can write its own.
        qn::console::flush();
        pid_t pid = fork();
        if (pid == 0) {
          execl(path.c_str(), prog, static_cast<char*>(nullptr));
          // Reached only when execl failed. _exit leaves the child without running the exit
          // handlers it inherited from the parent.
          _exit(127);
        }
        // This tells that the fork worked, not that the program could be run. After a failed fork
        // the next name is tried.
        if (pid > 0) {
          started = true;
          break;
        }
      }
    }
    if (!started) return 0;
  }
  // SHELLCOMMAND looks for the shell again, so a program just started counts only if its module is
  // found by then; otherwise the result is 0.
  return SHELLCOMMAND(text, length);
}

QN_EXPORT void SHOWQUARNWINDOW() {
  if (run.parent == 0) return;
  if (qn::wenvir::SHELL.get() != 0 || qn::mod::handle("WQUARN.EXE") == 0) show_console();
}

// Value 2 puts the window away, 1 and 3 show it, and others do nothing.
QN_EXPORT void SHOWQUARNWINDOWEXT(const int16_t* show) {
  if (run.parent == 0 || show == nullptr) return;
  switch (*show) {
    case 2: {
      // The default applies when the INI file has no ICONHIDE: in run mode 4 it is 1 and the
      // window is minimized, in other modes it is 0 and the console is hidden.
      int deflt = qn::envir::RUN_MODE.get() == 4 ? 1 : 0;
      if (qn::profile::get_int("RUNTIME", "ICONHIDE", deflt, "WQUARN.INI") != 0)
        qn::win::post(run.parent, qn::win::WM_SYSCOMMAND, 0xF020 /* SC_MINIMIZE */, 0);
      else
        hide_console();
      break;
    }
    case 1:
    case 3: show_console(); break;
    default: break;
  }
}
