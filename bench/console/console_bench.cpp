// console_bench: writes 100,000 report lines through the console's
// teletype writer (WPUTS), headless, and prints the lines per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

  char line[128];
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "%8ld  CUSTOMER %-20s  REGION %-6s  AMOUNT %12.2f\n", i + 1,
                  i % 3 ? "SMITH AND SONS" : "JONES LTD", i % 2 ? "NORTH" : "SOUTH", (i % 977) * 13.25);
    wputs(line);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld lines in %.3f s: %.0f lines per second\n", lines, seconds, seconds > 0 ? lines / seconds : 0.0);
  return 0;
}
