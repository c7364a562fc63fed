// The expression language through QNSHARE's exports, loaded by name: the
// statements are typed as a procedure's lines, the word COMPUTE (or
// VALIDATE) is read as the MODIFY parser reads it, COMCTM compiles the
// rest and XQPOLV runs the chain over a record of the EMP file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/expr_chain.h"
#include "qn/expressions.h"
#include "qn/iaddr.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "temp_dir.h"

// SetUp calls this entry directly with qn::commons(), the same table bind passes to the modules it
// loads, so the fields the tests read and write through qn's block headers are the ones the engine
// works on.
extern "C" void QNCORE(const uint8_t* table);

using namespace qn;

namespace {

using Comctm = void(const int32_t*, const int32_t*, uint8_t*, int32_t*);
using Xqpolv = void(const int32_t*, int32_t*, uint8_t*, const uint8_t*);
using Caselg = void(const uint8_t*, int32_t*);

// Two segments: the employee and the pay records under it.
const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A9,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15,$\n"
    "FIELDNAME=FIRST_NAME, ALIAS=FN, FORMAT=A10,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D12.2,$\n"
    "FIELDNAME=GRADE, ALIAS=GR, FORMAT=I3,$\n"
    "FIELDNAME=HIRED, ALIAS=HD, FORMAT=YMD,$\n"
    "SEGNAME=PAYINFO, PARENT=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=PAY_DATE, ALIAS=PD, FORMAT=I6,$\n"
    "FIELDNAME=GROSS, ALIAS=GRO, FORMAT=D12.2,$\n";

std::string console_text;
void capture(const char* text, size_t n) { console_text.append(text, n); }

// The tests go through one path: compile types the lines and has COMCTM build a chain, take or a
// MATCH_HANDLE slot yields its handle, run hands that to XQPOLV, and shown reads the target back
// out of the record. SetUp prepares the state this relies on: the EMP description in force, a
// filled record, and the two bit maps that tell XQPOLV what is present.
struct Expressions : ::testing::Test {
  qn::test::Host host;
  Comctm* comctm = nullptr;
  Xqpolv* xqpolv = nullptr;
  Caselg* caselg = nullptr;
  // One bit per field, numbered from 1. It is input and output of a run: SetUp marks the eight
  // database fields as given, and XQPOLV clears or sets the bit of a computed field, as the test
  // of missing operands checks for Y.
  uint8_t present[parms::FIELD_MAP_BYTES] = {};
  // One bit per segment, read by XQPOLV. A database value counts as there only when its segment's
  // bit is set or, for a transaction field, its bit in present is.
  uint8_t segments[parms::SEGMENT_MAP_BYTES] = {};
  std::string was;

  // The function-local static makes one directory for the whole run, so files written by one test
  // are still there for the next, and SetUp simply writes EMP.MAS over again.
  static const std::string& work_dir() {
    static const std::string d = qn::test::temp_dir_for_run("qnexpr-", "/tmp");
    return d;
  }

  // The order matters. The working directory and the commons have to be set before the description
  // is written and FILRET reads it, and the record can be filled only after that, because field()
  // finds names in the descriptors FILRET builds.
  void SetUp() override {
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(work_dir().c_str()), 0);
    ASSERT_EQ(host.docomminit(1), 0);
    QNCORE(qn::commons());
    console::set_writer(&capture);
    std::ofstream(work_dir() + "/EMP.MAS") << kEmp;
    auto* filret = bind<void()>("QNFILE", "FILRET");
    comctm = bind<Comctm>("QNSHARE", "COMCTM");
    xqpolv = bind<Xqpolv>("QNSHARE", "XQPOLV");
    caselg = bind<Caselg>("QNSHARE", "CASELG");
    ASSERT_TRUE(filret && comctm && xqpolv && caselg);
    std::string line = "FILE EMP";
    // The copy below takes 140 bytes, so the text is padded to that length first. CHARS_LEFT_32
    // still gets 8, the length of "FILE EMP", so the scanner sees just the statement and not the
    // padding.
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION_32.put(0);
    currnt::CHARS_LEFT_32.put(8);
    currnt::ERROR_FLAG.put(0);
    funcm::VERB.put(8);
    // What the engine's start-up sets.
    envir::FIELD_CAPACITY.put(3072);
    penvir::LONGEST_RECORD.put(0x6800);
    filret();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    // Six fields of EMPINFO and two of PAYINFO. They are numbered in the order of the description,
    // EMP_ID 1 to GROSS 8, which is what the loop below and the field numbers expected in the item
    // test rest on.
    ASSERT_EQ(recdes::OWN_FIELDS.get(), 8);
    // Every database field given, the employee segment read.
    for (int f = 1; f <= 8; ++f) set_bit(present, f);
    // Segment 2, PAYINFO, stays unread. A test that computes with GROSS as a value that is there
    // sets that bit itself.
    set_bit(segments, 1);
    text("EMP_ID", "123456789");
    text("LAST_NAME", "SMITH");
    text("FIRST_NAME", "JOHN");
    number("SALARY", 1500);
    integer("GRADE", 4);
    integer("HIRED", kJan31);
  }
  // Day numbers (days after 31 December 1900) of three dates of 1995.
  static constexpr int32_t kJan31 = 34364, kMar2 = 34394, kJan1 = 34334;

  void TearDown() override {
    console::set_writer(nullptr);
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
  }

