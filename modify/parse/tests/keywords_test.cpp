// The MODIFY keyword tables searched the way the parser searches them, and
// the parser's messages in the installed message file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "keywords.h"
#include "qn/messages.h"

using namespace qn;
using namespace qn::modify;

namespace {

int find(const KeywordTable& t, std::string word) {
  word.resize(std::max<size_t>(word.size(), 16), ' ');
  return lookup(t, reinterpret_cast<const uint8_t*>(word.data()));
}

// The scanner's current word is blank-padded to 8 characters; the
// keyword tables of 8-character entries see longer words through their
// first 8.
std::string scanned(std::string word) {
  word.resize(8, ' ');
  return word;
}

}  // namespace

TEST(ModifyKeywords, TablesHaveTheirEntryCountsAndWidths) {
  struct Row {
    const char* name;
    const KeywordTable& table;
    int count;
  } rows[] = {{"statements", kStatements, 50},   {"ON MATCH", kOnMatchActions, 34},
              {"ON NOMATCH", kOnNomatchActions, 31}, {"ON", kOnConditions, 10},
              {"LOG", kLogEvents, 6},              {"DATA", kDataWords, 2},
              {"MSG", kLogMsgWords, 2},            {"CHECK", kCheckWords, 2},
              {"TYPE AT", kTypeAtWords, 2},        {"targets", kReservedTargets, 5}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.table.entries.size() % size_t(r.table.width), 0u) << r.name;
    EXPECT_EQ(r.table.count(), r.count) << r.name;
  }
}

TEST(ModifyKeywords, WordsSelectTheirEntries) {
  struct Row {
    const KeywordTable& table;
    const char* word;
    int entry;
  } rows[] = {
      // Statements are told apart by their first 5 characters.
      {kStatements, "VALID", ST_VALIDATE},
      {kStatements, "VALIDATE", ST_VALIDATE},
      {kStatements, "DEACT", ST_DEACTIVATE},
      {kStatements, "DEACTIVATE", ST_DEACTIVATE},
      {kStatements, "ON", ST_ON},
      {kStatements, "ENDREPEAT", ST_ENDREPEAT},
      {kStatements, "REPOS", ST_REPOSITION},
      {kStatements, "NEXT", ST_NEXT},
      {kStatements, "NEXT.", ST_NEXT_DOT},
      {kStatements, "DATA", ST_DATA},
      {kStatements, "WINFORM", ST_WINFORM},
      {kStatements, "AUTORUN", ST_AUTORUN},
      {kStatements, "AUTO", ST_AUTO},
      {kStatements, "DO.", ST_DO},
      {kStatements, "O", 0},
      {kStatements, "VALI", 0},
      {kStatements, "SELECT", 0},
      // Actions and conditions are compared on all 8 characters.
      {kOnMatchActions, "INCLUDE", 1},
      {kOnMatchActions, "CONTINUE", 5},
      {kOnMatchActions, "WINFORM", 34},
      {kOnMatchActions, "INCL", 0},
      {kOnNomatchActions, "REJECT", 1},
      {kOnNomatchActions, "SORTHOLD", 30},
      {kOnNomatchActions, "UPDATE", 0},
      {kOnConditions, "MATCH", ON_MATCH},
      {kOnConditions, "MATCH/NOMATCH", ON_MATCH_NOMATCH},
      {kOnConditions, "NOMATCH/MATCH", ON_NOMATCH_MATCH},
      {kOnConditions, "NEXT/NONEXT", ON_NEXT_NONEXT},
      {kOnConditions, "NEXT.", ON_NEXT_DOT},
      {kOnConditions, "MATCHES", 0},
      {kLogEvents, "ACCEPT", 6},
      {kLogEvents, "DUPL", 4},
      {kLogEvents, "DUPLICATE", 0},
      {kDataWords, "VIA", 2},
      {kCheckWords, "OFF", 2},
      {kTypeAtWords, "END", 2},
      {kTypeAtWords, "STAR", 1},
      {kReservedTargets, "EXITREPEAT", 3},
  };
  for (const Row& r : rows)
    EXPECT_EQ(find(r.table, r.table.width > 8 ? std::string(r.word) : scanned(r.word)), r.entry) << r.word;
}

TEST(ModifyKeywords, ConditionsSelectTheirActionListsAndTwoSidedOnesLimitTheActions) {
  EXPECT_EQ(on_side(find(kOnConditions, "NEXT.")), OnSide::Match);
  EXPECT_EQ(on_side(find(kOnConditions, "NONEXT")), OnSide::Nomatch);
  EXPECT_EQ(on_side(find(kOnConditions, "NOMATCH/MATCH")), OnSide::Both);
  EXPECT_EQ(on_side(find(kOnConditions, "INVALID")), OnSide::Invalid);
  for (const char* word : {"CRTFORM", "PROMPT", "GOTO", "IF", "REPT.", "PERFORM", "SORTHOLD", "WINFORM"})
    EXPECT_TRUE(allowed_on_both(find(kOnNomatchActions, word))) << word;
  for (const char* word : {"INCLUDE", "REJECT", "COMPUTE", "VALIDATE", "FREEFORM", "FIXFORM", "FORM", "TYPE"})
    EXPECT_FALSE(allowed_on_both(find(kOnNomatchActions, word))) << word;
}

TEST(ModifyKeywords, EveryParserMessageHasItsOwnText) {
  test::Blocks blocks;
  for (int32_t n : msg::kAll) {
    char buffer[512];
    int32_t length = 0, line = 1;
    ASSERT_GE(FNDERR(&n, buffer, &length, &line), 0) << n;
    std::string text(buffer, size_t(length));
    EXPECT_EQ(text.find("NO TEXT FOR MESSAGE"), std::string::npos) << n << ": " << text;
    EXPECT_NE(text.find("(QRN" + std::string(n < 100 ? "0" : "") + (n < 10 ? "0" : "") + std::to_string(n) + ")"),
              std::string::npos)
        << n << ": " << text;
  }
}
