// Fuzzes the run-length packing.  Packed input of any shape goes through
// UNSQUEEZE with a bounded output area; whatever it unpacks, and the fuzz
// input itself, must come back unchanged through SQUEEZE and UNSQUEEZE;
// packing into too little room must stop cleanly with a packed prefix.
//
// Input: two bytes of output room (little-endian), then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/primitives.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Run {
  std::vector<uint8_t> out;
  int32_t rc;
};

// The output area has exactly `room` bytes, so a write past it is caught.
Run run(decltype(&SQUEEZE) fn, const uint8_t* in, size_t in_size, int32_t room) {
  std::vector<uint8_t> in_copy(in, in + in_size);
  std::vector<uint8_t> out(static_cast<size_t>(room));
  int32_t in_len = static_cast<int32_t>(in_size);
  int32_t out_len = room;
  int32_t rc = -1;
  fn(in_copy.data(), &in_len, out.data(), &out_len, &rc);
  check(rc == 0 || rc == 1 || rc == 2);
  check(out_len >= 0 && out_len <= room);
  out.resize(static_cast<size_t>(out_len));
  return {out, rc};
}

// Packing then unpacking gives the bytes back.
void round_trip(const uint8_t* data, size_t size) {
  Run packed = run(SQUEEZE, data, size, static_cast<int32_t>(2 * size + 3));
  check(packed.rc == 0);
  Run back = run(UNSQUEEZE, packed.out.data(), packed.out.size(), static_cast<int32_t>(size));
  check(back.rc == 0);
  check(back.out.size() == size && (size == 0 || std::memcmp(back.out.data(), data, size) == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int32_t room = data[0] | (data[1] << 8);
  const uint8_t* body = data + 2;
  size_t body_size = size - 2;

  // Unpacking arbitrary bytes into a bounded area.
  Run unpacked = run(UNSQUEEZE, body, body_size, room);
  if (unpacked.rc == 0) round_trip(unpacked.out.data(), unpacked.out.size());

  // The input as plain bytes.
  round_trip(body, body_size);

  // Packing into a bounded area: code 0 or 2, and what was written unpacks
  // to a prefix of the input.
  Run packed = run(SQUEEZE, body, body_size, room);
  check(packed.rc == 0 || packed.rc == 2);
  Run prefix = run(UNSQUEEZE, packed.out.data(), packed.out.size(), static_cast<int32_t>(body_size));
  check(prefix.rc == 0);
  check(prefix.out.size() <= body_size);
  check(prefix.out.empty() || std::memcmp(prefix.out.data(), body, prefix.out.size()) == 0);
  if (packed.rc == 0) check(prefix.out.size() == body_size);
  return 0;
}