  // A module exports an entry under its own name that takes the commons table. It is called before
  // the wanted entry is looked up, so that the entry works on the same blocks as the test. The
  // result has to be checked by the caller, as SetUp does with its ASSERT_TRUE.
  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, module));
    if (refresh) refresh(qn::commons());
    return reinterpret_cast<F*>(mod::sym(h, entry));
  }

  // Bits run from the high end of each byte: n = 1 is mask 0x80 of byte 0, n = 8 mask 0x01 of byte
  // 0, n = 9 mask 0x80 of byte 1. n must be at least 1, so the 0 that field() answers for an
  // unknown name must not come in here.
  static void set_bit(uint8_t* map, int n) { map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8)); }
  static bool bit(const uint8_t* map, int n) { return (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }

  // The newest field of that name (0 when there is none).
  static int field(const std::string& name) {
    std::string padded = name;
    // Descriptor names are compared as 12 bytes padded with blanks. A longer name would be cut to
    // 12 here.
    padded.resize(12, ' ');
    // The search runs from the last field down because a name can stand in the table more than
    // once: defining QRNERROR/I5 and then QRNERROR/D8 adds a second entry, and the later one is
    // wanted.
    for (int n = recdes::FIELD_COUNT.get(); n >= 1; --n)
      if (std::memcmp(recdes::field_name(uint32_t(n)).ptr(), padded.data(), 12) == 0) return n;
    return 0;
  }
  static uint8_t* value(const std::string& name) {
    const int n = field(name);
    EXPECT_NE(n, 0) << name;
    // Position and length are looked up on each call, since a compile can add fields. A length
    // below 1 is raised to 1 so that block_ptr is asked for at least one byte.
    return block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(uint32_t(n)).get()),
                     uint32_t(std::max<int16_t>(1, recdes::FIELD_LENGTH.at(uint32_t(n)).get())));
  }
  static void number(const std::string& name, double v) { st<double>(value(name), v); }
  static void integer(const std::string& name, int32_t v) { st<int32_t>(value(name), v); }
  static void text(const std::string& name, std::string v) {
    const int n = field(name);
    v.resize(size_t(recdes::FIELD_LENGTH.at(uint32_t(n)).get()), ' ');
    std::memcpy(value(name), v.data(), v.size());
  }
  // A field's value as text: numbers as the shortest decimal, texts whole.
  static std::string shown(const std::string& name) {
    const int n = field(name);
    // Answering a text instead of reading the record lets a comparison fail with a readable
    // message when the statement did not define its target.
    if (n == 0) return "<no field>";
    const uint8_t* p = value(name);
    const int16_t type = recdes::FIELD_TYPE.at(uint32_t(n)).get();
    char buf[64];
    switch (type) {
      case 1:
        return std::to_string(ld<int32_t>(p));
      case 2:
        std::snprintf(buf, sizeof buf, "%g", double(ld<float>(p)));
        return buf;
      case 3:
        // Ten significant digits hide differences in the last bits of a double, which keeps
        // expected values such as 9.5 short. A test that cares about those bits has to compare the
        // raw value, as ArithmeticRoundsAsTheEngineDoes does.
        std::snprintf(buf, sizeof buf, "%.10g", ld<double>(p));
        return buf;
      default:
        // Trailing blanks stay, so an expected text must be written at the field's full width:
        // KEEP in an A13 field is followed by nine blanks.
        return std::string(reinterpret_cast<const char*>(p), size_t(recdes::FIELD_LENGTH.at(uint32_t(n)).get()));
    }
  }

  // Lines typed at the keyboard.
  void type(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      // The carriage return ends the line as the Enter key would. The string must be a local copy
      // because KEYBOARD takes a pointer that is not const.
      std::string t = l + "\r";
      host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
    }
  }
  std::string next_word() {
    testing::internal::CaptureStdout();
    qn::test::core_fn<void()>("PCNEXT")();
    testing::internal::GetCapturedStdout();
    return std::string(reinterpret_cast<const char*>(currnt::WORD_AREA.ptr()), size_t(currnt::WORD_LENGTH.get()));
  }
  // Reads the word area without scanning on. After a refused statement it holds the word the
  // compiler stopped at, which is what the tables compare with.
  std::string current_word() const {
    return std::string(reinterpret_cast<const char*>(currnt::WORD_AREA.ptr()), size_t(currnt::WORD_LENGTH.get()));
  }

  // The procedure's lines are typed, its first word read, and COMCTM
  // compiles the rest: the status.
  // A line that is no statement follows them, as a procedure's next line
  // would (the compiler looks there for further statements); what the
  // compiler did not read of it is dropped.
  int32_t compile(const std::vector<std::string>& lines, int32_t kind = expr::COMPUTE, int32_t segment = 0,
                  uint8_t* map = nullptr) {
    type(lines);
    type({kNextLine});
    // Takes the statement word, COMPUTE or VALIDATE, off the line, since COMCTM expects to start
    // behind it. Without this call the word itself would be compiled as part of the first
    // statement.
    next_word();
    uint8_t own[parms::SEGMENT_MAP_BYTES];
    // Starts at a value no test expects, so a COMCTM that returns without answering does not pass
    // for success.
    int32_t status = -1;
    testing::internal::CaptureStdout();
    comctm(&kind, &segment, map ? map : own, &status);
    testing::internal::GetCapturedStdout();
    // Lines the compiler did not ask for are still waiting at the keyboard and would be read by
    // the next compile.
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::FLUSH, nullptr);
    // The flush cannot reach a line already taken into LINE_AREA. When that line is the added one,
    // its rest is dropped here. Otherwise the area holds a line of the caller's, and its unread
    // rest is kept, so that a test can go on with next_word() and find MATCH.
    if (std::memcmp(currnt::LINE_AREA.ptr(), kNextLine, std::strlen(kNextLine)) == 0) currnt::CHARS_LEFT_32.put(0);
    return status;
  }
  static constexpr const char* kNextLine = "NEXTLINE OF THE PROCEDURE";
  // The main-line chain of that kind, taken as the parser takes it.
  int32_t take(int32_t kind = expr::COMPUTE) {
    const Field<Blk::PARMS, int32_t> slot = kind == expr::VALIDATE ? parms::MAIN_VALIDATE : parms::MAIN_COMPUTE;
    const int32_t h = slot.get();
    // The slot is emptied so that the next compile starts from no chain. The tables also depend on
    // it: after a refused statement they expect both main slots to be 0, which a chain left by an
    // earlier row would spoil. The chain itself stays usable through the handle.
    slot.put(0);
    return h;
  }
  int32_t run(int32_t handle) {
    int32_t result = -1;
    // The answers the tests tell apart are 0 for a chain that ran through, 1 for a VALIDATE or
    // restriction that was not met, and 2 for an evaluation error. The handle can be run again
    // later with other values in the record or the maps.
    xqpolv(&handle, &result, present, segments);
    return result;
  }
};

