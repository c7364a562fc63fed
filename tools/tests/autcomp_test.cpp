// The preset-text compiler: the text table as the engine's preset-text
// reader walks it, and the checks of the source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "autcomp.h"

namespace {

using namespace qn::tools;

// Writes a heading for each group in the order of kAutdatGroups and puts first_texts under AUTSEG,
// leaving the other groups empty. The refused sources below show that this order and the full set
// of nine are required.
std::string sections(const std::string& first_texts) {
  std::string s = "# comment\n\n";
  for (const char* g : kAutdatGroups) {
    s += std::string("[") + g + "]\n";
    if (std::string(g) == "AUTSEG") s += first_texts;
  }
  return s;
}

// Joins two bytes with the low byte first. The at() calls throw past the end of the table, so a
// wrong offset fails the test instead of reading stray memory.
uint16_t word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Item n (1-based) of group g (1-based), as the reader finds it; "<none>"
// when its offset lies outside the table.
std::string item(const std::vector<uint8_t>& b, int g, int n) {
  // The group number can be used directly because word 0 holds the group count: group 1's index
  // offset is at byte 2, group 9's at byte 18.
  const uint16_t index = word(b, 2 * static_cast<size_t>(g));
  const uint16_t at = word(b, index + 2 * static_cast<size_t>(n - 1));
  if (at >= b.size()) return "<none>";
  return std::string(reinterpret_cast<const char*>(b.data()) + at);
}

}  // namespace

TEST(Autdat, TheTableHoldsEachGroupsTextsAndEndsEachIndex) {
  AutdatResult r = compile_autdat(sections("|FIRST\n|  SECOND WITH BLANKS  \n"));
  ASSERT_TRUE(r.ok()) << r.errors.front().text;
  EXPECT_EQ(word(r.bytes, 0), 9);
  EXPECT_EQ(item(r.bytes, 1, 1), "FIRST");
  EXPECT_EQ(item(r.bytes, 1, 2), "  SECOND WITH BLANKS  ");
  EXPECT_EQ(item(r.bytes, 1, 3), "<none>") << "an item past the group reads nothing";
  EXPECT_EQ(item(r.bytes, 2, 1), "<none>") << "an empty group";
  // Group 9 is the last one, so this also shows that the final index is closed.
  EXPECT_EQ(item(r.bytes, 9, 1), "<none>");
}

TEST(Autdat, SourcesTheReaderCannotUseAreRefused) {
  struct Case {
    std::string source;
    const char* why;
  } cases[] = {
      {sections("|" + std::string(81, 'x') + "\n"), "more than 80"},
      {sections("|TAB\tINSIDE\n"), "control character"},
      {sections("TEXT WITHOUT BAR\n"), "a line is"},
      {"[AUTUNQ]\n", "must be [AUTSEG]"},
      {"[AUTSEG]\n", "1 of the 9"},
      {"|EARLY\n" + sections(""), "before the first section"},
  };
  // Only the first error is compared, so each source has to break its rule before anything else is
  // noticed. The table must stay empty on a refusal.
  for (const Case& c : cases) {
    AutdatResult r = compile_autdat(c.source);
    ASSERT_FALSE(r.ok()) << c.why;
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_NE(r.errors.front().text.find(c.why), std::string::npos) << r.errors.front().text;
  }
  std::string big;
  // Each text has 70 characters and passes the limit of 80, but 400 of them make 28000 characters,
  // so only the limit on the whole table can refuse this source.
  for (int k = 0; k < 400; ++k) big += "|" + std::string(70, 'y') + "\n";
  AutdatResult r = compile_autdat(sections(big));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors.front().text.find("more than 25000"), std::string::npos) << r.errors.front().text;
}
