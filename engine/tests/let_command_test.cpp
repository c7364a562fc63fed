// The LET command building the pools, read back through the scanner's
// look-up and substitution.
#include "scanner_fixture.h"

using namespace qn;

namespace {

using namespace qn::test;

// n bytes at an integer address.
const uint8_t* iptr(uint32_t iaddr, uint32_t n) {
  // CORE(IADDR24) turns the integer address into a far pointer, and mem::at then gives access to n
  // bytes there, so a caller has to ask for as many bytes as it will read.
  uint32_t far = 0;
  CORE(IADDR24)(&iaddr, &far);
  return mem::at(far, n);
}

// The length goes in as a separate 16-bit number beside the raw characters. The result is the
// entry's offset in the name pool, or -1 when the word has no definition.
int32_t letdef(const std::string& word) {
  int16_t n = static_cast<int16_t>(word.size());
  return CORE(LETDEF)(&n, reinterpret_cast<const uint8_t*>(word.data()));
}

// The word and text of a name-pool entry.
std::pair<std::string, std::string> entry(int32_t off) {
  // An entry is a length byte, the word, a 3-byte text offset with the low byte first, and a flags
  // byte: n + 5 bytes. For ZZ, n is 2, the offset lies in bytes 3 to 5 and the flags in byte 6.
  // The length is read first because the size of the second request depends on it.
  const uint8_t* p = iptr(letcm::NAME_POOL_ADDRESS.get() + static_cast<uint32_t>(off), 1);
  uint32_t n = p[0];
  p = iptr(letcm::NAME_POOL_ADDRESS.get() + static_cast<uint32_t>(off), n + 5);
  uint32_t t = p[n + 1] | p[n + 2] << 8 | p[n + 3] << 16;
  const uint8_t* text = iptr(letcm::TEXT_POOL_ADDRESS.get() + t, 1);
  // The text carries its own length byte in front, so it too is fetched twice: once for the
  // length, once whole.
  text = iptr(letcm::TEXT_POOL_ADDRESS.get() + t, 1u + text[0]);
  return {std::string(reinterpret_cast<const char*>(p + 1), n), std::string(reinterpret_cast<const char*>(text + 1), text[0])};
}

using LetCommand = Scanner;

TEST_F(LetCommand, WordsOfEveryLengthAreFoundAndOthersAreNot) {
  // The words are out of order and several share a beginning (AB, ABC, ABD), so a look-up
  // comparing only part of a word would return the wrong entry.
  const std::vector<std::string> defined = {"B",           "A",           "ZZ",         "AB",  "ABC",
                                            "ABD",         "ELEVENCHARS", "TWELVECHARS", "THIRTEENCHARS",
                                            "AVERYLONGWORDINDEED", "TWELVECHARX"};
  for (const std::string& w : defined) let(w + " = TEXT OF " + w);
  // The count stands one above the number of words: 11 definitions give 12.
  EXPECT_EQ(letcm::ENTRY_COUNT.get(), static_cast<int32_t>(defined.size()) + 1);
  EXPECT_EQ(letcm::SUBSTITUTION_ACTIVE.get(), 1);
  for (const std::string& w : defined) {
    int32_t off = letdef(w);
    ASSERT_GE(off, 0) << w;
    EXPECT_EQ(entry(off), std::make_pair(w, "TEXT OF " + w));
  }
  for (std::string w : {"C", "AA", "ABE", "ABCD", "ELEVENCHARZ", "TWELVECHARSS", "THIRTEENCHAR",
                               "AVERYLONGWORDINDEEDX", ""})
    EXPECT_EQ(letdef(w), -1) << w;
}

TEST_F(LetCommand, RedefinitionReplacesAndClearRemoves) {
  let("X = ONE");
  let("Y = TWO");
  let("X = THREE");
  EXPECT_EQ(entry(letdef("X")).second, "THREE");
  let("CLEAR X");
  EXPECT_EQ(letdef("X"), -1);
  EXPECT_GE(letdef("Y"), 0);
  type({"X Y"});
  EXPECT_EQ(pcnext().text, "X");
  EXPECT_EQ(pcnext().text, "TWO");
  let("CLEAR");
  EXPECT_EQ(letdef("Y"), -1);
  EXPECT_EQ(letcm::SUBSTITUTION_ACTIVE.get(), 0);
  // With no definitions left the count is 1, not 0.
  EXPECT_EQ(letcm::ENTRY_COUNT.get(), 1);
  type({"Y"});
  EXPECT_EQ(pcnext().text, "Y");
}

TEST_F(LetCommand, TheBlockFormTakesLinesUpToEnd) {
  // The empty line and the blanks around a definition are harmless, and the line after END is left
  // for the scanner, which expands T and P in it.
  type({"LET", "P = PRINT", "", "  T = TABLE FILE CAR  ", "END", "T P MODEL"});
  ASSERT_EQ(pcnext().text, "LET");
  letctl();
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
  std::vector<std::string> expected = {"TABLE", "FILE", "CAR", "PRINT", "MODEL"};
  for (const std::string& w : expected) EXPECT_EQ(pcnext().text, w);
}

TEST_F(LetCommand, ParametersAndLinesAreMarkedInTheEntry) {
  let("P = A #1 B #2 #X");
  let("M = ONE|TWO");
  let("S = PLAIN");
  auto flags = [](int32_t off) {
    const uint8_t* p = iptr(letcm::NAME_POOL_ADDRESS.get() + static_cast<uint32_t>(off), 1);
    return iptr(letcm::NAME_POOL_ADDRESS.get() + static_cast<uint32_t>(off), p[0] + 5u)[p[0] + 4];
  };
  EXPECT_EQ(flags(letdef("P")), letcm::FLAG_PARAMETERS);
  EXPECT_EQ(flags(letdef("M")), letcm::FLAG_MULTI_LINE);
  EXPECT_EQ(flags(letdef("S")), 0);
  // A parameter is stored as two bytes, the marker 1 and the parameter's number, so #2 becomes 1,
  // 2.
  EXPECT_EQ(entry(letdef("P")).second, std::string("A \x01\x01 B \x01\x02 #X"));
  EXPECT_EQ(letcm::PARAMETER_MARKER.get(), 1);
  EXPECT_EQ(letcm::LINE_SPLIT.get(), '|');
  // A sign that is no parameter stays as it is.
  type({"P ONE TWO THREE"});
  // P takes ONE and TWO as its parameters; THREE is left over and follows the expanded text.
  std::vector<std::string> expected = {"A", "ONE", "B", "TWO", "#X", "THREE"};
  for (const std::string& w : expected) EXPECT_EQ(pcnext().text, w);
}

TEST_F(LetCommand, ADefinitionWithoutAWordOrEqualsIsRefused) {
  for (std::string bad : {"JUSTAWORD", "= TEXT", "TWO WORDS = X"}) {
    // Cleared in each round, so that every bad definition has to raise the flag itself.
    currnt::ERROR_FLAG.put(0);
    let(bad);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1) << bad;
  }
  // Message 2 with the word in error.
  EXPECT_NE(output().find("(QRN002) INVALID WORD: JUSTAWORD"), std::string::npos) << out;
  EXPECT_NE(output().find("(QRN002) INVALID WORD: TWO WORDS"), std::string::npos) << out;
  EXPECT_EQ(letcm::ENTRY_COUNT.get(), 1);
  let("GOOD = YES");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
  EXPECT_GE(letdef("GOOD"), 0);
}

TEST_F(LetCommand, RebuildingReleasesTheOldPools) {
  let("A = 1");
  int32_t used_before = 0, left_before = 0;
  CORE(CHKCOR)(&used_before, &left_before);
  // Each LET builds the pools anew. Were the old ones kept, 50 rounds would raise the used figure
  // above the one taken before the loop.
  for (int i = 0; i < 50; ++i) let("A = " + std::to_string(i));
  int32_t used = 0, left = 0;
  CORE(CHKCOR)(&used, &left);
  EXPECT_EQ(used, used_before);
  EXPECT_EQ(entry(letdef("A")).second, "49");
}

}  // namespace
