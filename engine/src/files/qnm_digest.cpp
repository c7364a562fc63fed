// The digest of a compiled MODIFY file (see qn/qnm_digest.h).
#include "qn/qnm_digest.h"

#include <cstring>

#include "qn/bytes.h"

namespace qn::qnm {

namespace {

struct Table {
  uint64_t entry[256];
  Table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint64_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xC96C5795D7870F42ull ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};

}  // namespace

// The value is inverted on entry and on exit, so one call's result can be passed as crc to
// continue over the next piece.
uint64_t crc64(const uint8_t* bytes, size_t n, uint64_t crc) {
  static const Table table;
  uint64_t c = ~crc;
  for (size_t i = 0; i < n; ++i) c = table.entry[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// The digest field is counted as zeros, so the stored digest does not affect the result and can be
// checked in place.
uint64_t file_digest(const uint8_t* file, size_t n) {
  if (file == nullptr || n < DIGESTED_HEADER_BYTES) return 0;
  static const uint8_t zero[DIGEST_BYTES] = {};
  uint64_t c = crc64(file, DIGEST);
  c = crc64(zero, DIGEST_BYTES, c);
  return crc64(file + DIGEST + DIGEST_BYTES, n - DIGEST - DIGEST_BYTES, c);
}

// A file too short for the header fails here, even though file_digest gives 0 for it.
bool digest_holds(const uint8_t* file, size_t n) {
  if (file == nullptr || n < DIGESTED_HEADER_BYTES) return false;
  return ld<uint64_t>(file, DIGEST) == file_digest(file, n);
}

}  // namespace qn::qnm
