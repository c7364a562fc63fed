// The FORMAT compiler and interpreter of QNCORE, called by name: FC1, FC2,
// _DOFC2 and the one-shot forms FCV and FCD.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/trace.h"
#include "qn/bytes.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "log_lines.h"
#include "qn/module.h"
#include "qn/mem.h"

using namespace qn;

// Calls go to the function found under this name, typed by its declaration. The helpers below use
// it in two ways that should agree: fcv compiles and runs a FORMAT in one call, while fc1 and fc2
// do it in two steps with the program bytes visible in between.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

// A value list in the direct form: each value rounded up to 4 bytes.
struct Values {
  std::vector<uint8_t> bytes;
  // Counts values, not 4-byte units: a double adds 8 bytes but raises this by one. Being positive
  // it marks the direct form; a negative count marks a list of integer addresses.
  int16_t count = 0;
  Values& i(int32_t v) { return raw(&v, 4); }
  Values& f(float v) { return raw(&v, 4); }
  Values& d(double v) { return raw(&v, 8); }
  Values& a(const std::string& s) { return raw(s.data(), s.size()); }
  // Appends n bytes and fills up with zeros to the next multiple of 4: "AM" takes 4 bytes, a text
  // of 8 takes 8. Returning the object lets a test chain the values in the order in which the
  // FORMAT consumes them.
  Values& raw(const void* p, size_t n) {
    size_t at = bytes.size();
    bytes.resize(at + ((n + 3) & ~size_t(3)), 0);
    std::memcpy(bytes.data() + at, p, n);
    ++count;
    return *this;
  }
};

// The length word goes in as the room and comes back as the length written. Sixteen "#" bytes
// behind the room reveal any write past it. The kind word is passed as a copy, so a test that
// needs the value left in it has to call FCV itself.
std::string fcv(const std::string& format, const Values& v, int16_t mode = 0, int16_t room = 200) {
  std::vector<uint8_t> out(size_t(room) + 16, '#');
  int16_t len = room;
  int16_t m = mode;
  CORE(FCV)(&v.count, v.bytes.data(), &len, out.data(), (const uint8_t*)format.c_str(), &m);
  EXPECT_GE(len, 0);
  EXPECT_LE(len, room);
  for (size_t k = size_t(room); k < out.size(); ++k) EXPECT_EQ(out[k], '#') << "written past the room";
  return std::string((char*)out.data(), size_t(len));
}

// The program begins with a 4-byte length that counts itself, and the buffer is cut to it. The
// 0xEE filling makes bytes that were not written stand out in a comparison.
std::vector<uint8_t> fc1(const std::string& format, int16_t mode = 0) {
  std::vector<uint8_t> prog(fmt::kProgramBytes, 0xEE);
  CORE(FC1)((const uint8_t*)format.c_str(), prog.data(), &mode);
  prog.resize(ld<uint32_t>(prog.data()));
  return prog;
}

// The program has to stay unchanged between fc1 and this call, as its elements refer to their
// masks by offset from its start. The room given is 200 of the 256 bytes.
std::string fc2(const std::vector<uint8_t>& prog, const Values& v, int16_t kind = 0) {
  uint8_t out[256];
  int16_t len = 200;
  CORE(FC2)(&v.count, v.bytes.data(), &len, out, prog.data(), &kind);
  return std::string((char*)out, size_t(len));
}

struct Format : ::testing::Test {
  // Tests change cells such as the decimal comma and the line width without putting them back, so
  // each one counts on this object, built anew for every test, for its starting state.
  test::Blocks blocks;
};

