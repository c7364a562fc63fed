// The verb file compiler: the layout of QRNVERB.BIN, the source rules, and
// the installed file with the words the command loop itself relies on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <iterator>
#include <string>

#include "fileio.h"
#include "qn/bytes.h"
#include "qn/verb_file.h"
#include "verbcomp.h"
#include "temp_dir.h"

namespace {

using namespace qn::tools;
namespace fs = std::filesystem;
namespace vf = qn::verbfile;

// A complete source: verb n is "Vn" unless replaced.
std::string source(const std::map<int, std::string>& replace = {}, int skip = 0) {
  std::string s = "# a comment\n\n";
  for (int n = 1; n <= 100; ++n) {
    if (n == skip) continue;
    auto it = replace.find(n);
    s += std::to_string(n) + " " + (it != replace.end() ? it->second : "V" + std::to_string(n)) + "  note\r\n";
  }
  return s;
}

std::string word_at(const std::vector<uint8_t>& f, int n) {
  return std::string(reinterpret_cast<const char*>(f.data()) + vf::kWordsAt + 8 * (n - 1), 8);
}

TEST(VerbFile, LaysOutSignatureCountWordsAndSum) {
  VerbResult r = compile_verbs(source({{1, "TABLE"}, {44, "?F"}, {100, "TABULATE"}}));
  ASSERT_TRUE(r.ok()) << r.errors.front().text;
  const auto& f = r.bytes;
  ASSERT_EQ(f.size(), 816u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "QRNVERB1");
  EXPECT_EQ(qn::ld<uint16_t>(f.data(), 8), 100);
  EXPECT_EQ(qn::ld<uint16_t>(f.data(), 10), 8);
  EXPECT_EQ(word_at(f, 1), "TABLE   ");
  EXPECT_EQ(word_at(f, 44), "?F      ");
  EXPECT_EQ(word_at(f, 100), "TABULATE");
  uint32_t sum = 0;
  for (size_t i = 0; i < 812; ++i) sum += f[i];
  EXPECT_EQ(qn::ld<uint32_t>(f.data(), 812), sum);
  EXPECT_TRUE(vf::valid(f.data(), uint32_t(f.size())));
}

TEST(VerbFile, TheReaderFindsEveryKindOfDamage) {
  VerbResult r = compile_verbs(source());
  ASSERT_TRUE(r.ok());
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  } cases[] = {
      {"short", [](std::vector<uint8_t>& f) { f.pop_back(); }},
      {"signature", [](std::vector<uint8_t>& f) { f[7] = '2'; }},
      {"count", [](std::vector<uint8_t>& f) { f[8] = 99; }},
      {"one byte of a word", [](std::vector<uint8_t>& f) { f[12] = 'W'; }},
      {"sum", [](std::vector<uint8_t>& f) { f[813] ^= 1; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = r.bytes;
    c.spoil(f);
    EXPECT_FALSE(vf::valid(f.data(), uint32_t(f.size()))) << c.what;
  }
  // a repeated word is damage even with a fitting sum
  std::vector<uint8_t> f = r.bytes;
  std::memcpy(f.data() + 12 + 8, f.data() + 12, 8);
  qn::st<uint32_t>(f.data(), 812, vf::check_sum(f.data(), 812));
  EXPECT_FALSE(vf::valid(f.data(), uint32_t(f.size())));
}

TEST(VerbFile, SourceErrorsNameTheLineAndTheReason) {
  struct Case {
    std::string src;
    int line;
    const char* reason;
  } cases[] = {
      {source({{5, "TOOLONGWD"}}), 7, "longer than 8"},
      {source({{5, "Table"}}), 7, "lower-case"},
      {source({{6, "V5"}}), 8, "already the word of the verb on line 7"},
      {source({}, 7), 0, "1 verb number(s) have no line: 7"},
      {source() + "101 EXTRA\n", 103, "must be 1 to 100"},
      {source() + "100 AGAIN\n", 103, "out of order"},
      {"# only a comment\n1\n", 2, "has no word"},
  };
  for (const Case& c : cases) {
    VerbResult r = compile_verbs(c.src);
    ASSERT_FALSE(r.ok()) << c.reason;
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.errors.front().line, c.line) << r.errors.front().text;
    EXPECT_NE(r.errors.front().text.find(c.reason), std::string::npos) << r.errors.front().text;
  }
}

TEST(VerbCompiler, FailsNamingTheLineAndRemovesAStaleOutput) {
  qn::test::TempDir temp("qnverbc-");
  fs::path dir = temp.path();
  std::ofstream(dir / "v.txt") << source({{3, "V2"}});
  std::ofstream(dir / "QRNVERB.BIN") << "stale";
  std::string cmd = std::string(QNVERBC_PATH) + " '" + (dir / "v.txt").string() + "' '" +
                    (dir / "QRNVERB.BIN").string() + "' 2>'" + (dir / "log").string() + "'";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::ifstream log(dir / "log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find((dir / "v.txt").string() + ":5: the word \"V2\""), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir / "QRNVERB.BIN"));
}

TEST(InstalledVerbFile, IsCompiledFromTheCurrentSourceAndHoldsTheLoopsOwnWords) {
  auto src = read_file(std::string(QUARN_SOURCE_ROOT) + "/data/verbs.txt");
  ASSERT_TRUE(src.has_value());
  VerbResult r = compile_verbs(std::string(src->begin(), src->end()));
  ASSERT_TRUE(r.ok()) << format_diagnostic("data/verbs.txt", r.errors.front());
  auto installed = read_file(std::string(QUARN_DIR) + "/QRNVERB.BIN");
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(*installed, r.bytes);
  // Words the engine puts into command lines itself, and words whose verb
  // number its handling fixes.
  const std::map<int, std::string> fixed = {
      {9, "SET"},     {13, "FIN"},   {16, "RETYPE"}, {19, "HOLD"}, {20, "SAVE"}, {21, "EX"},
      {26, "REPLOT"}, {31, "SAVB"},  {52, "FILE"},   {56, "CALC"}, {72, "DIR"},  {78, "CD"},
      {8, "MODIFY"},  {38, "LET"},   {41, "FILEDEF"}};
  for (const auto& [n, w] : fixed) EXPECT_EQ(r.words[n - 1], w) << "verb " << n;
}

}  // namespace
