// FCV, the local engine's formatted conversion: through the library's
// export as a user program calls it (numbers, texts, dates, groups and
// the ends of a FORMAT), and in this program's own copy of the library
// for what depends on the library's settings (line width, decimal comma,
// the missing-value text) and on its selector table (indirect values).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/envir.h"
#include "qn/dbeng/fcv.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/utility.h"
#include "qn/global.h"
#include "qn/mem.h"
#include "qndbeng.h"

using namespace qn::dbeng;

namespace {

decltype(&::FCV) exported() {
  static void* h = ::dlopen(QNDBENG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  return h ? reinterpret_cast<decltype(&::FCV)>(::dlsym(h, "FCV")) : nullptr;
}

// A direct value list.
struct Values {
  std::vector<uint8_t> bytes;
  int16_t count = 0;
  Values& i(int32_t v) { return raw(&v, 4); }
  Values& f(float v) { return raw(&v, 4); }
  Values& d(double v) { return raw(&v, 8); }
  Values& a(const std::string& s) {
    std::string t = s;
    t.resize((s.size() + 3) / 4 * 4, ' ');
    return raw(t.data(), t.size());
  }
  Values& raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    count = int16_t(bytes.size() / 4);
    return *this;
  }
};

// FCV through the export; the text produced (out length characters).
std::string edit(const std::string& format, const Values& v, int16_t mode = 0) {
  auto* f = exported();
  EXPECT_NE(f, nullptr) << ::dlerror();
  if (f == nullptr) return "";
  std::vector<char> out(400, '#');
  int16_t length = -1;
  f(&v.count, v.bytes.data(), &length, out.data(), format.c_str(), &mode);
  EXPECT_GE(length, 0);
  EXPECT_EQ(out[size_t(length)], '#') << "a character was written past the length";
  return std::string(out.data(), size_t(length < 0 ? 0 : length));
}

// The same in this program's copy of the library.
std::string local_fcv(const std::string& format, int16_t count, const void* values, int16_t mode = 0) {
  std::vector<char> out(400, '#');
  int16_t length = -1;
  fcv::convert(&count, values, &length, reinterpret_cast<uint8_t*>(out.data()),
               reinterpret_cast<const uint8_t*>(format.c_str()), &mode);
  return std::string(out.data(), size_t(length < 0 ? 0 : length));
}

struct Case {
  const char* format;
  Values values;
  int16_t mode;
  const char* want;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(edit(c.format, c.values, c.mode), c.want) << c.format << " mode " << c.mode;
}

}  // namespace

TEST(Fcv, TheTraceRecordsTimeAndPageColumns) {
  EXPECT_EQ(edit("(I8L,2X,I2,1H:,I2L,1H:,I2L,A2,7HPAGE = ,I5L)", Values().i(12).i(9).i(5).i(7).a("AM").i(3)),
            "00000012   9:05:07AMPAGE = 00003");
}

TEST(Fcv, NumbersUnderTheirEditFlags) {
  check({
      {"(I2)", Values().i(0), 0, " 0"},
      {"(I2L)", Values().i(5), 0, "05"},
      {"(I2)", Values().i(123), 0, "**"},
      {"(I5)", Values().i(-42), 0, "  -42"},
      {"(I3)", Values().i(-42), 0, "-42"},
      {"(I2)", Values().i(-42), 0, "**"},
      {"(I4S)", Values().i(0), 0, "    "},
      {"(F5.2)", Values().f(0.5f), 0, "  .50"},
      {"(F5.2L)", Values().f(0.5f), 0, "00.50"},
      {"(F6.2)", Values().f(-1.5f), 0, " -1.50"},
      {"(F6.2)", Values().f(-0.001f), 0, "   .00"},  // a zero result is never negative
      {"(D8.2)", Values().d(1.125), 0, "    1.13"},  // halves round upward
      {"(D6.1)", Values().d(1e300), 0, "******"},
      {"(F9.2C)", Values().f(12345.67f), 1, " 12,345.67"},
      {"(F9.2C)", Values().f(1234567.89f), 1, "**********"},
      {"(F9.2C)", Values().f(12345.67f), 0, " 12345.67"},  // C is not taken in mode 0
      {"(D12.2)", Values().d(-1234567.891), 1, " -1,234,567.89"},  // D separates by default
      {"(I6R)", Values().i(-12), 1, "    12 CR"},
      {"(I6R)", Values().i(12), 1, "    12   "},
      {"(I6B)", Values().i(-12), 1, "    (12)"},
      {"(I6B)", Values().i(12), 1, "     12 "},
      {"(I8M)", Values().i(1234), 1, "     $1,234"},
      {"(I8M)", Values().i(-1234), 1, "    -$1,234"},
      {"(I8N)", Values().i(1234), 1, "      1,234"},
      {"(I8N)", Values().i(1234), 2, "$     1,234"},
      {"(F10.3E)", Values().f(12345.0f), 0, " 0.123D+05"},
      {"(F10.3E)", Values().f(-0.5f), 0, "-0.500D+00"},
      {"(D10.3E)", Values().d(9.9996), 0, " 0.100D+02"},  // rounding carries into a new digit
      {"(D10.3E)", Values().d(0.0), 0, " 0.000D+00"},
      {"(D10.3E)", Values().d(1e200), 0, "**********"},
      {"(F8.3E)", Values().f(12345.0f), 0, "********"},
      // More decimals than the 19 digits hold end the compile there.
      {"(I2,F30.20C)", Values().i(7).f(1.5f), 1, " 7"},
      {"(D19.15)", Values().d(0.5), 0, "   .500000000000000"},
  });
}