TEST_F(Expressions, TableOfStatements) {
  // The value has two meanings. For a row that compiles it is the target's content after the run;
  // for a refused row it is the word the compiler stopped at, and result and target are not looked
  // at.
  struct Row {
    std::vector<std::string> lines;  // the first word is the statement's
    int32_t status;                  // COMCTM
    int32_t result;                  // XQPOLV (when it compiled)
    std::string target;
    std::string value;               // the target's value afterwards
  };
  // Worked from the SetUp record: 1500/7 is 214.28, stored as 214; 2**10 - 3*(4-1) is 1024 - 9 =
  // 1015; 2.5 + 3 + 4 gives 9.5. The mask '99-9$9' copies 1 and 2, puts the dash, copies 3, skips
  // 4 and copies 5. A PERFORM label carries % in the 13th position, a GOTO label a blank. Rows
  // with result 2 first give the target a value, 5 in the case of R, to show that the failing
  // statement leaves it alone.
  const std::vector<Row> rows = {
      {{"COMPUTE X/D8=SALARY*2;"}, 0, 0, "X", "3000"},
      {{"COMPUTE X/D8=SAL + EID;"}, 420, 0, "", "+"},
      {{"COMPUTE X/D8=SAL*3;"}, 0, 0, "X", "4500"},
      {{"COMPUTE N/I5=SALARY/7;"}, 0, 0, "N", "214"},
      {{"COMPUTE CNT/I5=CNT+1; CNT/I5=CNT+1;"}, 0, 0, "CNT", "2"},
      {{"COMPUTE V/D8=-SALARY+1;"}, 0, 0, "V", "-1499"},
      {{"COMPUTE P/D8=2**10 - 3*(4-1);"}, 0, 0, "P", "1015"},
      {{"COMPUTE M/D8=MAX(SALARY,2000,10) - MIN(3,4);"}, 0, 0, "M", "1997"},
      {{"COMPUTE A/D8=ABS(-2.5)+INT(3.9)+SQRT(16);"}, 0, 0, "A", "9.5"},
      {{"COMPUTE E/D8=1.5D+02 + .5;"}, 0, 0, "E", "150.5"},
      {{"COMPUTE T/A13=IF SALARY GT 1000 THEN PERFORM RAISE ELSE GOTO KEEP;"}, 0, 0, "T", "RAISE       %"},
      {{"COMPUTE T/A13=IF SALARY LT 1000 THEN PERFORM RAISE ELSE GOTO KEEP;"}, 0, 0, "T", "KEEP         "},
      {{"COMPUTE T/A13=IF SALARY LT 1000 THEN GOTO KEEP;"}, 0, 0, "T", "             "},
      {{"COMPUTE T/A13=SALARY GT 0 THEN CONTINUE ELSE GOTO LOW;"}, 0, 0, "T", "             "},
      {{"COMPUTE MDIF0101/A13=SALARY GT 0 THEN GOTO NOWHERE;"}, 0, 0, "MDIF0101", "NOWHERE      "},
      {{"COMPUTE B/I1=SALARY FROM 1000 TO 2000;"}, 0, 0, "B", "1"},
      {{"COMPUTE B/I1=SALARY NOT-FROM 1000 TO 2000;"}, 0, 0, "B", "0"},
      {{"COMPUTE B/I1=GRADE FROM 5 TO 9 OR LAST_NAME IS 'SMITH';"}, 0, 0, "B", "1"},
      {{"COMPUTE C/I1=LAST_NAME CONTAINS 'M$TH';"}, 0, 0, "C", "1"},
      {{"COMPUTE C/I1=LAST_NAME OMITS 'M$TH' OR NOT GRADE EQ 4;"}, 0, 0, "C", "0"},
      {{"COMPUTE C/I1=LAST_NAME CONTAINS 'SM$Y';"}, 0, 0, "C", "0"},
      {{"COMPUTE F/A20=FIRST_NAME||LAST_NAME;"}, 0, 0, "F", "JOHNSMITH           "},
      {{"COMPUTE F/A20=FIRST_NAME|LAST_NAME;"}, 0, 0, "F", "JOHN      SMITH     "},
      {{"COMPUTE Q/A8='IT''S';"}, 0, 0, "Q", "IT'S    "},
      {{"COMPUTE K/A5=EDIT(EMP_ID,'99-9$9');"}, 0, 0, "K", "12-35"},
      {{"COMPUTE G/I5=EDIT('0042') + GRADE;"}, 0, 0, "G", "46"},
      {{"COMPUTE J/A6=EDIT(GRADE) | '*';"}, 0, 0, "J", "004*  "},
      {{"COMPUTE J/A6=EDIT(GRADE*5) | '*';"}, 0, 0, "J", "20*   "},
      {{"COMPUTE R/D8=5; R/D8=SALARY/0;"}, 0, 2, "R", "5"},
      {{"COMPUTE S/D8=7; S/D8=SQRT(0-1);"}, 0, 2, "S", "7"},
      {{"COMPUTE L/D8=0; L/D8=LOG(GRADE-4);"}, 0, 2, "L", "0"},
      {{"COMPUTE H/I5=3; H/I5=SALARY*1000000000;"}, 0, 2, "H", "3"},
      {{"VALIDATE OK/I1=SALARY GT 0;"}, 0, 0, "OK", "1"},
      {{"VALIDATE OK/I1=SALARY GT 5000;"}, 0, 1, "OK", "0"},
      {{"COMPUTE X/D8=SALARY ? 2;"}, 420, 0, "", "?"},
      {{"COMPUTE X/I1=SALARY EQ 'A';"}, 420, 0, "", "EQ"},
      {{"VALIDATE X/I1=LAST_NAME GT 2;"}, 412, 0, "", "GT"},
      {{"COMPUTE X/D8='A';"}, 420, 0, "", "X"},
      {{"COMPUTE X/D8=LAST_NAME + 1;"}, 420, 0, "", "+"},
      {{"COMPUTE X/D8=NOSUCH+1;"}, 406, 0, "", "NOSUCH"},
      {{"COMPUTE NOSUCH=1;"}, 406, 0, "", "NOSUCH"},
      {{"COMPUTE T/A13=IF SALARY GT 0 THEN GOTO ABCDEFGHIJKLM;"}, 471, 0, "", "ABCDEFGHIJKLM"},
      {{"COMPUTE X/D8=GOTO TOP;"}, 420, 0, "", "GOTO"},
      {{"COMPUTE X/D8=(SALARY+1;"}, 420, 0, "", ";"},
      {{"COMPUTE X/D8=SALARY", "END"}, 420, 0, "", ""},
      {{"COMPUTE", "END"}, 451, 0, "", ""},
  };
  for (const Row& r : rows) {
    const std::string what = r.lines.front();
    // rfind with position 0 matches only at the start, so this asks whether the line begins with
    // VALIDATE. The kind must agree with the typed word, because it picks the slot that take()
    // reads.
    const int32_t kind = what.rfind("VALIDATE", 0) == 0 ? expr::VALIDATE : expr::COMPUTE;
    // Rows that end in END leave the scanner in its end state. It is reset before each row so that
    // the next one is read normally.
    currnt::LINE_STATUS.put(0);
    const int32_t status = compile(r.lines, kind);
    EXPECT_EQ(status, r.status) << what;
    if (status != 0) {
      EXPECT_EQ(current_word(), r.value) << what;
      EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), r.status) << what;
      // A refused statement must not leave a part of a chain behind for the parser to pick up.
      EXPECT_EQ(parms::MAIN_COMPUTE.get(), 0) << what;
      EXPECT_EQ(parms::MAIN_VALIDATE.get(), 0) << what;
      // The rest of the line is not read again as the next statement.
      currnt::CHARS_LEFT_32.put(0);
      continue;
    }
    EXPECT_EQ(run(take(kind)), r.result) << what;
    EXPECT_EQ(shown(r.target), r.value) << what;
    if (r.result == 1) {
      // When a VALIDATE comes out as 0, the number of the field it computed is left here, which
      // tells the caller which test rejected the record.
      EXPECT_EQ(currnt::REJECT_NUMBER.get(), field(r.target)) << what;
    }
  }
}

