// The SCAN text compiler: SCANDATA.BIN as SCAN reads it (the signature
// where word 0 points, the entry table, the keyword list), the checks of
// the source, and the installed file.
#include <gtest/gtest.h>

#include <string>

#include "fileio.h"
#include "qn/bytes.h"
#include "qn/scandata.h"
#include "scancomp.h"

namespace {

using namespace qn::tools;
using namespace qn::scandata;

// A missing source gives an empty text; the installed test then fails at its first assertion, and
// the edits of the other test find nothing to replace.
std::string source_text() {
  auto t = read_file(SCANDATA_SOURCE);
  return t ? std::string(t->begin(), t->end()) : std::string();
}

// The index counts 16-bit words, not bytes, so word w lies at byte 2 * w.
uint16_t word(const std::vector<uint8_t>& b, uint32_t w) { return qn::ld<uint16_t>(b.data(), 2 * w); }

std::string entry(const std::vector<uint8_t>& b, uint32_t n) {
  // The word ENTRIES holds the byte offset of the entry table, whose words are offsets of the
  // entries from the start of the file. Entries are numbered from 1, so entry n is at n - 1. Each
  // is a length byte followed by its text.
  const uint16_t at = qn::ld<uint16_t>(b.data(), word(b, ENTRIES) + 2 * (n - 1));
  return std::string(reinterpret_cast<const char*>(b.data()) + at + 1, b[at]);
}

TEST(Scandata, TheInstalledTextsAsScanReadsThem) {
  ScandataResult r = compile_scandata(source_text());
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].text);
  const std::vector<uint8_t>& b = r.bytes;
  ASSERT_LE(b.size(), kMaxBytes);
  EXPECT_EQ(std::string(b.begin() + word(b, SIGNATURE), b.begin() + word(b, SIGNATURE) + 22),
            "SCANSIGNATURE 12-04-91");
  // The keyword list: 38 words of 8, after a length byte of 0.
  const uint16_t keys = qn::ld<uint16_t>(b.data(), word(b, ENTRIES) + 2 * (kKeywords - 1));
  // The list takes 38 * 8 = 304 bytes, more than a length byte can state. entry() would return an
  // empty text here, so the words are read directly, by their fixed size.
  EXPECT_EQ(b[keys], 0);
  const std::string words(reinterpret_cast<const char*>(b.data()) + keys + 1, kKeywordCount * kKeywordBytes);
  // Keywords count from 1 in the source but from 0 here: keyword 2, NEXT, lies at 1 * 8. Each is
  // filled with spaces to 8 characters, and without that every later word would shift.
  EXPECT_EQ(words.substr(1 * 8, 8), "NEXT    ");
  EXPECT_EQ(words.substr(6 * 8, 8), "LOCATE  ");
  EXPECT_EQ(words.substr(26 * 8, 8), "TLOCATE ");
  EXPECT_EQ(words.substr(34 * 8, 8), "GOBOOK  ");
  EXPECT_EQ(words.substr(37 * 8, 8), "MULTI   ");
  // The retrieval switch's two words, and a FORMAT entry.
  EXPECT_EQ(entry(b, kSwitchValues), "OFF ON  ");
  EXPECT_EQ(entry(b, 41).front(), '(');
  // An empty entry still has its place in the table, with a length byte of 0, so the numbers of
  // the entries after it don't move.
  EXPECT_EQ(entry(b, 12), "");
  EXPECT_EQ(word(b, LEGEND_COUNT), 11);
  // The file that the build installs is this compilation.
  auto installed = read_file(std::string(QUARN_DIR) + "/" + kFileName);
  ASSERT_TRUE(installed);
  EXPECT_EQ(*installed, b);
}

TEST(Scandata, BrokenSourcesAreRefusedWithTheirLine) {
  const std::string good = source_text();
  // Changes the first match only, and the spaces in `from` must be those of the source. If the
  // text is no longer there, the failure names it and the good source comes back unchanged, so a
  // case can't pass by accident when the source is reworded.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  // Each case takes the real source and spoils one thing, so the edits depend on its wording. The
  // lengths are one past their limits: 63 characters against 62, and at least 101 against 100. The
  // last case adds four texts of 100 characters to go over the limit on the whole.
  struct Case {
    std::string source, error;
  } cases[] = {
      {replaced("keyword 2  NEXT\n", ""), "keyword 2 is missing"},
      {replaced("keyword 2  NEXT", "keyword 2  NEXTRECORD"), "longer than 8 characters"},
      {replaced("keyword 2  NEXT", "keyword 2  next"), "upper-case"},
      {replaced("keyword 3  END", "keyword 3  NEXT"), "given twice"},
      {replaced("16 \"", "16 unquoted \""), "double quotes"},
      {replaced("45 \"OFF\" \"ON\"", "45 \"OFF\""), "entry 45"},
      {replaced("relations  \"EQ\"", "relations  \"EQX\""), "two characters"},
      {replaced("rule       \"-\"", "rule       \"--\""), "one character"},
      {replaced("\"F1Help \"", "\"F1Help\""), "7 characters"},
      {replaced("4  \"VALUE TOO LONG FOR THE FIELD, REFUSED\"", "4  \"" + std::string(63, 'X') + "\""),
       "longer than 62"},
      {replaced("17 \"", "17 \"" + std::string(101, 'X')), "longer than 100"},
      {replaced("18 \"  FILE CANNOT BE CHANGED\"\n", ""), "entry 18 is missing"},
      {good + "99 \"X\"\n", "entries are numbered"},
      {good + std::string(30, '\n') + "9 \"" + std::string(100, 'L') + "\"\n10 \"" + std::string(100, 'L') +
           "\"\n11 \"" + std::string(100, 'L') + "\"\n13 \"" + std::string(100, 'L') + "\"\n",
       "at most 2000"},
  };
  for (const Case& c : cases) {
    ScandataResult r = compile_scandata(c.source);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_TRUE(r.bytes.empty());
    bool found = false;
    // One edit can cause more than one error, so the expected message may stand anywhere in the
    // list, not just first.
    for (const auto& e : r.errors) found = found || e.text.find(c.error) != std::string::npos;
    EXPECT_TRUE(found) << c.error << ": " << r.errors[0].text;
  }
}

}  // namespace