TEST_F(Format, TheSystemsOwnLines) {
  // An H count covers exactly the characters after the letter: 22H takes "0 TRANSACTIONS: TOTAL=",
  // and the comma behind it separates again. A count that is off by one would swallow the comma or
  // leave text to be read as descriptors.
  EXPECT_EQ(fcv("(22H0 TRANSACTIONS: TOTAL=,I6,11H  ACCEPTED=,I6,11H  REJECTED=,I6)",
                Values().i(10).i(9).i(1)),
            "0 TRANSACTIONS: TOTAL=    10  ACCEPTED=     9  REJECTED=     1");
  std::string missing = fcv("(2X,26HERROR MESSAGE TEXT MISSING,I8) ", Values().i(12345));
  EXPECT_EQ(missing, "  ERROR MESSAGE TEXT MISSING   12345");
  // 2 blanks, 26 literal characters and 8 positions for the number; the blank after the closing
  // parenthesis of the FORMAT adds nothing.
  EXPECT_EQ(missing.size(), 36u);
  EXPECT_EQ(fcv("(23H  REFERENCE...AT TRANS ,I7)", Values().i(42)), "  REFERENCE...AT TRANS      42");
  EXPECT_EQ(fcv("(4H ON ,A8,4H AT ,A8)", Values().a("01/31/95").a("12.30.05")),
            " ON 01/31/95 AT 12.30.05");
  EXPECT_EQ(fcv("(I8L,2X,I2,1H:,I2L,1H:,I2L,A2,7HPAGE = ,I5L)",
                Values().i(12).i(9).i(5).i(7).a("AM").i(3)),
            "00000012   9:05:07AMPAGE = 00003");
}

// A number that does not fit gives stars over the whole field, and their count shows the field's
// real width. In mode 1 the options widen it: I8C has 8 positions plus 2 separators, I6B two more
// for the parentheses, and I6R three more for " CR". Positive numbers keep those positions blank
// so that columns line up.
TEST_F(Format, IntegersAndTheirEditOptions) {
  struct Case {
    const char* format;
    int32_t value;
    int16_t mode;
    const char* want;
  } cases[] = {
      {"(I6)", 1234, 0, "  1234"},
      {"(I6)", 0, 0, "     0"},
      {"(I6S)", 0, 0, "      "},
      {"(I6)", -1234, 0, " -1234"},
      {"(I2)", 0, 0, " 0"},
      {"(I2)", 123, 0, "**"},
      {"(I2L)", 5, 0, "05"},
      {"(I8L)", 12, 0, "00000012"},
      {"(I6)", INT32_MIN, 0, "******"},
      {"(I11)", INT32_MIN, 0, "-2147483648"},
      {"(I8C)", 1234567, 1, " 1,234,567"},
      {"(I6C)", 1234, 0, "  1234"},  // mode 0: only S and L take effect
      {"(I6B)", -12, 1, "    (12)"},
      {"(I6B)", 12, 1, "     12 "},
      {"(I6R)", -12, 1, "    12 CR"},
      {"(I6R)", 12, 1, "    12   "},
      {"(I6B)", -123456, 1, "********"},  // exactly as long as the field with B
  };
  for (const Case& c : cases)
    EXPECT_EQ(fcv(c.format, Values().i(c.value), c.mode), c.want) << c.format << " " << c.value;
}

TEST_F(Format, RealsScaleRoundAndOverflow) {
  struct Case {
    const char* format;
    double value;
    int16_t mode;
    const char* want;
  } cases[] = {
      {"(F5.2)", 0.5, 0, "  .50"},
      {"(F5.2L)", 0.5, 0, "00.50"},
      {"(F6.2)", -1.5, 0, " -1.50"},
      {"(F8.2)", 1.125, 0, "    1.13"},   // a half at the last decimal rounds up
      {"(F8.2)", -1.125, 0, "   -1.13"},
      {"(F8.0)", 5.0, 0, "      5."},     // the point that ends the mask stays
      {"(F8.2)", 9007199254740992.0, 0, "********"},
      {"(F8.2)", 1e300, 0, "********"},
      {"(F8.2)", 0.001, 0, "     .00"},
      {"(F8.2S)", 0.001, 0, "        "},  // zero after rounding, with S
      {"(D9.2C)", 12345.67, 1, " 12,345.67"},
      {"(D9.2)", 1234567.89, 1, "**********"},
      {"(P8.2)", 12.5, 0, "   12.50"},
  };
  for (const Case& c : cases) {
    Values v;
    // The descriptor letter decides how many bytes the interpreter takes from the list: F reads a
    // 4-byte float, while D and P read an 8-byte double. Storing the wrong size would shift every
    // value after it.
    if (c.format[1] == 'F')
      v.f(float(c.value));
    else
      v.d(c.value);
    EXPECT_EQ(fcv(c.format, v, c.mode), c.want) << c.format << " " << c.value;
  }
  // D with C in the extended mode: separators every three digits and the
  // minus sign before the first digit; with the decimal comma the point
  // and the separator change places.
  EXPECT_EQ(fcv("(D12.2C)", Values().d(-1234567.891), 1), " -1,234,567.89");
  // The setting is read at the time of the call, so the same FORMAT and value now give the other
  // punctuation.
  envir::DECIMAL_COMMA.put(1);
  EXPECT_EQ(fcv("(D12.2C)", Values().d(-1234567.891), 1), " -1.234.567,89");
  EXPECT_EQ(fcv("(F9.2)", Values().f(12.5f), 1), "    12,50");
}

