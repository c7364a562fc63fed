// Value conversion and move lists through QNADAPT's exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/utility.h"
#include "qn/adapt/value_conversion.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::test;
namespace vc = qn::adapt::vc;

namespace {

// Converts values between typed formats and moves, compares and tests records with chains of
// cells, all on the Services fixture. Fmt packs type, length, scale and date flag into the
// six-byte descriptor that _VCVT and _CVMVCEL take. _VCVT gives its status both as its result and
// through its last argument, where 0 means converted. A chain starts as 0, grows by a cell with
// each _CVMVCEL, is then walked by _VMVCH, _VCLCH and _VMISVTOB, and ends with DFRESP.
struct Fmt {
  uint8_t b[6] = {};
  // The scale's meaning depends on the type: for type 19 a negative one counts decimals, so 25.0
  // at -1 becomes 250, while with the date flag it is a date-format code.
  Fmt(int type, int length, int scale = 0, bool date = false) {
    vc::TYPE.set(b, int16_t(type));
    vc::LENGTH.set(b, int16_t(length));
    vc::SCALE.set(b, int8_t(scale));
    vc::FLAGS.set(b, date ? vc::kDateFlag : 0);
  }
};

std::vector<uint8_t> int_bytes(int32_t v) {
  std::vector<uint8_t> b(4);
  st<int32_t>(b.data(), v);
  return b;
}

using Values = Services;

TEST_F(Values, NumbersBecomeTextsAndTextsNumbers) {
  struct Case {
    Fmt from;
    std::vector<uint8_t> source;
    Fmt to;
    std::vector<uint8_t> want;
    int32_t status;
  };
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Format 24 counts its two length bytes in its length: 8 is the 16-bit 6 plus six characters,
  // with 123 set to the right.
  std::vector<uint8_t> counted = {6, 0};
  for (char c : std::string("   123")) counted.push_back(uint8_t(c));
  double two_five = 2.5, twenty_five = 25.0;
  std::vector<uint8_t> d25(8), d2_5(8);
  std::memcpy(d25.data(), &twenty_five, 8);
  std::memcpy(d2_5.data(), &two_five, 8);
  std::vector<uint8_t> i250(8, 0);
  st<int64_t>(i250.data(), 250);
  // In type 4 each byte holds two digits and the last half byte the sign: 01 23 4C is 1234. F is
  // read as plus too and written back as C, while 7 is refused.
  Case cases[] = {
      {Fmt(1, 4), int_bytes(123), Fmt(6, 6), text("   123"), 0},
      {Fmt(1, 4), int_bytes(123), Fmt(24, 8), counted, 0},
      {Fmt(6, 2), text("AB"), Fmt(23, 5), {'A', 'B', 0}, 0},
      {Fmt(6, 6), text("  -42 "), Fmt(1, 4), int_bytes(-42), 0},
      {Fmt(4, 3), {0x01, 0x23, 0x4C}, Fmt(1, 4), int_bytes(1234), 0},
      {Fmt(4, 3), {0x01, 0x23, 0x4F}, Fmt(4, 8), {0, 0, 0, 0, 0, 0x01, 0x23, 0x4C}, 0},
      {Fmt(4, 3), {0x01, 0x23, 0x47}, Fmt(1, 4), {}, 1},  // a bad sign nibble
      {Fmt(3, 8), d2_5, Fmt(19, 8, 0), {}, 1},             // a fraction
      {Fmt(3, 8), d25, Fmt(19, 8, -1), i250, 0},
      {Fmt(6, 3), text("1X3"), Fmt(3, 8), {}, 1},  // no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.source.data(), c.source.size()) + " as type " + std::to_string(vc::TYPE.get(c.to.b)));
    uint8_t out[32];
    std::memset(out, 0xEE, sizeof out);
    int32_t status = -1;
    EXPECT_EQ(_VCVT(c.from.b, c.source.data(), c.to.b, out, &status), c.status);
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(hex(out, c.want.size()), hex(c.want.data(), c.want.size()));
    }
  }
}

