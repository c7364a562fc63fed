// The transaction readers of a MODIFY run through the module exports, over
// the engine's own blocks with a description read by QNFILE: FREEFORM
// lines from a data file and the terminal, PROMPT, the default reader and
// the statistics lines, with QNSHARE's scanner and checks beneath them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/share_input.h"
#include "readers.h"

using namespace qn;
using namespace qn::test;

namespace {

// The order of the FIELDNAME lines numbers the fields from 1, and the tests lean on the formats
// and ACCEPT lists below: A12 makes a 16-character name too long, YMD refuses 31 February, and
// GRADE=12 falls outside 1 TO 9. A change here changes which cases are refused.
const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QUARN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n"
    "FIELDNAME=HIRED, ALIAS=HD, FORMAT=YMD,$\n"
    "FIELDNAME=DEPT, ALIAS=DP, FORMAT=A4, ACCEPT=SALE OR MIS OR OPS,$\n"
    "FIELDNAME=GRADE, ALIAS=GR, FORMAT=I2, ACCEPT=1 TO 9,$\n";

// The values follow the FIELDNAME lines of kEmp, so EMP_ID is 1 and GRADE is 6. They go into the
// form list as field codes and index FIELD_POSITION and FIELD_LENGTH, so a field moved in the
// description must move here too.
enum : int { EMP_ID = 1, LAST_NAME, SALARY, HIRED, DEPT, GRADE };

using Routine = void();
using FreefmFn = decltype(FREEFM);
using FreerdFn = decltype(FREERD);
using KvFn = decltype(KV);
using SetrtFn = decltype(SETRT);

struct Readers : FilesTest {
  FreefmFn* freefm = nullptr;
  FreerdFn* freerd = nullptr;
  KvFn* kv = nullptr;
  SetrtFn* setrt = nullptr;
  void (*write_stats)() = nullptr;
  std::string out;

  // The order matters: QNCORE gets the common blocks first, FILRET then fills the field tables
  // from EMP.MAS, and only after that are the reader modules started and their entries bound. A
  // fatal failure on the way ends the set-up, and the test body is then not run.
  void SetUp() override {
    FilesTest::SetUp();
    bind<void(const uint8_t*)>("QNCORE", "QNCORE")(commons());
    write_bytes(at("EMP.MAS"), kEmp);
    Routine* filret = bind<Routine>("QNFILE", "FILRET");
    std::string line = "FILE EMP";
    // The command line is a fixed field of 140 bytes; the blanks added here let the copy take all
    // 140 from the string without reading past its end.
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    // The last non-blank of the padded line is at index 7, so the count is 8, the length of "FILE
    // EMP" without its padding.
    currnt::CHARS_LEFT.put(int16_t(line.find_last_not_of(' ') + 1));
    currnt::ERROR_FLAG.put(0);
    filret();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    bind<void(const uint8_t*)>("QNSHARE", "QNSHARE")(commons());
    bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
    freefm = bind<FreefmFn>("QNUPDATE", "FREEFM");
    freerd = bind<FreerdFn>("QNUPDATE", "FREERD");
    kv = bind<KvFn>("QNSHARE", "KV");
    setrt = bind<SetrtFn>("QNSHARE", "SETRT");
    // High enough that the small data files here never reach it; the test of the limit puts 2 in
    // its place.
    parms::TRANSACTION_LIMIT.put(110000000);
    // With 12 as the longest name, the 13 letters of ABCDEFGHIJKLM are refused as a field name
    // instead of being looked up.
    longcm::LONGEST_NAME.put(12);
    // The tests compare these counters with absolute numbers, so each test has to start them from
    // zero.
    statcm::TRANSACTIONS.put(0);
    statcm::ACCEPTED.put(0);
    statcm::FORMAT_REJECTS.put(0);
    statcm::RECORDS_READ.put(0);
    crtstr::CURRENT_FORM.put(1);
    std::memset(block_ptr(Blk::LOGMSG, 0, 120), 0, 120);
    // The switches are numbered from 1. They are set after the block is cleared, because a later
    // clear could put them back to zero and the tests look for the messages in the output.
    for (uint32_t k = 1; k <= logmsg::EVENT_COUNT; ++k) logmsg::MESSAGE_SWITCH.at(k).put(1);
  }

  // The cast takes the caller's word for the signature. A missing entry is recorded with
  // ADD_FAILURE, since a fatal assertion cannot be used in a function that returns a value; null
  // is still returned, so the tests that bind an entry of their own assert on the pointer before
  // calling it.
  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* r = reinterpret_cast<F*>(mod::sym(h, entry));
    if (!r) ADD_FAILURE() << module << " has no " << entry;
    return r;
  }

  // The form's field list: codes (and second words) as the parser writes them.
  static void form(const std::vector<std::pair<int16_t, int16_t>>& entries) {
    // Each entry is two 16-bit words, the code and then its second word, at a stride of 4 bytes.
    // Four entries take 16 bytes.
    uint8_t* list = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE, uint32_t(4 * entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      st<int16_t>(list, uint32_t(4 * i), entries[i].first);
      st<int16_t>(list, uint32_t(4 * i + 2), entries[i].second);
    }
    // The length is counted in words, not entries: four entries, the end mark included, give 8.
    ctlstr::FORM_LIST_WORDS.put(int32_t(2 * entries.size()));
  }

