// The verb file QRNVERB.BIN: the 100 command words of the verb table in
// FUNCM, compiled at build time from data/verbs.txt (tools/qnverbc) into
// the installation directory, and read by the start-up routine PCINIT.
//
// Layout (little-endian):
//   0    8 bytes   signature "QRNVERB1"
//   8    16-bit    number of verbs (100)
//   10   16-bit    width of a word (8)
//   12   800       the words, verb n at 12 + 8(n - 1), blank-padded
//   812  32-bit    check sum: the bytes 0 to 811 added as unsigned numbers
// A file of any other size, signature, count, width or check sum, or with a
// word that is empty, holds a blank inside, a lower-case letter or a byte
// outside printable ASCII, or repeats an earlier word, is damaged.
#pragma once
#include <cstdint>
#include <cstring>

namespace qn::verbfile {

inline constexpr char kFileName[] = "QRNVERB.BIN";
inline constexpr char kSignature[] = "QRNVERB1";
inline constexpr uint32_t kSignatureBytes = 8;
inline constexpr uint32_t kCountAt = 8;
inline constexpr uint32_t kWidthAt = 10;
inline constexpr uint32_t kWordsAt = 12;
inline constexpr uint16_t kVerbs = 100;
inline constexpr uint16_t kWidth = 8;
inline constexpr uint32_t kSumAt = kWordsAt + kVerbs * kWidth;  // 812
inline constexpr uint32_t kFileBytes = kSumAt + 4;              // 816

inline uint32_t check_sum(const uint8_t* bytes, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += bytes[i];
  return sum;
}

// A word as the table holds it: 1 to 8 printable characters, no blank or
// lower-case letter inside, blanks after.
inline bool word_ok(const uint8_t* w) {
  uint32_t n = 0;
  while (n < kWidth && w[n] != ' ') ++n;
  if (n == 0) return false;
  for (uint32_t i = 0; i < kWidth; ++i) {
    uint8_t c = w[i];
    if (i >= n) {
      if (c != ' ') return false;
    } else if (c <= ' ' || c > '~' || (c >= 'a' && c <= 'z')) {
      return false;
    }
  }
  return true;
}

// True when the file image is a sound verb file.
inline bool valid(const uint8_t* f, uint32_t size) {
  if (size != kFileBytes) return false;
  if (std::memcmp(f, kSignature, kSignatureBytes) != 0) return false;
  uint16_t count = static_cast<uint16_t>(f[kCountAt] | f[kCountAt + 1] << 8);
  uint16_t width = static_cast<uint16_t>(f[kWidthAt] | f[kWidthAt + 1] << 8);
  if (count != kVerbs || width != kWidth) return false;
  uint32_t sum = static_cast<uint32_t>(f[kSumAt]) | static_cast<uint32_t>(f[kSumAt + 1]) << 8 |
                 static_cast<uint32_t>(f[kSumAt + 2]) << 16 | static_cast<uint32_t>(f[kSumAt + 3]) << 24;
  if (sum != check_sum(f, kSumAt)) return false;
  for (uint32_t n = 0; n < kVerbs; ++n) {
    const uint8_t* w = f + kWordsAt + kWidth * n;
    if (!word_ok(w)) return false;
    for (uint32_t m = 0; m < n; ++m)
      if (std::memcmp(w, f + kWordsAt + kWidth * m, kWidth) == 0) return false;
  }
  return true;
}

}  // namespace qn::verbfile
