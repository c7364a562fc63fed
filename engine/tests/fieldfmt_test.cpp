// Field formats read by XFSIZE, FSIZE and FSIZEX, called by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "qn/blocks/penvir.h"
#include "qn/fieldfmt.h"

using namespace qn;

namespace {

// Checks how format texts such as D12.2 or YYMD become a type, an internal size, a display width,
// a written width and a decimals word. Tables of cases run through xfsize, which calls XFSIZE by
// name and, for a request that is not negative, repeats the call through FSIZE in mode 0 or FSIZEX
// in mode 1, so one row covers two entry points. The first two tests compare all five values, the
// request test only type and decimals. The last test changes a penvir value and expects a refused
// format to be accepted.
struct Sizes {
  int type, internal, display, written, decimals;
  // Compares all five members, so an expected row must state the complete result, zeros included.
  bool operator==(const Sizes&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup, so it stays in the namespace of
// Sizes; without it a failure would show raw bytes instead of the five numbers.
std::ostream& operator<<(std::ostream& os, const Sizes& s) {
  return os << "{" << s.type << "," << s.internal << "," << s.display << "," << s.written << ","
            << s.decimals << "}";
}

// The text is blank-padded to the eight bytes the routines read, and anything past eight
// characters is dropped. The request travels in through dec, which comes back holding the
// decimals.
Sizes xfsize(const std::string& text, int mode, int16_t request = 0) {
  uint8_t f[8];
  std::memset(f, ' ', 8);
  std::memcpy(f, text.data(), std::min<size_t>(8, text.size()));
  // No row expects -9, so an output left unwritten fails even against kRefused, whose members are
  // zero. dec cannot carry such a marker because it holds the request.
  int16_t t = -9, i = -9, d = -9, w = -9, dec = request, m = int16_t(mode);
  test::core_fn<decltype(XFSIZE)>("XFSIZE")(f, &t, &i, &d, &w, &dec, &m);
  // The second call starts from request again, not from dec, which by now holds XFSIZE's answer. A
  // negative request goes to XFSIZE alone.
  if (mode == 0 && request >= 0) {
    int16_t t2, i2, d2, w2, dec2 = request;
    test::core_fn<decltype(FSIZE)>("FSIZE")(f, &t2, &i2, &d2, &w2, &dec2);
    EXPECT_EQ(Sizes({t2, i2, d2, w2, dec2}), Sizes({t, i, d, w, dec})) << "FSIZE is mode 0";
  }
  if (mode == 1 && request >= 0) {
    int16_t t2, i2, d2, w2, dec2 = request;
    test::core_fn<decltype(FSIZEX)>("FSIZEX")(f, &t2, &i2, &d2, &w2, &dec2);
    EXPECT_EQ(Sizes({t2, i2, d2, w2, dec2}), Sizes({t, i, d, w, dec})) << "FSIZEX is mode 1";
  }
  return {t, i, d, w, dec};
}

// Type 0 tells a refusal from a result: the accepted rows in the tables below have a nonzero type.
constexpr Sizes kRefused{0, 0, 0, 0, 0};

struct Case {
  const char* text;
  int mode;
  Sizes want;
};

TEST(FieldFormats, TypeLetterFormats) {
  // Mode changes what is accepted: I11 passes in mode 0, while I9 is already refused in mode 1.
  // Edit letters change the display width only: I6 shows 6, I6C 7 and I6M 8, and I6CM stays at 8
  // because M already brings the separator that C asks for.
  const Case cases[] = {
      {"D12.2", 0, {3, 8, 14, 12, 2}},   // (12 - 2 - 1 - 1) / 3 = 2 separators
      {"D12.2M", 0, {3, 8, 15, 12, 2}},  // one more, no second set of separators
      {"D12.2C", 0, {3, 8, 14, 12, 2}},
      {"D12.2E", 0, {3, 8, 12, 12, 2}},  // E removes the separators
      {"I6", 0, {1, 4, 6, 6, 0}},
      {"I11", 0, {1, 4, 11, 11, 0}},
      {"I12", 0, kRefused},
      {"I8", 1, {1, 4, 8, 8, 0}},
      {"I9", 1, kRefused},
      {"I8.2", 1, {1, 4, 8, 8, 2}},
      {"I8.2", 0, kRefused},
      {"P8.2", 0, {3, 8, 8, 8, 2}},
      {"P9", 1, {3, 8, 9, 9, 0}},
      {"P7", 1, kRefused},
      {"F8.2", 0, {2, 4, 8, 8, 2}},
      {"F4", 1, {2, 4, 4, 4, 0}},
      {"F8", 1, kRefused},
      {"F5.5", 0, kRefused},
      {"F5.4", 0, {2, 4, 5, 5, 4}},
      {"A1.0", 0, kRefused},
      {"A20", 0, {6, 20, 20, 20, 0}},
      {"A256", 0, {6, 256, 256, 256, 0}},
      {"A257", 0, kRefused},
      {"U4", 0, {7, 4, 8, 8, 0}},
      {"Z5.2", 0, {5, 5, 5, 5, 2}},
      {"Z17", 0, kRefused},
      {"E12.4", 0, {3, 8, 12, 12, 4}},
      {"E12.4", 1, kRefused},
      {"  I 6", 0, {1, 4, 6, 6, 0}},
      {"I", 0, kRefused},
      {"I0", 0, kRefused},
      {"X6", 0, kRefused},
      {"        ", 0, kRefused},
      {"I6C", 0, {1, 4, 7, 6, 0}},
      {"I6S", 0, {1, 4, 6, 6, 0}},
      {"I6SSLLH", 0, {1, 4, 6, 6, 0}},
      {"I6R", 0, {1, 4, 9, 6, 0}},
      {"I6B", 0, {1, 4, 8, 6, 0}},
      {"I6M", 0, {1, 4, 8, 6, 0}},
      {"I6N", 0, {1, 4, 8, 6, 0}},
      {"I6CM", 0, {1, 4, 8, 6, 0}},
      {"I6MN", 0, kRefused},
      {"I6MM", 0, kRefused},
      {"I6CC", 0, kRefused},
      {"I6E", 0, kRefused},
      {"D12.2EM", 0, kRefused},
      {"D12.2ME", 0, kRefused},
      {"D12.2EB", 0, kRefused},
      {"I6Q", 0, kRefused},
      {"I6.", 0, kRefused},
  };
  for (const Case& c : cases) EXPECT_EQ(xfsize(c.text, c.mode), c.want) << c.text << " mode " << c.mode;
}

TEST(FieldFormats, DateFormatsAndDateEdits) {
  // Written counts the digits and display adds the separators: YYMD has 8 digits and two
  // separators, hence 10, and a closing | brings it back to 8. A weekday widens the display but
  // not the digits: YYMDW is 10 plus the 5 characters of ", TUE", hence 15.
  const Case cases[] = {
      {"YYMD", 0, {1, 4, 10, 8, 0}},
      {"YYMD|", 0, {1, 4, 8, 8, 0}},
      {"MDYY", 0, {1, 4, 10, 8, 0}},
      {"DMY", 0, {1, 4, 8, 6, 0}},
      {"YMD", 0, {1, 4, 8, 6, 0}},
      {"YY-M-D", 0, {1, 4, 10, 8, 0}},
      {"YYM", 0, {1, 4, 7, 6, 0}},
      {"MY", 0, {1, 4, 5, 4, 0}},
      {"M", 0, {1, 4, 2, 2, 0}},
      {"MON", 0, {1, 4, 2, 2, 0}},
      {"MONTH", 0, {1, 4, 2, 2, 0}},
      {"YYQ", 0, {1, 4, 7, 5, 0}},
      {"QYY", 0, {1, 4, 7, 5, 0}},
      {"YQ", 0, {1, 4, 5, 3, 0}},
      {"QTR", 0, {1, 4, 2, 1, 0}},
      {"JUL", 0, {1, 4, 6, 5, 0}},
      {"JULIAN", 0, {1, 4, 6, 5, 0}},
      {"YY", 0, {1, 4, 4, 4, 0}},
      {"D", 0, {1, 4, 2, 2, 0}},
      {"W", 0, {1, 4, 1, 1, 0}},
      {"WR", 0, {1, 4, 9, 1, 0}},
      {"WT", 0, {1, 4, 3, 1, 0}},
      {"YYMDW", 0, {1, 4, 15, 8, 0}},   // "1995/01/31, TUE"
      {"YYMDWR", 0, {1, 4, 21, 8, 0}},  // "1995/01/31, WEDNESDAY"
      {"MTDYY", 0, {1, 4, 12, 8, 0}},
      {"MDW", 0, kRefused},             // a weekday with a day needs the year
      {"YYMD|T", 0, kRefused},          // no separators together with a month name
      {"YY-MDW", 0, kRefused},
      {"YYQM", 0, kRefused},
      {"YYMD", 1, kRefused},            // a pure date is not a storage format
      {"DATE", 1, {1, 4, 10, 4, 0}},
      {"DATE", 0, kRefused},
      {"I6YMD", 0, {1, 4, 8, 6, 0}},
      {"I8YYMD", 0, {1, 4, 10, 8, 0}},
      {"A8YYMD", 0, {6, 8, 10, 8, 0}},
      {"P6MDY", 0, {3, 8, 8, 6, 0}},
      {"I6YD", 0, kRefused},
      {"I8YMD", 0, kRefused},           // the length must be the code's digits
      {"I4YYMD", 1, {1, 4, 6, 4, 0}},   // four bytes hold eight digits
      {"I3YYMD", 1, kRefused},
      {"A7YYMD", 1, kRefused},
      {"I5YYQ", 0, kRefused},
      {"I6YMDW", 0, kRefused},
      {"I2M", 0, {1, 4, 3, 2, 0}},      // a month after a storage prefix: the currency edit
      {"A6YMDT", 0, {6, 6, 10, 6, 0}},  // a date edit of a text field with a month name
  };
  for (const Case& c : cases) EXPECT_EQ(xfsize(c.text, c.mode), c.want) << c.text << " mode " << c.mode;
}

TEST(FieldFormats, RequestWords) {
  // With the date code request the decimals word carries flags: 0x8000 on a pure date, 0x4000 on a
  // date edit behind a storage prefix, the code in the low bits. D12.2 has no date and returns its
  // plain 2 decimals.
  struct Req {
    const char* text;
    int16_t request;
    int type;
    // As int16_t, 0x8000 | 1 is -32767. xfsize widens its own int16_t result to int in the same
    // way, so the signs agree in the comparison.
    int16_t decimals;
  } cases[] = {
      {"YYMD", ff::kAskDateCode, 1, int16_t(0x8000 | 1)},
      {"JUL", ff::kAskDateCode, 1, int16_t(0x8000 | 17)},
      {"W", ff::kAskDateCode, 1, int16_t(0x8000 | 21)},
      {"I6YMD", ff::kAskDateCode, 1, int16_t(0x4000 | 35)},
      {"A8MDYY", ff::kAskDateCode, 6, int16_t(0x4000 | 33)},
      {"D12.2", ff::kAskDateCode, 3, 2},
      {"YYMD", ff::kTypeLetterOnly, 0, 0},
      {"D12.2", ff::kTypeLetterOnly, 3, 2},
      {"I6YMD", ff::kTypeLetterOnly, 1, 0},  // read as I6 with date edit options
  };
  for (const Req& r : cases) {
    // Always mode 0, so a request that is not negative is also checked against FSIZE.
    Sizes s = xfsize(r.text, 0, r.request);
    EXPECT_EQ(s.type, r.type) << r.text;
    EXPECT_EQ(s.decimals, r.decimals) << r.text;
  }
}

TEST(FieldFormats, ShortPackedStorageFormatsFollowTheHandOffMode) {
  test::Blocks blocks;
  // The baseline: P7 must be refused before the value is put, or the acceptance below would prove
  // nothing.
  EXPECT_EQ(xfsize("P7", 1), kRefused);
  penvir::SHORT_PACKED.put(2);
  // Only the display and written widths follow the digits; the internal size stays 8 even for P1.
  EXPECT_EQ(xfsize("P7", 1), Sizes({3, 8, 7, 7, 0}));
  EXPECT_EQ(xfsize("P1", 1), Sizes({3, 8, 1, 1, 0}));
}

}  // namespace