TEST_F(Format, ExponentForms) {
  EXPECT_EQ(fcv("(F10.3E)", Values().f(12345.0f)), " 0.123E+05");
  EXPECT_EQ(fcv("(D10.3E)", Values().d(12345.0)), " 0.123D+05");
  EXPECT_EQ(fcv("(E10.3)", Values().d(-0.5)), "-0.500E+00");
  EXPECT_EQ(fcv("(E10.3)", Values().d(0.0)), " 0.000E+00");
  // 9.9996 is 0.99996E+01; three decimals round that up to 1.000, so the fraction moves to 0.100
  // and the exponent rises to 02.
  EXPECT_EQ(fcv("(E10.3)", Values().d(9.9996)), " 0.100E+02");  // rounding carries into a new digit
  EXPECT_EQ(fcv("(E10.3)", Values().d(0.00012345)), " 0.123E-03");
  // "0.123E+05" alone needs 9 characters, one more than the field has.
  EXPECT_EQ(fcv("(F8.3E)", Values().f(12345.0f)), "********");
  // The exponent part has two digits, so a value that needs three is shown as stars.
  EXPECT_EQ(fcv("(E10.3)", Values().d(1e200)), "**********");
  envir::DECIMAL_COMMA.put(1);
  // In mode 0 the decimal comma setting turns the point of the exponent form into a colon.
  EXPECT_EQ(fcv("(E10.3)", Values().d(12345.0)), " 0:123E+05");
}

TEST_F(Format, CurrencyAndTheLeftEdge) {
  // The length says how many of the four text bytes count, here the "$" alone.
  penvir::CURRENCY_LENGTH.put(1);
  std::memcpy(penvir::CURRENCY_TEXT.ptr(), "$   ", 4);
  // With M the currency sign stands directly before the first digit and a minus sign goes in front
  // of it. The width is 8 plus 2 separators plus 1 for the sign, 11 in all.
  EXPECT_EQ(fcv("(I8M)", Values().i(1234), 1), "     $1,234");
  EXPECT_EQ(fcv("(I8M)", Values().i(-1234), 1), "    -$1,234");
  EXPECT_EQ(fcv("(I8N)", Values().i(1234), 1), "      1,234") << "N needs kind word 2";
  int16_t mode = 2;
  uint8_t out[64];
  int16_t len = 64;
  Values v;
  v.i(1234);
  // Called directly instead of through fcv, because the changed kind word is part of what is
  // checked.
  CORE(FCV)(&v.count, v.bytes.data(), &len, out, (const uint8_t*)"(I8N)", &mode);
  EXPECT_EQ(std::string((char*)out, size_t(len)), "$     1,234");
  EXPECT_EQ(mode, 1) << "kind word 2 becomes 1";
}

TEST_F(Format, GroupsRepeatAndReversion) {
  EXPECT_EQ(fcv("(3I4)", Values().i(1).i(2)), "   1   2") << "ends at the first missing value";
  // After the last value the output goes on until the next descriptor that needs a value, so the
  // second 1X is still written.
  EXPECT_EQ(fcv("(2(I2,1X))", Values().i(1).i(2)), " 1  2 ");
  // When values remain at the closing parenthesis, the run goes back to the last inner group and
  // not to the start: the third value gets the I4, not the I3.
  EXPECT_EQ(fcv("(I3,(I4))", Values().i(1).i(2).i(3)), "  1   2   3");
  // Going back to the inner group also repeats what follows it, so the fourth value takes I4 and
  // the fifth I5.
  EXPECT_EQ(fcv("(I3,(I4),I5)", Values().i(1).i(2).i(3).i(4).i(5)), "  1   2    3   4    5");
  EXPECT_EQ(fcv("(I2)", Values().i(1).i(2).i(3)), " 1 2 3") << "the outermost group is a reversion point";
  EXPECT_EQ(fcv("(5HHELLO)", Values().i(1)), "HELLO") << "a pass that takes no value ends the run";
  Values many;
  // A repeat count of 300 does not fit in one byte, and the digits show whether any element was
  // lost or doubled. The room is raised to 400 because the default of 200 would cut the line.
  for (int k = 0; k < 300; ++k) many.i(k % 10);
  std::string s = fcv("(300I1)", many, 0, 400);
  EXPECT_EQ(s.size(), 300u);
  EXPECT_EQ(s.substr(0, 12), "012345678901");
}

