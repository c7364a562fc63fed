// The statement reader over procedures typed line by line: what each
// procedure leaves in the case work area or which message ends it, the
// run settings, the LOG events, the case names and the target check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements.h"
#include "names_fixture.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/screen.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/logmsg.h"
#include "qn/primitives.h"
#include "qn/blocks/parms.h"
#include "qn/console.h"
#include "qn/keyboard.h"
#include "qn/iaddr.h"
#include "statement_reader.h"
#include "type_pool.h"

using namespace qn;
using namespace qn::modify;

namespace {

std::string console_text;
void capture(const char* text, size_t n) { console_text.append(text, n); }

struct Reader : test::NamesTest {
  std::string out;

  void SetUp() override {
    NamesTest::SetUp();
    master();
    // A field whose value may name a case.
    field(9, {"NEXTCASE", "NC", "A12", 1});
    recdes::FIELD_LENGTH.at(9).put(12);
    console_text.clear();
    console::set_writer(&capture);
  }
  void TearDown() override { console::set_writer(nullptr); }

  // The procedure's lines typed at the terminal and the END that closes
  // it.  An error asks for a reply, which is the next line typed: END
  // when the error is on the last line.
  bool parse(const std::vector<std::string>& lines, StatementReader& reader) {
    blocks.host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::FLUSH, nullptr);
    currnt::ERROR_FLAG.put(0);
    currnt::LINE_STATUS.put(0);
    currnt::CHARS_LEFT_32.put(0);
    for (std::string l : lines) {
      l += "\r";
      blocks.host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, l.data());
    }
    std::string end = "END\r";
    blocks.host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, end.data());
    testing::internal::CaptureStdout();
    bool ok = reader.run();
    out = console_text + testing::internal::GetCapturedStdout();
    console_text.clear();
    EXPECT_EQ(currnt::ERROR_FLAG.get(), ok ? 0 : 1);
    return ok;
  }

  // The words of one list of a compiled case record, up to its end
  // element (41, 0), which must be there.
  static std::vector<int16_t> list_of(const CompiledCase& c, int level, bool nomatch) {
    const std::vector<int16_t>& r = c.record;
    const int first = r[size_t(41 + 4 * level + (nomatch ? 2 : 0) - 1)];
    const int last = r[size_t(41 + 4 * level + (nomatch ? 2 : 0))];
    std::vector<int16_t> words;
    if (first == 0) return words;
    for (int p = first; p < last; ++p) words.push_back(r[size_t(p - 1)]);
    EXPECT_EQ(r[size_t(last - 1)], K_SKIP_SEG0) << "the list ends with the end element";
    EXPECT_EQ(r[size_t(last)], 0);
    return words;
  }
  static std::vector<int16_t> name_words(const char* text) {
    std::vector<int16_t> v(6);
    std::memcpy(v.data(), text, 12);
    return v;
  }
  static std::vector<int16_t> no_form_at(int position) { return {K_NO_FORM, 0, 1, 0, 0, int16_t(position), 0, 0, 0, 0}; }
};

}  // namespace

