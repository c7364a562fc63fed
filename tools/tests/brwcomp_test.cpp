// The BROWSE menu text compiler: QNRECBRW.BIN as BROWSE reads it (the
// signature, the list offsets, counted texts), the checks of the source,
// and the installed file.
#include <gtest/gtest.h>

#include <string>

#include "brwcomp.h"
#include "fileio.h"
#include "qn/bytes.h"

namespace {

using namespace qn::tools;

// An unreadable source becomes an empty string, which the tests then report as a failed compile or
// a text that was not found.
std::string source_text() {
  auto t = read_file(QNRECBRW_SOURCE);
  return t ? std::string(t->begin(), t->end()) : std::string();
}

// Follows two tables of 16-bit offsets: the list's place in the table at kBrowseListTable, then
// the entry's place in that list. The text starts with a count byte, which gives its length, so
// there is no NUL to look for. Lists and entries count from 0.
std::string entry(const std::vector<uint8_t>& b, uint32_t list, uint32_t i) {
  const uint16_t l = qn::ld<uint16_t>(b.data(), kBrowseListTable + 2 * list);
  const uint16_t at = qn::ld<uint16_t>(b.data(), l + 2 * i);
  return std::string(reinterpret_cast<const char*>(b.data()) + at + 1, b[at]);
}

TEST(BrowseTexts, TheInstalledTextsAsBrowseReadsThem) {
  BrowseTextResult r = compile_browse_texts(source_text());
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].text);
  const std::vector<uint8_t>& b = r.bytes;
  // Checked before the entries are read, because an oversized file would not be loaded whole by
  // BROWSE.
  ASSERT_LE(b.size(), kBrowseMaxBytes);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 27), "brw text signature 12-30-91");
  EXPECT_EQ(entry(b, 0, 0), "File");
  // Entry 4 is the last of list 0, which must have exactly five entries.
  EXPECT_EQ(entry(b, 0, 4), "Options");
  EXPECT_EQ(entry(b, 10, 8), "KEY_LINE");
  EXPECT_EQ(entry(b, 11, 31), "FORM");
  EXPECT_EQ(entry(b, 11, 44), "TITLE");
  EXPECT_EQ(entry(b, 11, 1), "The conditions do not fit in one LOCATE line");
  EXPECT_EQ(entry(b, 11, 33), "WITH");
  auto installed = read_file(std::string(QUARN_DIR) + "/QNRECBRW.BIN");
  ASSERT_TRUE(installed);
  // Compares the whole file, so a change to the source without a new installation fails here.
  EXPECT_EQ(*installed, b);
}

TEST(BrowseTexts, BrokenSourcesAreRefusedWithTheirLine) {
  const std::string good = source_text();
  // Replaces the first match only. A text missing from the source fails the expectation and is not
  // taken for a compiler fault.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  struct Case {
    std::string source, error;
  } cases[] = {
      {replaced("\"Options\"\n", ""), "list 0 has 4 entries; it must have 5"},
      {replaced("\"Options\"", "\"Options"), "no closing quote"},
      {replaced("\"Options\"", "\"Options\" x"), "nothing may follow"},
      {replaced("list 12", "list 13"), "list number 0-12"},
      {replaced("list 12", "list 11"), "given twice"},
      {replaced("\"Options\"", "Options"), "quoted text is wanted"},
      {replaced("\"Options\"", "\"" + std::string(256, 'O') + "\""), "longer than 255"},
  };
  // The wording is looked for in the first error alone, so each edit must be caught before any
  // error that follows from it.
  for (const Case& c : cases) {
    BrowseTextResult r = compile_browse_texts(c.source);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_NE(r.errors[0].text.find(c.error), std::string::npos) << r.errors[0].text;
    EXPECT_TRUE(r.bytes.empty());
  }
  // Texts past the 2700 bytes BROWSE loads.
  std::string big = good;
  // Five texts of 250 characters stay below the limit of 255 for one text, but together they hold
  // 1250 characters, enough to push the file over its total size.
  for (const char* t : {"\"Question\"", "\"Loading...\"", "\"Master files\"", "\"Browse forms\"", "\"Segments\""}) {
    size_t at = big.find(t);
    ASSERT_NE(at, std::string::npos);
    // The quotes belong to the searched text, so they have to be put back around the new one.
    big.replace(at, std::string(t).size(), "\"" + std::string(250, 'Z') + "\"");
  }
  BrowseTextResult r = compile_browse_texts(big);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors[0].text.find("at most 2700"), std::string::npos) << r.errors[0].text;
}

}  // namespace
