// Run-length packing of saved state.
//
// A packed stream holds plain bytes, "$$" for one '$', and the group
// '$', '-', count (16 bits, little-endian), byte for count copies of the
// byte.  Runs of up to six equal bytes other than '$' stay plain; longer
// runs and runs of '$' become groups.  The last run of the input, when it
// has two or more bytes, is always written as a group of all but one of
// its bytes followed by the last byte on its own.
//
// Both directions check the room the caller gives: *output_length holds
// it on entry; nothing is ever written past it.
#include <cstring>

#include "qn/primitives.h"

namespace {

constexpr uint8_t kEscape = '$';
constexpr uint8_t kGroup = '-';
constexpr int64_t kMaxCount = 0xFFFF;

enum ReturnCode : int32_t { kOk = 0, kMalformed = 1, kNoRoom = 2 };

struct Output {
  uint8_t* data;
  int64_t room;
  int64_t written = 0;

  bool fits(int64_t n) const { return written + n <= room; }
  void put(uint8_t b) { data[written++] = b; }
};

// A single byte: '$' doubled.
bool put_single(Output& out, uint8_t b) {
  int64_t need = b == kEscape ? 2 : 1;
  if (!out.fits(need)) return false;
  out.put(b);
  if (b == kEscape) out.put(kEscape);
  return true;
}

bool put_group(Output& out, int64_t count, uint8_t b) {
  if (!out.fits(5)) return false;
  out.put(kEscape);
  out.put(kGroup);
  out.put(static_cast<uint8_t>(count & 0xFF));
  out.put(static_cast<uint8_t>((count >> 8) & 0xFF));
  out.put(b);
  return true;
}

// A run that a different byte follows.
bool put_run(Output& out, int64_t n, uint8_t b) {
  if (n == 1) return put_single(out, b);
  if (n <= 6 && b != kEscape) {
    if (!out.fits(n)) return false;
    for (int64_t i = 0; i < n; ++i) out.put(b);
    return true;
  }
  return put_group(out, n, b);
}

// The last run of the input.
bool put_last_run(Output& out, int64_t n, uint8_t b) {
  if (n == 1) return put_single(out, b);
  // The group and the byte after it go together or not at all.
  if (!out.fits(5 + (b == kEscape ? 2 : 1))) return false;
  put_group(out, n - 1, b);
  return put_single(out, b);
}

}  // namespace

QN_EXPORT void SQUEEZE(const uint8_t* input, const int32_t* input_length, uint8_t* output,
                       int32_t* output_length, int32_t* return_code) {
  int64_t length = *input_length > 0 ? *input_length : 0;
  Output out{output, *output_length > 0 ? *output_length : 0};
  int32_t rc = kOk;
  int64_t i = 0;
  while (i < length) {
    uint8_t b = input[i];
    int64_t n = 1;
    while (i + n < length && input[i + n] == b) ++n;
    bool last = i + n == length;
    // A run longer than a group's count is written as full groups first;
    // the rest of it then follows the ordinary rules.
    bool ok = true;
    int64_t left = n;
    while (ok && left > kMaxCount) {
      ok = put_group(out, kMaxCount, b);
      left -= kMaxCount;
    }
    if (ok) ok = last ? put_last_run(out, left, b) : put_run(out, left, b);
    if (!ok) {
      rc = kNoRoom;
      break;
    }
    i += n;
  }
  *output_length = static_cast<int32_t>(out.written);
  *return_code = rc;
}

QN_EXPORT void UNSQUEEZE(const uint8_t* input, const int32_t* input_length, uint8_t* output,
                         int32_t* output_length, int32_t* return_code) {
  int64_t length = *input_length > 0 ? *input_length : 0;
  Output out{output, *output_length > 0 ? *output_length : 0};
  int32_t rc = kOk;
  int64_t i = 0;
  while (i < length && rc == kOk) {
    uint8_t b = input[i];
    if (b != kEscape) {
      if (!out.fits(1)) {
        rc = kNoRoom;
        break;
      }
      out.put(b);
      ++i;
      continue;
    }
    // An escape needs its second byte, and a group its count and byte.
    if (i + 1 >= length) {
      rc = kMalformed;
      break;
    }
    uint8_t kind = input[i + 1];
    if (kind == kEscape) {
      if (!out.fits(1)) {
        rc = kNoRoom;
        break;
      }
      out.put(kEscape);
      i += 2;
    } else if (kind == kGroup) {
      if (i + 5 > length) {
        rc = kMalformed;
        break;
      }
      int64_t count = input[i + 2] | (int64_t(input[i + 3]) << 8);
      int64_t room = out.room - out.written;
      int64_t n = count <= room ? count : room;
      if (n > 0) std::memset(output + out.written, input[i + 4], static_cast<size_t>(n));
      out.written += n;
      if (n < count) rc = kNoRoom;
      i += 5;
    } else {
      rc = kMalformed;
    }
  }
  *output_length = static_cast<int32_t>(out.written);
  *return_code = rc;
}