// A date field holds its internal number (HIRED/YMD: days after 31
// December 1900); constants meeting a date are read as dates of its code.
TEST_F(Expressions, DatesComputeAndCompareAsTheirInternalNumbers) {
  // PAY_DATE has format I6, so it holds the digits 950302 and not a day number. The row that
  // assigns it to a YMD field checks that the digits are converted on the way.
  integer("PAY_DATE", 950302);
  struct Row {
    const char* line;
    int32_t status;
    int32_t result;
    const char* target;
    std::string value;
  };
  // 94 years of 365 days and 23 leap days put 31 December 1994 at 34333, so 31 January 1995 is
  // 34364. February 1995 has 28 days, which makes 2 March 30 days later, 34394.
  const std::string jan31 = std::to_string(kJan31), mar2 = std::to_string(kMar2);
  // January 1995 lies 12 * 94 = 1128 months after January 1901, and March two more. Going back
  // from M to a YMD field can only give the first of the month, so HIRED's day is lost. An IF
  // without ELSE whose test fails gives 0. The last rows are refused while compiling: 34363 and
  // 95.5 are read as dates and are none, although 34363 would be a fitting day number.
  const Row rows[] = {
      {"COMPUTE N/I5=HIRED;", 0, 0, "N", jan31},
      {"COMPUTE E/YMD=HIRED+30;", 0, 0, "E", mar2},
      {"COMPUTE E/YMD=30+HIRED;", 0, 0, "E", mar2},
      {"COMPUTE E/YMD='950302';", 0, 0, "E", mar2},
      {"COMPUTE E/YMD='95/03/02';", 0, 0, "E", mar2},
      {"COMPUTE E/YMD=950302;", 0, 0, "E", mar2},
      {"COMPUTE F/YYMD=19950302;", 0, 0, "F", mar2},
      {"COMPUTE G/MDYY='03021995';", 0, 0, "G", mar2},
      {"COMPUTE E/YMD=PAY_DATE;", 0, 0, "E", mar2},
      {"COMPUTE E/YMD=0;", 0, 0, "E", "0"},
      {"COMPUTE E/YMD=IF GRADE GT 3 THEN '950302' ELSE HIRED;", 0, 0, "E", mar2},
      {"COMPUTE E/YMD=IF GRADE GT 5 THEN '950302' ELSE HIRED;", 0, 0, "E", jan31},
      {"COMPUTE E/YMD=IF GRADE GT 5 THEN '950302';", 0, 0, "E", "0"},
      {"COMPUTE N/I5=HIRED - '950101';", 0, 0, "N", "30"},
      {"COMPUTE E/YMD=950302; N/I5=E - HIRED;", 0, 0, "N", "30"},
      {"COMPUTE N/I5=HIRED - 30;", 0, 0, "N", std::to_string(kJan1)},
      // Months since January 1901: the day number converted to the month's.
      {"COMPUTE M/YM=HIRED;", 0, 0, "M", std::to_string(12 * 94)},
      {"COMPUTE Q/YYM='199503';", 0, 0, "Q", std::to_string(12 * 94 + 2)},
      {"COMPUTE M/YM=HIRED; B/I1=M EQ HIRED;", 0, 0, "B", "1"},
      {"COMPUTE E/YMD=M;", 0, 0, "E", std::to_string(kJan1)},
      {"COMPUTE B/I1=HIRED GT 950130 AND HIRED LT '950201';", 0, 0, "B", "1"},
      {"COMPUTE B/I1=HIRED EQ '95/01/31';", 0, 0, "B", "1"},
      {"COMPUTE B/I1='950131' EQ HIRED;", 0, 0, "B", "1"},
      {"COMPUTE B/I1=HIRED FROM '950101' TO '950131';", 0, 0, "B", "1"},
      {"COMPUTE B/I1=HIRED NOT-FROM 950201 TO 951231;", 0, 0, "B", "1"},
      {"COMPUTE B/I1=HIRED GT 34363;", 420, 0, "", "34363"},
      {"COMPUTE E/YMD='951340';", 420, 0, "", "'951340'"},
      {"COMPUTE E/YMD=95.5;", 420, 0, "", "95.5"},
      {"COMPUTE T/A8=HIRED;", 420, 0, "", "T"},
      {"COMPUTE B/I1=HIRED CONTAINS '95';", 420, 0, "", "CONTAINS"},
  };
  for (const Row& r : rows) {
    currnt::LINE_STATUS.put(0);
    const int32_t status = compile({r.line});
    EXPECT_EQ(status, r.status) << r.line;
    if (status != 0) {
      EXPECT_EQ(current_word(), r.value) << r.line;
      currnt::CHARS_LEFT_32.put(0);
      continue;
    }
    EXPECT_EQ(run(take()), r.result) << r.line;
    EXPECT_EQ(shown(r.target), r.value) << r.line;
  }
}

TEST_F(Expressions, ADigitFieldThatIsNoDateIsAnEvaluationError) {
  integer("PAY_DATE", 951340);
  // The value of a field is not known to the compiler, so this compiles, whereas the constant
  // '951340' is refused there. The run fails on month 13 with 2, and E keeps what the first
  // statement gave it.
  ASSERT_EQ(compile({"COMPUTE E/YMD=HIRED; E/YMD=PAY_DATE;"}), 0);
  EXPECT_EQ(run(take()), 2);
  EXPECT_EQ(shown("E"), std::to_string(kJan31));
}

TEST_F(Expressions, DateConstantsCarryTheirCodeInTheChain) {
  ASSERT_EQ(compile({"COMPUTE M/YM=HIRED; B/I1=HIRED GT '950101';"}), 0);
  std::vector<std::string> seen;
  // The handle leads to the first statement, and NEXT_STATEMENT to the following one until it is
  // 0. The tokens of a statement lie one after another, TOKEN_BYTES apart, from the offset
  // FIRST_TOKEN on.
  for (uint32_t at = uint32_t(take()); at != 0;) {
    const uint8_t* op = ia::ptr(at + exprchain::OP_AREA, exprchain::OP_HEADER_BYTES);
    const uint32_t first = exprchain::FIRST_TOKEN.get(op);
    for (uint32_t i = 0; i < exprchain::TOKEN_COUNT.get(op); ++i) {
      const uint8_t* t = ia::ptr(at + exprchain::OP_AREA + first + exprchain::TOKEN_BYTES * i, exprchain::TOKEN_BYTES);
      const uint8_t code = exprchain::TOKEN_OP.get(t);
      // A conversion token is written as code, source format and target format; other tokens are
      // listed only when they carry a date format, as code@format. Tokens without one, such as the
      // end token, are left out of the comparison.
      if (code == exprchain::OP_DATE_FORMAT)
        seen.push_back("11:" + std::to_string(exprchain::TOKEN_SOURCE_DATE_FORMAT.get(t)) + ">" +
                       std::to_string(exprchain::TOKEN_DATE_FORMAT.get(t)));
      else if (exprchain::TOKEN_DATE_FORMAT.get(t) != 0)
        seen.push_back(std::to_string(code) + "@" + std::to_string(exprchain::TOKEN_DATE_FORMAT.get(t)));
    }
    at = exprchain::NEXT_STATEMENT.get(op);
  }
  // HIRED (YMD, code 4) converted to YM (code 9); the text constant an
  // integer constant of code 4.
  EXPECT_EQ(seen, (std::vector<std::string>{"1@4", "11:4>9", "1@4", "8@4"}));
}