TEST_F(Reader, ProceduresAndWhatEndsThem) {
  struct Row {
    std::vector<std::string> lines;
    bool ok;
    std::string shown;  // a text the output must hold ("" none)
  } rows[] = {
      {{"* NOTHING BUT", "* COMMENTS"}, false, "(QRN436)"},
      {{"GOTO ABCDEFGHIJKLM"}, false, "(QRN471) CASE NAME LONGER THAN 12 CHARACTERS: ABCDEFGH"},
      {{"GOTO NOWHERE"}, false, "(QRN473) UNDEFINED CASE OR TARGET: NOWHERE"},
      {{"GOTO EXIT"}, true, ""},
      {{"GOTO TOP", "GOTO ENDCASE", "GOTO ENDREPEAT", "GOTO EXITREPEAT"}, true, ""},
      {{"GOTO NEXTCASE"}, true, ""},
      {{"GOTO ID"}, false, "(QRN473)"},
      {{"CASE ONE", "GOTO TWO", "ENDCASE", "CASE TWO", "GOTO EXIT", "ENDCASE"}, true, ""},
      {{"CASE ONE", "GOTO EXIT"}, true, ""},
      {{"ENDCASE"}, false, "(QRN472)"},
      {{"CASE A", "CASE B"}, false, "(QRN470)"},
      {{"CASE AT START"}, false, "(QRN188)"},
      {{"CASE ABCDEFGHIJKLM"}, false, "(QRN471)"},
      {{"FROBNICATE NOW"}, false, "(QRN401) UNRECOGNIZED STATEMENT: FROBNICA"},
      {{"START X"}, false, "(QRN433)"},
      {{"CHECK MAYBE"}, false, "(QRN440)"},
      {{"CHECK 0"}, false, "(QRN440)"},
      {{"LOG WHATEVER"}, false, "(QRN424)"},
      {{"LOG INVALID ON SYSPRINT"}, false, "(QRN455)"},
      {{"LOG INVALID MSG MAYBE"}, false, "(QRN427)"},
      {{"LOG INVALID NOW"}, false, "(QRN425)"},
      {{"LOOKUP SOME FIELDS", "GOTO EXIT"}, true, "(QRN10073) STATEMENT NOT SUPPORTED, IGNORED: LOOKUP"},
      {{"GOTO EXIT", "* A COMMENT", "TRACE NEW"}, true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lines.front());
    StatementReader reader;
    EXPECT_EQ(parse(r.lines, reader), r.ok) << out;
    if (!r.shown.empty()) { EXPECT_NE(out.find(r.shown), std::string::npos) << out; }
    EXPECT_EQ(out.find("(QRN10074)") != std::string::npos, !r.ok) << out;
  }
}

TEST_F(Reader, AGotoIsAnElementAfterTheReservedSlot) {
  StatementReader reader;
  ASSERT_TRUE(parse({"GOTO EXIT", "CASE ONE", "GOTO TOP"}, reader)) << out;
  ASSERT_EQ(reader.compiled().size(), 2u);
  const CompiledCase& top = reader.compiled()[0];
  const int first = reader.work().header_size() + 1;
  std::vector<int16_t> expected = no_form_at(first);
  expected.insert(expected.end(), {K_GOTO, 0});
  for (int16_t v : name_words("EXIT        ")) expected.push_back(v);
  EXPECT_EQ(list_of(top, 0, false), expected);
  EXPECT_EQ(top.record[40], first) << "the main line starts after the header";
  std::vector<int16_t> second = {K_GOTO, 0};
  for (int16_t v : name_words("TOP         ")) second.push_back(v);
  EXPECT_EQ(list_of(reader.compiled()[1], 0, false), second);
  EXPECT_EQ(reader.case_names(), (std::vector<std::string>{"TOP         ", "ONE         "}))
      << "statements before the first CASE make the TOP case";
  // The case table: two entries, each naming its record in the area.
  EXPECT_EQ(crtstr::CASE_COUNT.get(), 2);
  const uint8_t* table = ia::ptr(crtstr::CASE_TABLE_ADDRESS.get(), 56);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table), 12), "TOP         ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 28), 12), "ONE         ");
  const int32_t index = ld<int32_t>(table + 28 + 12);
  const uint8_t* record = ia::ptr(IADDR(block_far(Blk::ADREC)) + 2 * uint32_t(index), 2 * 60);
  EXPECT_EQ(ld<int16_t>(record + 2 * (first - 1)), K_GOTO) << "the second case's record lies at its word index";
}

TEST_F(Reader, TheFirstCaseIsTopWhenNothingPrecedesIt) {
  StatementReader reader;
  ASSERT_TRUE(parse({"CASE FIRST", "ENDCASE", "CASE AT START", "ENDCASE"}, reader)) << out;
  EXPECT_EQ(reader.case_names(), (std::vector<std::string>{"FIRST       ", " AT    START"}));
}

