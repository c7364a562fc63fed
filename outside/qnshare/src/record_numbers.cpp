// The record layer's number converters: a packed, zoned or text value to
// an integer, a real or a packed value (CHARCW for the adapters' field
// conversions, PCHARW for the value converter).
//
// Source kinds:
//   4  packed decimal: length bytes of digit nibbles, most significant
//      first, the last nibble the sign (0xA, 0xC, 0xE, 0xF positive; 0xB,
//      0xD negative)
//   5  zoned decimal: one digit a byte in its low nibble, the high nibble
//      0x3 or 0xF (0xC as well on the last byte); 0x7 or 0xD on the last
//      byte makes the value negative
//   0  text, read by the engine's number reader (PCHARC)
// A value holds the number of decimals its field's scale gives.
//
// Targets: 1 32-bit integer (truncated toward zero), 2 single real, 3
// double real (the nearest to the decimal value), 4 packed: 8 bytes, 15
// digits and the sign nibble with the target's decimals (extra decimals
// are dropped, truncating toward zero).  A digit or sign that is not one,
// a value too large for its target, a length of more than 31 digits or an
// unknown kind or target fail: return code 1 and the target unchanged.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/bytes.h"
#include "qn/numread.h"
#include "qn/share_module.h"

namespace {

using namespace qn;

constexpr int16_t kPacked = 4;
constexpr int16_t kZoned = 5;
constexpr int16_t kText = 0;
constexpr int16_t kInteger = 1;
constexpr int16_t kSingle = 2;
constexpr int16_t kDouble = 3;
constexpr int kMostDigits = 31;
constexpr int kPackedTargetDigits = 15;
constexpr uint32_t kPackedTargetBytes = 8;

// A decimal value: its digits, most significant first, times ten to the
// exponent.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

bool decode(const uint8_t* source, int length, int16_t kind, int decimals, Decimal* out) {
  if (length < 1) return false;
  out->exponent = -decimals;
  if (kind == kPacked) {
    if (2 * length - 1 > kMostDigits) return false;
    for (int n = 0; n < 2 * length - 1; ++n) {
      const int nibble = n % 2 == 0 ? source[n / 2] >> 4 : source[n / 2] & 0xF;
      if (nibble > 9) return false;
      out->digits += char('0' + nibble);
    }
    const int sign = source[length - 1] & 0xF;
    if (sign == 0xB || sign == 0xD) out->negative = true;
    else if (sign < 0xA) return false;
    return true;
  }
  if (kind == kZoned) {
    if (length > kMostDigits) return false;
    for (int n = 0; n < length; ++n) {
      const int zone = source[n] >> 4, digit = source[n] & 0xF;
      const bool last = n == length - 1;
      if (digit > 9) return false;
      if (zone == 0x7 || zone == 0xD) {
        if (!last) return false;
        out->negative = true;
      } else if (!(zone == 0x3 || zone == 0xF || (last && zone == 0xC))) {
        return false;
      }
      out->digits += char('0' + digit);
    }
    return true;
  }
  return false;
}

// The digits of value x 10^shift, truncated toward zero, without leading
// zeros ("" for 0).
std::string shifted(const Decimal& d, int shift) {
  std::string s = d.digits;
  const int e = d.exponent + shift;
  if (e >= 0) s.append(size_t(e), '0');
  else s = int(s.size()) > -e ? s.substr(0, s.size() - size_t(-e)) : std::string();
  const size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? std::string() : s.substr(first);
}

bool all_zero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

bool encode(const Decimal& d, int16_t target, int target_decimals, void* value) {
  switch (target) {
    case kInteger: {
      const std::string s = shifted(d, 0);
      if (s.size() > 10) return false;
      const long long v = s.empty() ? 0 : std::stoll(s);
      const long long signed_v = d.negative ? -v : v;
      if (signed_v > 0x7FFFFFFFLL || signed_v < -0x80000000LL) return false;
      st<int32_t>(value, int32_t(signed_v));
      return true;
    }
    case kSingle:
    case kDouble: {
      const std::string text = std::string(d.negative ? "-" : "") + (d.digits.empty() ? "0" : d.digits) + "e" +
                               std::to_string(d.exponent);
      const double v = std::strtod(text.c_str(), nullptr);
      if (target == kSingle) {
        const float f = float(v);
        std::memcpy(value, &f, sizeof f);
      } else {
        std::memcpy(value, &v, sizeof v);
      }
      return true;
    }
    case kPacked: {
      if (target_decimals < 0 || target_decimals > kPackedTargetDigits) return false;
      const std::string s = shifted(d, target_decimals);
      if (int(s.size()) > kPackedTargetDigits) return false;
      uint8_t nib[2 * kPackedTargetBytes] = {};
      for (size_t i = 0; i < s.size(); ++i) nib[size_t(kPackedTargetDigits) - s.size() + i] = uint8_t(s[i] - '0');
      nib[kPackedTargetDigits] = d.negative && !all_zero(s) ? 0xD : 0xC;
      uint8_t out[kPackedTargetBytes];
      for (uint32_t i = 0; i < kPackedTargetBytes; ++i) out[i] = uint8_t(nib[2 * i] << 4 | nib[2 * i + 1]);
      std::memcpy(value, out, sizeof out);
      return true;
    }
    default:
      return false;
  }
}

// One conversion: 0 done, 1 failed.
int16_t convert(const uint8_t* source, int16_t length, int16_t kind, int source_decimals, void* target,
                int16_t target_kind, int target_decimals) {
  if (kind == kText) {
    if (target_kind < kInteger || target_kind > kPacked) return 1;
    const int16_t start = 1, decimals = int16_t(target_decimals);
    const int32_t none = 0;
    int16_t rc = 1;
    PCHARC(&length, source, &start, target, &target_kind, &rc, &none, &decimals);
    return rc == 0 ? 0 : 1;
  }
  Decimal d;
  if (!decode(source, length, kind, source_decimals, &d)) return 1;
  // The target is written only when the conversion holds.
  uint8_t value[kPackedTargetBytes];
  if (!encode(d, target_kind, target_decimals, value)) return 1;
  const size_t bytes = target_kind == kInteger || target_kind == kSingle ? 4 : 8;
  std::memcpy(target, value, bytes);
  return 0;
}

}  // namespace

QN_EXPORT int32_t CHARCW(const int16_t* length, const uint8_t* source, void* target, const int16_t* target_type,
                         const int32_t* unused, const uint8_t* source_decimals, const uint8_t* target_decimals,
                         const int16_t* kind) {
  (void)unused;
  return convert(source, *length, *kind, *source_decimals, target, *target_type, *target_decimals);
}

QN_EXPORT void PCHARW(const int16_t* length, const uint8_t* source, const int16_t* start, void* value,
                      const int16_t* kind, int16_t* return_code, const int32_t* unused, const int16_t* target_scale,
                      const int16_t* source_scale, const int16_t* source_kind) {
  (void)unused;
  *return_code = 1;
  if (*start < 1 || *start > *length) return;
  const int16_t left = int16_t(*length - (*start - 1));
  // The scales come as minus the number of decimals.
  *return_code = convert(source + (*start - 1), left, *source_kind, -*source_scale, value, *kind, -*target_scale);
}
