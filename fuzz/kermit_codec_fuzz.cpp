// Fuzzes the Kermit data codec: the first bytes choose the control
// prefix, the 8th-bit prefix (off, refused, or a valid prefix character)
// and repeat counts; the rest is the data.  Encoded in packet-sized
// fields and decoded again, it gives the input back, and no encoded field
// passes its room by more than one byte's group.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qn/kermit.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The prefix characters a peer may propose: 33-62 and 96-126.
uint8_t prefix_of(uint8_t b) {
  const uint8_t k = static_cast<uint8_t>(b % 61);
  return static_cast<uint8_t>(k < 30 ? 33 + k : 96 + (k - 30));
}

bool append(const uint8_t* b, size_t n, void* c) {
  static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(b), n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term::kermit;
  if (size < 4) return 0;
  Params& p = params();
  p = Params{};
  p.own_qctl = p.peer_qctl = prefix_of(data[0]);
  const uint8_t q = data[1] % 3 == 0 ? 'Y' : data[1] % 3 == 1 ? 'N' : prefix_of(data[1] >> 2);
  p.qbin = q;
  repeat_prefix() = (data[2] & 1) ? '~' : 0;
  // Prefixes must differ, as the Send-Init rules make them.
  if (p.own_qctl == '~') p.own_qctl = p.peer_qctl = '#';
  if (p.qbin == p.own_qctl || p.qbin == '~') p.qbin = 'Y';
  const int room = 10 + data[3] % 120 * 8;
  const uint8_t* src = data + 4;
  const size_t n = size - 4;
  std::string back;
  size_t pos = 0;
  uint8_t out[kMaxPacket + 16];
  while (pos < n) {
    const size_t before = pos;
    const int w = encode(src, n, &pos, out, room > kMaxPacket ? kMaxPacket : room, false, nullptr);
    check(w <= (room > kMaxPacket ? kMaxPacket : room) + 5);
    check(pos > before);
    check(decode(out, w, &append, &back));
  }
  check(back.size() == n);
  check(back.compare(0, n, reinterpret_cast<const char*>(src), n) == 0);
  return 0;
}