TEST_F(Reader, RunSettingsAndLogEvents) {
  StatementReader reader;
  ASSERT_TRUE(parse({"START 5 STOP", "250", "CHECK 40", "LOG INVALID ON ERRLOG MSG OFF", "LOG DUPL", "TRACE",
                     "DEBUG"},
                    reader))
      << out;
  EXPECT_EQ(parms::START_TRANSACTION.get(), 5);
  EXPECT_EQ(parms::TRANSACTION_LIMIT.get(), 250);
  EXPECT_EQ(parms::CHECKPOINT_INTERVAL.get(), 40);
  EXPECT_EQ(parms::CHECKPOINT_SET.get(), 1);
  EXPECT_EQ(logmsg::MESSAGE_SWITCH.at(2).get(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(logmsg::event(2).ptr() + 8), 8), "ERRLOG  ");
  EXPECT_EQ(logmsg::MESSAGE_SWITCH.at(4).get(), 1);
  EXPECT_EQ(crtstr::TRACE_SWITCH.get(), 1);
  EXPECT_EQ(crtstr::SOURCE_MAP_SWITCH.get(), 1);

  StatementReader defaults;
  ASSERT_TRUE(parse({"CHECK OFF", "START *"}, defaults)) << out;
  EXPECT_EQ(parms::START_TRANSACTION.get(), 0);
  EXPECT_EQ(parms::TRANSACTION_LIMIT.get(), 110000000);
  EXPECT_EQ(parms::CHECKPOINT_INTERVAL.get(), 1000);
  EXPECT_EQ(bins::CHECK_OFF.get(), 1);
  EXPECT_EQ(logmsg::MESSAGE_SWITCH.at(2).get(), 1) << "every run starts with the messages on";
}

TEST_F(Reader, UnsupportedSubcommandsEndTheParseWithTheirLine) {
  StatementReader reader;
  EXPECT_FALSE(parse({"VSAM READ"}, reader));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()), 49),
            " SUBCOMMAND RECOGNIZED BUT NOT SUPPRTED: VSAM    ");
}

TEST_F(Reader, AtTheTerminalAReplyTakesThePlaceOfTheWordInError) {
  StatementReader reader;
  // The misspelt statement is answered with the right one; the reply's
  // word is read in its place and the rest of the procedure goes on.
  ASSERT_TRUE(parse({"GOTOO EXIT", "GOTO", "START 3"}, reader)) << out;
  EXPECT_NE(out.find("(QRN401)"), std::string::npos) << out;
  EXPECT_EQ(parms::START_TRANSACTION.get(), 3);
}

namespace {

// The two segments as a parent and its child.
struct Matching : Reader {
  void SetUp() override {
    Reader::SetUp();
    levcm::LEVEL.at(1).put(1);
    levcm::PARENT.at(1).put(0);
    levcm::LEVEL.at(2).put(2);
    levcm::PARENT.at(2).put(1);
  }
  static bool present(int16_t field) { return TESBIT(&field, parms::PRESENT_FIELDS.ptr()) != 0; }
};

}  // namespace