  // Writes the text as the data file, defines it under INDATA and points the reader at it. It can
  // be called again within a test, as the table of bad values does for each case. The assertion
  // leaves only this function, so a failed definition does not itself stop the calling test.
  void data_file(const std::string& text) {
    write_bytes(at("INDATA.DAT"), text);
    ASSERT_EQ(define("INDATA", Ntm("INDATA", "DAT"), 'V', 0, ' ', 'D'), 0);
    // The name field is 8 bytes, so the six letters are filled out with two blanks.
    std::memcpy(recdes::DATA_DDNAME.ptr(), "INDATA  ", 8);
    // Zero makes the file the source; the PROMPT test puts -1 here to read from the terminal.
    recdes::SOURCE_MODE.put(0);
  }

  void type(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      // The carriage return ends the line as the Enter key would. The copy is needed because the
      // keyboard call takes a pointer to writable memory.
      std::string t = l + "\r";
      host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
    }
  }

  static std::string text(int field) {
    const int32_t at = recdes::FIELD_POSITION.at(uint32_t(field)).get();
    const int32_t n = recdes::FIELD_LENGTH.at(uint32_t(field)).get();
    std::string s(reinterpret_cast<const char*>(block_ptr(Blk::LINREC, uint32_t(at), uint32_t(n))), size_t(n));
    // The trailing blanks are cut. For a field of blanks only, find_last_not_of gives npos, and
    // npos + 1 wraps to 0, so the result is an empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static double number(int field) {
    // Reads 8 bytes as a double whatever the field's format is, so it suits SALARY, a D field, and
    // not the text fields.
    return ld<double>(block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(uint32_t(field)).get()), 8));
  }
  static bool present(int field) {
    // One bit for each field, the high bit first: field 1 is 0x80 of byte 0, field 3 is 0x20, and
    // a field 9 would be 0x80 of byte 1.
    return (parms::PRESENT_FIELDS.ptr()[(field - 1) / 8] & (0x80 >> ((field - 1) % 8))) != 0;
  }

  struct Transaction {
    int32_t outcome;
    std::string id, name;
    double salary;
  };

  // FREEFM called as the controller calls it, until the end of the data.
  std::vector<Transaction> read_all() {
    std::vector<Transaction> got;
    uint8_t line[400];
    uint8_t segments[8];
    // These and the words below are declared outside the loop, so whatever one call leaves in them
    // is there for the next, as a reader that walks through a file needs.
    int32_t scan[4] = {}, saved[4] = {};
    int32_t outcome = 0, data = 1, length = 0, restart = 0, form_out = 0;
    testing::internal::CaptureStdout();
    // The bound ends the loop when a faulty reader never reports the end of the data; the test
    // then fails on the number of transactions instead of hanging.
    for (int guard = 0; guard < 50; ++guard) {
      // The load area and the presence bits are cleared before each call. Otherwise a field that a
      // transaction leaves out would still show the value of the one before, and text() could not
      // tell the two apart.
      std::memset(block_ptr(Blk::LINREC, 0, 64), ' ', 64);
      std::memset(parms::PRESENT_FIELDS.ptr(), 0, parms::PRESENT_FIELDS.len);
      std::memset(segments, 0, sizeof segments);
      freefm(&data, line, block_ptr(Blk::LINREC, 0, 64), segments, &length, parms::PRESENT_FIELDS.ptr(), scan,
             &outcome, &restart, saved, &form_out);
      // The call that finds the end of the data brings no transaction, so it is left before
      // anything is recorded.
      if (data == 0) break;
      got.push_back({outcome, text(EMP_ID), text(LAST_NAME), number(SALARY)});
    }
    // The output is appended, not replaced; a test that calls read_all() in a loop clears `out`
    // itself before each case.
    out += testing::internal::GetCapturedStdout();
    return got;
  }
};

