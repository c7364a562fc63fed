// console_bench: writes 100,000 report lines through the console's
// teletype writer (WPUTS), headless, and prints the lines per second.
// After the run it checks that the console's cells and the window's
// drawn surface both hold the last 24 lines, with the cursor's row blank
// below them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qn/gdi.h"
#include "qn/mem.h"

#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/win.h"

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 100000;
  qn::ui::set_quiet(true);
  qn::mod::hmodule host = qn::mod::load("QNHOST");
  if (host == 0) {
    std::fprintf(stderr, "console_bench: cannot load QNHOST: %s\n", qn::mod::last_error().c_str());
    return 1;
  }
  auto* docomminit = reinterpret_cast<int16_t (*)(int16_t)>(qn::mod::sym(host, "_DOCOMMINIT"));
  auto* create = reinterpret_cast<uint16_t (*)(const char*, uint32_t, int16_t, int16_t, int16_t, int16_t, uint16_t,
                                               uint16_t, int16_t)>(qn::mod::sym(host, "CREATESTDIOWINDOW"));
  auto* wputs = reinterpret_cast<int16_t (*)(const char*)>(qn::mod::sym(host, "WPUTS"));
  if (!docomminit || !create || !wputs || docomminit(1) != 0) {
    std::fprintf(stderr, "console_bench: QNHOST lacks its console\n");
    return 1;
  }
  qn::win::hwnd console = create("", qn::win::WS_CHILD, 0, 0, 0, 0, 0, 1, 0);
  if (console == 0) return 1;
  qn::win::show(console, qn::win::SW_SHOW);

  auto* viobuffer = reinterpret_cast<uint32_t (*)()>(qn::mod::sym(host, "_GETVIOBUFFER"));
  if (!viobuffer) return 1;

  auto text_of = [](long i, char* line, size_t room) {
    std::snprintf(line, room, "%8ld  CUSTOMER %-20s  REGION %-6s  AMOUNT %12.2f\n", i + 1,
                  i % 3 ? "SMITH AND SONS" : "JONES LTD", i % 2 ? "NORTH" : "SOUTH", (i % 977) * 13.25);
  };
  // The lines are made before the clock starts: the run times the
  // console, not the formatting of its text.
  char line[128];
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(lines));
  for (long i = 0; i < lines; ++i) {
    text_of(i, line, sizeof line);
    texts.emplace_back(line);
  }
  auto start = std::chrono::steady_clock::now();
  for (const std::string& t : texts) wputs(t.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld lines in %.3f s: %.0f lines per second\n", lines, seconds, seconds > 0 ? lines / seconds : 0.0);

  // The cells and the surface: row r holds line (lines - 24 + r), padded
  // with blanks; row 24 is blank.
  const uint8_t* cells = qn::mem::ptr(viobuffer(), 2 * 80 * 26);
  if (!cells) return 1;
  int wrong = 0;
  for (int r = 0; r < 25; ++r) {
    std::string want(80, ' ');
    long i = lines - 24 + r;
    if (r < 24 && i >= 0) {
      text_of(i, line, sizeof line);
      std::string t(line);
      t.pop_back();
      want.replace(0, t.size(), t);
    }
    std::string have, drawn = qn::gdi::surface_row(console, r).substr(0, 80);
    for (int c = 0; c < 80; ++c) {
      uint8_t ch = cells[2 * (r * 80 + c)];
      have.push_back(static_cast<char>(ch == 0 ? ' ' : ch));
    }
    if (have != want || drawn != want) {
      if (wrong++ < 3)
        std::fprintf(stderr, "row %d:\n  want  [%s]\n  cells [%s]\n  drawn [%s]\n", r, want.c_str(), have.c_str(),
                     drawn.c_str());
    }
  }
  if (wrong) {
    std::fprintf(stderr, "console_bench: %d rows differ from the last lines written\n", wrong);
    return 1;
  }
  std::printf("cells and surface hold the last 24 lines\n");
  return 0;
}