TEST_F(Matching, OnConditionsAndActionsAndWhatRefusesThem) {
  struct Row {
    std::vector<std::string> lines;
    bool ok;
    std::string shown;
  } rows[] = {
      {{"MATCH ID", "ON MATCH INCLUDE"}, false, "(QRN056)"},
      {{"ON MATCH REJECT"}, false, "(QRN435)"},
      {{"MATCH ID", "ON WHATEVER REJECT"}, false, "(QRN408)"},
      {{"MATCH ID", "ON MATCH FROB"}, false, "(QRN410) INVALID ON MATCH ACTION: FROB"},
      {{"MATCH ID", "ON NOMATCH UPDATE"}, false, "(QRN411)"},
      {{"MATCH ID", "ON NOMATCH/MATCH INCLUDE"}, false, "(QRN411)"},
      {{"MATCH ID", "ON VALID GOTO EXIT"}, false, "(QRN459)"},
      {{"DELETE"}, false, "(QRN056)"},
      {{"INCLUDE"}, false, "(QRN056)"},
      {{"MATCH NOSUCH"}, false, "(QRN406) INVALID FIELD NAME: NOSUCH"},
      {{"MATCH LINE_NO", "NEXT ID"}, false, "(QRN499)"},
      {{"MATCH ID", "ON MATCH GOTO ELSEWHERE"}, false, "(QRN473) UNDEFINED CASE OR TARGET: ELSEWHER"},
      {{"MATCH ID", "ON NOMATCH/MATCH GOTO EXIT", "ON NEXT. DELETE", "INCLUDE"}, true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lines.back());
    StatementReader reader;
    EXPECT_EQ(parse(r.lines, reader), r.ok) << out;
    if (!r.shown.empty()) { EXPECT_NE(out.find(r.shown), std::string::npos) << out; }
  }
}

TEST_F(Matching, ElementsOfMatchNextAndTheOnActions) {
  StatementReader reader;
  ASSERT_TRUE(parse({"MATCH ID", "ON MATCH REJECT", "ON NOMATCH INCLUDE", "ON NOMATCH/MATCH GOTO EXIT",
                     "NEXT LINE_NO", "DELETE"},
                    reader))
      << out;
  ASSERT_EQ(reader.compiled().size(), 1u);
  const CompiledCase& c = reader.compiled()[0];
  std::vector<int16_t> main = no_form_at(reader.work().header_size() + 1);
  // MATCH wrote no step; NEXT steps from segment 1 down to segment 2 on the
  // main line.
  main.insert(main.end(), {K_STEP_MATCH, 1, 2});
  EXPECT_EQ(list_of(c, 0, false), main);
  std::vector<int16_t> match1 = {K_REJECT_MATCH, 1, K_GOTO_MATCH, 1};
  for (int16_t v : name_words("EXIT        ")) match1.push_back(v);
  EXPECT_EQ(list_of(c, 1, false), match1);
  std::vector<int16_t> nomatch1 = {K_INCLUDE_NOMATCH, 1, K_GOTO_NOMATCH, 1};
  for (int16_t v : name_words("EXIT        ")) nomatch1.push_back(v);
  EXPECT_EQ(list_of(c, 1, true), nomatch1);
  EXPECT_EQ(list_of(c, 2, false), (std::vector<int16_t>{K_DELETE, 2}));
  EXPECT_EQ(list_of(c, 2, true), (std::vector<int16_t>{K_REJECT_NOMATCH, 2}))
      << "a segment without ON NOMATCH actions rejects what it does not match";
  EXPECT_EQ(reader.current_segment(), 2);
  EXPECT_TRUE(present(1));
  EXPECT_TRUE(present(5));
  EXPECT_FALSE(present(2));
  // Only segment 1 was named by ON actions.
  int16_t one = 1, two = 2;
  EXPECT_NE(TESBIT(&one, parms::ACTION_SEGMENTS.ptr()), 0);
  EXPECT_EQ(TESBIT(&two, parms::ACTION_SEGMENTS.ptr()), 0);
}

TEST_F(Matching, NextDotMarksItsStepAndPassesTheAncestorsOnTheWay) {
  // A third segment under segment 2.
  segment(3, "S3", 9, 9);
  field(10, {"SERIAL", "SN", "I4", 3});
  levcm::LEVEL.at(3).put(3);
  levcm::PARENT.at(3).put(2);
  StatementReader reader;
  ASSERT_TRUE(parse({"NEXT. SERIAL"}, reader)) << out;
  ASSERT_EQ(reader.compiled().size(), 1u);
  std::vector<int16_t> main = no_form_at(reader.work().header_size() + 1);
  // The step to segment 3 marked by +200, then the ancestors of segment 3
  // below the top: 1, then 2.
  main.insert(main.end(), {K_STEP, 0, 203, K_STEP_NOMATCH, 0, 1, K_STEP_NOMATCH, 0, 2});
  EXPECT_EQ(list_of(reader.compiled()[0], 0, false), main);
}

