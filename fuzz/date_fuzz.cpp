// Fuzzes the date routines and their neighbours: DATINT over fuzzed texts
// and values of every storage kind and code, DATCON with fuzzed
// descriptors whose source lies in a segment of fuzzed bytes, the field
// format reader XFSIZE, the number reader PCHARC and the decimal edit
// EDMK, each given areas of exactly the size it may use.  A date that
// DATINT accepts must split back (DATCON) into components that build the
// same value again.
//
// Input: a selector byte, then the bytes the routines read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/bytes.h"
#include "qn/dates.h"
#include "qn/fieldfmt.h"
#include "qn/mem.h"
#include "qn/numbers.h"
#include "qn/numread.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

uint16_t segment = 0;

int32_t datint(const uint8_t* value, int16_t length, uint8_t code, uint8_t kind, int16_t* error) {
  int32_t out = 0;
  int32_t r = DATINT(&length, value, &code, &kind, &out, error);
  check(r == out);
  check(*error == 0 || *error == -1);
  return out;
}

void fuzz_datint(const uint8_t* d, size_t n) {
  if (n < 2) return;
  uint8_t code = d[0], kind = d[1] % 10;
  const uint8_t* body = d + 2;
  size_t len = n - 2;
  int16_t error;
  if (kind >= 6) {
    // A text of exactly its length.
    std::vector<uint8_t> text(body, body + len);
    datint(text.data(), int16_t(len), code, kind, &error);
  } else {
    size_t need = (kind == 1 || kind == 2) ? 4 : 8;
    if (len < need) return;
    std::vector<uint8_t> value(body, body + need);
    int32_t v = datint(value.data(), int16_t(need), code, kind, &error);
    // A full date accepted from its digits splits back and joins again.
    int c = code & 0x3F;
    if (error == 0 && c >= 1 && c <= 6 && v != 0 && segment != 0) {
      qn::st<int32_t>(qn::mem::at(qn::mkfp(segment, 0), 4), v);
      uint8_t desc[qn::date::DESCRIPTOR_BYTES] = {};
      qn::date::SOURCE.set(desc, qn::mkfp(segment, 0));
      qn::date::SOURCE_KIND.set(desc, 1);
      qn::date::CODE_A.set(desc, uint8_t(c));
      qn::date::MODE.set(desc, 1);
      int16_t y = 0, m = 0, dd = 0;
      int32_t err = 0;
      DATCON(desc, &y, &m, &dd, &err);
      check(err == 0);
      int32_t digits = y * 10000 + m * 100 + dd;
      uint8_t one = 1, k1 = 1;
      int16_t four = 4, e2;
      int32_t again = 0;
      DATINT(&four, &digits, &one, &k1, &again, &e2);
      check(e2 == 0 && again == v);
    }
  }
}

void fuzz_datcon(const uint8_t* d, size_t n) {
  if (n < qn::date::DESCRIPTOR_BYTES + 2 || segment == 0) return;
  uint8_t desc[qn::date::DESCRIPTOR_BYTES];
  std::memcpy(desc, d, sizeof desc);
  uint8_t* seg = qn::mem::at(qn::mkfp(segment, 0), 256);
  for (size_t k = 0; k < 256; ++k) seg[k] = d[(k + 3) % n];
  // The source somewhere in (or just past) the segment.
  uint16_t off = uint16_t((d[16] | (d[17] << 8)) % 300);
  qn::date::SOURCE.set(desc, qn::mkfp(segment, off));
  std::vector<uint8_t> result(256);  // the largest result: a text of 256 digits
  int16_t m = 0, dd = 0;
  int32_t err = 7;
  DATCON(desc, result.data(), &m, &dd, &err);
  check(err == 0 || err == -1);
}

void fuzz_xfsize(const uint8_t* d, size_t n) {
  if (n < 10) return;
  uint8_t text[8];
  std::memcpy(text, d + 2, 8);
  int16_t t, i, disp, w, dec = int16_t(int8_t(d[0]) % 3 - 2 + 2 * (d[0] & 1)), mode = d[1] & 1;
  XFSIZE(text, &t, &i, &disp, &w, &dec, &mode);
  check(t >= 0 && t <= 7);
  if (t == 0) check(i == 0 && disp == 0 && w == 0 && dec == 0);
  if (t != 0) check(i > 0 && disp > 0 && w > 0);
}

void fuzz_pcharc(const uint8_t* d, size_t n) {
  if (n < 4) return;
  int16_t kind = int16_t(d[0] % 6), dec = int16_t(d[1] % 18), start = int16_t(d[2] % 8 + 1);
  size_t len = n - 3;
  // The text area holds exactly start - 1 + length bytes.
  if (size_t(start - 1) > len) return;
  std::vector<uint8_t> text(d + 3, d + n);
  int16_t length = int16_t(len - size_t(start - 1));
  std::vector<uint8_t> value(8);
  int16_t rc = 5;
  int32_t unused = 0;
  PCHARC(&length, text.data(), &start, value.data(), &kind, &rc, &unused, &dec);
  check(rc == 0 || rc == 1);
}

void fuzz_edmk(const uint8_t* d, size_t n) {
  if (n < 21) return;
  std::vector<uint8_t> digits(d, d + 20);
  std::vector<uint8_t> pattern(d + 20, d + n);
  int16_t len = int16_t(pattern.size());
  if (len == 0) return;
  int32_t r = EDMK(pattern.data(), digits.data(), &len);
  check((r & 0xFFFF) <= len);
}

void fuzz_arith(const uint8_t* d, size_t n) {
  if (n < 17) return;
  double x, y;
  std::memcpy(&x, d + 1, 8);
  std::memcpy(&y, d + 9, 8);
  bool hw = d[0] & 1;
  using namespace qn::num;
  uint64_t a = bits(x), b = bits(y);
  dadd(a, b, hw);
  dsub(a, b, hw);
  dmul(a, b, hw);
  ddiv(a, b, hw);
  dmtn(a, hw);
  dln(a, hw);
  dexp(a, hw);
  dpow(a, b, hw);
  dtol(a);
  dtos(a);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  segment = qn::mem::alloc(256);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  switch (data[0] % 6) {
    case 0: fuzz_datint(body, n); break;
    case 1: fuzz_datcon(body, n); break;
    case 2: fuzz_xfsize(body, n); break;
    case 3: fuzz_pcharc(body, n); break;
    case 4: fuzz_edmk(body, n); break;
    default: fuzz_arith(body, n); break;
  }
  return 0;
}
