// quarn: the program a user starts.  It does what the desktop main program
// does to run the engine: load QNHOST by name, have it allocate the COMMON
// blocks, start the engine on the command line's tail, and end with it.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qn/exit.h"
#include "qn/module.h"
#include "qn/session.h"
#include "qn/task.h"

namespace {

template <typename F>
F* entry(qn::mod::hmodule h, const char* name) {
  return reinterpret_cast<F*>(qn::mod::sym(h, name));
}

}  // namespace

int main(int argc, char** argv) {
  qn::mod::register_program("WQUARN", "/proc/self/exe");

  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  qn::task::set_command_tail(tail);

  // Commands come from standard input a line at a time; the full-screen
  // console takes the terminal over when there is one to take.
  qn::session::set_face(qn::session::Face::Line);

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

  // The abort point: an orderly or fatal end of the engine unwinds to here.
  try {
    if (docomminit(1) != 0) return 1;
    int16_t rc = runquarn();
    if (rc == 666) return 1;
    exitquarn();
  } catch (const qn::EngineExit& e) {
    std::fflush(stdout);
    return e.status;
  }
  std::fflush(stdout);
  return 0;
}
