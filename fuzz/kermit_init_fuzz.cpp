// Fuzzes the reading of a peer's Send-Init: any count and any bytes.
// Every parameter stays in its range afterwards, the data room stays
// positive and a packet of that room fits the largest packet, and our own
// Send-Init built from the result is 13 printable characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qn/kermit.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool valid_prefix(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term::kermit;
  if (size < 2) return 0;
  Params& p = params();
  p = Params{};
  // Our side before the exchange: the 8th-bit prefix and repeat counts.
  p.qbin = data[0] & 1 ? '&' : (data[0] & 2 ? 'N' : 'Y');
  repeat_prefix() = (data[0] & 4) ? '~' : 0;
  const int count = data[1] % 16;
  uint8_t fields[16] = {};
  for (int i = 0; i < count && static_cast<size_t>(2 + i) < size; ++i) fields[i] = data[2 + i];
  take_init_data(count, fields);
  check(p.send_size >= 20 && p.send_size <= 94);
  check(p.check >= 1 && p.check <= 3);
  check(p.send_eol <= 31);
  check(p.send_padc <= 31 || p.send_padc == 127);
  check(p.peer_qctl >= 32 && p.peer_qctl <= 126);
  check(p.qbin == 'Y' || p.qbin == 'N' || valid_prefix(p.qbin));
  check(p.qbin != p.peer_qctl || p.qbin == 'Y' || p.qbin == 'N');
  check(repeat_prefix() == 0 || repeat_prefix() == '~');
  check(p.long_send >= 20 && p.long_send <= p.long_cap);
  check(p.window == 0);
  const int room = data_room();
  check(room > 0);
  // The last group may pass the room: a control prefix and its character,
  // with the 8th-bit prefix and a repeat count in front.
  const bool q8 = p.qbin != 'Y' && p.qbin != 'N';
  const int longest = room - 1 + 2 + (q8 ? 1 : 0) + (repeat_prefix() ? 2 : 0) + 2 + p.check;
  check(longest <= kMaxPacket);
  if (p.send_size >= p.long_send) check(longest <= p.send_size);
  uint8_t ours[16];
  check(make_init_data(ours) == 13);
  for (int i = 0; i < 13; ++i) check(ours[i] >= 32 && ours[i] <= 126);
  return 0;
}
