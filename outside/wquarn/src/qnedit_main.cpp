// qnedit FILE [LINE]: the procedure editor on one file, without the
// engine.  It loads the editor link module by name and runs its StartVed
// as the desktop does; on a terminal the editor window is drawn full
// screen.  The exit status is the editor's result: 0 after a close, 5
// after Run; 1 when the editor cannot be started.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qn/face.h"
#include "qn/module.h"
#include "qn/session.h"

namespace {

using StartVedFn = int16_t (*)(uint16_t, const char*, int32_t, char*);

struct TerminalFace {
  ~TerminalFace() { qn::face::stop(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qnedit FILE [LINE]\n");
    return 1;
  }
  long line = 0;
  if (argc == 3) {
    char* end = nullptr;
    line = std::strtol(argv[2], &end, 10);
    if (!end || *end != '\0' || line < 0 || line > 65535) {
      std::fprintf(stderr, "qnedit: the line is a number from 0 to 65535: %s\n", argv[2]);
      return 1;
    }
  }
  const bool on_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  qn::session::set_face(on_terminal ? qn::session::Face::Screen : qn::session::Face::Line);
  const qn::mod::hmodule link = qn::mod::load("QNEDLINK");
  auto start = link ? reinterpret_cast<StartVedFn>(qn::mod::sym(link, "StartVed")) : nullptr;
  if (!start) {
    std::fprintf(stderr, "qnedit: cannot load QNEDLINK: %s\n", qn::mod::last_error().c_str());
    return 1;
  }
  TerminalFace face;
  if (on_terminal) qn::face::start(qn::face::Options{});
  char final_name[80] = {};
  const int16_t result = start(0, argv[1], static_cast<int32_t>(line), final_name);
  qn::face::stop();
  if (result == -2) {
    std::fprintf(stderr, "qnedit: the editor needs the full screen of a terminal\n");
    return 1;
  }
  if (result < 0) {
    std::fprintf(stderr, "qnedit: the editor could not start, or an end signal closed it\n");
    return 1;
  }
  return result;
}
