// Value conversion and move lists: see qn/adapt/value_conversion.h.
#include "qn/adapt/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "outside_converters.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/utility.h"
#include "qn/clib.h"
#include "qn/dates.h"
#include "qn/mem.h"
#include "qn/numread.h"
#include "qn/packed_decimal.h"

namespace vc = qn::adapt::vc;
using qn::adapt::svc::outside;

namespace {

// Converts single values between formats given by type, scale and length, and runs lists of such
// conversions over whole records. _VCVT loads the source into a work form (integer I, double D, or
// bytes W of length L), brings that to the target's class and stores it, with the date and 8-byte
// integer routines as helpers. _CVMVCEL adds one cell per field pair to a chain in emulated
// memory. The other list functions follow that chain from its head to move, compare or mark
// fields, picking cells by a count and a bit mask, so chain, count and mask must belong together.
struct Format {
  int type, scale, length;
  bool date;
};
// The scale is a power of ten: 12345 at scale -2 means 123.45, and the decimal places are the
// negated scale. For date fields the same member carries the date code instead.
Format format(const uint8_t* f) {
  return {vc::TYPE.get(f), vc::SCALE.get(f), vc::LENGTH.get(f), (vc::FLAGS.get(f) & vc::kDateFlag) != 0};
}

bool is_date(int t) { return t == 17 || t == 18 || t == 20 || t == 22; }
// These types pass through the double D in _VCVT, whatever their stored form.
bool is_floating(int t) { return t == 2 || t == 3 || t == 16 || t == 19 || t == 21; }
// Types 25 and 26 count as packed only as targets; as sources _VCVT loads them as doubles and
// treats them as floating.
bool is_packed(int t) { return t == 4 || t == 5 || t == 25 || t == 26; }
bool is_text(int t) { return t == 6 || t == 23 || t == 24; }

int64_t signed_of(const uint8_t* s, int n) {
  switch (n) {
    case 1: return int8_t(s[0]);
    case 2: return qn::ld<int16_t>(s);
    case 4: return qn::ld<int32_t>(s);
    case 8: return qn::ld<int64_t>(s);
    // A width that is no integer size yields 0 rather than an error.
    default: return 0;
  }
}

void print_line(const char* text) { _PRINTF("%s", text); }

constexpr int kWork = 256;

}  // namespace

// Builds the double bit by bit, so a magnitude too long for 53 bits is cut off, not rounded. For 5
// the highest set bit is 2, the exponent field becomes 1025 and the mantissa is 5 shifted left by
// 50.
QN_EXPORT void _DCQTD(double* value, const uint8_t* integer8) {
  if (value == nullptr || integer8 == nullptr) return;
  const int64_t v = qn::ld<int64_t>(integer8);
  if (v == 0) {
    *value = 0.0;
    return;
  }
  // Negating as unsigned keeps the lowest int64 value correct, whose magnitude of 2^63 has no
  // signed form. The value is not 0 here, which the search for the highest bit needs in order to
  // end.
  uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  int high = 63;
  while (((m >> high) & 1) == 0) --high;
  // Shifted so that bit 52 is the highest set bit (bits shifted out past
  // bit 0 are dropped, as a magnitude of 2^53 or more loses them).
  const uint64_t mantissa = high >= 52 ? m >> (high - 52) : m << (52 - high);
  const uint64_t bits = (uint64_t(v < 0) << 63) | (uint64_t(1023 + high) << 52) | (mantissa & ((uint64_t(1) << 52) - 1));
  std::memcpy(value, &bits, 8);
}

// The reverse of _DCQTD, for whole numbers only. Anything else sets status 1 and leaves integer8
// as it was.
QN_EXPORT void _DCDTQ(uint8_t* integer8, const double* value, int32_t* status) {
  if (status) *status = 0;
  if (integer8 == nullptr || value == nullptr) return;
  uint64_t bits;
  std::memcpy(&bits, value, 8);
  const int exponent = int((bits >> 52) & 0x7FF);
  // An exponent field of 0 means zero or a number too small to be normalised; both store 0.
  if (exponent == 0) {
    qn::st<int64_t>(integer8, 0);
    return;
  }
  const double d = *value;
  // Fractions, NaN, infinities and magnitudes from 2^52 up are refused. What passes has an
  // exponent field of 1023 to 1074, so the shift below lies between 52 and 1. For 6.0 the field is
  // 1025 and the mantissa shifted right by 50 gives 6.
  if (std::fabs(d) < 1.0 || d != std::trunc(d) || std::fabs(d) >= 4503599627370496.0) {
    if (status) *status = 1;
    return;
  }
  const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  int64_t m = int64_t(mantissa >> (1075 - exponent));
  if (bits >> 63) m = -m;
  qn::st<int64_t>(integer8, m);
}

