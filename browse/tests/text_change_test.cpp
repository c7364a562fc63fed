// The text change of SCAN's CHANGE subcommand (SCANCH), through the
// library's export: old and new text between one of four delimiters, the
// rest of the value moving and cut at the field's length, and nothing
// changed unless the whole change fits.
#include <gtest/gtest.h>

#include <string>

#include "qn/browse_module.h"

namespace {

struct Case {
  const char* value;
  const char* text;
  const char* result;  // nullptr: refused, the value as it was
};

TEST(TextChange, EachFormAndEachRefusal) {
  const Case cases[] = {
      {"ZZABCQQ", "/ABC/XY/", "ZZXYQQ "},
      {"ZZABCQQ", "/ABC/WXYZ/", "ZZWXYZQ"},
      {"ZZABCQQ", "/ABC/XYZ/", "ZZXYZQQ"},
      {"ZZABCQQ", "/A//", "ZZBCQQ "},
      {"ZZABCQQ", ":A:B:", "ZZBBCQQ"},
      {"ZZABCQQ", ".A.B.", "ZZBBCQQ"},
      {"ZZABCQQ", ";A;B;", "ZZBBCQQ"},
      {"ZZABCQQ", "  /Q/R/", "ZZABCRQ"},
      // Without a third delimiter the new text runs to the end, blanks too.
      {"ZZABCQQ", "/ABC/XY", "ZZXYQQ "},
      {"ZZABCQQ", "/ABC/XY      ", nullptr},
      // A plain value replaces the whole field, blank-padded.
      {"ZZABCQQ", "NEW", "NEW    "},
      {"ZZABCQQ", "TOOLONGX", nullptr},
      {"ZZABCQQ", "/NOTHERE/X/", nullptr},
      {"ZZABCQQ", "//X/", nullptr},
      {"ZZABCQQ", "/ABC", nullptr},
      {"ZZABCQQ", "/", nullptr},
      {"ZZABCQQ", "     ", nullptr},
      {"ZZABCQQ", "/QQ/QQQ/", nullptr},
      {"ZZABCQQ", "/ABCQQZZZ/X/", nullptr},
  };
  for (const Case& c : cases) {
    std::string value = c.value;
    const std::string text = c.text;
    const int32_t n = int32_t(value.size()), m = int32_t(text.size());
    int32_t result = -1;
    SCANCH(reinterpret_cast<uint8_t*>(value.data()), &n, reinterpret_cast<const uint8_t*>(text.data()), &m, &result);
    if (c.result) {
      EXPECT_EQ(result, 0) << c.text;
      EXPECT_EQ(value, c.result) << c.text;
    } else {
      EXPECT_EQ(result, 1) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(TextChange, LengthsOutsideOneTo256AreRefused) {
  std::string value(300, 'A');
  const std::string text = "/A/B/";
  for (int32_t n : {0, -1, 257}) {
    const int32_t m = int32_t(text.size());
    int32_t result = -1;
    SCANCH(reinterpret_cast<uint8_t*>(value.data()), &n, reinterpret_cast<const uint8_t*>(text.data()), &m, &result);
    EXPECT_EQ(result, 1) << n;
  }
  EXPECT_EQ(value, std::string(300, 'A'));
}

}  // namespace
