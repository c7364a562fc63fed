// CHARCW and PCHARW: see qn/share_numbers.h.
#include "qn/share_numbers.h"

#include <cmath>
#include <cstring>

#include "qn/bytes.h"
#include "qn/numread.h"
#include "qn/packed_decimal.h"

using qn::packed::Decimal;

namespace {

// Reads the source into a decimal value with `scale` places; text is read
// by the engine's number reader as a 16-byte packed value is not one of
// its kinds: digits are taken through its 8-byte packed form with up to 15
// places when a packed target needs them, else as a double.
bool read_source(int kind, const uint8_t* p, int n, int source_decimals, int target_decimals, int target,
                 Decimal* d, double* as_double, bool* via_double) {
  *via_double = false;
  if (kind == 4) return qn::packed::read_packed(p, n, d);
  if (kind == 5) return qn::packed::read_zoned(p, n, d);
  if (kind != 0 || n < 0 || n > 32767) return false;
  const int16_t length = int16_t(n), start = 1;
  int16_t rc = 1;
  if (target == 4 || target == 1) {
    const int16_t want = int16_t(target == 4 ? target_decimals : 0), k = 4;
    if (want < 0 || want > 15) return false;
    uint8_t packed8[8];
    PCHARC(&length, p, &start, packed8, &k, &rc, nullptr, &want);
    if (rc == 0) return qn::packed::read_packed(packed8, 8, d);
    if (target == 4) return false;
  }
  // Integers too large for the packed form, and real targets.
  const int16_t k = 3;
  double v = 0;
  PCHARC(&length, p, &start, &v, &k, &rc, nullptr, nullptr);
  if (rc != 0) return false;
  *as_double = v;
  *via_double = true;
  return true;
}

}  // namespace

QN_EXPORT int32_t PCHARW(const int32_t* length, const uint8_t* source, const int32_t* start, void* value,
                         const int32_t* kind, int32_t* status, const int32_t* unused,
                         const int32_t* target_decimals, const int32_t* source_decimals,
                         const int32_t* source_kind) {
  auto fail = [&] {
    if (status) *status = 1;
    return 1;
  };
  if (!length || !source || !value || !kind || !source_kind) return fail();
  const int from = start ? *start : 1;
  if (from < 1) return fail();
  const int sdec = source_decimals ? *source_decimals : 0, tdec = target_decimals ? *target_decimals : 0;
  const int n = *length - (from - 1);
  Decimal d;
  double v = 0;
  bool via_double = false;
  // The text reader reads the text's own point; packed and zoned sources
  // have theirs at the source decimals.
  if (!read_source(*source_kind, source + (from - 1), n, sdec, tdec, *kind, &d, &v, &via_double)) return fail();
  const int scale = *source_kind == 0 ? (via_double ? 0 : (*kind == 4 ? tdec : 0)) : sdec;
  switch (*kind) {
    case 1: {
      int64_t i = 0;
      if (via_double) {
        if (!(std::fabs(v) < 2147483648.0)) return fail();
        i = int64_t(std::trunc(v));
      } else if (!qn::packed::to_int64(d, scale, &i)) {
        return fail();
      }
      if (i < INT32_MIN || i > INT32_MAX) return fail();
      qn::st<int32_t>(value, int32_t(i));
      break;
    }
    case 2:
    case 3: {
      const double x = via_double ? v : qn::packed::to_double(d, scale);
      if (*kind == 2) qn::st<float>(value, float(x));
      else qn::st<double>(value, x);
      break;
    }
    case 4: {
      if (via_double) return fail();
      if (tdec < 0 || tdec > qn::packed::kMaxDigits) return fail();
      if (!qn::packed::rescale(&d, tdec - scale)) return fail();
      uint8_t out[16];
      if (!qn::packed::write_packed(d, out, 16)) return fail();
      std::memcpy(value, out, 16);
      break;
    }
    default:
      return fail();
  }
  if (status) *status = 0;
  return 0;
}

QN_EXPORT int32_t CHARCW(const int32_t* length, const uint8_t* source, void* target, const int32_t* kind,
                         const int32_t* unused, const int32_t* source_decimals,
                         const int32_t* target_decimals, const int32_t* source_kind) {
  const int32_t start = 1;
  int32_t status = 0;
  return PCHARW(length, source, &start, target, kind, &status, unused, target_decimals, source_decimals,
                source_kind);
}