TEST_F(Format, TwentyOneNestedGroupsStopTheRun) {
  // The opening "(1X," counts as the first level, so twenty more make 21. The blank from 1X is
  // written before the limit is met, which is why the result is one blank and not empty.
  std::string f = "(1X," + std::string(20, '(') + "I1" + std::string(21, ')');
  EXPECT_EQ(fcv(f, Values().i(5)), " ");
  // Twenty levels are the most that still run.
  std::string g = std::string(20, '(') + "I1" + std::string(20, ')');
  EXPECT_EQ(fcv(g, Values().i(5)), "5");
}

TEST_F(Format, LiteralsAndQuotes) {
  EXPECT_EQ(fcv("('IT''S',I2)", Values().i(5)), "IT'S 5");
  // Without any values the literals up to the end of the FORMAT are still written.
  EXPECT_EQ(fcv("(3'AB')", Values()), "ABABAB");
  EXPECT_EQ(fcv("(2hab)", Values()), "ab") << "lower-case descriptor letters";
  std::string long_text(300, 'x');
  // The different last character shows that a literal longer than 255 is kept to its very end.
  long_text[299] = 'y';
  EXPECT_EQ(fcv("(300H" + long_text + ")", Values(), 0, 400), long_text);
}

TEST_F(Format, NewLinesColumnsAndTheLiteralMarker) {
  envir::LINE_WIDTH_COPY.put(10);
  // "/" fills with blanks up to the next multiple of the line width: three characters are written,
  // seven blanks follow, and the second number starts at offset 10.
  EXPECT_EQ(fcv("(I3/I3)", Values().i(1).i(2)), "  1       " "  2");
  EXPECT_EQ(fcv("(10X/I2)", Values().i(7)), std::string(20, ' ') + " 7")
      << "at a line boundary a new line is a whole line of blanks";
  envir::LINE_WIDTH_COPY.put(0);
  // The Q column counts from zero: 10Q puts the next piece after ten characters, filling the gap
  // with blanks.
  EXPECT_EQ(fcv("(I3,10Q,I2)", Values().i(1).i(12)), "  1       12");
  // Moving back to 5 writes the X into the gap and leaves the later text in place.
  EXPECT_EQ(fcv("(I3,10Q,I2,5Q,'X')", Values().i(1).i(12)), "  1  X    12");
  penvir::LITERAL_MARKER.put('*');
  // A literal that begins with the marker ignores the column before it and goes behind everything
  // written so far, with the marker itself printed.
  EXPECT_EQ(fcv("(I3,10Q,I2,5Q,'*X')", Values().i(1).i(12)), "  1       12*X");
}

TEST_F(Format, TextHexAndSkippedValues) {
  uint8_t bytes[4] = {0x1F, 0xA0, 0, 0};
  EXPECT_EQ(fcv("(A4,1X,U2)", Values().a("ABCD").raw(bytes, 2)), "ABCD 1FA0");
  EXPECT_EQ(fcv("(Z3)", Values().a("007")), "007");
  // The NUL is joined on as a single character, since a C string would end at it. As an element it
  // consumes one value without output, so 2 is missing from the result.
  std::string f = std::string("(I2,") + '\0' + std::string(",I2)");
  Values v;
  v.i(1).i(2).i(3);
  std::vector<uint8_t> out(64);
  int16_t len = 64, mode = 0;
  // A text with a NUL element lies in emulated memory, where its extent is known.
  uint16_t sel = mem::alloc(uint32_t(f.size()));
  uint8_t* text = mem::at(mkfp(sel, 0), uint32_t(f.size()));
  std::memcpy(text, f.data(), f.size());
  CORE(FCV)(&v.count, v.bytes.data(), &len, out.data(), text, &mode);
  EXPECT_EQ(std::string((char*)out.data(), size_t(len)), " 1 3");
  mem::free(sel);
}