namespace {
// The kinds and lengths the expression compiler reads of the fixture's
// fields: ID alphanumeric, LINE_NO an integer.
void typed_fields() {
  recdes::FIELD_TYPE.at(1).put(6);
  recdes::FIELD_LENGTH.at(1).put(8);
  recdes::FIELD_TYPE.at(5).put(1);
  recdes::FIELD_LENGTH.at(5).put(4);
  for (uint32_t f = 1; f <= 8; ++f) recdes::FIELD_POSITION.at(f).put(int16_t(8 * (f - 1)));
}
}  // namespace

TEST_F(Matching, ElementsOfTheStatementsThatCompileExpressionsFormsAndTexts) {
  typed_fields();
  StatementReader reader;
  ASSERT_TRUE(parse({"FIXFORM ID/A8 LINE_NO/I4", "COMPUTE X/D8=LINE_NO*2;", "MATCH ID",
                     "ON MATCH UPDATE AMT1 OD", "ON MATCH TYPE \"SEEN <ID\"", "ON NOMATCH COMPUTE Y/I4=1;",
                     "DEACTIVATE LN", "REPEAT 3 TIMES", "GOTO EXIT", "ENDREPEAT", "PERFORM EXIT"},
                    reader))
      << out;
  ASSERT_EQ(reader.compiled().size(), 1u);
  const CompiledCase& c = reader.compiled()[0];
  const int first = reader.work().header_size() + 1;
  const std::vector<int16_t> main = list_of(c, 0, false);
  ASSERT_GE(main.size(), 14u);
  // The first form took the reserved slot: kind, segment, form 1 at list
  // word 1, then the default input (blank ddname).
  EXPECT_EQ(std::vector<int16_t>(main.begin(), main.begin() + 6), (std::vector<int16_t>{K_FIXFORM, 0, 1, 1, 1, 0}));
  // The form's field list from CTLSTR word 23: ID, LINE_NO, the end.
  const uint8_t* list = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE, 12);
  // Word w of entry i (both from 1).
  auto word = [&](uint32_t i, uint32_t w) { return ld<int16_t>(list + 4 * (i - 1) + 2 * (w - 1)); };
  EXPECT_EQ(word(1, 1), 1);
  EXPECT_EQ(word(1, 2), 8) << "the format's length is the field's width";
  EXPECT_EQ(word(2, 1), 5);
  EXPECT_EQ(word(2, 2), 4);
  EXPECT_EQ(word(3, 1), ctlstr::FORM_LIST_END);
  // The main-line COMPUTE with its chain's handle, which End does not
  // append a second time.
  EXPECT_EQ(main[10], K_COMPUTE);
  EXPECT_EQ(main[11], 0);
  EXPECT_NE(int32_t(uint16_t(main[12]) | (uint32_t(uint16_t(main[13])) << 16)), 0);
  EXPECT_EQ(parms::MAIN_COMPUTE.get(), 0);
  // The CLEAR element: sub-code 0 and LINE_NO's bit; the REPEAT block with
  // its ENDREPEAT linked to the element after the REPEAT; the PERFORM mark.
  const size_t clear = 14;
  EXPECT_EQ(main[clear], K_CLEAR);
  EXPECT_EQ(main[clear + 2], 0);
  EXPECT_EQ(uint16_t(main[clear + 3]), 0x0800) << "field 5 is the fifth bit from the top";
  const size_t repeat = clear + 4;
  EXPECT_EQ(main[repeat], K_REPEAT);
  EXPECT_EQ(main[repeat + 3], 3);
  const size_t go = repeat + 4;
  EXPECT_EQ(main[go], K_GOTO);
  const size_t end = go + 8;
  EXPECT_EQ(main[end], 63);
  EXPECT_EQ(main[end + 2], first + int(go)) << "ENDREPEAT names the first element of its loop";
  const size_t perform = end + 3;
  EXPECT_EQ(main[perform], 64);
  EXPECT_EQ(main[perform + 8], '%');
  // Segment 1's ON MATCH list: the UPDATE of AMT1 and OD (fields 2 and 4),
  // the TYPE with its text; its ON NOMATCH list the COMPUTE.
  const std::vector<int16_t> match = list_of(c, 1, false);
  ASSERT_GE(match.size(), 10u);
  EXPECT_EQ(match[0], K_UPDATE);
  EXPECT_EQ(match[1], 1);
  EXPECT_EQ(uint16_t(match[2]), 0x5000);
  EXPECT_EQ(match[3], K_TYPE_MATCH);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&match[5]), 8), "SYSPRINT");
  EXPECT_EQ(match[9], 1) << "the first TYPE text";
  const std::vector<int16_t> nomatch = list_of(c, 1, true);
  ASSERT_EQ(nomatch.size(), 4u);
  EXPECT_EQ(nomatch[0], K_COMPUTE_NOMATCH);
  EXPECT_EQ(nomatch[1], 1);
  // The TYPE text pool holds text 1 with its one line.
  ASSERT_NE(crtstr::TYPE_POOL_ADDRESS.get(), 0u);
  const uint8_t* pool = ia::ptr(crtstr::TYPE_POOL_ADDRESS.get(), 16);
  EXPECT_EQ(modify::typepool::TEXT_NUMBER.get(pool + modify::typepool::FIRST_TEXT), 1);
  EXPECT_EQ(modify::typepool::TEXT_LINES.get(pool + modify::typepool::FIRST_TEXT), 1);
}