// Under the decimal-comma setting a comma between digits is a number's
// decimal separator; a comma before a blank still separates arguments.
TEST_F(Expressions, DecimalCommaNumbers) {
  struct Row {
    int32_t comma;
    const char* line;
    int32_t status;
    std::string value;
  };
  // With the setting on, MAX(1,25, 1,5) compares 1.25 and 1.5, and 1.5 + 0.25 gives 1.75. MIN(3,4)
  // then has the single argument 3.4 and is refused at the function's name, while with the setting
  // off the same text has two arguments and gives 3.
  const Row rows[] = {
      {1, "COMPUTE X/D8=1,5*2;", 0, "3"},
      {1, "COMPUTE X/D8=MAX(1,25, 1,5) + 0.25;", 0, "1.75"},
      {1, "COMPUTE X/D8=MIN(3, 4,5);", 0, "3"},
      {1, "COMPUTE X/D8=MIN(3,4);", 420, "MIN"},
      {1, "COMPUTE X/D8=1,5,5;", 420, "1,5,5"},
      {0, "COMPUTE X/D8=1,5;", 420, ","},
      {0, "COMPUTE X/D8=MIN(3,4);", 0, "3"},
  };
  for (const Row& r : rows) {
    // Set before the compile, because the commas are interpreted when the line is read and not
    // when the chain runs.
    envir::DECIMAL_COMMA.put(r.comma);
    currnt::LINE_STATUS.put(0);
    const int32_t status = compile({r.line});
    EXPECT_EQ(status, r.status) << r.line;
    if (status != 0) {
      EXPECT_EQ(current_word(), r.value) << r.line;
      currnt::CHARS_LEFT_32.put(0);
      continue;
    }
    EXPECT_EQ(run(take()), 0) << r.line;
    EXPECT_EQ(shown("X"), r.value) << r.line;
  }
  envir::DECIMAL_COMMA.put(0);
}

// Arithmetic goes through the engine's real routines: with the
// coprocessor switch on they chop, so 0.1 + 0.2 is not the nearest double
// to the exact sum that native arithmetic gives.
TEST_F(Expressions, ArithmeticRoundsAsTheEngineDoes) {
  // The expected results come from the engine's own add and divide, called directly. C++ operators
  // would round in their own way and could differ in the last bit.
  auto* fdadd = qn::test::core_fn<void(double*, const double*)>("FDADD");
  auto* fddiv = qn::test::core_fn<void(double*, const double*)>("FDDIV");
  using Charcv = void(const int16_t*, const uint8_t*, void*, const int16_t*, int16_t*, const int32_t*, const int16_t*);
  auto* charcv = qn::test::core_fn<Charcv>("CHARCV");
  ASSERT_TRUE(fdadd && fddiv && charcv);
  // The constants as the engine reads them.
  auto read = [&](const char* text) {
    double v = 0;
    const int16_t n = int16_t(std::strlen(text)), kind = 3, decimals = 0;
    // Starts as a failure, so that the check below sees whether CHARCV really answered 0.
    int16_t rc = 1;
    const int32_t unused = 0;
    charcv(&n, reinterpret_cast<const uint8_t*>(text), &v, &kind, &rc, &unused, &decimals);
    EXPECT_EQ(rc, 0) << text;
    return v;
  };
  for (uint8_t coprocessor : {uint8_t(1), uint8_t(0)}) {
    envir::COPROCESSOR.put(coprocessor);
    double sum = read("0.1");
    const double two_tenths = read("0.2");
    fdadd(&sum, &two_tenths);
    double tenth = 1;
    const double ten = 10;
    fddiv(&tenth, &ten);
    // Compiled anew for each setting of the switch, so that both the constants and the arithmetic
    // are made under it, like the reference values above.
    ASSERT_EQ(compile({"COMPUTE X/D8=0.1+0.2; Y/D8=1/10;"}), 0);
    EXPECT_EQ(run(take()), 0);
    // Compares the bit patterns. A comparison with a tolerance would let through the very
    // difference in the last place that this test is about.
    EXPECT_EQ(ld<uint64_t>(value("X")), ld<uint64_t>(&sum)) << int(coprocessor);
    EXPECT_EQ(ld<uint64_t>(value("Y")), ld<uint64_t>(&tenth)) << int(coprocessor);
    if (coprocessor) {
      // Chopped: below the nearest double that native arithmetic gives.
      EXPECT_LT(ld<double>(value("Y")), 1.0 / 10.0);
    }
  }
  envir::COPROCESSOR.put(0);
}

TEST_F(Expressions, MissingOperandsMakeArithmeticMissingAndRelationsFalse) {
  // Y and Z first get 4 and 1, so the zeros expected later must have been written by the second
  // assignments. The relation holds for any number that is there, since it is either above 0 or
  // not, so Z can be 0 only when the missing operand makes both halves false.
  ASSERT_EQ(compile({"COMPUTE Y/D8=4; Z/I1=1; Y/D8=D.SALARY+1; Z/I1=D.SALARY GT 0 OR D.SALARY LE 0;"}), 0);
  const int32_t h = take();
  // No instance read: the database values are missing.
  std::memset(segments, 0, sizeof segments);
  // A missing operand is no evaluation error; the run still answers 0.
  EXPECT_EQ(run(h), 0);
  EXPECT_EQ(shown("Y"), "0");
  EXPECT_EQ(shown("Z"), "0");
  EXPECT_FALSE(bit(present, field("Y"))) << "a missing result leaves its field missing";
  // The instance read: D.SALARY is what DATREC holds.
  set_bit(segments, 1);
  // The D. prefix reads DATREC at the same position where the plain name reads LINREC. SALARY is
  // still 1500 there, so 40 + 1 = 41 shows which of the two was used.
  st<double>(block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(uint32_t(field("SALARY"))).get()), 8), 40);
  EXPECT_EQ(run(h), 0);
  EXPECT_EQ(shown("Y"), "41");
  EXPECT_EQ(shown("Z"), "1");
  EXPECT_TRUE(bit(present, field("Y")));
  // A transaction field neither given nor read is missing too.
  std::memset(segments, 0, sizeof segments);
  std::memset(present, 0, sizeof present);
  ASSERT_EQ(compile({"COMPUTE W/D8=SALARY*2;"}), 0);
  // W exists only after the compile has defined it. The 9 makes sure that the 0 seen afterwards
  // was stored by the run.
  number("W", 9);
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("W"), "0");
}

