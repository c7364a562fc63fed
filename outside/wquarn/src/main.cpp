// quarn: the program a user starts.  It does what the desktop main program
// does to run the engine: load QNHOST by name, have it allocate the COMMON
// blocks, open its frame with the console window, start the engine on the
// command line's tail, and end with it.
//
// On a terminal (standard input and output both), the console window is
// drawn full screen and the terminal's keys go to it; otherwise commands
// come from standard input a line at a time and console output goes to
// standard output.
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "desktop.h"
#include "face_hooks.h"
#include "qn/face.h"
#include "qn/ending.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "qn/profile.h"
#include "qn/session.h"
#include "qn/task.h"

namespace {

template <typename F>
F* entry(qn::mod::hmodule h, const char* name) {
  return reinterpret_cast<F*>(qn::mod::sym(h, name));
}

// The terminal is given back however main is left.
struct TerminalFace {
  ~TerminalFace() { qn::face::stop(); }
};

// Work files that runs which no longer run left behind (a run ended by
// SIGKILL): partial copies in the working directory, inherited state
// beside the program, settings in the settings directory.
void sweep_left_overs() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  program = program.substr(0, program.rfind('/') == std::string::npos ? 0 : program.rfind('/'));
  qn::ending::sweep_work_files(".", ".QN??????.CPY");
  qn::ending::sweep_work_files(program, "QUARN.ENV.??????");
  for (const char* name : {"WQUARN.INI.??????", "WQUARN.EIS.??????", "QUARN.ENV.??????"})
    qn::ending::sweep_work_files(qn::profile::windir(), name);
}

// The shell stand-in, when WQUARN.INI asks for it ([Shell] InProcess=1):
// loaded before the engine starts, so that the engine runs as it does
// beside the desktop shell.
void start_shell(qn::win::hwnd frame) {
  if (qn::profile::get_int("Shell", "InProcess", 0, "WQUARN.INI") != 1) return;
  qn::mod::hmodule shell = qn::mod::load("QRNSHELL");
  auto* start = shell ? entry<int16_t(uint16_t)>(shell, "STARTSHELL") : nullptr;
  if (start == nullptr || start(frame) == 0)
    std::fprintf(stderr, "quarn: the shell stand-in cannot be started%s%s\n", shell ? "" : ": ",
                 shell ? "" : qn::mod::last_error().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  qn::mod::hmodule program = qn::mod::register_program("WQUARN", "/proc/self/exe");

  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  qn::task::set_command_tail(tail);

  bool on_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  qn::session::set_face(on_terminal ? qn::session::Face::Screen : qn::session::Face::Line);

  sweep_left_overs();

  qn::mod::hmodule host = qn::mod::load("QNHOST");
  if (host == 0) {
    std::fprintf(stderr, "quarn: cannot load QNHOST: %s\n", qn::mod::last_error().c_str());
    return 1;
  }
  auto* docomminit = entry<int16_t(int16_t)>(host, "_DOCOMMINIT");
  auto* runquarn = entry<int16_t()>(host, "_RUNQUARN");
  auto* exitquarn = entry<void()>(host, "_EXITQUARN");
  if (!docomminit || !runquarn || !exitquarn) {
    std::fprintf(stderr, "quarn: QNHOST lacks its start entries\n");
    return 1;
  }

  // The end signals end the run in order (the terminal face takes them
  // over with its own hard-end step).
  if (!on_terminal) qn::ending::catch_end_signals(nullptr);

  TerminalFace face;
  // The abort point: an orderly or fatal end of the engine unwinds to here.
  try {
    if (docomminit(1) != 0) return 1;
    qn::wquarn::Desktop desktop;
    std::string error;
    if (!qn::wquarn::open_desktop(host, program, &desktop, &error)) {
      std::fprintf(stderr, "quarn: %s\n", error.c_str());
      return 1;
    }
    start_shell(desktop.frame);
    if (on_terminal) {
      qn::wquarn::register_face_hooks();
      qn::face::Options options;
      options.frame = desktop.frame;
      options.cells = desktop.console;
      qn::face::start(options);
    }
    // The character translation table before any DDE answer is made, then
    // the DDE server.
    if (auto* xlate = entry<int16_t()>(host, "_GETXLATETABLE")) xlate();
    if (auto* startdde = entry<int16_t()>(host, "STARTDDE")) startdde();
    int16_t rc = runquarn();
    if (rc == 666) return 1;
    exitquarn();
  } catch (const std::bad_alloc&) {
    // Out of memory wherever it struck: said as such, and what is open is
    // closed and written out on the way out.
    std::fflush(stdout);
    std::fprintf(stderr, "quarn: not enough memory, the run is ended\n");
    return 1;
  } catch (const qn::EngineExit& e) {
    std::fflush(stdout);
    // An orderly end after a failure that lost output says so.
    return e.status == 0 && qn::ending::failed() ? 1 : e.status;
  }
  std::fflush(stdout);
  return qn::ending::failed() ? 1 : 0;
}