// A FORMAT text in native memory is a C string: it ends at its NUL.  A
// text that lacks its closing parenthesis or quote, or whose H count runs
// past its end, ends there like a text stopped by a character outside the
// grammar, and nothing behind the NUL is read, even when the NUL is the
// last readable byte before an unmapped page.
TEST_F(Format, MalformedNativeTextsEndAtTheirNul) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* area = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<uint8_t*>(area) + page, page, PROT_NONE), 0);
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"(I6)", "     5"},
      {"(I6", "     5"},
      {"(I6,", "     5"},
      {"('ABC)", "ABC)"},
      {"(40HAB)", "AB)"},
      {"(2X,26HERROR MESSAGE TEXT MISSING,I8", "  ERROR MESSAGE TEXT MISSING       5"},
      {"(", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t n = std::strlen(c.text) + 1;
    // Places the text so that its NUL is the last byte of the readable page; reading one byte
    // further would stop the process.
    uint8_t* text = static_cast<uint8_t*>(area) + page - n;
    std::memcpy(text, c.text, n);
    Values v;
    v.i(5);
    uint8_t out[64];
    int16_t len = 64, mode = 0;
    CORE(FCV)(&v.count, v.bytes.data(), &len, out, text, &mode);
    EXPECT_EQ(std::string((char*)out, size_t(len)), c.want);
    // The same malformed text goes through separate compilation too, and running that program must
    // give the same line as the one-shot call.
    std::vector<uint8_t> prog(fmt::kProgramBytes, 0xEE);
    CORE(FC1)(text, prog.data(), &mode);
    EXPECT_EQ(fc2(std::vector<uint8_t>(prog.begin(), prog.begin() + ld<uint32_t>(prog.data())), v), c.want);
  }
  munmap(area, 2 * page);
}

TEST_F(Format, MissingValues) {
  const int32_t pattern = -99999999;
  std::memcpy(trace::missing_pattern(1).ptr(), &pattern, 4);
  std::memcpy(envir::MISSING_TEXT.ptr(), ".           ", 12);
  // This is the position of the last character of the text, counted from 0, so only the "." is
  // used.
  envir::MISSING_TEXT_LAST.put(0);
  // Mode 0 leaves the field of a missing value blank; the text appears in mode 1, as the next
  // check shows.
  EXPECT_EQ(fcv("(I6,I6)", Values().i(pattern).i(0)), "           0") << "blank, and zero is no missing value";
  EXPECT_EQ(fcv("(I6)", Values().i(pattern), 1), "     .") << "the text right-aligned in numeric fields";
  // An all-zero pattern marks nothing.
  std::memset(trace::missing_pattern(1).ptr(), 0, 8);
  EXPECT_EQ(fcv("(I6)", Values().i(0)), "     0");
  uint8_t star = '*';
  trace::missing_pattern(6).ptr()[0] = star;
  // The one-character "*" equals the text pattern and is replaced, while "**" differs from it and
  // is printed as it stands.
  EXPECT_EQ(fcv("(A1,A2)", Values().a("*").a("**"), 1), ".**");
}

// Values given by integer address: 0 and 0x2000 entries are passed over,
// 0x1000 asks for the missing mark.
TEST_F(Format, IntegerAddressLists) {
  uint16_t sel = mem::alloc(64);
  uint8_t* area = mem::at(mkfp(sel, 0), 64);
  // Three integers one after the other, the third the missing value.
  constexpr uint16_t kSecond = 4, kThird = 8;
  st<int32_t>(area, 11);
  st<int32_t>(area + kSecond, 22);
  st<int32_t>(area + kThird, -99999999);
  uint32_t a0 = CORE(IADDR)(mkfp(sel, 0)), a1 = CORE(IADDR)(mkfp(sel, kSecond)), a2 = CORE(IADDR)(mkfp(sel, kThird));
  std::memcpy(trace::missing_pattern(1).ptr(), area + kThird, 4);
  // Of the five entries the 0 and the one with the 0x2000 bit in its high word take up no
  // descriptor. That leaves 11, 22 and the marked third entry for the first three of the four I4
  // fields.
  uint32_t list[] = {a0, 0, a1 | 0x20000000u, a1, a2 | 0x10000000u};
  // The negative count tells FCV that the list holds integer addresses; its size covers all five
  // entries, including those passed over.
  int16_t count = -5, len = 64, mode = 0;
  uint8_t out[64];
  CORE(FCV)(&count, list, &len, out, (const uint8_t*)"(4I4)", &mode);
  EXPECT_EQ(std::string((char*)out, size_t(len)), "  11  22   .");
  // NATADD undoes IADDR and gives back the far pointer, while ABSADD takes the address of a far
  // pointer and must agree with IADDR.
  EXPECT_EQ(CORE(NATADD)(&a1), mkfp(sel, kSecond));
  uint32_t fp = mkfp(sel, kThird);
  EXPECT_EQ(CORE(ABSADD)(&fp), a2);
  mem::free(sel);
}

