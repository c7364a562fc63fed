// Fuzzes the keystroke script: any bytes as TABLEMUR.QEX, typed through
// the key tables to a fake line, as a block-mode terminal of the family
// the first byte picks.  The script ends; each character sends at most one
// byte, enter sequences aside; no control character but CR and TAB
// reaches the line outside an enter sequence.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "private_dir.h"
#include "qn/code.h"
#include "qn/msgbox.h"
#include "qn/qwterm.h"
#include "qn/term_keymap.h"
#include "qn/zrahost.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string g_sent;
int16_t fake_puts(const char* t) {
  g_sent += t;
  return 0;
}
void fake_putc(int16_t b) { g_sent.push_back(static_cast<char>(b)); }
int16_t quiet_line() { return 0; }

void in_private_dir() {
  static bool done = false;
  if (done) return;
  char dir[] = "/tmp/tablemur-fuzz-XXXXXX";
  check(::mkdtemp(dir) != nullptr);
  check(::chdir(dir) == 0);
  fuzz::remove_at_exit(dir);
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  in_private_dir();
  qn::ui::set_quiet(true);
  *slot(PUTS) = qn::code::of(&fake_puts);
  *slot(PUTC) = qn::code::of(&fake_putc);
  *slot(BUFCNT) = qn::code::of(&quiet_line);
  std::FILE* f = std::fopen("TABLEMUR.QEX", "wb");
  check(f != nullptr);
  if (size) check(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  qn::zra::reset();
  keymap_init();
  const int family = size ? data[0] % 8 : 0;
  g_sent.clear();
  script_request({}, family);
  size_t characters = 0;
  for (size_t pass = 0; pass < size + 2 && script_state() != 0; ++pass) {
    const uint8_t c = script_character();
    if (!c) continue;
    ++characters;
    check(c >= 0x20 || c == '\r' || c == '\t');
    const size_t before = g_sent.size();
    send_key(c, nullptr);
    check(g_sent.size() == before + 1);
  }
  check(script_state() == 0);
  check(characters <= size);
  const std::string enter = enter_sequence(family);
  check(g_sent.size() <= characters + enter.size() * (1 + size / 8 + 1));
  return 0;
}
