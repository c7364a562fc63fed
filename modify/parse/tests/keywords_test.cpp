// The MODIFY keyword tables searched the way the parser searches them, and
// the parser's messages in the installed message file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "keywords.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"

using namespace qn;
using namespace qn::modify;

namespace {

// Returns the 1-based number of the entry that lookup selects, or 0 when no entry matches. The
// tests below go through this helper, and on_side and allowed_on_both take its result as it
// stands.
int find(const KeywordTable& t, std::string word) {
  // The padding is needed because lookup receives a bare pointer and no length, so a short word
  // must be followed by blanks it can compare. Words of 16 characters or more keep their full
  // length, as the max prevents resize from cutting them.
  word.resize(std::max<size_t>(word.size(), 16), ' ');
  return lookup(t, reinterpret_cast<const uint8_t*>(word.data()));
}

// The scanner's current word is blank-padded to 8 characters; the
// keyword tables of 8-character entries see longer words through their
// first 8.
std::string scanned(std::string word) {
  // One resize does both jobs: ON gains six blanks, while DEACTIVATE is cut to DEACTIVA. The word
  // is taken by value, so the caller's text keeps its length.
  word.resize(8, ' ');
  return word;
}

}  // namespace

// The entries of a table lie end to end and are told apart only by the width, so one text typed a
// character short would shift each entry after it. In a table of 34 entries 8 wide that leaves 271
// characters, and the remainder of 7 fails the first check.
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
    // Either a named entry number or a plain 1-based position; 0 means the word must not be found.
    // VALI gives 0 because its fifth character is a blank where VALID has a D.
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
  // A table wider than 8 gets the whole word, since scanned would cut EXITREPEAT to EXITREPE and
  // lose the tail that a wide entry can hold. The other tables get the word as the scanner would
  // leave it.
  for (const Row& r : rows)
    EXPECT_EQ(find(r.table, r.table.width > 8 ? std::string(r.word) : scanned(r.word)), r.entry) << r.word;
}

// Both functions work on entry numbers, not on words, so they depend on the order of the tables:
// moving or inserting an entry means checking them as well.
TEST(ModifyKeywords, ConditionsSelectTheirActionListsAndTwoSidedOnesLimitTheActions) {
  EXPECT_EQ(on_side(find(kOnConditions, "NEXT.")), OnSide::Match);
  EXPECT_EQ(on_side(find(kOnConditions, "NONEXT")), OnSide::Nomatch);
  EXPECT_EQ(on_side(find(kOnConditions, "NOMATCH/MATCH")), OnSide::Both);
  EXPECT_EQ(on_side(find(kOnConditions, "INVALID")), OnSide::Invalid);
  // Actions for a two-sided condition are looked up in the ON NOMATCH table. These words have at
  // most 8 characters, so find's padding is enough without scanned.
  for (const char* word : {"CRTFORM", "PROMPT", "GOTO", "IF", "REPT.", "PERFORM", "SORTHOLD", "WINFORM"})
    EXPECT_TRUE(allowed_on_both(find(kOnNomatchActions, word))) << word;
  // These are valid after ON NOMATCH alone but refused when the condition names both sides, as in
  // ON NOMATCH/MATCH INCLUDE.
  for (const char* word : {"INCLUDE", "REJECT", "COMPUTE", "VALIDATE", "FREEFORM", "FIXFORM", "FORM", "TYPE"})
    EXPECT_FALSE(allowed_on_both(find(kOnNomatchActions, word))) << word;
}

// The messages the parser raises.
constexpr int32_t kParserMessages[] = {
    msgno::INVALID_WORD, msgno::INVALID_SORTHOLD_ITEM, msgno::AMBIGUOUS_NAME, msgno::NO_MATCH_FOR_ACTION,
    msgno::DATA_READER_REFUSED, msgno::SEGMENT_NOT_ON_MATCH_PATH, msgno::INVALID_REPEAT_COUNT,
    msgno::HOLD_NOT_BUILT, msgno::END_BLOCK_OUT_OF_PLACE, msgno::CASE_AT_START_MISPLACED,
    msgno::FILE_NAME_OR_UNREADABLE, msgno::INSUFFICIENT_MEMORY, msgno::FIELD_LIST_TOO_LONG,
    msgno::MATCH_INCONSISTENT, msgno::UPDATE_WITHOUT_FIELD, msgno::UNRECOGNIZED_STATEMENT,
    msgno::INVALID_OPTION, msgno::DDNAME_NOT_OPENED, msgno::INVALID_FIELD_NAME, msgno::FIELD_NOT_ALLOWED,
    msgno::UNKNOWN_ON_CONDITION, msgno::ON_MATCH_WITHOUT_ACTION, msgno::INVALID_MATCH_ACTION,
    msgno::INVALID_NOMATCH_ACTION, msgno::VALIDATE_ERROR, msgno::WORK_AREA_NO_MEMORY,
    msgno::INVALID_FIELD_FORMAT, msgno::COMPUTE_ERROR, msgno::UNKNOWN_LOG_EVENT, msgno::INVALID_LOG_OPTION,
    msgno::DDNAME_NOT_DEFINED, msgno::LOG_MSG_NEEDS_ON_OFF, msgno::FIELD_NOT_IN_FILE,
    msgno::START_STOP_NEEDS_NUMBER, msgno::ON_INCONSISTENT, msgno::ON_BEFORE_MATCH, msgno::NO_STATEMENTS,
    msgno::FIXFORM_LIST_ERROR, msgno::KEY_NEVER_REFERENCED, msgno::INVALID_CHECK,
    msgno::SEGMENT_NOT_CHANGEABLE_HERE, msgno::EXPRESSION_MISSING, msgno::FIELD_LIST_ERROR,
    msgno::SYSPRINT_NOT_HERE, msgno::VALID_WITHOUT_VALIDATE, msgno::TYPE_MISPLACED, msgno::CASE_IN_OPEN_BLOCK,
    msgno::CASE_NAME_TOO_LONG, msgno::ENDCASE_WITHOUT_CASE, msgno::UNDEFINED_TARGET, msgno::KEY_NOT_UPDATABLE,
    msgno::INVALID_SEGMENT, msgno::MATCH_FIELD_NOT_PACKED, msgno::ENTER_MODIFY_STATEMENTS,
    msgno::STATEMENT_IGNORED, msgno::MODIFY_NOT_RUN, msgno::ECHO_ONLY, msgno::DEBUG_NO_MEMORY,
    msgno::CASE_AREA_FULL, msgno::WORK_AREA_FILLED, msgno::WORK_AREA_FILLED_MAIN};

TEST(ModifyKeywords, EveryParserMessageHasItsOwnText) {
  test::Blocks blocks;
  for (int32_t n : kParserMessages) {
    char buffer[512];
    // Set again for each message, because FNDERR receives their addresses and may change them.
    int32_t length = 0, line = 1;
    // A failed call ends the test here, before the buffer and length are used.
    ASSERT_GE(FNDERR(&n, buffer, &length, &line), 0) << n;
    std::string text(buffer, size_t(length));
    // The return value alone does not settle that a text exists, so the placeholder wording is
    // looked for too.
    EXPECT_EQ(text.find("NO TEXT FOR MESSAGE"), std::string::npos) << n << ": " << text;
    // Numbers are padded to three digits: 56 gives (QRN056), while 10073 stays (QRN10073). Finding
    // the number asked for shows that the text belongs to this message and not to another.
    EXPECT_NE(text.find("(QRN" + std::string(n < 100 ? "0" : "") + (n < 10 ? "0" : "") + std::to_string(n) + ")"),
              std::string::npos)
        << n << ": " << text;
  }
}
