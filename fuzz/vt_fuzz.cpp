// Fuzzes the terminal emulator: any host bytes through vt_put_char, with
// IBM mode, a monochrome display, the emulation and the status line
// chosen by the first byte.  After every byte the cursor stays in rows 0
// to 23 and columns 0 to 80, the parser's sequence stays inside its 32
// bytes (the last one only ever the closing NUL), the margins stay a
// region of at least two rows, and every answer sent to the host is one
// of the terminal's answer texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/code.h"
#include "qn/qwterm.h"
#include "qn/zrahost.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_position_report(const char* t) {
  if (std::strlen(t) != 8 || std::strncmp(t, "\x1b[", 2) != 0 || t[4] != ';' || t[7] != 'R') return false;
  const int row = (t[2] - '0') * 10 + (t[3] - '0');
  const int column = (t[5] - '0') * 10 + (t[6] - '0');
  return row >= 1 && row <= 24 && column >= 1 && column <= 81;
}

int16_t answer(const char* text) {
  static const char* const kAnswers[] = {"\x1b[?6c", "\x1b[?62;0;2;6c", "\x1b[>1;21;9c", "\x1b[>1;21;0c",
                                         "\x1b[?10n", "\x1b[?13n",      "\x1b[0n",      "\x1b[?20n"};
  bool known = is_position_report(text);
  for (const char* a : kAnswers) known = known || std::strcmp(text, a) == 0;
  check(known);
  return 0;
}

int16_t quiet_line() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  if (size < 1) return 0;
  *slot(PUTS) = qn::code::of(&answer);
  *slot(BUFCNT) = qn::code::of(&quiet_line);
  const uint8_t options = data[0];
  set_ibm_mode(options & 1);
  qn::zra::set_display_type(options & 2 ? 0 : 1);
  set_monochrome(options & 2);
  setup_block()[setup::EMULATION] = (options >> 2) & 1;
  setup_block()[setup::STATUS] = (options >> 3) & 1;
  setup_block()[setup::AUTO_WRAP] = (options >> 4) & 1;
  for (size_t i = 1; i < size; ++i) {
    vt_put_char(data[i]);
    const View v = vt_view();
    check((v.cursor >> 8) <= 23);
    check((v.cursor & 0xFF) <= 80);
    check(v.sequence_length <= 31);
    check(sequence_buffer()[31] == 0);
    check(v.top < v.bottom && v.bottom <= 23);
  }
  set_shadow_only(false);
  return 0;
}