// Negative exponents divide by a positive power, as 10 to the -2 has no exact double while 100
// has: 125 with -2 gives 125 / 100 = 1.25. Status is reset to 0 on entry, so an earlier error must
// be acted on before the call.
QN_EXPORT void _DEXP10(double* value, const int32_t* exponent, int32_t* status) {
  if (status) *status = 0;
  if (value == nullptr || exponent == nullptr) return;
  *value = *exponent >= 0 ? *value * std::pow(10.0, *exponent) : *value / std::pow(10.0, -*exponent);
}

// --- dates ---

namespace {

// DATCON converts value (kind, length) with the codes into the target.
void datcon(uint8_t target_kind, int target_length, const void* source, uint8_t source_kind, int source_length,
            uint8_t target_code, uint8_t source_code, void* target) {
  uint8_t d[qn::date::DESCRIPTOR_BYTES] = {};
  d[0] = 11;
  qn::date::RESULT_KIND.set(d, target_kind);
  // The descriptor holds lengths less one, so a 4-byte value is entered as 3.
  qn::date::RESULT_LENGTH.set(d, uint8_t(std::max(target_length - 1, 0)));
  // The source goes in as a far address, so callers must first put the value into emulated memory;
  // the target is an ordinary pointer.
  qn::date::SOURCE.set(d, qn::mem::far(source));
  qn::date::SOURCE_KIND.set(d, source_kind);
  qn::date::SOURCE_LENGTH.set(d, uint8_t(std::max(source_length - 1, 0)));
  qn::date::CODE_A.set(d, target_code);
  qn::date::CODE_B.set(d, source_code);
  int32_t error = 0;
  DATCON(d, target, nullptr, nullptr, &error);
}

// The engine type of a type code as DATCON knows it.
uint8_t kind_of(int type) { return type == 1 ? 1 : type == 2 ? 2 : type == 3 ? 3 : type == 4 ? 4 : 6; }

// A work area of emulated memory for DATCON's far source.
struct DateWork {
  uint8_t* p = nullptr;
  uint32_t fp = 0;
  DateWork() {
    // The block is obtained once and then shared by every DateWork, so its contents last only
    // until the next date conversion. Users test p before writing.
    static uint32_t held = [] {
      const uint16_t sel = qn::mem::alloc(64);
      return sel ? qn::mkfp(sel, 0) : 0u;
    }();
    fp = held;
    p = qn::mem::ptr(fp, 64);
  }
};

}  // namespace

// Brings a date of type 18, 20 or 22 to a 4-byte number and lets DATCON write it in the target
// type. For other source types the target is left untouched.
QN_EXPORT void _DATE_INT(int32_t target_type, int32_t target_length, int32_t source_type, int32_t date_code,
                         const uint8_t* source, uint8_t* target) {
  if (source == nullptr || target == nullptr) return;
  int32_t v = 0;
  uint8_t kind = ' ';  // a calendar number year, month, day
  if (source_type == 18) {
    // Century and year are stored with 100 added: the bytes 120, 124, 3, 15 give 20000000 + 240000
    // + 300 + 15 = 20240315.
    v = std::abs(int(source[0]) - 100) * 1000000 + std::abs(int(source[1]) - 100) * 10000 + source[2] * 100 + source[3];
  } else if (source_type == 20) {
    // Type 20 counts days from a start 364 days away from DATCON's, so a stored 365 is day 1.
    // _DATE_EXT adds the 364 back.
    v = qn::ld<int32_t>(source) - 364;
    kind = 1;
  } else if (source_type == 22) {
    auto number = [&](int at, int n) {
      int32_t x = 0;
      // A character that is no digit counts as 0.
      for (int i = 0; i < n; ++i) x = x * 10 + (source[at + i] >= '0' && source[at + i] <= '9' ? source[at + i] - '0' : 0);
      return x;
    };
    // The text is month, day, year with separators, so "03/15/2024" becomes 20240315.
    v = number(6, 4) * 10000 + number(0, 2) * 100 + number(3, 2);
  } else {
    return;
  }
  DateWork w;
  if (w.p == nullptr) return;
  qn::st<int32_t>(w.p, v);
  uint8_t out[64] = {};
  datcon(kind_of(target_type), target_length, w.p, 1, 4, uint8_t(date_code), kind, out);
  // At most 64 bytes, the size of out, are copied even for a longer target.
  std::memcpy(target, out, size_t(std::clamp(target_length, 0, 64)));
}