TEST(Fcv, ModeTwoBecomesOneOnReturn) {
  auto* f = exported();
  ASSERT_NE(f, nullptr);
  int16_t mode = 2, length = 0;
  Values v = Values().i(7);
  char out[8];
  f(&v.count, v.bytes.data(), &length, out, "(I2)", &mode);
  EXPECT_EQ(mode, 1);
  mode = 3;
  f(&v.count, v.bytes.data(), &length, out, "(I2)", &mode);
  EXPECT_EQ(mode, 3);
}

TEST(Fcv, TextsLiteralsAndPositions) {
  const uint8_t bytes[4] = {0x1F, 0xA0, 0x00, 0xFF};
  check({
      {"(A4,1X,A2)", Values().a("ABCD").a("EF"), 0, "ABCD EF"},
      {"(U4)", Values().raw(bytes, 4), 0, "1FA000FF"},
      {"('IT''S',I2)", Values().i(1), 0, "IT'S 1"},
      {"(3HAB ,I2)", Values().i(1), 0, "AB  1"},
      {"(2'-',I2)", Values().i(1), 0, "-- 1"},
      {"(I2,3X,I2)", Values().i(1).i(2), 0, " 1    2"},
      {"(I2,10Q,I2)", Values().i(1).i(2), 0, " 1         2"},
      {"(I4,2V,I1)", Values().i(1234).i(9), 0, "1294"},  // back into what was written
      {"(3I3)", Values().i(1).i(2).i(3), 0, "  1  2  3"},
  });
}

TEST(Fcv, GroupsRepeatAndTheFormatGoesBackWhileValuesRemain) {
  check({
      {"(2(I2,1X))", Values().i(1).i(2), 0, " 1  2 "},
      {"(I3,(I4))", Values().i(1).i(2).i(3), 0, "  1   2   3"},
      {"(I3,(I4),I5)", Values().i(1).i(2).i(3).i(4).i(5), 0, "  1   2    3   4    5"},
      {"(I2)", Values().i(1).i(2).i(3), 0, " 1 2 3"},
      {"(5HHELLO)", Values().i(1), 0, "HELLO"},  // a pass that takes no value ends the run
  });
}

TEST(Fcv, TheRunEndsWhereTheValuesOrTheFormatEnd) {
  check({
      // Fewer values than the FORMAT takes: the output ends at the first
      // item without a value; what came before it stays.
      {"(I3,I3,I3)", Values().i(1).i(2), 0, "  1  2"},
      {"(I3,2HAB,I3)", Values().i(1), 0, "  1AB"},
      {"(D8.2)", Values().i(1), 0, ""},  // an 8-byte value needs two cells
      // A character outside the FORMAT's set ends the compile; the items
      // before it are run.
      {"(I3,#I4)", Values().i(1).i(2), 0, "  1"},
      {"(I3,I99999)", Values().i(1).i(2), 0, "  1"},  // a number past 16 bits
      {"(I3", Values().i(1), 0, "  1"},                // no closing parenthesis
      {"(I3)XYZ", Values().i(1), 0, "  1"},            // nothing after it is read
  });
}

TEST(Fcv, TooManyValueCellsAreRefused) {
  std::vector<int32_t> cells(8192, 1);
  auto* f = exported();
  ASSERT_NE(f, nullptr);
  int16_t count = 8192, length = -1, mode = 0;
  char out[16] = {};
  f(&count, cells.data(), &length, out, "(2HAB,I3)", &mode);
  EXPECT_EQ(std::string(out, size_t(length)), "AB");
}

