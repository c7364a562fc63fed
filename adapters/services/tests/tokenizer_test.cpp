// The tokenizer through QNADAPT's exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/adapt/environment.h"
#include "qn/adapt/tokenizer.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::test;

namespace {

// Takes texts apart through the _NTTK exports and checks the words, the look-ahead matches and the
// keyword codes. A cursor is opened by _NTTKOP on a text with a length, read word by word with
// _NTTKGT until the result is no longer 0, or matched with _NTTKMAT and moved on with _NTTKSFT,
// and closed by _NTTKCL at the end. The words helper runs that whole life for one text; the
// keyword test alone runs on the Services fixture.
std::vector<std::string> words(const std::string& text, char delimiter, bool copy = false) {
  void* c = _NTTKOP(text.data(), int32_t(text.size()), uint8_t(delimiter), copy ? 1 : 0);
  std::vector<std::string> out;
  const char *s = nullptr, *e = nullptr;
  while (_NTTKGT(c, &s, &e) == 0) out.emplace_back(s, size_t(e - s));
  EXPECT_EQ(_NTTKGT(c, &s, &e), -1) << "stays at its end";
  _NTTKCL(c);
  return out;
}

using Strings = std::vector<std::string>;

TEST(Tokenizer, WordsAreCutAtTheDelimiterOutsideApostrophes) {
  struct Case {
    std::string text;
    char delimiter;
    bool copy;
    Strings want;
  } cases[] = {
      {"SET  DEBUG", ' ', false, {"SET", "DEBUG"}},
      {"   SET X   ", ' ', false, {"SET", "X"}},
      {"a,'b,c',d", ',', false, {"a", "'b,c'", "d"}},
      {"a, b ,,c", ',', false, {"a", "b", "", "c"}},
      {"a,", ',', false, {"a"}},
      {"'it''s, here',x", ',', false, {"'it''s, here'", "x"}},
      {"'it''s, here',x", ',', true, {"'it's, here'", "x"}},
      {"", ' ', false, {}},
      {"     ", ' ', false, {}},
      {"'open, never closed", ',', false, {"'open, never closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // With copy off a word keeps the doubled apostrophe of 'it''s, here'; with copy on it comes
    // back as a single one, so a word can be shorter than its stretch of text.
    EXPECT_EQ(words(c.text, c.delimiter, c.copy), c.want);
  }
  EXPECT_EQ(_NTTKGT(nullptr, nullptr, nullptr), -1);
  _NTTKCL(nullptr);
}

TEST(Tokenizer, TheLookAheadMatchesExpectedWordsAndShifts) {
  const std::string one = "SET", two = "SET X";
  void* a = _NTTKOP(one.data(), int32_t(one.size()), ' ', 0);
  void* b = _NTTKOP(two.data(), int32_t(two.size()), ' ', 0);
  const char* none = adapt::tk::kNoWordText;
  // The none text matches only where the text has no further word: after SET in a, but not in b,
  // where X follows.
  EXPECT_EQ(_NTTKMAT(a, "SET", none, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(_NTTKMAT(b, "SET", none, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(_NTTKMAT(b, "SET", "X", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(_NTTKMAT(b, "set", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(_NTTKMAT(b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(_NTTKSFT(b), 0);
  EXPECT_EQ(_NTTKMAT(b, "X", none, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(_NTTKSFT(b), -1);
  EXPECT_EQ(_NTTKSFT(b), -1);
  _NTTKCL(a);
  _NTTKCL(b);
}

TEST_F(Services, TheKeywordTableClassifiesEachLookAheadWord) {
  const std::string text = "SET OPT WHATEVER";
  void* c = _NTTKOP(text.data(), int32_t(text.size()), ' ', 0);
  int32_t codes[7] = {};
  EXPECT_EQ(_NTTKCFY(c, adapt::env::keyword_table(), codes), 0);
  EXPECT_EQ(codes[0], 57);
  EXPECT_EQ(codes[1], 5);
  // A word that the table does not know gets a negative code.
  EXPECT_EQ(codes[2], -5);
  EXPECT_EQ(codes[3], 0) << "a missing word";
  _NTTKCL(c);
}

}  // namespace
