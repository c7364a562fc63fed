// QNHOST's own formatted input, _SSCANF: its directive syntax, its blank
// handling and what each conversion stores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_loader.h"
#include "qn/clib.h"

using namespace qn;

namespace {

struct Scan : ::testing::Test {
  test::Host host;
  decltype(&_SSCANF) scan = host.fn<decltype(_SSCANF)>("_SSCANF");
};

}  // namespace

TEST_F(Scan, DecimalFieldsAndBlanks) {
  struct Case {
    const char* text;
    const char* format;
    int assigned;
    int16_t a, b;
  } cases[] = {
      {"12 34", "%d %d", 2, 12, 34},
      {"12 34", "%d%d", 2, 12, 34},      // a number skips the blanks before it
      {"12  34", "%d %d", 2, 12, 34},    // the blank matches one, the number skips the rest
      {"12,34", "%d %d", 1, 12, 0},      // a blank in the format must meet a blank
      {"12,34", "%d,%d", 2, 12, 34},
      {"  7 8", "%d %d", 2, 7, 8},       // leading white space of the text
      {"12345", "%3d%d", 2, 123, 45},
      {"x=5 y=6", "x=%d y=%d", 2, 5, 6},
      {"y=5", "x=%d", 0, 0, 0},
      {"12 34", "%*d %d", 1, 34, 0},     // suppressed: no argument taken, not counted
      {"%5 6", "%%%d %d", 2, 5, 6},
      {"1\t\t 2", "%d\t%d", 2, 1, 2},    // a tab skips white space in text and format
      {"1 \n 2", "%d\n\t %d", 2, 1, 2},
      {"-3 +4", "%d %d", 2, -3, 4},
      {"70000 9", "%d %d", 2, 4464, 9},  // "%d" stores 16 bits
      {"", "%d", 0, 0, 0},               // never -1
      {"abc", "%d", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int16_t a = 0, b = 0;
    EXPECT_EQ(scan(c.text, c.format, &a, &b), c.assigned) << c.text << " / " << c.format;
    EXPECT_EQ(a, c.a) << c.text << " / " << c.format;
    EXPECT_EQ(b, c.b) << c.text << " / " << c.format;
  }
}

TEST_F(Scan, SizesOfTheConversions) {
  int32_t l = 0;
  int16_t s = 0;
  EXPECT_EQ(scan("70000", "%ld", &l), 1);
  EXPECT_EQ(l, 70000);
  EXPECT_EQ(scan("-70000", "%D", &l), 1);
  EXPECT_EQ(l, -70000);
  EXPECT_EQ(scan("70000", "%hd", &s), 1);
  EXPECT_EQ(s, 4464);
  EXPECT_EQ(scan("ff", "%x", &s), 1);
  EXPECT_EQ(s, 255);
  EXPECT_EQ(scan("0xDEADBEEF", "%lx", &l), 1);
  EXPECT_EQ(static_cast<uint32_t>(l), 0xDEADBEEFu);
  EXPECT_EQ(scan("0x1F", "%i", &s), 1);
  EXPECT_EQ(s, 31);
  EXPECT_EQ(scan("017", "%i", &s), 1);
  EXPECT_EQ(s, 15);
  EXPECT_EQ(scan("777", "%O", &l), 1);
  EXPECT_EQ(l, 511);
  EXPECT_EQ(scan("4000000000", "%U", &l), 1);
  EXPECT_EQ(static_cast<uint32_t>(l), 4000000000u);

  float f = 0;
  double d = 0, e = 0;
  EXPECT_EQ(scan("3.5 2.25 1e3", "%f %lf %E", &f, &d, &e), 3);
  EXPECT_EQ(f, 3.5f);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(e, 1000.0);
  EXPECT_EQ(scan("-0.125", "%G", &d), 1);
  EXPECT_EQ(d, -0.125);
  EXPECT_EQ(scan(".5x", "%g", &f), 1);
  EXPECT_EQ(f, 0.5f);

  uint32_t fp = 0;
  EXPECT_EQ(scan("1234:ABCD", "%p", &fp), 1);
  EXPECT_EQ(fp, 0x1234ABCDu);
  int16_t n = -1;
  int32_t ln = -1;
  char word[16];
  EXPECT_EQ(scan("abc def", "%s%n %s%ln", word, &n, word, &ln), 2);  // "%n" is not counted
  EXPECT_EQ(n, 3);
  EXPECT_EQ(ln, 7);
}

TEST_F(Scan, TextsCharactersAndSets) {
  char a[32], b[32];
  auto run = [&](const char* text, const char* format) {
    std::memset(a, 0, sizeof a);
    std::memset(b, 0, sizeof b);
    return scan(text, format, a, b);
  };
  struct Case {
    const char* text;
    const char* format;
    int assigned;
    const char *a, *b;
  } cases[] = {
      {"hello world", "%s %s", 2, "hello", "world"},
      {"   lead", "%s", 1, "lead", ""},
      {"abcdef", "%3s%s", 2, "abc", "def"},
      {"hello world", "%[^ ] %s", 2, "hello", "world"},
      {"abc123", "%[a-z]%[0-9]", 2, "abc", "123"},
      {"a-b", "%[-ab]", 1, "a-b", ""},            // a hyphen first stands for itself
      {"abc", "%[]", 0, "", ""},                  // opened and closed at once: empty
      {"abc", "%[]abc]", 0, "", ""},
      {"xyz", "%[^]", 1, "xyz", ""},              // the complement of nothing
      {"ab   x", "%2c%c", 2, "ab", "x"},          // a width skips the blanks after its field
      {"a   x", "%c%c", 2, "a", " "},
      {"Far", "%Fs", 1, "Far", ""},               // pointer-size letters change nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.text, c.format), c.assigned) << c.text << " / " << c.format;
    EXPECT_STREQ(a, c.a) << c.text << " / " << c.format;
    EXPECT_STREQ(b, c.b) << c.text << " / " << c.format;
  }
}