TEST(Fcv, DatePictures) {
  check({
      {"(YYMD)", Values().i(1), 1, "1901/01/01"},
      {"(YYMDWR)", Values().i(1), 1, "1901/01/01, TUESDAY  "},
      {"(YYMDTR)", Values().i(1), 1, "1901, JANUARY  1  "},
      {"(YYMDT)", Values().i(1), 1, "1901, JAN  1"},
      {"(MDYY)", Values().i(31), 1, "01/31/1901"},
      {"(DMY)", Values().i(365), 1, "31/12/01"},
      {"(Y-M-D)", Values().i(59), 1, "01-02-28"},
      {"(DATE)", Values().i(59), 1, "1901/02/28"},
      {"(YYMD)", Values().i(1), 0, "19010101"},  // digits only in mode 0
      {"(YYMDWR)", Values().i(1), 0, "19010101"},
      {"(YYMD)", Values().i(0), 1, "          "},  // a zero date stays blank
      {"(W)", Values().i(3), 1, "3"},
      {"(WR)", Values().i(3), 1, "WEDNESDAY"},
      {"(wr)", Values().i(3), 1, "Wednesday"},
      {"(YYMD,1X,I2)", Values().i(1).i(5), 1, "1901/01/01  5"},
      {"(YYDM)", Values().i(1), 1, ""},  // no such date code
      {"(YYQ)", Values().i(381), 1, "1996 Q2"},
      {"(YYQ)", Values().i(381), 0, "19962"},
      {"(MYYT)", Values().i(1141), 1, "FEB, 1996"},
      {"(WTYYMD)", Values().i(1), 1, "TUE, 1901 JAN  1"},
      {"(DMYYTR)", Values().i(1), 1, " 1 JANUARY, 1901  "},
      {"(J)", Values().i(59), 1, "01/059"},
      // A date longer than its field's width: the next item begins at
      // the width all the same.
      {"(JW)", Values().i(59), 1, "01 059/ THU"},
      {"(JW,I2)", Values().i(59).i(7), 1, "01 059/ TH 7"},
  });
}

TEST(Fcv, DigitDatesAfterADescriptor) {
  check({
      {"(I6YMD)", Values().i(950131), 1, "95/01/31"},
      {"(I6MDY)", Values().i(13195), 1, "01/31/95"},
      {"(I6YMD)", Values().i(950131), 0, "950131"},  // the letters are passed over in mode 0
      {"(I6YMDT)", Values().i(950131), 1, "95 JAN 31"},
      {"(I6YMDT)", Values().i(951331), 1, "95 13  31"},  // no month 13: the digits stay
      {"(A8YYMD)", Values().a("19950131"), 1, "1995/01/31"},
      {"(A8YYMD)", Values().a("        "), 1, "          "},
      {"(I4YMD)", Values().i(1234567), 1, "********"},  // more digits than the groups hold
  });
}

// What the library's own settings and selector table decide.
class FcvSettings : public ::testing::Test {
 protected:
  const qn::dbfile::Blocks& blocks = frame().blocks;
  int32_t saved_width = 0, saved_comma = 0;
  void SetUp() override {
    ASSERT_TRUE(blocks.has(qn::Blk::ENVIR));
    saved_width = blocks.get(qn::envir::LINE_WIDTH_COPY);
    saved_comma = blocks.get(qn::envir::DECIMAL_COMMA);
  }
  void TearDown() override {
    blocks.put(qn::envir::LINE_WIDTH_COPY, saved_width);
    blocks.put(qn::envir::DECIMAL_COMMA, saved_comma);
  }
};

TEST_F(FcvSettings, ANewLineFillsUpToTheLineWidth) {
  blocks.put(qn::envir::LINE_WIDTH_COPY, 10);
  const int32_t v[2] = {1, 2};
  const std::string out = local_fcv("(I3/I3)", 2, v);
  EXPECT_EQ(out, "  1         2");
  EXPECT_EQ(out.find('2'), 12u) << "the second number ends at position 13, in the second line";
  blocks.put(qn::envir::LINE_WIDTH_COPY, 0);
  EXPECT_EQ(local_fcv("(I3/I3)", 2, v), "  1  2") << "no line width: the new line adds nothing";
}

TEST_F(FcvSettings, TheDecimalComma) {
  blocks.put(qn::envir::DECIMAL_COMMA, 1);
  const float v = 12.5f;
  EXPECT_EQ(local_fcv("(F9.2)", 1, &v), "    12,50");
  const double big = 1234567.891;
  EXPECT_EQ(local_fcv("(D12.2)", 2, &big, 1), "  1.234.567,89");
}

