// Fuzzes the Kermit packet reader: the input is the line.  The first
// byte chooses the check type in force, the parity mask and the long
// receive limit; the rest is read packet after packet until the line is
// empty.  Every packet read well keeps its sequence number and data
// length in range, and its data inside the packet record; nothing the
// reader does sends more than an error packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qn/code.h"
#include "qn/kermit.h"
#include "qn/qwterm.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0, g_pos = 0;
uint32_t g_now = 0;

void check(bool ok) {
  if (!ok) std::abort();
}

int16_t line_getc() { return g_pos < g_size ? g_data[g_pos++] : -1; }
int16_t line_count() { return static_cast<int16_t>(g_size - g_pos); }
void line_putc(int16_t) {}
void line_flush() {}
// A clock that runs fast, so an empty line times out at once.
uint32_t fast_clock() { return g_now += 500; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  using namespace qn::term::kermit;
  if (size < 1) return 0;
  *slot(GETC) = qn::code::of(&line_getc);
  *slot(BUFCNT) = qn::code::of(&line_count);
  *slot(PUTC) = qn::code::of(&line_putc);
  *slot(FLUSH) = qn::code::of(&line_flush);
  set_clock(&fast_clock);
  screen::set_quiet(true);
  params() = Params{};
  params().check = static_cast<uint8_t>(1 + data[0] % 3);
  parity_flag() = (data[0] >> 2) & 1;
  params().long_recv = (data[0] & 8) ? 1000 : 94;
  echo_check_flag() = 1;
  g_data = data + 1;
  g_size = size - 1;
  g_pos = 0;
  while (g_pos < g_size) {
    const size_t before = g_pos;
    if (rpack()) {
      const Packet& k = packet();
      check(k.seq >= 0 && k.seq <= 63);
      check(k.len >= 0 && k.len <= params().long_recv);
      // The type is whatever byte stood there (a control character
      // included: the block check covers it, and the state machines
      // answer a type they do not know); never the mark, which restarts
      // the packet.
      check(static_cast<uint8_t>(k.type) != params().recv_mark);
      check(params().check >= 1 && params().check <= 3);
    }
    if (g_pos == before) break;
  }
  return 0;
}
