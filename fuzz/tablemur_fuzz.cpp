// Fuzzes the keystroke script TABLEMUR.QEX: any bytes read by the
// session's script reader and typed to a fake line.  What the line gets
// is exactly the input with line ends as CR and every other control
// character but TAB left out; one pause comes before each character that
// follows a line break, and one more after every eighth line break.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qn/code.h"
#include "qn/qwterm.h"
#include "qn/term_session.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string g_line;
uint32_t g_pauses = 0;

void to_line(int16_t byte) { g_line.push_back(static_cast<char>(byte)); }
void counted_pause(uint32_t) { ++g_pauses; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  *slot(PUTC) = qn::code::of(&to_line);
  g_line.clear();
  g_pauses = 0;
  std::FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : nullptr;
  if (!f) return 0;
  bool first_break = true;
  ScriptReader r;
  r.file = f;
  r.first_break = &first_break;
  r.pause_between = 30;
  r.pause_first = 630;
  r.pause_eighth = 30;
  r.pause = &counted_pause;
  for (int c; (c = script_next(r)) >= 0;) {
    check(c == '\r' || c == '\t' || c >= 0x20);
    drv_putc(static_cast<int16_t>(c));
  }
  std::fclose(f);
  std::string want;
  uint32_t breaks = 0, waits = 0;
  bool after_break = false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c != '\n' && c < 0x20 && c != '\t') continue;
    if (after_break) ++waits;
    after_break = false;
    if (c == '\n') {
      want.push_back('\r');
      after_break = true;
      if (++breaks % 8 == 0) ++waits;
    } else {
      want.push_back(static_cast<char>(c));
    }
  }
  check(g_line == want);
  check(g_pauses == waits);
  check(first_break == (breaks == 0 || waits == breaks / 8));
  return 0;
}