TEST_F(Expressions, AStackDeeperThanThirtyTwoIsRefused) {
  // "1+(1+( ... 1 ... ))": each level keeps one operand on the stack below
  // its parenthesis; the levels run over several lines.
  auto nested = [](const std::string& head, int levels) {
    std::vector<std::string> lines = {head};
    for (int i = 0; i < levels; ++i) {
      // Starts a new line at every twentieth level, which keeps a typed line to 60 characters. The
      // first pass starts one too, so the head stands on a line alone.
      if (i % 20 == 0) lines.push_back("");
      lines.back() += "1+(";
    }
    lines.push_back("1" + std::string(size_t(levels), ')') + ";");
    return lines;
  };
  // With 31 levels, 31 operands wait on the stack and the innermost 1 is the 32nd, which just
  // fits. The sum is 31 + 1 = 32. One more level needs a 33rd place, and the compiler stops at
  // that innermost 1.
  ASSERT_EQ(compile(nested("COMPUTE D/D8=", 31)), 0);
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("D"), "32");
  EXPECT_EQ(compile(nested("COMPUTE D/D8=", 32)), 420);
  EXPECT_EQ(current_word(), "1");
  currnt::CHARS_LEFT_32.put(0);
  EXPECT_EQ(compile(nested("VALIDATE D/D8=", 32), expr::VALIDATE), 412);
}

TEST_F(Expressions, LongTextsOnALineTheScannerBuilt) {
  // A line longer than a typed one (a LET text) read from the scan position.
  const std::string text(200, 'Q');
  const std::string line = "D/A8='" + text + "' | 'Z'; MATCH EMP_ID";
  ASSERT_LE(line.size(), 256u);
  // The whole area is blanked first, so that nothing of an earlier line stands behind the new
  // text.
  std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
  std::memcpy(currnt::LINE_AREA.ptr(), line.data(), line.size());
  currnt::SCAN_POSITION_32.put(0);
  currnt::CHARS_LEFT_32.put(int32_t(line.size()));
  const int32_t kind = expr::COMPUTE, segment = 0;
  uint8_t map[parms::SEGMENT_MAP_BYTES];
  int32_t status = -1;
  comctm(&kind, &segment, map, &status);
  ASSERT_EQ(status, 0);
  // The text starts with 6 characters, the 200 letters and 9 more up to the blank after the
  // semicolon, so scanning must stop at offset 215, on the M of MATCH, for the parser to go on
  // there.
  EXPECT_EQ(currnt::SCAN_POSITION_32.get(), int32_t(line.find("MATCH")));
  EXPECT_EQ(run(take()), 0);
  // The joined text has 201 characters, and the A8 field keeps the first eight, so the Z is cut
  // off.
  EXPECT_EQ(shown("D"), "QQQQQQQQ");
}

TEST_F(Expressions, TheChainEndsBeforeTheNextStatementWord) {
  ASSERT_EQ(compile({"COMPUTE X/D8=1; Y/D8=X+1; MATCH EMP_ID"}), 0);
  EXPECT_EQ(next_word(), "MATCH");
  currnt::CHARS_LEFT_32.put(0);  // the rest of the MATCH line
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("Y"), "2");
  // Statements on the lines after a lone COMPUTE, and a statement that runs
  // on over a line.
  ASSERT_EQ(compile({"COMPUTE", "X/D8=10;", "Y/D8=X+", "  5;", "MATCH EMP_ID"}), 0);
  EXPECT_EQ(next_word(), "MATCH");
  currnt::CHARS_LEFT_32.put(0);  // the rest of the MATCH line
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("Y"), "15");
  // Statements on the lines after the COMPUTE line.
  ASSERT_EQ(compile({"COMPUTE X/D8=30;", "        Y/D8=X+1;", "MATCH EMP_ID"}), 0);
  EXPECT_EQ(next_word(), "MATCH");
  currnt::CHARS_LEFT_32.put(0);
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("Y"), "31");
  // A field defined on the caller's line reads no further line; an IF is
  // one statement.
  ASSERT_EQ(compile({"COMPUTE HOLDINDEX/I5=;"}), 0);
  // The line area still holds the COMPUTE line, which shows that the added line was not fetched.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr()), 7), "COMPUTE");
  currnt::CHARS_LEFT_32.put(0);
  ASSERT_EQ(compile({"IF MDIF0101/A13=GRADE GT 0 THEN GOTO ABC; Y/D8=6;"}), 0);
  // Y/D8=6; would be a valid statement after a COMPUTE; after an IF it must be left for the
  // parser.
  EXPECT_EQ(next_word(), "Y/D8=6;");
  currnt::CHARS_LEFT_32.put(0);
  take();
  // The end of the procedure after the statements: the scanner's end state.
  ASSERT_EQ(compile({"COMPUTE", "X/D8=20;", "END"}), 0);
  EXPECT_NE(currnt::LINE_STATUS.get(), 0);
  currnt::LINE_STATUS.put(0);
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("X"), "20");
}

TEST_F(Expressions, FieldsAreDefinedOnceAndReused) {
  const int32_t before = recdes::FIELD_COUNT.get();
  // What the parser compiles to make its own fields: no statement chain.
  ASSERT_EQ(compile({"COMPUTE QRNERROR/I5=;"}), 0);
  // An assignment with nothing after the equals sign only defines its field, so the count goes up
  // by one while the main slot stays 0.
  EXPECT_EQ(recdes::FIELD_COUNT.get(), before + 1);
  EXPECT_EQ(parms::MAIN_COMPUTE.get(), 0);
  const int n = field("QRNERROR");
  ASSERT_EQ(n, before + 1);
  // The same name and format: the same field; another format: a new one.
  ASSERT_EQ(compile({"COMPUTE QRNERROR/I5=7;"}), 0);
  EXPECT_EQ(field("QRNERROR"), n);
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("QRNERROR"), "7");
  ASSERT_EQ(compile({"COMPUTE QRNERROR/D8=1.5;"}), 0);
  EXPECT_EQ(field("QRNERROR"), n + 1);
  take();
  // A field without a format must exist; a database field may be a target.
  ASSERT_EQ(compile({"COMPUTE GRADE=GRADE+1;"}), 0);
  EXPECT_EQ(run(take()), 0);
  EXPECT_EQ(shown("GRADE"), "5");
}