TEST_F(FcvSettings, IndirectCellsTheirFlagsAndTheMissingValueText) {
  const uint16_t h = qn::global::alloc(qn::global::GMEM_MOVEABLE | qn::global::GMEM_ZEROINIT, 64);
  ASSERT_NE(h, 0);
  const qn::farptr fp = qn::global::lock(h);
  uint8_t* p = qn::mem::ptr(fp, 64);
  const int32_t seven = 7, eight = 8;
  std::memcpy(p, &seven, 4);
  std::memcpy(p + 4, &eight, 4);
  std::memcpy(p + 8, "XYZ ", 4);
  const uint32_t at0 = IADDRL(fp), at4 = IADDRL(fp + 4), at8 = IADDRL(fp + 8);
  static const std::string kNulText("(I2,\0,A3)", 9);
  struct Row {
    std::vector<uint32_t> cells;
    const char* format;
    int16_t mode;
    const char* want;
  };
  const Row rows[] = {
      {{at0, at4}, "(2I3)", 0, "  7  8"},
      {{at0 | 0x20000000u, at4}, "(I3)", 0, "  8"},            // passed over
      {{at0 | 0x80000000u, at4}, "(2I3)", 1, "     8"},         // no value: blank
      {{at0 | 0x40000000u, at4}, "(2I3)", 1, "  .  8"},         // missing: the text, right-aligned
      {{at0 | 0x40000000u, at4}, "(2I3)", 0, "     8"},         // not in mode 0
      {{at8 | 0x40000000u, at8}, "(2A3)", 1, ".  XYZ"},         // from the field's start for texts
      {{at0 | 0x40000000u}, "(YYMD)", 1, ".         "},
      {{at0, at4, at8}, kNulText.c_str(), 0, " 7"},  // a native text ends at its NUL
  };
  for (const Row& r : rows) {
    const int16_t count = int16_t(0x8000 | r.cells.size());
    EXPECT_EQ(local_fcv(r.format, count, r.cells.data(), r.mode), r.want) << r.format;
  }
  // In emulated memory the NUL character is the item that passes over a
  // value.
  const uint16_t th = qn::global::alloc(qn::global::GMEM_MOVEABLE | qn::global::GMEM_ZEROINIT, 16);
  uint8_t* text = qn::mem::ptr(qn::global::lock(th), 16);
  std::memcpy(text, "(I2,\0,A3)", 9);
  const uint32_t cells[3] = {at0, at4, at8};
  std::vector<char> out(40, '#');
  int16_t count = int16_t(0x8000 | 3), length = 0, mode = 0;
  fcv::convert(&count, cells, &length, reinterpret_cast<uint8_t*>(out.data()), text, &mode);
  EXPECT_EQ(std::string(out.data(), size_t(length)), " 7XYZ");
  qn::global::unlock(th);
  qn::global::free(th);
  qn::global::unlock(h);
  qn::global::free(h);
}

TEST(FcvCompile, ItemsAndTheirSharedPatternsInTheWorkArea) {
  uint8_t work[fcv::kWorkBytes];
  const std::string text = "(I8L,2X,I8L,F5.2)";
  const size_t end = fcv::compile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), work, 0);
  // "(" at 4, I8L at 6 with its new pattern behind it at 14, 2X at 40,
  // the second I8L at 42 referring to the first one's pattern, F5.2 at 50
  // with its own at 58, ")" at 84.
  const std::vector<uint8_t> open(work + 4, work + 6);
  EXPECT_EQ(open, (std::vector<uint8_t>{fcv::kOpen, 0}));
  EXPECT_EQ(work[6], fcv::kI);
  EXPECT_EQ(work[7], 1);
  EXPECT_EQ(work[8], 7);
  EXPECT_EQ(work[10], fcv::kFlagLeadingZeros);
  EXPECT_EQ(fcv::PATTERN.get(work + 6), 14);
  EXPECT_EQ(work[14], 0) << "a stored pattern begins with a 0 byte";
  EXPECT_EQ(work[40], fcv::kBlanks);
  EXPECT_EQ(work[41], 2);
  EXPECT_EQ(work[42], fcv::kI);
  EXPECT_EQ(fcv::PATTERN.get(work + 42), 14);
  EXPECT_EQ(work[50], fcv::kF);
  EXPECT_EQ(work[53], 2) << "decimals";
  EXPECT_EQ(fcv::PATTERN.get(work + 50), 58);
  EXPECT_EQ(work[58 + 23], '.');
  EXPECT_EQ(work[84], fcv::kClose);
  EXPECT_EQ(end, 85u);
}
