// The shared decimal edit.  See qn/decimal_edit.h.
#include "qn/decimal_edit.h"

#include <bit>
#include <cstring>

namespace qn::decimal {

namespace {

// "00" to "99": the digits of a value are taken two at a time.
constexpr struct Pairs {
  char t[200];
  constexpr Pairs() : t() {
    for (int i = 0; i < 100; ++i) {
      t[2 * i] = char('0' + i / 10);
      t[2 * i + 1] = char('0' + i % 10);
    }
  }
} kPairs;

// The '0' digits from digits[next] on, up to the 19th digit.  The first
// call of an edit starts at the first digit, where whole words are
// compared.
int zeros_from(const uint8_t* digits, int next) {
  int n = next;
  if (n == 0) {
    static_assert(std::endian::native == std::endian::little, "digits are compared as little-endian words");
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    for (; n < 16; n += 8) {
      uint64_t w;
      std::memcpy(&w, digits + n, 8);
      if (const uint64_t x = w ^ kZeros) return n + std::countr_zero(x) / 8;
    }
  }
  while (n < 19 && digits[n] == '0') ++n;
  return n - next;
}

// The bytes of a word of zero_bytes marks that are marked.
int bytes_marked(uint64_t marks) { return int(((marks >> 7) * 0x0101010101010101ull) >> 56); }

// Per byte of a little-endian word: 0x80 where the byte is zero.
uint64_t zero_bytes(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}
}  // namespace

void digits19(int64_t v, uint8_t* out) {
  uint64_t m = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  int i = 19;
  // Most values fit in 32 bits, whose division is the cheaper.
  while (m > 0xFFFFFFFFu) {
    const uint64_t q = m / 100;
    const unsigned r = unsigned(m - q * 100);
    i -= 2;
    out[i] = uint8_t(kPairs.t[2 * r]);
    out[i + 1] = uint8_t(kPairs.t[2 * r + 1]);
    m = q;
  }
  uint32_t n = uint32_t(m);
  while (n >= 100) {
    const uint32_t q = n / 100;
    const unsigned r = n - q * 100;
    i -= 2;
    out[i] = uint8_t(kPairs.t[2 * r]);
    out[i + 1] = uint8_t(kPairs.t[2 * r + 1]);
    n = q;
  }
  if (n >= 10) {
    i -= 2;
    out[i] = uint8_t(kPairs.t[2 * n]);
    out[i + 1] = uint8_t(kPairs.t[2 * n + 1]);
  } else {
    out[--i] = uint8_t('0' + n);
  }
  for (int k = 0; k < i; ++k) out[k] = '0';
  out[19] = v < 0 ? '-' : '+';
}

int32_t edit(uint8_t* pattern, const uint8_t* digits, int len) {
  if (len < 1) return 0;
  const uint8_t fill = pattern[0];
  bool nonzero = false;
  int mark = len;
  int next = 0;  // next digit taken, 0 .. 19
  int i = 1;
  while (i < len) {
    // No significance yet: message characters, separators and zero
    // digits become the fill character.
    int zeros = zeros_from(digits, next);
    // Whole words of the pattern first: the bytes up to a significance
    // start or to the digit position of the first digit that is not zero
    // all become the fill character.
    for (; i + 8 <= len; i += 8) {
      constexpr uint64_t kEach = 0x0101010101010101ull;
      uint64_t w;
      std::memcpy(&w, pattern + i, 8);
      const uint64_t digit = zero_bytes(w ^ (kEach * kDigit));
      uint64_t stop = zero_bytes(w ^ (kEach * kSignificance));
      const int count = bytes_marked(digit);
      if (count > zeros) {
        uint64_t later = digit;  // the digit positions past the zeros
        for (int k = 0; k < zeros; ++k) later &= later - 1;
        stop |= later & (0 - later);
      }
      if (stop == 0) {
        const uint64_t filled = kEach * fill;
        std::memcpy(pattern + i, &filled, 8);
        zeros -= count;
        next += count;
        continue;
      }
      const int k = std::countr_zero(stop) / 8;
      const int taken = bytes_marked(digit & ((1ull << (8 * k)) - 1));
      for (int j = 0; j < k; ++j) pattern[i + j] = fill;
      zeros -= taken;
      next += taken;
      i += k;
      break;
    }
    for (; i < len; ++i) {
      const uint8_t c = pattern[i];
      if (c != kDigit && c != kSignificance) {
        pattern[i] = fill;
        continue;
      }
      if (c == kDigit && zeros > 0) {
        pattern[i] = fill;
        --zeros;
        ++next;
        continue;
      }
      const uint8_t dg = next < 19 ? digits[next++] : uint8_t('0');
      if (dg != '0') {
        nonzero = true;
        mark = i;
        pattern[i] = dg;
        // Significance holds until the digits end with a positive sign.
        if (digits[next] != '+') {
          ++i;
          break;
        }
        continue;
      }
      pattern[i] = fill;
      if (c == kSignificance) {
        mark = i + 1;
        ++i;
        break;
      }
    }
    // Significance: digits are taken as they stand and message characters
    // stay, up to a field separator or the end of the digits of a
    // positive value.
    for (; i < len; ++i) {
      const uint8_t c = pattern[i];
      if (c == kDigit || c == kSignificance) {
        const uint8_t dg = next < 19 ? digits[next++] : uint8_t('0');
        nonzero = nonzero || dg != '0';
        pattern[i] = dg;
        if (digits[next] == '+') {
          ++i;
          break;
        }
      } else if (c == kFieldSeparator) {
        pattern[i] = fill;
        ++i;
        break;
      }
    }
  }
  return mark | (nonzero ? kNonZero : 0);
}

}  // namespace qn::decimal