TEST_F(Expressions, BlocksFollowDefinitionOrderInTheCoreChain) {
  // The core in use before the first compile, to be compared at the end with what is left after
  // the release.
  int32_t used_before = 0, left = 0;
  qn::test::core_fn<void(int32_t*, int32_t*)>("CHKCOR")(&used_before, &left);
  ASSERT_EQ(compile({"COMPUTE AA/D8=SALARY; BB/A4='X';"}), 0);
  take();
  ASSERT_EQ(compile({"VALIDATE CC/I1=GRADE GT 0;"}, expr::VALIDATE), 0);
  const int32_t v = take(expr::VALIDATE);
  EXPECT_NE(v, 0);
  std::vector<std::string> targets;
  for (uint32_t b = bins::CORE_CHAIN.get(); b != 0;) {
    // The size of a block is known only from its header, so the header is mapped first and then
    // the block again in full length.
    const uint8_t* blk = ia::ptr(b, exprchain::OP_AREA + exprchain::OP_HEADER_BYTES);
    const uint32_t size = exprchain::BLOCK_SIZE.get(blk);
    blk = ia::ptr(b, size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk + exprchain::FILE_NAME), 8), "EMP     ");
    EXPECT_EQ(exprchain::BLOCK_KIND.get(blk), 3);
    const uint8_t* op = blk + exprchain::OP_AREA;
    const int target = exprchain::TARGET_FIELD.get(op);
    std::string name(reinterpret_cast<const char*>(recdes::field_name(uint32_t(target)).ptr()), 2);
    targets.push_back(name);
    // The field entry names the field it defined.
    ASSERT_EQ(exprchain::FIELD_ENTRIES.get(op), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(op + exprchain::FIELD_ENTRY_AREA), 2), name);
    // The op list, read downwards to its 0 word, names every token once;
    // no token carries a code the compiled-procedure reader refuses.
    uint32_t at = exprchain::OP_LIST_LAST.get(op);
    int listed = 0;
    // The list holds 16-bit offsets from the start of the statement, each leading to a token whose
    // first byte is its code. It is walked from its last entry down, two bytes at a time, so a
    // missing 0 word at its lower end would let the walk run on.
    while (ld<uint16_t>(op + at) != 0) {
      const uint8_t code = op[ld<uint16_t>(op + at)];
      EXPECT_TRUE(code != 0 && code != 6 && code != 7 && code != 10 && code <= 50) << int(code);
      ++listed;
      at -= 2;
    }
    EXPECT_EQ(listed, exprchain::TOKEN_COUNT.get(op));
    EXPECT_EQ(op[exprchain::FIRST_TOKEN.get(op) + exprchain::TOKEN_BYTES * (listed - 1)], exprchain::OP_END);
    b = exprchain::NEXT_BLOCK.get(blk);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"AA", "BB", "CC"}));
  // Taking the handle out of its slot does not unlink the blocks: they are still in the core chain
  // and can be run until RLCSA releases them.
  EXPECT_EQ(run(v), 0);
  // Releasing the work areas gives the blocks back.
  auto* rlcsa = bind<void(const uint8_t*, const int16_t*, const int16_t*)>("QNSHARE", "RLCSA");
  const int16_t nine = 9;
  rlcsa(reinterpret_cast<const uint8_t*>("        "), &nine, &nine);
  EXPECT_EQ(bins::CORE_CHAIN.get(), 0u);
  int32_t used_after = 0;
  qn::test::core_fn<void(int32_t*, int32_t*)>("CHKCOR")(&used_after, &left);
  EXPECT_EQ(used_after, used_before);
}

TEST_F(Expressions, ActionStatementsJoinTheChainsOfTheirSegments) {
  uint8_t map[parms::SEGMENT_MAP_BYTES];
  // X uses a field of segment 1 and Y one of segment 2, so they go to the chains of those
  // segments. Z uses no database field and stays with segment 2, the one passed in.
  ASSERT_EQ(compile({"COMPUTE X/D8=SALARY+1; Y/D8=GROSS*2; Z/D8=3;"}, expr::COMPUTE, 2, map), 0);
  EXPECT_TRUE(bit(map, 1));
  EXPECT_TRUE(bit(map, 2));
  EXPECT_EQ(parms::MAIN_COMPUTE.get(), 0);
  const int32_t first = parms::MATCH_HANDLE.at(1).get(), second = parms::MATCH_HANDLE.at(2).get();
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  number("GROSS", 21);
  // Without this bit GROSS would count as missing and Y would come out as 0.
  set_bit(segments, 2);
  EXPECT_EQ(run(second), 0);
  EXPECT_EQ(shown("Y"), "42");
  EXPECT_EQ(shown("Z"), "3");
  EXPECT_EQ(shown("X"), "0") << "segment 1's statement is not in segment 2's chain";
  EXPECT_EQ(run(first), 0);
  EXPECT_EQ(shown("X"), "1501");
}

TEST_F(Expressions, AValueRestrictionIsABareTest) {
  uint8_t map[parms::SEGMENT_MAP_BYTES];
  ASSERT_EQ(compile({"RESTRICT SALARY LT 5000 AND GRADE GT 0;"}, expr::RESTRICTION, 0, map), 0);
  EXPECT_TRUE(bit(map, 1));
  // Segment 0 was passed, yet the chain is found under segment 1, where both tested fields lie.
  const int32_t h = parms::MATCH_HANDLE.at(1).get();
  EXPECT_EQ(run(h), 0);
  number("SALARY", 6000);
  // Set to a value the run would not leave, so the 0 below proves that it was written. A bare test
  // has no target field to name.
  currnt::REJECT_NUMBER.put(-1);
  EXPECT_EQ(run(h), 1);
  EXPECT_EQ(currnt::REJECT_NUMBER.get(), 0);
  // The restrictions of a password come as one text, "; " between them and
  // none at its end; the text is never continued on a procedure line.
  const std::string text = "GRADE GT 0; SALARY LT 9000";
  std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
  std::memcpy(currnt::LINE_AREA.ptr(), text.data(), text.size());
  currnt::SCAN_POSITION_32.put(0);
  currnt::CHARS_LEFT_32.put(int32_t(text.size()));
  // take() empties only the main slots. Clearing this one by hand keeps the first restriction out
  // of the chain compiled next.
  parms::MATCH_HANDLE.at(1).put(0);
  const int32_t kind = expr::RESTRICTION, segment = 1;
  int32_t status = -1;
  comctm(&kind, &segment, map, &status);
  ASSERT_EQ(status, 0);
  const int32_t two = parms::MATCH_HANDLE.at(1).get();
  EXPECT_EQ(run(two), 0);
  // 9500 passes GRADE GT 0 and fails SALARY LT 9000, so a 1 shows that the second test of the text
  // is in the chain as well.
  number("SALARY", 9500);
  EXPECT_EQ(run(two), 1);
  // Only a restriction may be a bare test.
  EXPECT_EQ(compile({"COMPUTE SALARY LT 5000;"}), 420);
}

TEST_F(Expressions, LabelsOfBranchesGoToTheCaseNameTable) {
  ASSERT_EQ(compile({"COMPUTE T/A13=IF GRADE EQ 1 THEN GOTO NOWHERE ELSE IF GRADE EQ 2 THEN PERFORM P1", "  ELSE GOTO NOWHERE;"}), 0);
  take();
  // Three branches name two labels. NOWHERE is used twice and entered once, so the table holds two
  // names of 12 bytes.
  ASSERT_EQ(crtstr::CASE_NAME_REFS.get(), 2);
  const uint8_t* table = ia::ptr(crtstr::CASE_NAME_REF_ADDRESS.get(), 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table), 24), "NOWHERE     P1          ");
  // The table grows past its first 64 entries and keeps them.
  for (int i = 0; i < 70; ++i) {
    std::string name = "CASE" + std::to_string(i);
    name.resize(12, ' ');
    int32_t status = -1;
    caselg(reinterpret_cast<const uint8_t*>(name.data()), &status);
    ASSERT_EQ(status, 0);
  }
  EXPECT_EQ(crtstr::CASE_NAME_REFS.get(), 72);
  EXPECT_GE(crtstr::CASE_NAME_REF_CAPACITY.get(), 72);
  // The address is read again because a table that grew may have moved. Entry 71, counted from 0,
  // is the last name added, CASE69, after the two labels and 69 other names.
  table = ia::ptr(crtstr::CASE_NAME_REF_ADDRESS.get(), 12 * 72);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table), 12), "NOWHERE     ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 12 * 71), 12), "CASE69      ");
}