TEST_F(Matching, IfTargetsAndHoldsAreCheckedAndBuilt) {
  typed_fields();
  {
    StatementReader reader;
    EXPECT_FALSE(parse({"IF LINE_NO GT 0 THEN GOTO NOWHERE;"}, reader));
    EXPECT_NE(out.find("(QRN473) UNDEFINED CASE OR TARGET: NOWHERE"), std::string::npos) << out;
  }
  StatementReader reader;
  ASSERT_TRUE(parse({"IF LINE_NO GT 0 THEN GOTO EXIT ELSE PERFORM TOP;", "HOLD ID AMT1", "SORTHOLD BY HIGHEST AMT1 ID"},
                    reader))
      << out;
  const std::vector<int16_t> main = list_of(reader.compiled()[0], 0, false);
  ASSERT_GE(main.size(), 29u);
  EXPECT_EQ(main[10], K_IF);
  EXPECT_EQ(main[14], 62) << "HOLD";
  EXPECT_EQ(main[16], 1);
  EXPECT_EQ(main[17], K_SORTHOLD);
  EXPECT_EQ(main[19], 1);
  EXPECT_EQ(main[20], 0x80) << "the first key descends";
  EXPECT_EQ(main[21], 2);
  EXPECT_EQ(main[22], 1);
  EXPECT_EQ(main[23], 0);
  // Two columns in the hold table, each twice its length wide; the hold's
  // system fields exist.
  EXPECT_EQ(crtstr::HOLD_COLUMNS.at(1).get(), 2);
  const uint8_t* columns = ia::ptr(crtstr::HOLD_TABLE_ADDRESS.get(), 32);
  const uint8_t* second = columns + crtstr::HOLD_COLUMN_BYTES;
  EXPECT_EQ(crtstr::HOLD_COLUMN_FIELD.get(columns), 1);
  EXPECT_EQ(crtstr::HOLD_COLUMN_START.get(columns), 1);
  EXPECT_EQ(crtstr::HOLD_COLUMN_FIELD.get(second), 2);
  EXPECT_EQ(crtstr::HOLD_COLUMN_LINREC.get(second), 8) << "searched by LINREC position";
  EXPECT_EQ(crtstr::HOLD_COLUMN_START.get(second), crtstr::HOLD_COLUMN_END.get(columns) + 1);
  EXPECT_GT(crtstr::HOLD_HOLDINDEX.at(1).get(), 8);
  EXPECT_GT(crtstr::HOLD_HOLDCOUNT.at(1).get(), 8);
}