// The way back from _DATE_INT: a date in one of the engine's types becomes type 18, 20 or 22. Type
// 20 takes a day number from DATCON; the other two are built from eight characters of year, month
// and day.
QN_EXPORT void _DATE_EXT(int32_t source_type, int32_t source_length, int32_t target_type, int32_t date_code,
                         const uint8_t* source, uint8_t* target) {
  if (source == nullptr || target == nullptr || target_type == 17) return;
  DateWork w;
  if (w.p == nullptr) return;
  std::memcpy(w.p, source, size_t(std::clamp(source_length, 0, 32)));
  if (target_type == 20) {
    int32_t day = 0;
    datcon(1, 4, w.p, kind_of(source_type), source_length, 1, uint8_t(date_code), &day);
    // All 8 bytes of the target are cleared, as the day number fills only the first four.
    std::memset(target, 0, 8);
    qn::st<int32_t>(target, day + 364);
    return;
  }
  char text[16] = {};
  datcon(6, 8, w.p, kind_of(source_type), source_length, ' ', uint8_t(date_code), text);
  auto digits = [&](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  // DATCON's error code is not passed on by datcon, so the text itself shows whether there is a
  // date.
  bool valid = text[0] != '-';
  for (int i = 0; i < 8 && valid; ++i) valid = text[i] >= '0' && text[i] <= '9';
  // A date that converts to no calendar day (month or day 0) is none.
  valid = valid && digits(4) >= 1 && digits(4) <= 12 && digits(6) >= 1 && digits(6) <= 31;
  if (target_type == 18) {
    // The ones are both the result for an invalid date and the last three bytes of a valid one:
    // 20240315 gives 120, 124, 3, 15, 1, 1, 1.
    std::memset(target, 1, 7);
    if (valid) {
      target[0] = uint8_t(digits(0) + 100);
      target[1] = uint8_t(digits(2) + 100);
      target[2] = uint8_t(digits(4));
      target[3] = uint8_t(digits(6));
    }
  } else if (target_type == 22) {
    std::memset(target, 0, 11);
    // This date stands for an invalid one. The field takes 11 bytes, ten characters and a closing
    // zero, and "20240315" gives "03/15/2024".
    std::memcpy(target, "01/01/1980", 10);
    if (valid) {
      std::memcpy(target, text + 4, 2);
      target[2] = '/';
      std::memcpy(target + 3, text + 6, 2);
      target[5] = '/';
      std::memcpy(target + 6, text, 4);
    }
  }
}

// --- one value ---

QN_EXPORT int32_t _VCVT(const uint8_t* source_format, const uint8_t* source, const uint8_t* target_format,
                        uint8_t* target, int32_t* status_out) {
  // The target is written only in the last stage, and a nonzero status after either earlier stage
  // returns first, so a failed load or conversion leaves the target unchanged.
  int32_t status = 0;
  if (status_out) *status_out = 0;
  if (!source_format || !source || !target_format || !target) return 0;
  const Format s = format(source_format), t = format(target_format);
  auto done = [&](int32_t st) {
    if (status_out) *status_out = st;
    return st;
  };
  // Two date fields that are both of types up to 7 are not converted here; the call reports 0
  // without writing the target.
  if (s.date && t.date && s.type <= 7 && t.type <= 7) return done(0);
  // A converter in this table may be null; a conversion that needs it then ends with status 1.
  const auto& o = outside();
  int32_t I = 0;
  double D = 0;
  uint8_t W[kWork] = {};
  int L = 0;
  const int32_t one = 1;

  // 3. Load the source.
  const uint8_t* chars = source;  // the characters of a text source
  int nchars = s.length;
  switch (s.type) {
    // Lengths other than 1 and 2 are read as four bytes.
    case 1: I = int32_t(signed_of(source, s.length == 1 || s.length == 2 ? s.length : 4)); break;
    case 2: D = qn::ld<float>(source); break;
    case 3:
    case 25:
    case 26: D = qn::ld<double>(source); break;
    case 4:
    case 5: {
      const int32_t len = s.length;
      auto f = s.type == 4 ? o.ppp : o.pzp;
      // A converter may fail without setting status, so 1 is put in its place. W then holds the
      // number as 8 packed bytes.
      if (f == nullptr || f(&len, source, &one, W, &one, &status) != 0) status = status ? status : 1;
      L = 8;
      break;
    }
    case 16:
      if (o.cvtgtd == nullptr) status = 1;
      else o.cvtgtd(&D, source, &status);
      break;
    case 17:
    case 18:
    case 20:
    case 22:
      if (s.date || t.date) {
        // The date code comes from the side that carries the date flag, the target first.
        // _DATE_INT writes W in the target's own form, so later steps only need to load it.
        _DATE_INT(t.type, t.length, s.type, t.date ? t.scale & 0xFF : s.scale & 0xFF, source, W);
        L = t.length;
      } else {
        const int n = std::clamp(t.length, 0, kWork);
        // Without a date flag the source counts as plain characters, padded with blanks to the
        // target's length.
        std::memset(W, ' ', size_t(n));
        std::memcpy(W, source, size_t(std::min(n, std::clamp(s.length, 0, kWork))));
        L = s.length;
      }
      break;
    case 19: {
      // The 8-byte case goes through _DCQTD so that long values are cut off the same way
      // everywhere.
      if (s.length == 8) _DCQTD(&D, source);
      else D = double(signed_of(source, s.length));
      const int32_t e = s.scale;
      // Applies the scale: 12345 at scale -2 makes D 123.45.
      _DEXP10(&D, &e, &status);
      break;
    }
    case 21: {
      // Type 21 keeps its two 4-byte halves in the opposite order to type 19, so they change
      // places before the common routine reads them.
      uint8_t swapped[8];
      std::memcpy(swapped, source + 4, 4);
      std::memcpy(swapped + 4, source, 4);
      _DCQTD(&D, swapped);
      const int32_t e = s.scale;
      _DEXP10(&D, &e, &status);
      break;
    }
    // Stops at the terminating zero or, if there is none, at the field's length.
    case 23: nchars = int(strnlen(reinterpret_cast<const char*>(source), size_t(std::max(s.length, 0)))); break;
    case 24:
      // The 2-byte count in front is held to the room behind it, so a wrong count cannot lead past
      // the field.
      nchars = std::clamp<int>(qn::ld<int16_t>(source), 0, std::max(s.length - 2, 0));
      chars = source + 2;
      break;
    default: break;
  }
  if (status != 0) return done(status);

  // 4. Bring the value into the target's class.
  const int tt = t.type;
  const bool source_int = s.type == 1, source_float = is_floating(s.type) || s.type == 25 || s.type == 26,
             source_packed = s.type == 4 || s.type == 5, source_date = is_date(s.type),
             source_text = is_text(s.type);
  if (tt == 1 || is_floating(tt) || is_packed(tt) || is_text(tt)) {
    if (source_int) {
      if (is_floating(tt)) {
        D = I;
      } else if (is_packed(tt)) {
        // The integer as an 8-byte packed value at the target's scale.
        qn::packed::Decimal d = qn::packed::from_int64(I);
        // Brings the integer to the target's decimal places, so 5 at scale -2 is written as 500. A
        // result that does not fit gives status 1.
        if (t.scale < 0 && !qn::packed::rescale(&d, -t.scale)) status = 1;
        if (!qn::packed::write_packed(d, W, 8)) status = 1;
        L = 8;
      } else if (is_text(tt)) {
        // Type 23 gives up one byte for its terminator and type 24 two for its count. The limit of
        // 105 fits the buffer with its closing zero.
        const int width = std::clamp(tt == 6 ? t.length : tt == 23 ? t.length - 1 : t.length - 2, 0, 105);
        char buffer[106];
        // The number is right-aligned: 42 in a width of 5 becomes three blanks and 42.
        std::snprintf(buffer, sizeof buffer, "%*li", width, long(I));
        std::memcpy(W, buffer, size_t(width));
        L = width;
      }
    } else if (source_float) {
      if (tt == 1) {
        // Cuts towards zero, so -2.7 gives -2. Values outside the range go to the nearest limit,
        // and NaN, which is not below 0, to INT32_MAX.
        I = std::isfinite(D) && std::fabs(D) < 2147483648.0 ? int32_t(std::trunc(D)) : (D < 0 ? INT32_MIN : INT32_MAX);
      } else if (is_packed(tt)) {
        const int32_t decimals = -t.scale;
        // Length in packed bytes. A type 5 field has one digit per byte, and packing takes two
        // digits per byte plus the sign, so 5 digits need 5 / 2 + 1 = 3 bytes. Types 25 and 26 use
        // the 10 bytes that the store step takes apart.
        int32_t length = tt == 4 ? t.length : tt == 5 ? t.length / 2 + 1 : 10;
        length = std::clamp(length, 1, 16);
        if (o.cvtdp == nullptr) status = 1;
        else o.cvtdp(&D, &length, W, &decimals, &status);
        L = length;
      } else if (is_text(tt)) {
        print_line("\nCannot convert double yet");
      }
    } else if (source_packed) {
      if (tt == 1 || is_floating(tt)) {
        const int32_t start = 1, kind = tt == 1 ? 1 : 3, zero = 0, tdec = tt == 1 ? 0 : -t.scale,
                      sdec = -s.scale, packed = 4, length = L;
        if (o.pcharw == nullptr) status = 1;
        else if (tt == 1) o.pcharw(&length, W, &start, &I, &kind, &status, &zero, &tdec, &sdec, &packed);
        else o.pcharw(&length, W, &start, &D, &kind, &status, &zero, &tdec, &sdec, &packed);
      } else if (is_text(tt)) {
        print_line("\nCannot convert packed yet");
      }
    } else if (source_text) {
      if (tt == 1 || is_floating(tt) || is_packed(tt)) {
        // PCHARC takes 16-bit arguments, so the character count is limited to 32767.
        const int16_t length = int16_t(std::clamp(nchars, 0, 32767)), start = 1;
        int16_t rc = 0;
        // The kind must agree with the result pointer: 1 for I, 3 for D, 4 for packed bytes in W,
        // which are always 8 long. PCHARC's return code becomes the status.
        const int16_t kind = tt == 1 ? 1 : is_floating(tt) ? 3 : 4, decimals = int16_t(std::max(-t.scale, 0));
        if (tt == 1) PCHARC(&length, chars, &start, &I, &kind, &rc, nullptr, &decimals);
        else if (is_floating(tt)) PCHARC(&length, chars, &start, &D, &kind, &rc, nullptr, &decimals);
        else PCHARC(&length, chars, &start, W, &kind, &rc, nullptr, &decimals), L = 8;
        status = rc;
      } else if (tt == 6 || s.type == 6) {
        if (tt == 6) {
          const int n = std::clamp(t.length, 0, kWork);
          std::memset(W, ' ', size_t(n));
          std::memcpy(W, chars, size_t(std::clamp(std::min(nchars, n), 0, kWork)));
          L = nchars;
        } else {
          const int n = std::clamp(t.length, 0, kWork);
          std::memset(W, ' ', size_t(n));
          std::memcpy(W, chars, size_t(std::clamp(std::min(nchars, n), 0, kWork)));
          // L is the source's character count, not the padded width, so the store step sets the
          // terminator or count behind the real text, or where its own room ends.
          L = nchars;
        }
      }
    } else if (source_date) {
      // _DATE_INT or the character copy has already filled W, so it is only loaded as the target's
      // type.
      if (tt == 1) I = qn::ld<int32_t>(W);
      else if (tt == 2) D = qn::ld<float>(W);
      else if (tt == 3) D = qn::ld<double>(W);
    }
  }
  if (status != 0) return done(status);

  // 5. Store.
  const int n = std::max(t.length, 0);
  switch (tt) {
    case 1: {
      uint8_t b[4];
      qn::st<int32_t>(b, I);
      // At most four bytes are written, even if the format gives a greater length.
      std::memcpy(target, b, size_t(std::min(n, 4)));
      break;
    }
    case 2: qn::st<float>(target, float(D)); break;
    case 3: qn::st<double>(target, D); break;
    case 4:
      // Packed numbers keep their sign at the right end, so they are aligned there. With L = 8, a
      // 10-byte target gets two zero bytes in front and a 5-byte target gets the last five bytes
      // of W.
      if (L < n) {
        std::memset(target, 0, size_t(n - L));
        std::memcpy(target + (n - L), W, size_t(L));
      } else {
        std::memcpy(target, W + (L - n), size_t(n));
      }
      break;
    case 5: {
      const int32_t length = L, tl = n;
      if (o.ppz == nullptr || o.ppz(&length, W, &tl, target) != 0) status = 1;
      break;
    }
    case 6: std::memcpy(target, W, size_t(std::min(n, kWork))); break;
    case 16:
      if (o.dcdtg == nullptr || o.dcdtg(target, &D) != 0) status = 1;
      break;
    case 17:
    case 18:
    case 20:
    case 22:
      if (s.date || t.date) {
        // Reads the source itself, not W. The source is now the engine's side, so its date code is
        // taken first, the other way round from the load.
        _DATE_EXT(s.type, s.length, tt, s.date ? s.scale & 0xFF : t.scale & 0xFF, source, target);
      } else if (n <= s.length) {
        std::memcpy(target, source, size_t(n));
      } else {
        std::memcpy(target, source, size_t(std::max(s.length, 0)));
        std::memset(target + std::max(s.length, 0), ' ', size_t(n - std::max(s.length, 0)));
      }
      break;
    case 19:
    case 21: {
      // Takes the scale out again: 1.5 at scale -2 becomes 150. _DCDTQ accepts whole numbers only,
      // so 1.234 at that scale, still 123.4, ends with status 1.
      const int32_t e = -t.scale;
      _DEXP10(&D, &e, &status);
      uint8_t q[8];
      _DCDTQ(q, &D, &status);
      // q has no value after a refusal, so it must not reach the target.
      if (status != 0) break;
      if (tt == 21) {
        uint8_t swapped[8];
        std::memcpy(swapped, q + 4, 4);
        std::memcpy(swapped + 4, q, 4);
        std::memcpy(target, swapped, size_t(std::min(n, 8)));
      } else {
        std::memcpy(target, q, size_t(std::min(n, 8)));
      }
      break;
    }
    case 23: {
      // One byte stays free for the terminator, so a longer text is cut to n - 1 characters.
      const int k = std::clamp(L, 0, std::max(n - 1, 0));
      std::memcpy(target, W, size_t(k));
      if (n > 0) target[k] = 0;
      break;
    }
    case 24: {
      const int k = std::clamp(L, 0, std::max(n - 2, 0));
      // A field too short for the count itself is left unwritten.
      if (n >= 2) {
        qn::st<int16_t>(target, int16_t(k));
        std::memcpy(target + 2, W, size_t(k));
      }
      break;
    }
    case 25:
    case 26: {
      // Type 25 takes no decimal places, so a negative scale is refused.
      if (tt == 25 && t.scale < 0) {
        status = 1;
        break;
      }
      // Right-aligned in 10 bytes, the number has 19 digit places followed by the sign.
      uint8_t ten[10] = {};
      const int k0 = std::clamp(L, 0, 10);
      std::memcpy(ten + (10 - k0), W + (L - k0), size_t(k0));
      int digits = 0;
      for (int k = 1; k <= 10; ++k) {
        if (ten[k - 1] == 0) continue;
        // Counts digits from the first nonzero byte k. For 12 34 5C in the last three bytes k is
        // 8, so 21 - 16 = 5 digits; were the first byte 02, its leading zero would take one off.
        digits = 21 - 2 * k - ((ten[k - 1] >> 4) == 0 ? 1 : 0);
        break;
      }
      // The zero in the sign's place is no digit: a value of 0 has none.
      if (digits == 1 && (ten[9] >> 4) == 0) digits = 0;
      // The lowest bit of the sign place decides: C is positive, D negative.
      const bool negative = (ten[9] & 1) != 0;
      target[0] = tt == 25 ? '.' : '#';
      // Bytes that follow: 12 bits of sign and exponent plus 4 per digit, rounded up. Five digits
      // give (5 + 4) / 2 = 4.
      target[1] = uint8_t((digits + 4) / 2);
      // A decimal exponent with 1023 added, for digits read as a fraction: 123.45 has 5 digits at
      // scale -2, so 3 + 1023 = 1026.
      const uint32_t exponent = uint32_t(digits + t.scale + 1023) & 0x7FF;
      const uint16_t head = uint16_t((negative ? 0x8000 : 0) | (exponent << 4));
      target[2] = uint8_t(head >> 8);
      target[3] = uint8_t(head & 0xF0);
      // Bit places count from 1. The last digit ends at bit 76, before the sign, so five digits
      // start at bit 57 and go to bit 13, right after sign and exponent.
      const int32_t count = 4 * digits, from = 77 - 4 * digits, to = 13;
      if (digits > 0) {
        if (o.btshft == nullptr) status = 1;
        else o.btshft(&count, ten, &from, target + 2, &to, &status);
      }
      break;
    }
    default: break;
  }
  return done(status);
}

// --- move lists ---

namespace {

namespace sb = qn::adapt::storblk;

// The cell's bytes (after the storage chain's header) for a chain value.
uint8_t* cell_of(uint32_t link) {
  // A chain value points at a block's link field, not its start, so the distance to the cell is
  // the header less that field's offset.
  return link ? qn::mem::ptr(qn::mem::add(link, int64_t(sb::kHeader) - int64_t(sb::LINK_FIELD)), vc::kCellBytes)
              : nullptr;
}
uint32_t older(uint32_t link) {
  const uint8_t* l = qn::mem::ptr(link, 4);
  // A link that cannot be read ends the chain like a zero.
  return l ? qn::ld<uint32_t>(l) : 0;
}

int chain_length(uint32_t link) {
  int n = 0;
  // The limit ends the count even if the links form a ring.
  for (; link != 0 && n < 1000000; link = older(link)) ++n;
  return n;
}

// Without a readable pattern nothing counts as missing.
bool equals_pattern(const uint8_t* field, uint32_t pattern, int n) {
  const uint8_t* p = pattern ? qn::mem::ptr(pattern, uint32_t(std::max(n, 1))) : nullptr;
  return p != nullptr && std::memcmp(field, p, size_t(std::max(n, 0))) == 0;
}

// The field is filled over its whole length in any case: with the pattern if one can be read,
// otherwise with blanks for type 6 and zeros for other types.
void write_missing(uint8_t* field, uint32_t pattern, const uint8_t* format_b) {
  const int n = std::max<int>(vc::LENGTH.get(format_b), 0);
  const uint8_t* p = pattern ? qn::mem::ptr(pattern, uint32_t(std::max(n, 1))) : nullptr;
  if (p) std::memcpy(field, p, size_t(n));
  else std::memset(field, vc::TYPE.get(format_b) == 6 ? ' ' : 0, size_t(n));
}

// Walks the cells that take part; f returns false to stop.  Returns the
// number of cells walked and sets *left when cells or count were left.
template <typename F>
void walk(uint32_t link, int count, const uint8_t* mask, bool every_when_zero, bool* mismatch, F&& f) {
  const int cells = chain_length(link);
  // Cells are numbered downwards, so the one at the head of the chain has the number count, or the
  // chain's length if count is 0, and the number is also its bit in the mask. A count of 3 on
  // three cells visits 3, 2, 1.
  int n = count != 0 ? count : cells;
  *mismatch = false;
  for (; link != 0; link = older(link)) {
    if (count != 0 && n <= 0) {
      *mismatch = true;  // cells left in the chain
      return;
    }
    // With a count of 0 the mask is ignored and every_when_zero decides for all cells; with a
    // count and no mask no cell takes part.
    const bool takes_part = count == 0 ? every_when_zero : (mask && qn::adapt::test_bit(mask, n));
    if (takes_part && !f(cell_of(link), n)) return;
    --n;
  }
  // A count of 5 on a chain of three cells leaves n at 2. A stop by f returns earlier and is no
  // mismatch.
  if (count != 0 && n > 0) *mismatch = true;  // a count the chain did not use up
}

}  // namespace

// Adds one cell for a field pair to the chain. The formats are copied into it, but the
// missing-value patterns are kept as addresses and must outlast the chain. Offsets are stored in
// 16 bits.
QN_EXPORT int32_t _CVMVCEL(uint32_t* chain, const uint8_t* format_a, int32_t offset_a, uint32_t missing_a,
                           const uint8_t* format_b, int32_t offset_b, uint32_t missing_b, int32_t* status) {
  if (status) *status = 1;
  if (chain == nullptr || format_a == nullptr || format_b == nullptr) return 1;
  const int32_t size = vc::kCellBytes;
  uint32_t address = 0;
  // Kept so that a failed request leaves the caller's chain as it was.
  const uint32_t before = *chain;
  DGETSP(chain, &size, &address);
  uint8_t* c = address ? qn::mem::ptr(address, vc::kCellBytes) : nullptr;
  if (c == nullptr) {
    *chain = before;
    return 1;
  }
  std::memcpy(c + vc::CELL_FORMAT_A, format_a, vc::kFormatBytes);
  std::memcpy(c + vc::CELL_FORMAT_B, format_b, vc::kFormatBytes);
  vc::CELL_OFFSET_A.set(c, uint16_t(offset_a));
  vc::CELL_OFFSET_B.set(c, uint16_t(offset_b));
  vc::CELL_MISSING_A.set(c, missing_a);
  vc::CELL_MISSING_B.set(c, missing_b);
  const Format a = format(format_a), b = format(format_b);
  int32_t kind;
  // Kind 0 is a plain byte move. Kinds 2 and 3 pair a type up to 7 with one from 8 up, on side a
  // or side b, and 1 covers the rest, such as a 2-byte to a 4-byte integer. _VCLCH uses the kind
  // to choose the side it converts.
  if (a.type == b.type && a.length == b.length && !(a.date && b.date)) kind = 0;
  else if (a.type >= 8 && b.type <= 7) kind = 3;
  else if (a.type <= 7 && b.type >= 8) kind = 2;
  else kind = 1;
  vc::CELL_KIND.set(c, kind);
  if (status) *status = 0;
  return 0;
}

// Moves the chosen fields from record a to record b, all of them if count is 0. The first failed
// conversion ends the list, and fields moved before it keep their new values.
QN_EXPORT void _VMVCH(const uint32_t* chain, const uint8_t* a, uint8_t* b, int16_t count, const uint8_t* mask,
                      int32_t* status) {
  if (status) *status = 0;
  if (chain == nullptr || a == nullptr || b == nullptr) return;
  int32_t failed = 0;
  bool mismatch = false;
  walk(*chain, count, mask, true, &mismatch, [&](uint8_t* c, int) {
    if (c == nullptr) return false;
    const uint8_t* fa = c + vc::CELL_FORMAT_A;
    const uint8_t* fb = c + vc::CELL_FORMAT_B;
    const uint8_t* field_a = a + vc::CELL_OFFSET_A.get(c);
    uint8_t* field_b = b + vc::CELL_OFFSET_B.get(c);
    // Tested before any conversion, since a missing value is only a byte pattern and need not be a
    // valid value of its type.
    if (vc::CELL_MISSING_A.get(c) != 0 && equals_pattern(field_a, vc::CELL_MISSING_A.get(c), vc::LENGTH.get(fa))) {
      write_missing(field_b, vc::CELL_MISSING_B.get(c), fb);
      return true;
    }
    if (vc::CELL_KIND.get(c) != 0) {
      int32_t s = 0;
      _VCVT(fa, field_a, fb, field_b, &s);
      if (s != 0) {
        failed = s;
        return false;
      }
    } else {
      // The two records may overlap.
      std::memmove(field_b, field_a, size_t(std::max<int>(vc::LENGTH.get(fa), 0)));
    }
    return true;
  });
  // A conversion error takes precedence over a count that does not fit the chain.
  if (status) *status = failed != 0 ? failed : mismatch ? 1 : 0;
}

// Compares two records field by field in chain order, so the cell at the head weighs most. Returns
// -1, 0 or 1 from the first field that differs.
QN_EXPORT int16_t _VCLCH(const uint32_t* chain, const uint8_t* a, const uint8_t* b, int16_t count,
                         const uint8_t* mask, int32_t* status) {
  if (status) *status = 0;
  if (chain == nullptr || *chain == 0 || a == nullptr || b == nullptr) return 0;
  int16_t result = 0;
  int32_t failed = 0;
  bool mismatch = false;
  walk(*chain, count, mask, true, &mismatch, [&](uint8_t* c, int) {
    if (c == nullptr) return false;
    const uint8_t* fa = c + vc::CELL_FORMAT_A;
    const uint8_t* fb = c + vc::CELL_FORMAT_B;
    if (vc::LENGTH.get(fa) == 0) return true;
    const uint8_t* x = a + vc::CELL_OFFSET_A.get(c);
    const uint8_t* y = b + vc::CELL_OFFSET_B.get(c);
    const uint8_t* by = fa;
    uint8_t work[32] = {};
    const int kind = vc::CELL_KIND.get(c);
    int32_t s = 0;
    // Kind 2 brings b's field to a's format, kinds 1 and 3 bring a's field to b's. A pair with one
    // type up to 7 is thus compared in that type, and by names the format both sides then have.
    if (kind == 2) {
      _VCVT(fb, y, fa, work, &s);
      y = work;
    } else if (kind == 1 || kind == 3) {
      _VCVT(fa, x, fb, work, &s);
      x = work;
      by = fb;
    }
    if (s != 0) {
      failed = s;
      return false;
    }
    const int type = vc::TYPE.get(by), n = vc::LENGTH.get(by);
    int r = 0;
    // Two floating values of which one is NaN come out as equal, as neither test holds.
    auto cmp = [](auto p, auto q) { return p < q ? -1 : p > q ? 1 : 0; };
    if (type == 1 && (n == 1 || n == 2 || n == 4)) {
      r = cmp(signed_of(x, n), signed_of(y, n));
    } else if (type == 1 && n == 8) {
      // The more significant half first (signed), then the other (unsigned).
      constexpr uint32_t kHigherHalf = 4;
      r = cmp(qn::ld<int32_t>(x + kHigherHalf), qn::ld<int32_t>(y + kHigherHalf));
      if (r == 0) r = cmp(qn::ld<uint32_t>(x), qn::ld<uint32_t>(y));
    } else if (type == 2) {
      r = cmp(qn::ld<float>(x), qn::ld<float>(y));
    } else if (type == 3) {
      r = cmp(qn::ld<double>(x), qn::ld<double>(y));
    } else if (type == 6) {
      const int m = std::memcmp(x, y, size_t(std::max(n, 0)));
      r = m < 0 ? -1 : m > 0 ? 1 : 0;
    }
    result = int16_t(r);
    // Goes on to the next cell only while the fields are equal.
    return r == 0;
  });
  if (failed != 0) {
    if (status) *status = failed;
    // A 0 here does not mean equal; callers have to look at status first.
    return 0;
  }
  if (result == 0 && mismatch && status) *status = 1;
  return result;
}

// Writes one bit per cell: 1 if the cell is chosen by the mask and its field in a holds the
// missing value, otherwise 0. A count of 0 does nothing.
QN_EXPORT void _VMISVTOB(const uint32_t* chain, const uint8_t* a, int16_t count, const uint8_t* mask,
                         uint8_t* result, int32_t* status) {
  if (status) *status = 0;
  if (chain == nullptr || a == nullptr || count == 0) return;
  bool mismatch = false;
  // Serves only to compare the count with the chain; without a mask the function passed in is
  // never called.
  walk(*chain, count, nullptr, false, &mismatch, [](uint8_t*, int) { return true; });
  // Every cell up to the count: each bit n is cleared, then set when the
  // selected field holds its missing value.
  int n = count;
  for (uint32_t link = *chain; link != 0 && n > 0; link = older(link), --n) {
    const uint8_t* c = cell_of(link);
    if (c == nullptr || result == nullptr) break;
    // Bit 1 is the top bit of the first byte, so n = 10 clears 0x40 in the second byte.
    result[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8)));
    const uint32_t pattern = vc::CELL_MISSING_A.get(c);
    if (mask && qn::adapt::test_bit(mask, n) && pattern != 0 &&
        equals_pattern(a + vc::CELL_OFFSET_A.get(c), pattern, vc::LENGTH.get(c + vc::CELL_FORMAT_A)))
      qn::adapt::set_bit(result, n);
  }
  if (mismatch && status) *status = 1;
}

