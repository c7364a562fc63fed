// The shared decimal edit.  See qn/decimal_edit.h.
#include "qn/decimal_edit.h"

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
  uint8_t fill = pattern[0];
  bool significance = false;
  bool nonzero = false;
  int mark = len;
  int next = 0;  // next digit taken, 0 .. 19
  for (int i = 1; i < len; ++i) {
    uint8_t c = pattern[i];
    if (c == kDigit || c == kSignificance) {
      uint8_t dg = next < 19 ? digits[next] : uint8_t('0');
      if (next < 19) ++next;
      if (dg != '0') nonzero = true;
      if (significance || dg != '0') {
        if (!significance) mark = i;
        pattern[i] = dg;
        uint8_t following = next < 20 ? digits[next] : uint8_t('+');
        significance = following != '+';
      } else {
        pattern[i] = fill;
        if (c == kSignificance) {
          mark = i + 1;
          significance = true;
        }
      }
    } else if (c == kFieldSeparator) {
      pattern[i] = fill;
      significance = false;
    } else if (!significance) {
      pattern[i] = fill;
    }
  }
  return mark | (nonzero ? kNonZero : 0);
}

}  // namespace qn::decimal