TEST_F(Format, DateDescriptors) {
  // Day 1 is 1 January 1901. For 31 January 1995, 94 years of 365 days give 34310, the leap days
  // from 1904 to 1992 add 23, and 31 days of January lead to 34364.
  const int32_t jan31_1995 = 34364, jan1_1901 = 1;
  // The descriptor letters decide what the integer counts: days for full dates, months from 0 for
  // YYM, quarters from 0 for YYQ. So 1202 as YYM is 100 years and 2 months after January 1901,
  // which is 2001/03. Mode 1 writes separators and names, and mode 0 bare digits.
  struct Case {
    const char* format;
    int32_t day;
    int16_t mode;
    const char* want;
  } cases[] = {
      {"(YYMD)", jan1_1901, 1, "1901/01/01"},
      {"(YYMD)", jan1_1901, 0, "19010101"},
      {"(MDYY)", jan31_1995, 1, "01/31/1995"},
      {"(DMY)", jan31_1995, 1, "31/01/95"},
      {"(YY-M-D)", jan31_1995, 1, "1995-01-31"},
      {"(YYMD|)", jan31_1995, 1, "19950131"},
      {"(MTDYY)", jan31_1995, 1, "JAN 31 1995"},
      {"(MtDYY)", jan1_1901, 1, "Jan  1 1901"},
      {"(DMTRYY)", jan1_1901, 1, " 1 JANUARY 1901  "},
      {"(YYMDW)", jan1_1901, 1, "1901/01/01, TUE"},
      {"(WRYYMD)", jan1_1901, 1, "TUESDAY, 1901/01/01  "},
      {"(wYYMD)", jan1_1901, 1, "Tue, 1901/01/01"},
      {"(W)", jan31_1995, 1, "TUE"},
      {"(W)", jan31_1995, 0, "2"},
      {"(YYQ)", 4 * 94, 1, "1995 Q1"},  // quarter number
      {"(QYY)", 4 * 94 + 1, 1, "Q2 1995"},
      {"(JUL)", jan31_1995, 1, "95/031"},
      {"(JUL)", jan31_1995, 0, "95031"},
      {"(YYM)", 12 * 94, 1, "1995/01"},  // month number: January 1901 is 0
      {"(YYM)", 1202, 1, "2001/03"},
      {"(MYY)", 1202, 1, "03/2001"},
      {"(YM)", 1187, 1, "99/12"},
      {"(M)", 3, 1, "03"},  // a bare month
      {"(M)", 13, 1, "01"},  // a bare month counts round the year, as the split does
      {"(MT)", 3, 1, "MAR"},
      {"(M)", -1, 1, "**"},  // a value that gives no month: stars
      {"(MT)", -1, 1, "***"},  // and no name read past the table
      {"(MTR)", -1, 1, "*********"},
      {"(D,1X,YY)", 31, 1, "31 "},  // a bare day; one value: the run ends at YY
      {"(YYMD)", 0, 1, "          "},        // day 0 is no date
      {"(YYMD)", -1, 1, "1900/12/30"},
      {"(DMYY)", 36219, 1, "29/02/2000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fcv(c.format, Values().i(c.day), c.mode), c.want) << c.format << " " << c.day;
  // A repeat count writes the dates next to each other without a gap.
  EXPECT_EQ(fcv("(2YYMD)", Values().i(1).i(2), 1), "1901/01/011901/01/02");
}

// Here the value is not a day number: its decimal digits or characters already are the date, and
// the letters tell which digits are year, month and day. Separators widen the field, so six digits
// give eight characters.
TEST_F(Format, DateEditsOfNumbersAndTexts) {
  EXPECT_EQ(fcv("(I6YMD)", Values().i(950131), 1), "95/01/31");
  EXPECT_EQ(fcv("(I6YMD)", Values().i(950131), 0), "950131") << "mode 0 passes the date letters over";
  EXPECT_EQ(fcv("(I8YYMD)", Values().i(19950131), 1), "1995/01/31");
  // 13195 has five digits and is read as 013195, so the month is 01.
  EXPECT_EQ(fcv("(I6MDY)", Values().i(13195), 1), "01/31/95");
  EXPECT_EQ(fcv("(I6MDYT)", Values().i(13195), 1), "JAN 31 95");
  EXPECT_EQ(fcv("(I6YMD)", Values().i(0), 1), "        ") << "zero is blank";
  EXPECT_EQ(fcv("(A8YYMD)", Values().a("19950131"), 1), "1995/01/31");
  EXPECT_EQ(fcv("(A6YMD)", Values().a("      "), 1), "        ");
}

TEST_F(Format, ProgramLayout) {
  std::vector<uint8_t> p = fc1("(2X,3HABC)");
  // Four length bytes, two for "(", two for 2X, then the literal with its opcode 0x85, its length
  // less one and its characters, and one byte for ")".
  std::vector<uint8_t> want = {15, 0, 0, 0, 3, 0, 0x24, 2, 0x85, 1, 2, 'A', 'B', 'C', 1};
  EXPECT_EQ(p, want);
  p = fc1("(2(I6),'X',I6)");
  // "(", "2(", I6 + its mask, ")", the quote literal, I6 sharing the mask, ")".
  ASSERT_EQ(p.size(), 4u + 2 + 2 + 8 + 26 + 1 + 4 + 8 + 1);
  EXPECT_EQ(p[8], 0x6A);
  EXPECT_EQ(p[9], 1);
  // The width is stored less one, so 6 becomes 5.
  EXPECT_EQ(p[10], 5);
  // The word at offset 6 of an element holds the mask's offset from the start of the program: the
  // element begins at 8 and is 8 bytes long, so its mask lies at 16.
  EXPECT_EQ(ld<uint16_t>(&p[14]), 16u) << "the mask follows its element";
  EXPECT_EQ(p[16], 0) << "an inline mask begins with a zero byte";
  EXPECT_EQ(p[16 + 25], 0xA0);
  EXPECT_EQ(p[16 + 24], 0xA1);
  EXPECT_EQ(p[47], 0x6A);
  EXPECT_EQ(ld<uint16_t>(&p[53]), 16u) << "an identical mask is shared";
  EXPECT_EQ(fc2(p, Values().i(1).i(2).i(3)), "     1     2X     3");

  // An unresolvable date descriptor or a separator with a month name.
  EXPECT_EQ(fc1("(YYMDQ)", 1).size(), 4u);
  EXPECT_EQ(fc1("(YY-MT)", 1).size(), 4u);
  EXPECT_EQ(fc1("(I6,JX)", 1).size(), 4u);
  // A character outside the grammar ends the compilation where it stands.
  p = fc1("(I3,#,I4)");
  // Only "(" and I3 with its mask were compiled. There is no closing element, and the run simply
  // stops after the first value.
  EXPECT_EQ(p.size(), 4u + 2 + 8 + 26);
  EXPECT_EQ(fc2(p, Values().i(1).i(2)), "  1");
}

// This process's lines in the installation's log that hold the text.
static size_t log_lines_holding(const std::string& text) {
  size_t n = 0;
  for (const std::string& line : test::own_log_lines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

TEST_F(Format, RunTimeRejectsUnknownOpcodesAndNotesThemOnlyWhileDebugging) {
  // FC1 accepts D6EE, and the refusal comes when FC2 reaches that element. The first I2 is already
  // written by then and the last one is not reached.
  std::vector<uint8_t> p = fc1("(I2,D6EE,I2)");
  // Looks up the flag inside the loaded module, so the test changes the same byte that the engine
  // reads.
  auto* debug_flag = static_cast<uint8_t*>(mod::sym(mod::load("QNCORE"), "_DEBUG_FLAG"));
  ASSERT_NE(debug_flag, nullptr);
  const std::string note = "not implemented [FC2]";
  *debug_flag = 0;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(fc2(p, Values().i(1).d(2).i(3)), " 1");
  EXPECT_EQ(log_lines_holding(note), 0u) << "no note without debugging";
  *debug_flag = 1;
  EXPECT_EQ(fc2(p, Values().i(1).d(2).i(3)), " 1");
  *debug_flag = 0;
  // The count runs over the whole test and was 0 after the three silent runs, so the one note must
  // come from the single run with the flag set.
  EXPECT_EQ(log_lines_holding(note), 1u) << "one note with debugging on";
}

TEST_F(Format, NothingIsWrittenPastTheRoom) {
  EXPECT_EQ(fcv("(2X,26HERROR MESSAGE TEXT MISSING,I8)", Values().i(12345), 0, 5), "  ERR");
  // The second field is cut inside: six characters for the first number, then the two leading
  // blanks of the next.
  EXPECT_EQ(fcv("(I6,I6)", Values().i(1).i(2), 0, 8), "     1  ");
  EXPECT_EQ(fcv("(30X)", Values(), 0, 1), " ");
  // The output area's segment bounds the run when no room is given.
  uint16_t sel = mem::alloc(10);
  uint8_t* out = mem::at(mkfp(sel, 0), 10);
  int16_t len = 0, mode = 0;
  Values v;
  v.i(12345);
  CORE(FCV)(&v.count, v.bytes.data(), &len, out, (const uint8_t*)"(2X,26HERROR MESSAGE TEXT MISSING,I8)", &mode);
  EXPECT_EQ(len, 10);
  mem::free(sel);
}

TEST_F(Format, KindWordAndLineRecords) {
  // With kind word 2 the line starts with a blank, so "AB" lies at offset 1 and "  5" at 3 to 5.
  // "/" fills to the line width of 8, 1X takes offset 8 and the last number starts at 9. The 1X
  // gets no record, which leaves three pieces.
  std::vector<uint8_t> p = fc1("(2HAB,I3/1X,I2)");
  envir::LINE_WIDTH_COPY.put(8);
  uint16_t sel = mem::alloc(200);
  uint8_t* out = mem::at(mkfp(sel, 0), 100);
  // The line records share the segment with the output and begin behind its 100 bytes.
  uint32_t records = mkfp(sel, 100);
  Values v;
  v.i(5).i(7);
  // room is the number of records that fit, while written comes back with the number stored; it
  // starts at -1 so that an untouched word is noticed.
  int16_t len = 100, kind = 2, rkind = 3, room = 10, written = -1;
  CORE(_DOFC2)(&v.count, v.bytes.data(), &len, out, p.data(), &kind, &rkind, &records, &room, &written);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(std::string((char*)out, size_t(len)), " AB  5  " "  7");
  ASSERT_EQ(written, 3);
  namespace lr = fmt::linerec;
  const uint8_t* r = mem::at(records, 3 * lr::kBytes);
  const uint8_t* second = r + lr::kBytes;
  const uint8_t* third = r + 2 * lr::kBytes;
  EXPECT_EQ(lr::PIECE.get(r), mkfp(sel, 1)) << "the first piece follows the leading blank";
  EXPECT_EQ(lr::LENGTH.get(r), 2);
  EXPECT_EQ(lr::OP.get(r), 0x85);
  EXPECT_EQ(lr::PLACE.get(r), 1) << "the first piece of a line";
  EXPECT_EQ(lr::LENGTH.get(second), 3);
  EXPECT_EQ(lr::OP.get(second), 0x6A);
  EXPECT_EQ(lr::PLACE.get(second), 0);
  // Offset 9 is the line width of 8 plus the blank from 1X.
  EXPECT_EQ(lr::PIECE.get(third), mkfp(sel, 9));
  EXPECT_EQ(lr::PLACE.get(third), 3 | 4) << "after a new line, and the last piece";
  mem::free(sel);
}

TEST_F(Format, FcdWritesItsLineToTheTerminal) {
  // FCD both fills the output area and prints, so standard output is captured around the call and
  // the two results are checked separately.
  testing::internal::CaptureStdout();
  Values v;
  v.i(7);
  int16_t len = 80, mode = 0;
  uint8_t out[80];
  CORE(FCD)(&v.count, v.bytes.data(), &len, out, (const uint8_t*)"(5HCOUNT,I3)", &mode);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string((char*)out, size_t(len)), "COUNT  7");
  // The terminal takes the line's first character as its carriage control.
  EXPECT_NE(printed.find("OUNT  7\n"), std::string::npos) << printed;
}

}  // namespace
