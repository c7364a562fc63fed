// The shared decimal edit.  See qn/decimal_edit.h.
#include "qn/decimal_edit.h"

namespace qn::decimal {

void digits19(int64_t v, uint8_t* out) {
  uint64_t m = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  for (int i = 18; i >= 0; --i) {
    out[i] = uint8_t('0' + m % 10);
    m /= 10;
  }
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