TEST_F(Expressions, UserSubroutinesAreNeverLoaded) {
  auto* lnkxtm = bind<void(const uint8_t*, uint32_t*, const void*, const void*)>("QNSHARE", "LNKXTM");
  ASSERT_NE(lnkxtm, nullptr);
  for (const char* name : {"QNSHARE ", "QNCORE  ", "LIBC    ", "XYZ     "}) {
    // Filled with ones so that the 0 expected below must come from the call. Even the names of the
    // program's own modules are answered with 0.
    uint32_t address = 0xFFFFFFFF;
    lnkxtm(reinterpret_cast<const uint8_t*>(name), &address, nullptr, nullptr);
    EXPECT_EQ(address, 0u) << name;
  }
}

TEST_F(Expressions, TextLinesBecomeItems) {
  auto* subtp1 = bind<void(const uint8_t*, const int32_t*, uint8_t*, int32_t*, int32_t*)>("QNSHARE", "SUBTP1");
  ASSERT_NE(subtp1, nullptr);
  const std::string line = "PAY <SALARY> FOR <D.LAST_NAME << X";
  // out_length goes in as the room in out and comes back as the length used, which is why it is
  // set to 128 again before the second call.
  int32_t length = int32_t(line.size()), out_length = 128, status = -1;
  uint8_t out[128];
  subtp1(reinterpret_cast<const uint8_t*>(line.data()), &length, out, &out_length, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out_length % 4, 0);
  std::string walked;
  // The items follow one another until a 0 byte. A text item is two bytes, code and length, and
  // then its characters; a field item has the fixed size FIELD_ITEM_BYTES.
  for (int32_t at = 0; out[at] != 0;) {
    if (out[at] == expr::kItemText) {
      walked += "[" + std::string(reinterpret_cast<const char*>(out + at + 2), out[at + 1]) + "]";
      at += 2 + out[at + 1];
    } else {
      ASSERT_EQ(out[at], expr::kItemField);
      walked += "{" + std::to_string(expr::ITEM_FIELD.get(out + at)) + "/" + std::to_string(out[at + 1]) + "}";
      at += int32_t(expr::FIELD_ITEM_BYTES);
    }
  }
  // SALARY is field 4 and LAST_NAME field 2. The blank that ends <D.LAST_NAME stays in the text,
  // and the doubled << comes out as a single character.
  EXPECT_EQ(walked, "[PAY ]{4/2}[ FOR ]{2/1}[ < X]");
  const std::string bad = "<NOSUCH>";
  length = int32_t(bad.size());
  out_length = 128;
  subtp1(reinterpret_cast<const uint8_t*>(bad.data()), &length, out, &out_length, &status);
  EXPECT_EQ(status, 406);
  EXPECT_EQ(current_word(), "NOSUCH");
}

}  // namespace

namespace {

// SETELM writes a form's entries; FIXFORM fields and moves are placed in
// the columns their list gives them.
TEST_F(Expressions, FormEntriesAndTheirColumns) {
  auto* setelm = bind<void(uint8_t*, int32_t*, const int32_t*, const int32_t*, int32_t*)>("QNSHARE", "SETELM");
  ASSERT_NE(setelm, nullptr);
  const int32_t emp_id = field("EMP_ID"), last_name = field("LAST_NAME"), salary = field("SALARY");
  ASSERT_EQ(recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(last_name)).get(), 15);
  struct Row {
    int32_t code, second, status;
    int16_t first, word;  // the entry written (status 0)
  } rows[] = {
      {-emp_id, 9, 0, int16_t(emp_id), 9},        // columns 1-9
      {6000, 2, 0, 6000, 2},                      // 10-11 skipped
      {-last_name, 0, 0, int16_t(last_name), 0},  // its display length: 12-26
      {6000, -30, 0, 6000, -30},                  // back to the first column
      {-salary, 300, 0, int16_t(salary), 300},    // the whole record
      {-salary, 1, 429, 0, 0},                    // past its end
      {6000, 1, 429, 0, 0},
      {6001, 0, 0, 6001, 0},                      // the next record
      {-salary, 290, 0, int16_t(salary), 290},
      {-emp_id, 11, 429, 0, 0},
      {-emp_id, -1, 429, 0, 0},
      {emp_id, 0, 0, int16_t(emp_id), 0},         // a FREEFORM field
      {emp_id, 88, 0, int16_t(emp_id + 4000), 88},  // with its prompt text
      {9999, 0, 406, 0, 0},
      {0, 0, 406, 0, 0},
  };
  uint8_t list[4 * 32] = {};
  // Counts 16-bit words from 1. An entry takes two words, so an accepted one moves it on by 2, and
  // the entry written at position 3 occupies bytes 4 to 7 of the list.
  int32_t position = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.code << "," << r.second);
    // A refused entry must leave the position as it was, so that the next accepted one takes its
    // place. The rows build on each other's columns: after 290 columns, 11 more would end at 301,
    // past the 300 that filled a record before.
    const int32_t before = position;
    int32_t status = -1;
    setelm(list, &position, &r.code, &r.second, &status);
    EXPECT_EQ(status, r.status);
    if (r.status != 0) {
      EXPECT_EQ(position, before);
      continue;
    }
    EXPECT_EQ(position, before + 2);
    EXPECT_EQ(ld<int16_t>(list + 2 * (before - 1)), r.first);
    EXPECT_EQ(ld<int16_t>(list + 2 * before), r.word);
  }
}

TEST_F(Expressions, SetfilOpensAnInputDdname) {
  auto* setfil = bind<void(const uint8_t*, int32_t*)>("QNSHARE", "SETFIL");
  auto* opcall = qn::test::core_fn<void(const uint8_t*, int32_t*)>("OPCALL");
  ASSERT_TRUE(setfil && opcall);
  std::ofstream(work_dir() + "/T.DAT") << "1,2,3\r\n";
  // The file as name, type and a blank mode.
  std::string words = "FILEDEF TRANS   DISK    T       DAT             ????????";
  int32_t rc = -1;
  // SETFIL is given only the ddname, so the FILEDEF has to be in force before it is called.
  opcall(reinterpret_cast<const uint8_t*>(words.data()), &rc);
  ASSERT_EQ(rc & 0xFFFF, 0);
  int32_t status = -1;
  setfil(reinterpret_cast<const uint8_t*>("TRANS   "), &status);
  EXPECT_EQ(status, 0);
  words = "FILEDEF ABSENT  DISK    ABSENT  DAT             ????????";
  opcall(reinterpret_cast<const uint8_t*>(words.data()), &rc);
  status = -1;
  // The name is defined but no such file was written, so opening it must answer 1.
  setfil(reinterpret_cast<const uint8_t*>("ABSENT  "), &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