// The counterpart of _VMISVTOB: fields of b whose mask bit is set receive their missing value, and
// the others stay as they are.
QN_EXPORT void _VMISBTOV(const uint32_t* chain, uint8_t* b, int16_t count, const uint8_t* mask, int32_t* status) {
  if (status) *status = 0;
  if (chain == nullptr || b == nullptr) return;
  // Unlike in _VMVCH a count of 0 does not mean all cells: nothing is written, and a chain that
  // has cells gives status 1.
  if (count == 0) {
    if (*chain != 0 && status) *status = 1;
    return;
  }
  bool mismatch = false;
  walk(*chain, count, mask, false, &mismatch, [&](uint8_t* c, int) {
    if (c == nullptr) return false;
    write_missing(b + vc::CELL_OFFSET_B.get(c), vc::CELL_MISSING_B.get(c), c + vc::CELL_FORMAT_B);
    return true;
  });
  if (mismatch && status) *status = 1;
}

// Compares a key of two parts, the second only if the first is equal and both its pointers are
// given. The result has memcmp's sign but no fixed size, and a null first part counts as equal.
QN_EXPORT int32_t _VMATCH(int32_t length1, int32_t length2, const uint8_t* a1, const uint8_t* a2, const uint8_t* b1,
                          const uint8_t* b2, int32_t* status) {
  if (status) *status = 0;
  if (!a1 || !b1) return 0;
  int r = std::memcmp(a1, b1, size_t(std::max(length1, 0)));
  if (r == 0 && a2 && b2) r = std::memcmp(a2, b2, size_t(std::max(length2, 0)));
  return r;
}