TEST_F(Matching, ValidIsValidateOnTheMainLine) {
  typed_fields();
  StatementReader reader;
  ASSERT_TRUE(parse({"VALID X/I1=1;"}, reader)) << out;
  const std::vector<int16_t> main = list_of(reader.compiled()[0], 0, false);
  ASSERT_EQ(main.size(), 14u);
  EXPECT_EQ(main[10], K_VALIDATE);
  EXPECT_EQ(main[11], 0);
  EXPECT_EQ(parms::MAIN_VALIDATE.get(), 0) << "the element holds the chain";
}

// The fields a case's MATCH names after its segment's keys become the
// case's field tests: chained GTEST entries equal to the transaction's
// values, the first of each segment in the block the case record points
// to.
TEST_F(Matching, MatchedFieldsAfterTheKeysAreTheCasesFieldTests) {
  typed_fields();
  levcm::TYPE.at(1).put(2);
  levcm::KEY_FIELDS.at(1).put(1);
  levcm::TYPE.at(2).put(1);
  gtest::NEXT_TEST_ENTRY.put(1);
  StatementReader reader;
  ASSERT_TRUE(parse({"MATCH ID CPA OD", "ON MATCH DELETE"}, reader)) << out;
  EXPECT_EQ(gtest::NEXT_TEST_ENTRY.get(), 17) << "two entries of eight words";
  const uint8_t* first = gtest::TEST_TABLE.ptr();
  const uint8_t* second = gtest::TEST_TABLE.ptr() + 2 * 8;
  EXPECT_EQ(dbfile::TEST_FIELD.get(first), 3);
  EXPECT_EQ(dbfile::TEST_NEXT.get(first), 9);
  EXPECT_EQ(dbfile::TEST_FIELD.get(second), 4);
  EXPECT_EQ(dbfile::TEST_NEXT.get(second), 0);
  EXPECT_EQ(dbfile::TEST_RELATION.get(first), 1);
  const uint32_t value = uint32_t(dbfile::TEST_VALUES_LOW.get(first)) | uint32_t(dbfile::TEST_VALUES_HIGH.get(first)) << 16;
  EXPECT_EQ(value, (IADDR(block_far(Blk::LINREC)) + uint32_t(recdes::FIELD_POSITION.at(3).get())) & 0xFFFFFF);
  const uint32_t record = crtstr::RECORD_BLOCK_ADDRESS.get();
  ASSERT_NE(record, 0u);
  const uint32_t block = ld<uint32_t>(ia::ptr(record + 2 * (39 - 1), 4));
  ASSERT_NE(block, 0u);
  EXPECT_EQ(ld<int16_t>(ia::ptr(block, 4)), 1) << "segment 1's first test";
  EXPECT_EQ(ld<int16_t>(ia::ptr(block + 2, 2)), 0) << "segment 2 has none";

  // A case that names only keys has no block.
  gtest::NEXT_TEST_ENTRY.put(1);
  StatementReader keys_only;
  ASSERT_TRUE(parse({"MATCH ID", "ON MATCH DELETE"}, keys_only)) << out;
  EXPECT_EQ(gtest::NEXT_TEST_ENTRY.get(), 1);
  EXPECT_EQ(ld<uint32_t>(ia::ptr(crtstr::RECORD_BLOCK_ADDRESS.get() + 2 * (39 - 1), 4)), 0u);
}
