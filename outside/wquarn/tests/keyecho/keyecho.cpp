// keyecho: the console window on the terminal, showing each key record
// it makes of the terminal's keys as "key XX YY SSSS" (character, scan
// code, shift state in hex) until a plain 'q'.
#include <cstdio>
#include <string>

#include "desktop.h"
#include "face_hooks.h"
#include "qn/face.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "qn/session.h"

// Drives QNHOST's console through entries looked up by name: DOCOMMINIT runs first, then the
// windows are opened, then the face is started on them. Each pass of the loop reads one record and
// writes its text back to the same console. The exit status tells how the run went: 0 after the
// quitting key, 2 or 3 when setup fails, 10 plus the engine's status when EngineExit unwinds.
int main() {
  qn::mod::hmodule program = qn::mod::register_program("KEYECHO", "/proc/self/exe");
  qn::session::set_face(qn::session::Face::Screen);
  qn::mod::hmodule host = qn::mod::load("QNHOST");
  if (host == 0) return 2;
  auto fn = [&](const char* name) { return qn::mod::sym(host, name); };
  auto* docomminit = reinterpret_cast<int16_t (*)(int16_t)>(fn("_DOCOMMINIT"));
  auto* wputs = reinterpret_cast<int16_t (*)(const char*)>(fn("WPUTS"));
  auto* charin = reinterpret_cast<uint16_t (*)(uint8_t*, uint16_t, uint16_t)>(fn("KBDCHARIN"));
  // The order of the tests matters: DOCOMMINIT is called only once all three entries are found.
  if (!docomminit || !wputs || !charin || docomminit(1) != 0) return 2;
  qn::wquarn::Desktop desktop;
  std::string error;
  if (!qn::wquarn::open_desktop(host, program, &desktop, &error)) return 2;
  qn::wquarn::register_face_hooks();
  qn::face::Options options;
  options.frame = desktop.frame;
  options.cells = desktop.console;
  if (!qn::face::start(options)) return 3;
  qn::win::show(desktop.frame, qn::win::SW_SHOWMAXIMIZED);
  qn::win::show(desktop.console, qn::win::SW_SHOWMAXIMIZED);
  qn::win::set_focus(desktop.console);
  wputs("ready\n");
  try {
    for (;;) {
      uint8_t rec[10] = {};
      charin(rec, 0, 0);
      char line[64];
      // The shift state is stored low byte first: bytes 03 and 01 print as 0103.
      std::snprintf(line, sizeof line, "key %02X %02X %04X\n", rec[0], rec[1], rec[4] | rec[5] << 8);
      wputs(line);
      // Any shift state bit, in either byte, keeps a 'q' from ending the loop.
      if (rec[0] == 'q' && (rec[4] | rec[5]) == 0) break;
    }
  } catch (const qn::EngineExit& e) {
    qn::face::stop();
    return 10 + e.status;
  }
  wputs("bye\n");
  qn::face::stop();
  return 0;
}