TEST_F(Values, ADoubleBecomesTheDecimalFloatingForm) {
  const double v = -12.5;
  uint8_t out[16] = {};
  int32_t status = -1;
  EXPECT_EQ(_VCVT(Fmt(3, 8).b, reinterpret_cast<const uint8_t*>(&v), Fmt(26, 10, -1).b, out, &status), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(out[1], 3);
  // Bytes 2 and 3 are read high byte first: the top bit is the sign, eleven bits follow, and the
  // low four bits hold the first digit, 1. Byte 4 holds the digits 2 and 5, which completes 125,
  // the digits of 12.5.
  const uint16_t head = uint16_t(out[2] << 8 | out[3]);
  EXPECT_EQ(head >> 15, 1);
  EXPECT_EQ((head >> 4) & 0x7FF, 1025);
  EXPECT_EQ(head & 0xF, 1);
  EXPECT_EQ(out[4], 0x25);
  EXPECT_EQ(_VCVT(Fmt(3, 8).b, reinterpret_cast<const uint8_t*>(&v), Fmt(25, 10, -1).b, out, &status), 1);
}

TEST_F(Values, SixtyFourBitIntegersRoundTripAndRefuseFractions) {
  for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(1) << 40, -(int64_t(1) << 52) + 7}) {
    double d = 0;
    uint8_t b[8];
    st<int64_t>(b, v);
    _DCQTD(&d, b);
    EXPECT_EQ(d, double(v));
    uint8_t back[8] = {};
    int32_t status = -1;
    _DCDTQ(back, &d, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ld<int64_t>(back), v);
  }
  double half = 0.5;
  // The nines show that a refused fraction leaves the target alone; status starts at 0 so that the
  // 1 must come from the call.
  uint8_t kept[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  int32_t status = 0;
  _DCDTQ(kept, &half, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(kept[0], 9);
}

TEST_F(Values, AMoveListMovesComparesAndMarksMissingValues) {
  uint32_t chain = 0;
  int32_t status = -1;
  Area missing(8);
  std::memcpy(missing.p, "????", 4);
  // Cell 1: integer at 0 to text at 0; cell 2: text at 4 to text at 8;
  // cell 3: 8-byte integer at 8 to the same at 16.
  constexpr int32_t kText2From = 4, kText2To = 8, kWide3From = 8, kWide3To = 16;
  ASSERT_EQ(_CVMVCEL(&chain, Fmt(1, 4).b, 0, 0, Fmt(6, 6).b, 0, 0, &status), 0);
  ASSERT_EQ(_CVMVCEL(&chain, Fmt(6, 4).b, kText2From, missing.fp, Fmt(6, 4).b, kText2To, 0, &status), 0);
  ASSERT_EQ(_CVMVCEL(&chain, Fmt(1, 8).b, kWide3From, 0, Fmt(1, 8).b, kWide3To, 0, &status), 0);
  uint8_t a[32] = {}, b[32];
  st<int32_t>(a, 77);
  std::memcpy(a + kText2From, "????", 4);
  st<int64_t>(a + kWide3From, int64_t(1) << 32);
  std::memset(b, 0xEE, sizeof b);
  _VMVCH(&chain, a, b, 0, nullptr, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 6), "    77");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + kText2To), 4), "    ") << "a missing value becomes blanks";
  EXPECT_EQ(ld<int64_t>(b + kWide3To), int64_t(1) << 32);

  // The mask's highest bit stands for cell 1, so 0xC0 selects cells 1 and 2, and 0x20 further down
  // cell 3.
  uint8_t mask[1] = {0xC0};  // cells 1 and 2
  _VMVCH(&chain, a, b, 2, mask, &status);
  EXPECT_EQ(status, 1) << "three cells walked with a count of two";

  // 2^32 orders above 1, though 1's lower half is the larger.
  uint8_t x[32] = {}, y[32] = {};
  st<int64_t>(x + kWide3From, int64_t(1) << 32);
  st<int64_t>(y + kWide3To, 1);
  uint8_t only3[1] = {0x20};
  EXPECT_EQ(_VCLCH(&chain, x, y, 3, only3, &status), 1);

  uint8_t result[1] = {0xFF};
  _VMISVTOB(&chain, a, 0, mask, result, &status);
  EXPECT_EQ(result[0], 0xFF) << "a count of 0 leaves the mask";
  _VMISVTOB(&chain, a, 3, mask, result, &status);
  // Starting from 0xFF, the call has cleared the bits of cell 1, which has no missing value, and
  // cell 3, which the mask leaves out. The other five bits are not checked.
  EXPECT_EQ(result[0] & 0xE0, 0x40) << "cell 2 holds its missing value";
  DFRESP(&chain);
  EXPECT_EQ(chain, 0u);
  int32_t s = -1;
  EXPECT_EQ(_VMATCH(2, 2, reinterpret_cast<const uint8_t*>("AB"), reinterpret_cast<const uint8_t*>("CD"),
                    reinterpret_cast<const uint8_t*>("AB"), reinterpret_cast<const uint8_t*>("CE"), &s) < 0, true);
}

TEST_F(Values, ASevenByteDateGoesToAnEngineDateAndBack) {
  const uint8_t date18[7] = {120, 101, 3, 15, 1, 1, 1};
  uint8_t engine[4] = {}, back[7] = {};
  int32_t status = -1;
  // Engine date: a 4-byte integer date of the date-format code of YMD.
  const Fmt foreign(18, 7), internal(1, 4, 3, true);
  EXPECT_EQ(_VCVT(foreign.b, date18, internal.b, engine, &status), 0);
  EXPECT_EQ(_VCVT(internal.b, engine, foreign.b, back, &status), 0);
  EXPECT_EQ(hex(back, 7), hex(date18, 7));
  const uint8_t bad[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  uint8_t text22[11];
  // This call takes no status argument to report a bad date through, so a fixed date comes out as
  // text; ten of the eleven bytes are compared.
  _DATE_EXT(1, 4, 22, 3, bad, text22);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text22), 10), "01/01/1980");
}

}  // namespace

namespace {

TEST_F(Values, AGFormValueGoesThroughADoubleBothWays) {
  const double v = -1234.5;
  uint8_t g[8] = {}, scaled[8] = {};
  double back = 0;
  int32_t status = -1;
  EXPECT_EQ(_VCVT(Fmt(3, 8).b, reinterpret_cast<const uint8_t*>(&v), Fmt(16, 8).b, g, &status), 0);
  EXPECT_EQ(_VCVT(Fmt(16, 8).b, g, Fmt(3, 8).b, reinterpret_cast<uint8_t*>(&back), &status), 0);
  EXPECT_EQ(back, v);
  // The G form to a scaled integer of two decimals.
  EXPECT_EQ(_VCVT(Fmt(16, 8).b, g, Fmt(19, 8, -2).b, scaled, &status), 0);
  EXPECT_EQ(ld<int64_t>(scaled), -123450);
  // And to an integer (truncated toward zero).
  uint8_t i4[4] = {};
  EXPECT_EQ(_VCVT(Fmt(16, 8).b, g, Fmt(1, 4).b, i4, &status), 0);
  // The half is dropped with status 0 here, whereas the double 2.5 was refused for type 19 without
  // decimals; what happens to a fraction depends on the pair of types.
  EXPECT_EQ(ld<int32_t>(i4), -1234);
}

}  // namespace