TEST_F(Readers, FreeformLinesAreOneTransactionEachAndABadNumberIsRejectedOnce) {
  form({{EMP_ID, 0}, {LAST_NAME, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
  // The four lines try a plain transaction, an empty value between two commas, a letter value for
  // a D field, and a quoted value in which the comma is text and the doubled quote stands for one.
  data_file("A00001,SMITH,1500\r\nA00002,,2500\r\nA00006,BROWN,ABC\r\nA00007,'O''HARA, JR',10\r\n");
  const auto got = read_all();
  ASSERT_EQ(got.size(), 4u) << out;
  EXPECT_EQ(got[0].outcome, modify::FO_COMPLETE);
  EXPECT_EQ(got[0].id, "A00001");
  EXPECT_EQ(got[0].name, "SMITH");
  EXPECT_EQ(got[0].salary, 1500.0);
  EXPECT_EQ(got[1].name, "") << "an empty value is one blank";
  EXPECT_EQ(got[1].salary, 2500.0);
  EXPECT_EQ(got[2].outcome, modify::FO_REJECTED);
  EXPECT_EQ(got[3].outcome, modify::FO_COMPLETE);
  EXPECT_EQ(got[3].name, "O'HARA, JR");
  EXPECT_EQ(statcm::TRANSACTIONS.get(), 4) << "the rejected transaction counts once";
  EXPECT_EQ(statcm::FORMAT_REJECTS.get(), 1);
  EXPECT_NE(out.find("(QRN210) INVALID NUMBER: ABC"), std::string::npos) << out;
  const size_t message = out.find("(QRN210)");
  const size_t listed = out.find("A00006,BROWN,ABC,$");
  const size_t rej = out.find("         TRANS     3 REJ");
  // A text that is not found gives npos, the largest value. The two comparisons with the last
  // check therefore prove that all three texts are there, and in this order: the message, the
  // line, the count.
  EXPECT_TRUE(message < listed && listed < rej && rej != std::string::npos) << out;
  // The first and the last occurrence are at the same place only when the text occurs once.
  EXPECT_EQ(out.find("A00006,BROWN,ABC,$"), out.rfind("A00006,BROWN,ABC,$")) << "listed once";
}

TEST_F(Readers, BadValuesRejectTheTransactionAndTheNextOneIsRead) {
  struct Case {
    const char* what;
    const char* line;
    const char* message;
  };
  // Each line breaks one rule against the list EMP_ID, LAST_NAME, SALARY. EXTRA is a fourth value
  // for three entries, SMITHSONIAN-WARD has 16 characters for an A12 field, 990231 is 31 February,
  // and "A00001,SMITH" ends before SALARY. HR is missing from the ACCEPT list of DEPT.
  const Case cases[] = {
      {"too many values", "A00001,SMITH,1500,EXTRA", "(QRN307)"},
      {"a value too long", "A00001,SMITHSONIAN-WARD,1500", "(QRN209)"},
      {"a date that does not exist", "A00001,SMITH,1500,HIRED=990231", "(QRN120)"},
      {"an unknown field name", "A00001,SMITH,1500,BONUS=3", "(QRN003)"},
      {"a name over 12 characters", "A00001,SMITH,ABCDEFGHIJKLM=1", "(QRN225)"},
      {"a field named twice in a row", "A00001,SMITH,SALARY=HIRED=1", "(QRN301)"},
      {"an unclosed quote", "A00001,'SMITH,1500", "(QRN300)"},
      {"the end before the field list", "A00001,SMITH", "(QRN309)"},
      {"a value refused by its ACCEPT list", "A00001,SMITH,1500,DEPT=HR", "(QRN534)"},
      {"a number outside its ACCEPT range", "A00001,SMITH,1500,GRADE=12", "(QRN534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Output and count start afresh for each case, because the checks below look for transaction
    // number 1 and a total of 2. Without the clear, a message left by an earlier case could
    // satisfy a later one, as QRN534 is expected twice.
    out.clear();
    statcm::TRANSACTIONS.put(0);
    form({{EMP_ID, 0}, {LAST_NAME, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
    // The good line after the bad one shows that the reader finds its place again. Its DEPT=MIS
    // and GRADE=3 also show that the ACCEPT checks let allowed values through.
    data_file(std::string(c.line) + "\r\nA00009,NEXT,10,DEPT=MIS,GRADE=3\r\n");
    const auto got = read_all();
    ASSERT_EQ(got.size(), 2u) << out;
    EXPECT_EQ(got[0].outcome, modify::FO_REJECTED) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("TRANS     1 REJ"), std::string::npos) << out;
    EXPECT_EQ(got[1].outcome, modify::FO_COMPLETE) << out;
    EXPECT_EQ(got[1].id, "A00009");
    EXPECT_EQ(statcm::TRANSACTIONS.get(), 2);
  }
}

TEST_F(Readers, NamesNumbersAndContinuationLines) {
  form({{EMP_ID, 0}, {LAST_NAME, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
  // A line ending with a comma goes on on the next; a name moves the walk
  // past its entry; the token 3 followed by "=" is field 3.
  data_file("A00001,\r\nSMITH,\r\n1500\r\nA00002,SALARY=700\r\nA00003,JONES,3=42\r\nLN=BAKER,3=9,EMP_ID=A00004,$\r\n");
  // Six lines make four transactions: the first takes three lines through its trailing commas, and
  // the others take one each. A00002 passes over LAST_NAME by naming SALARY, and the last one
  // gives its fields out of list order, with the alias LN for LAST_NAME.
  const auto got = read_all();
  ASSERT_EQ(got.size(), 4u) << out;
  EXPECT_EQ(got[0].id, "A00001");
  EXPECT_EQ(got[0].name, "SMITH");
  EXPECT_EQ(got[0].salary, 1500.0);
  EXPECT_EQ(got[1].id, "A00002");
  EXPECT_EQ(got[1].salary, 700.0);
  EXPECT_EQ(got[2].salary, 42.0);
  EXPECT_EQ(got[3].id, "A00004");
  EXPECT_EQ(got[3].name, "BAKER");
  EXPECT_EQ(statcm::TRANSACTIONS.get(), 4);
}

TEST_F(Readers, ARejectedTransactionIsSkippedToItsDollarWithEachLineReported) {
  form({{EMP_ID, 0}, {LAST_NAME, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
  // X is no number, and the comma after it keeps the transaction open. The reader must therefore
  // pass over MORE, STILL and LAST up to the dollar sign, or it would take MORE as the EMP_ID of a
  // new transaction.
  data_file("A00001,SMITH,X,\r\nMORE,\r\nSTILL,\r\nLAST,$\r\nA00002,JONES,5\r\n");
  const auto got = read_all();
  ASSERT_EQ(got.size(), 2u) << out;
  EXPECT_EQ(got[0].outcome, modify::FO_REJECTED);
  EXPECT_EQ(got[1].id, "A00002");
  size_t skipped = 0;
  // Each search starts one character after the last hit, so every message is counted once; three
  // are expected, one for each line passed over after the line with the error.
  for (size_t at = out.find("(QRN310)"); at != std::string::npos; at = out.find("(QRN310)", at + 1)) ++skipped;
  EXPECT_EQ(skipped, 3u) << out;
  EXPECT_EQ(statcm::TRANSACTIONS.get(), 2);
}

TEST_F(Readers, TheTransactionLimitStopsTheReading) {
  form({{EMP_ID, 0}, {LAST_NAME, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
  data_file("A1,X,1\r\nA2,X,2\r\nA3,X,3\r\n");
  // The file holds three good transactions, so only the limit can end the reading after two.
  parms::TRANSACTION_LIMIT.put(2);
  EXPECT_EQ(read_all().size(), 2u);
}

TEST_F(Readers, ALineLongerThanTheBufferIsRefusedNotCopiedPastIt) {
  form({{EMP_ID, 0}, {LAST_NAME, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
  // The first line has 5 + 400 = 405 characters, more than the 400 bytes of the line buffer in
  // read_all(). The short line after it must be read from its own start, not from the rest of the
  // long one.
  data_file("A1,X," + std::string(400, '1') + "\r\nA2,Y,2\r\n");
  const auto got = read_all();
  ASSERT_EQ(got.size(), 2u) << out;
  EXPECT_EQ(got[0].outcome, modify::FO_REJECTED);
  EXPECT_NE(out.find("(QRN300)"), std::string::npos) << out;
  EXPECT_EQ(got[1].id, "A2");
}

TEST_F(Readers, PromptAsksForEachFieldAndTakesTheAnswersAsTyped) {
  // LAST_NAME is left out of this form, so exactly two answers are needed.
  form({{EMP_ID, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
  recdes::SOURCE_MODE.put(-1);
  envir::QUIET.put(0);
  // The answers are queued before the call, because FREEFM asks for both fields and reads both
  // answers before it returns.
  type({"A00001", "1500"});
  uint8_t line[400];
  uint8_t segments[8] = {};
  int32_t scan[4] = {}, saved[4] = {};
  int32_t outcome = 0, data = 1, length = 0, restart = 0, form_out = 0;
  testing::internal::CaptureStdout();
  freefm(&data, line, block_ptr(Blk::LINREC, 0, 64), segments, &length, parms::PRESENT_FIELDS.ptr(), scan,
         &outcome, &restart, saved, &form_out);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome, modify::FO_COMPLETE) << out;
  EXPECT_EQ(text(EMP_ID), "A00001");
  EXPECT_TRUE(present(SALARY));
  // An empty line, the header, an empty line, then the prompt with no
  // line end: the terminal's own prompt and the echo follow on its line.
  EXPECT_NE(out.find("\n\r DATA FOR TRANSACTION    1\n\r\n\r EMP_ID      =>>A00001"), std::string::npos) << out;
  EXPECT_NE(out.find(" SALARY      =>>1500"), std::string::npos) << out;
  EXPECT_EQ(number(SALARY), 1500.0);
  EXPECT_EQ(out.find(",$"), std::string::npos) << "PROMPT appends no \",$\"";
}

TEST_F(Readers, KvTokensByKind) {
  struct Case {
    const char* line;
    std::vector<std::pair<std::string, int16_t>> tokens;
  };
  // With ",=" installed, a token ended by the first separator is kind 1, by the second kind 2, and
  // by the end of the line kind 3; 4 comes when nothing is left. An open quote or text right after
  // a closing quote gives 5, and the empty token before "=" gives 7. Blanks around a token are
  // dropped, and those inside NEW YORK are kept.
  const Case cases[] = {
      {"  A , B=C", {{"A", 1}, {"B", 2}, {"C", 3}, {"", 4}}},
      {"'IT''S',X", {{"IT'S", 1}, {"X", 3}}},
      {"NEW YORK  ,", {{"NEW YORK", 1}, {"", 4}}},
      {"'OPEN", {{"OPEN", 5}}},
      {"=5", {{"", 7}, {"5", 3}}},
      {"'A'B,", {{"A", 5}}},
  };
  const int32_t two = 2;
  // KV takes no separators of its own; it uses the set installed here, and the count says how many
  // characters of the string belong to it.
  setrt(nullptr, &two, reinterpret_cast<const uint8_t*>(",="));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A zeroed state starts at the beginning of the line. The same state then goes through all the
    // calls for that line, since it carries the place where the next token begins.
    uint8_t state[share::kv::STATE_BYTES] = {};
    uint8_t token[share::kv::TOKEN_BYTES];
    share::kv::LINE_LENGTH.set(state, int16_t(std::strlen(c.line)));
    for (const auto& [want, kind] : c.tokens) {
      kv(reinterpret_cast<const uint8_t*>(c.line), token, state);
      const int16_t n = share::kv::TOKEN_LENGTH.get(state);
      // An unquoted token is read in place from the line by its offset. A quoted one is read from
      // the token buffer, because IT''S becomes IT'S there and no longer matches the bytes of the
      // line.
      const uint8_t* t = share::kv::QUOTED.get(state) ? token : reinterpret_cast<const uint8_t*>(c.line) + share::kv::TOKEN_OFFSET.get(state);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), size_t(n)), want);
      EXPECT_EQ(share::kv::TOKEN_KIND.get(state), kind) << want;
    }
  }
  // More than 256 characters.
  const std::string longer(300, 'Q');
  uint8_t state[share::kv::STATE_BYTES] = {};
  uint8_t token[share::kv::TOKEN_BYTES];
  share::kv::LINE_LENGTH.set(state, int16_t(longer.size()));
  kv(reinterpret_cast<const uint8_t*>(longer.data()), token, state);
  EXPECT_EQ(share::kv::TOKEN_KIND.get(state), 6);
}

TEST_F(Readers, KvEndsTokensAtTheSeparatorsLastInstalled) {
  // Each set holds until another is installed, the same set again included.
  struct Case {
    const char* separators;
    const char* line;
    std::vector<std::pair<std::string, int16_t>> tokens;
  };
  // The same line A,B;C splits at the comma under ",=" and at the semicolon under ";". The order
  // of the cases counts: ";" is installed twice running and ",=" comes back later, so a scanner
  // that kept an old set would fail.
  const Case cases[] = {
      {",=", "A,B;C", {{"A", 1}, {"B;C", 3}}},
      {";", "A,B;C", {{"A,B", 1}, {"C", 3}}},
      {";", "X=1;Y", {{"X=1", 1}, {"Y", 3}}},
      {",=", "A,B;C", {{"A", 1}, {"B;C", 3}}},
      {"/", "P/Q,R", {{"P", 1}, {"Q,R", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.separators) + " " + c.line);
    const int32_t n = int32_t(std::strlen(c.separators));
    setrt(nullptr, &n, reinterpret_cast<const uint8_t*>(c.separators));
    uint8_t state[share::kv::STATE_BYTES] = {};
    uint8_t token[share::kv::TOKEN_BYTES];
    share::kv::LINE_LENGTH.set(state, int16_t(std::strlen(c.line)));
    for (const auto& [want, kind] : c.tokens) {
      kv(reinterpret_cast<const uint8_t*>(c.line), token, state);
      const int16_t length = share::kv::TOKEN_LENGTH.get(state);
      // None of these lines has quotes, so each token can be read straight from the line.
      EXPECT_EQ(std::string(c.line + share::kv::TOKEN_OFFSET.get(state), size_t(length)), want);
      EXPECT_EQ(share::kv::TOKEN_KIND.get(state), kind) << want;
    }
  }
  const int32_t two = 2;
  // Puts the usual pair back, since "/" would otherwise stay in force for whatever scans next.
  setrt(nullptr, &two, reinterpret_cast<const uint8_t*>(",="));
}

TEST_F(Readers, TheDefaultReaderTakesElementsOverRecordsUpToTheDollar) {
  // Eight records hold four transactions. The first spreads over three records, the second gives
  // only SALARY, the third fails on X and runs on to its dollar sign, and the fourth gives only
  // EMP_ID.
  data_file("EMP_ID=A00001,\r\nLAST_NAME=SMITH,\r\nSALARY=10,$\r\nSALARY=20,$\r\nEMP_ID=A2,SALARY=X,\r\nMORE,\r\n$\r\nEMP_ID=A3,$\r\n");
  std::vector<uint8_t> saved(64, ' ');
  const int32_t saved_length = 64;
  uint8_t buffer[400];
  uint8_t segments[8];
  std::vector<std::string> got;
  testing::internal::CaptureStdout();
  for (int guard = 0; guard < 10; ++guard) {
    // Zeroed before each call, so that a zero afterwards means the call found no element, which is
    // how the end of the data shows.
    int32_t highest = 0, given = 0, continuing = 0;
    const int32_t mode = 0;
    freerd(&highest, buffer, block_ptr(Blk::LINREC, 0, 64), &mode, segments, &given, parms::PRESENT_FIELDS.ptr(),
           &continuing, saved.data(), &saved_length);
    if (highest == 0) break;
    got.push_back(text(EMP_ID) + "/" + text(LAST_NAME) + "/" + std::to_string(int(number(SALARY))));
    // The controller keeps the transaction's values for the next one.
    std::memcpy(saved.data(), block_ptr(Blk::LINREC, 0, 64), 64);
  }
  out = testing::internal::GetCapturedStdout();
  // A field left out takes the saved value: the second transaction gets A00001 and SMITH from the
  // first, and the last gets SMITH and 20 from the second. A2 is absent because the rejected
  // transaction is passed over inside FREERD and never handed back.
  EXPECT_EQ(got, (std::vector<std::string>{"A00001/SMITH/10", "A00001/SMITH/20", "A3/SMITH/20"})) << out;
  EXPECT_EQ(statcm::RECORDS_READ.get(), 8);
  EXPECT_NE(out.find("(QRN210)"), std::string::npos) << out;
  size_t skipped = 0;
  for (size_t at = out.find("(QRN310)"); at != std::string::npos; at = out.find("(QRN310)", at + 1)) ++skipped;
  // The two records after the refused value, "MORE," and "$", are each reported.
  EXPECT_EQ(skipped, 2u) << out;
  // Three transactions handed back and the rejected one.
  EXPECT_EQ(statcm::TRANSACTIONS.get(), 4);
}

TEST_F(Readers, TheStatisticsLinesHaveTheirFixedForm) {
  statcm::TRANSACTIONS.put(6);
  statcm::ACCEPTED.put(3);
  statcm::SEGMENTS_INPUT.put(2);
  statcm::SEGMENTS_UPDATED.put(1);
  statcm::SEGMENTS_DELETED.put(0);
  envir::QUIET.put(0);
  testing::internal::CaptureStdout();
  modify::write_statistics();
  out = testing::internal::GetCapturedStdout();
  // No count of rejections is set above: the 3 is the total less the accepted, 6 - 3. Each number
  // stands right-aligned in six columns.
  EXPECT_EQ(out,
            "\n\r TRANSACTIONS: TOTAL=     6  ACCEPTED=     3  REJECTED=     3\n\r"
            " SEGMENTS:     INPUT=     2  UPDATED =     1  DELETED =     0\n\r");
}

}  // namespace

namespace {

TEST_F(Readers, AnEmptyNamedValueIsOneBlankAndADotGivesNoValue) {
  form({{EMP_ID, 0}, {LAST_NAME, 0}, {SALARY, 0}, {ctlstr::FORM_LIST_END, 0}});
  data_file("A00001,LAST_NAME=,SALARY=.,$\r\n");
  uint8_t line[400];
  uint8_t segments[8] = {};
  int32_t scan[4] = {}, saved[4] = {};
  int32_t outcome = 0, data = 1, length = 0, restart = 0, form_out = 0;
  // The area is filled with X instead of blanks, so the blank name and the zero salary checked
  // below can only have been written by the reader. read_all() blanks the area first and would
  // hide this.
  std::memset(block_ptr(Blk::LINREC, 0, 64), 'X', 64);
  std::memset(parms::PRESENT_FIELDS.ptr(), 0, parms::PRESENT_FIELDS.len);
  testing::internal::CaptureStdout();
  freefm(&data, line, block_ptr(Blk::LINREC, 0, 64), segments, &length, parms::PRESENT_FIELDS.ptr(), scan, &outcome,
         &restart, saved, &form_out);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome, modify::FO_COMPLETE) << out;
  EXPECT_EQ(text(LAST_NAME), "") << "one blank, the rest blank filled";
  EXPECT_TRUE(present(LAST_NAME));
  EXPECT_FALSE(present(SALARY)) << "a numeric field without MISSING given \".\" is not present";
  EXPECT_EQ(number(SALARY), 0.0);
  // The segment bits also run from the high bit, so 0x80 is segment 1, the only segment of this
  // description.
  EXPECT_EQ(segments[0] & 0x80, 0x80) << "segment 1 received data";
}

}  // namespace

namespace {

// REF2 reads one record of a fixed-column form for each call, from the
// part of the form list its control words name: the fields in their
// columns (a skip, a move back, a width from the list or the display
// length), up to the next-record entry; blank columns give no field; a
// refused value is said with the record; the end of the data and the
// transaction limit end the input (TRACE word 8 0).  The cursor (the
// redisplay value) changes nothing on a record of a file.
TEST_F(Readers, Ref2ReadsAFixedRecordFromThePartOfTheFormItsControlWordsName) {
  auto* ref2 = bind<decltype(REF2)>("QNSHARE", "REF2");
  ASSERT_NE(ref2, nullptr);
  // EMP_ID/A6 X2 LAST_NAME/A5 X-9 SALARY/A2 / LAST_NAME SALARY/A6: the
  // second record's part begins at word 13.
  form({{EMP_ID, 6}, {6000, 2}, {LAST_NAME, 5}, {6000, -9}, {SALARY, 2}, {6001, 0}, {LAST_NAME, 0}, {SALARY, 6},
        {int16_t(ctlstr::FORM_LIST_END), 0}});
  // In the first part EMP_ID has columns 1 to 6 and LAST_NAME 9 to 13. The move back of 9 from
  // column 14 then puts SALARY on columns 5 and 6, so A00001 gives "01", which is 1, and A000X9
  // gives the refused "X9".
  data_file("A00001--SMITH\r\nABCDEFGHIJKL1500.5\r\n\r\nA00002  JONES\r\n            12.0\r\nA00003  LEE\r\n"
            "A000X9\r\n");
  // The steps share one open file, each going on where the last one stopped, so they cannot be
  // reordered or dropped alone. The step stopped by the limit must not use up its record: the step
  // after it still reads A00003.
  const struct {
    const char* what;
    int16_t part, mode, cursor;
    int32_t limit;
    int32_t data, given;
    std::vector<std::pair<int, std::string>> fields;  // field, its value ("" not present)
    const char* record;                               // the line handed back
    bool refused;
    const char* typed = nullptr;                      // a line typed at the terminal first
  } steps[] = {
      {"the first record: columns, a skip and a move back", 1, 0, 0, 100, 1, 3,
       {{EMP_ID, "A00001"}, {LAST_NAME, "SMITH"}, {SALARY, "1"}}, "A00001--SMITH", false},
      {"the next part: the display length, then six columns", 13, 10, 0, 100, 1, 2,
       {{LAST_NAME, "ABCDEFGHIJKL"}, {SALARY, "1500.5"}}, "ABCDEFGHIJKL1500.5", false},
      {"a blank record gives no field", 1, 0, 0, 100, 1, 0, {{EMP_ID, ""}, {LAST_NAME, ""}}, "", false},
      {"the redisplay value as the cursor reads the same", 1, 0, -999, 100, 1, 3,
       {{EMP_ID, "A00002"}, {LAST_NAME, "JONES"}, {SALARY, "2"}}, "A00002  JONES", false},
      {"a further record past the limit is read", 13, 10, 0, 0, 1, 1, {{LAST_NAME, ""}, {SALARY, "12"}},
       "            12.0", false},
      {"a first record past the limit is not read", 1, 0, 0, 0, 0, 0, {{EMP_ID, ""}}, nullptr, false},
      {"the record held back by the limit is the next one read", 1, 0, 0, 100, 1, 3,
       {{EMP_ID, "A00003"}, {LAST_NAME, "LEE"}, {SALARY, "3"}}, "A00003  LEE", false},
      {"a refused number stops the record", 1, 0, 0, 100, 1, 1, {{EMP_ID, "A000X9"}, {SALARY, ""}}, "A000X9", true},
      {"a line typed at the terminal (source 3)", 1, 3, 0, 100, 1, 3,
       {{EMP_ID, "A00009"}, {LAST_NAME, "ZED"}, {SALARY, "9"}}, "A00009  ZED", false, "A00009  ZED"},
      {"END typed ends the data", 1, 3, 0, 100, 0, 0, {{EMP_ID, ""}}, nullptr, false, "END"},
      {"the end of the data", 1, 0, 0, 100, 0, 0, {}, nullptr, false},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.what);
    std::memset(parms::PRESENT_FIELDS.ptr(), 0, parms::PRESENT_FIELDS.len);
    std::memset(block_ptr(Blk::LINREC, 0, 64), ' ', 64);
    currnt::ERROR_FLAG.put(0);
    uint8_t line[300], segments[8] = {};
    // The dots make the blank expected after the record a byte that REF2 has to write.
    std::memset(line, '.', sizeof line);
    // Goes in as the size of the buffer and comes back as the length of the record.
    int32_t length = int32_t(sizeof line);
    int16_t cursor = c.cursor;
    int16_t control[share::fixed::CONTROL_WORDS] = {};
    // The part is named by the negative of its first word in the list: -1 for the first record,
    // -13 for the second, whose entry follows six entries of two words.
    share::fixed::CONTROL_LIST.set(control, int16_t(-c.part));
    share::fixed::CONTROL_STATE.set(control, share::crt::STATE_READING);
    share::fixed::CONTROL_MODE.set(control, c.mode);
    // No count of fields is negative, so the 0 expected for a blank record must have been written
    // by the call.
    share::fixed::CONTROL_GIVEN.set(control, -1);
    // Set again for each step, because the steps that end the data leave it at 0.
    trace::FORM_DATA.put(1);
    const int32_t start = 0;
    if (c.typed != nullptr) type({c.typed});
    testing::internal::CaptureStdout();
    ref2(&c.limit, &start, parms::PRESENT_FIELDS.ptr(), segments, line, block_ptr(Blk::LINREC, 0, 64), &length,
         &cursor, control);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trace::FORM_DATA.get(), c.data);
    EXPECT_EQ(share::fixed::CONTROL_GIVEN.get(control), c.given);
    EXPECT_EQ(cursor, c.cursor);
    for (const auto& [f, value] : c.fields) {
      EXPECT_EQ(present(f), !value.empty()) << f;
      if (value.empty()) continue;
      if (f == SALARY) EXPECT_DOUBLE_EQ(number(f), std::stod(value));
      else EXPECT_EQ(text(f), value) << f;
    }
    if (c.record != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(line), size_t(length)), c.record);
      EXPECT_EQ(line[length], ' ') << "blank after the record";
    }
    EXPECT_EQ(segments[0] != 0, c.given > 0);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), c.refused ? 1 : 0);
    if (c.refused) {
      const size_t message = said.find("(QRN210) INVALID NUMBER: X9");
      EXPECT_NE(message, std::string::npos) << said;
      // The search starts at the message, so a record listed before it would not count.
      EXPECT_NE(said.find("A000X9", message), std::string::npos) << "the record listed after it: " << said;
    }
  }
}

// FIXFRM as the controller calls it: a deferred form waiting for the list
// the fixed form runs in is handed back with where it stands and nothing
// is read; otherwise the record is read and the answer is 0.
TEST_F(Readers, FixfrmHandsBackADeferredFormWaitingForItsListAndOtherwiseReads) {
  auto* fixfrm = bind<decltype(FIXFRM)>("QNUPDATE", "FIXFRM");
  ASSERT_NE(fixfrm, nullptr);
  form({{EMP_ID, 6}, {LAST_NAME, 12}, {int16_t(ctlstr::FORM_LIST_END), 0}});
  // Each record is the 6 columns of EMP_ID and the 12 of LAST_NAME. Four of the seven cases read
  // one, so eight records keep the end of the file out of the test.
  std::string records;
  for (int i = 0; i < 8; ++i) records += "A0000" + std::to_string(i + 1) + "SMITH       \r\n";
  data_file(records);
  // The form is handed back when `deferred` is positive, not below `mode`, and the position is not
  // the deferred form's own. So 2 against mode 1 is handed back, and 2 against mode 3 is not; with
  // both at 2, position 50 hands it back and position 40 reads.
  const struct {
    const char* what;
    int32_t deferred, mode, position;
    bool handed;
  } cases[] = {
      {"an action list's form waits: the main list's FIXFORM hands it back", 2, 1, 50, true},
      {"a later segment's form waits: an earlier segment's FIXFORM hands it back", 3, 2, 50, true},
      {"another form of the same list hands it back", 2, 2, 50, true},
      {"the deferred form itself reads", 2, 2, 40, false},
      {"an earlier segment's form waits for an action list that is later", 2, 3, 50, false},
      {"a main-list deferral is not handed back by a main-list FIXFORM", -1, 1, 50, false},
      {"nothing deferred: the form reads", 0, 1, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(parms::PRESENT_FIELDS.ptr(), 0, parms::PRESENT_FIELDS.len);
    uint8_t line[400], segments[8] = {};
    // The -5 in `status` and `answer` is no expected result, so the 1 and the 0 checked below must
    // come from the call.
    int32_t status = -5, length = 0, answer = -5, c1 = 0, c2 = 0, c3 = 0, deferred = c.deferred;
    const int32_t redisplay = 0, start = 10, end = 60, position = c.position, mode = c.mode, word_4 = 1, word_5 = 1;
    // Where the deferred form stands: its start, its end and its position. The 40 is what the case
    // of the deferred form itself has as its position.
    const int32_t kept[3] = {30, 45, 40};
    // The count runs on through the cases, so each case compares with its own starting value.
    const int32_t total = statcm::TRANSACTIONS.get();
    testing::internal::CaptureStdout();
    fixfrm(&status, parms::PRESENT_FIELDS.ptr(), segments, &length, line, &redisplay, &start, &end, &position, &c1,
           &c2, &c3, &mode, &answer, kept, &deferred, &word_4, &word_5);
    out += testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    if (c.handed) {
      EXPECT_EQ(answer, c.deferred);
      EXPECT_EQ(deferred, 0) << "the deferral is taken";
      EXPECT_EQ((std::vector<int32_t>{c1, c2, c3}), (std::vector<int32_t>{30, 45, 40}));
      EXPECT_EQ(statcm::TRANSACTIONS.get(), total) << "nothing read";
      EXPECT_FALSE(present(EMP_ID));
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(deferred, c.deferred) << "the deferral keeps waiting";
      // When the form reads, the three words come back as the caller's own start, end and
      // position, not as the deferred form's.
      EXPECT_EQ((std::vector<int32_t>{c1, c2, c3}), (std::vector<int32_t>{start, end, position}));
      EXPECT_EQ(statcm::TRANSACTIONS.get(), total + 1);
      EXPECT_TRUE(present(EMP_ID));
      EXPECT_EQ(text(LAST_NAME), "SMITH");
    }
  }
}

}  // namespace
