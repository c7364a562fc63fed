// Fuzzes the setup block as read from ezsetup.dat: any bytes restored
// (a short file replaces only the bytes it has), then the set-up menu
// drawn and left, every key of it pressed once on the way, and the status
// line drawn.  The cursor stays on the screen, the parser inside its
// buffer, and the menu never reads a setting outside its tables.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "private_dir.h"
#include "qn/code.h"
#include "qn/qwterm.h"
#include "qn/term_setup.h"
#include "qn/zrahost.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int16_t quiet_line() { return 0; }
int16_t no_reply(const char*) { return 0; }

void in_private_dir() {
  static bool done = false;
  if (done) return;
  char dir[] = "/tmp/ezsetup-fuzz-XXXXXX";
  check(::mkdtemp(dir) != nullptr);
  check(::chdir(dir) == 0);
  fuzz::remove_at_exit(dir);
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  in_private_dir();
  *slot(PUTS) = qn::code::of(&no_reply);
  *slot(BUFCNT) = qn::code::of(&quiet_line);
  std::FILE* f = std::fopen("ezsetup.dat", "wb");
  check(f != nullptr);
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  qn::zra::reset();
  const int restored = setup_restore();
  check(restored == (size >= setup::BYTES ? 0 : -1));
  // Every key of the menu once (moves, changes, save and restore), then End.
  const uint8_t keys[][2] = {{0x48, 0}, {0x50, 0}, {0x4B, 0}, {0x4D, 0}, {0x4B, 4}, {0x4D, 4},
                             {0x4D, 0}, {0x4D, 0}, {0x4D, 4}, {0x50, 0}, {0x4B, 4}, {0x1F, 8},
                             {0x13, 8}, {0x4F, 0}};
  for (const auto& k : keys) qn::zra::type_key(k[0], 0, k[1]);
  setup_menu();
  status_line_redraw();
  status_position_refresh();
  const View v = vt_view();
  check((v.cursor >> 8) <= 23 && (v.cursor & 0xFF) <= 80);
  check(sequence_buffer()[31] == 0);
  check(qn::zra::keys_waiting() == 0);
  return 0;
}
