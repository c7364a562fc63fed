// A telnet driver for the tests that lacks "_close_tel": a loop-back line
// (what is sent comes back), built as libqnrmtdrv.so in a folder of its
// own and put in a copy of the installation.
#include <cstdint>
#include <deque>

#define ENTRY extern "C" __attribute__((visibility("default")))

namespace {
std::deque<uint8_t> g_line;
}

ENTRY int16_t _open_tel(uint8_t*) { return 0; }
ENTRY int16_t _getc_tel() {
  if (g_line.empty()) return -1;
  const uint8_t b = g_line.front();
  g_line.pop_front();
  return b;
}
ENTRY int16_t _puts_tel(const char* text) {
  for (; *text; ++text) g_line.push_back(static_cast<uint8_t>(*text));
  return 0;
}
ENTRY void _putc_tel(int16_t byte) { g_line.push_back(static_cast<uint8_t>(byte)); }
ENTRY int16_t _bufcnt_tel() { return static_cast<int16_t>(g_line.size()); }
ENTRY void _flush_tel() { g_line.clear(); }
ENTRY void _send_break_tel() {}
