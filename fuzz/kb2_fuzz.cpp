// Fuzzes the key-map file: any bytes taken as the terminal type's map
// (VT100.KB2 in a private directory).  The map loads only at exactly 6060
// bytes with its path ended, and is then the working map byte for byte;
// otherwise the initial tables stay.  Every key of the loaded tables is
// then translated and the ones that send text sent to a fake line (at
// most 10 bytes each), the listing written with byte values, and the key
// definitions screen drawn through all its pages.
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
#include "qn/term_texts.h"
#include "qn/zrahost.h"

namespace {

namespace km = qn::term::keymap;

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
  char dir[] = "/tmp/kb2-fuzz-XXXXXX";
  check(::mkdtemp(dir) != nullptr);
  check(::chdir(dir) == 0);
  fuzz::remove_at_exit(dir);
  for (const char* v : {"QRNLOAD", "QRNEX", "QRNPATH"}) ::unsetenv(v);
  ::setenv("PATH", dir, 1);
  done = true;
}

// Sends a key unless its entry is a local function (those run screens
// that wait for keys of their own).
void send_unless_function(uint16_t key) {
  using namespace qn::term;
  const KeyIndex k = translate_key(key);
  if (k.index >= (k.extended ? km::EXTENDED_ENTRIES : km::PLAIN_ENTRIES)) {
    check(k.extended || k.index >= 256);
  } else if ((k.extended || k.index >= 256) && km::is_function(km::entry(key_tables(), k.extended, k.index))) {
    return;
  }
  const size_t before = g_sent.size();
  uint8_t function = 0xFF;
  send_key(key, &function);
  check(function == 0);
  check(g_sent.size() - before <= km::ENTRY);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  in_private_dir();
  qn::ui::set_quiet(true);
  *slot(PUTS) = qn::code::of(&fake_puts);
  *slot(PUTC) = qn::code::of(&fake_putc);
  *slot(BUFCNT) = qn::code::of(&quiet_line);
  std::FILE* f = std::fopen("VT100.KB2", "wb");
  check(f != nullptr);
  if (size) check(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  qn::zra::reset();
  vt_init();
  keymap_init();
  qn::zra::type_key(0x39, ' ', 0);  // the key the could-not-open screen waits for
  const bool loaded = keymap_load_type(0);
  const bool whole = size == km::BYTES && std::memchr(data + km::PATH, 0, km::PATH_BYTES) != nullptr;
  check(loaded == whole);
  if (loaded) {
    check(std::memcmp(key_tables(), data, km::BYTES) == 0);
  } else {
    uint8_t initial[km::BYTES];
    std::memcpy(initial, key_tables(), km::BYTES);
    km::initial_tables(initial);
    check(std::memcmp(key_tables(), initial, km::BYTES) == 0);
  }
  qn::zra::reset();
  g_sent.clear();
  for (unsigned n = 0; n < 256; ++n) {
    send_unless_function(static_cast<uint16_t>(n << 8));
    send_unless_function(static_cast<uint16_t>(n));
  }
  for (uint32_t g = 0; g < km::GREY_ENTRIES; ++g) {
    const uint8_t* e = key_tables() + km::GREY + 4 * g;
    const uint16_t code = static_cast<uint16_t>(e[0] | e[1] << 8);
    if (code == 0) break;
    send_unless_function(code);
  }
  check(write_listing("LIST.KB1", true) == 0);
  // The definitions screen: a key for every page and one for its end.
  for (int i = 0; i < 40; ++i) qn::zra::type_key(0x39, ' ', 0);
  key_definitions_screen(42);
  qn::zra::reset();
  const View v = vt_view();
  check((v.cursor >> 8) <= 23 && (v.cursor & 0xFF) <= 80);
  return 0;
}
