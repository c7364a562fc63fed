// Statement buffers, names and clauses, descriptor areas and action lists,
// called as the interface modules call them (32-bit values, far addresses
// into emulated memory).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/mem.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/records.h"
#include "qn/sql/sqlda.h"
#include "qn/sql/stmt_buffer.h"

// These declarations are written out by hand, so a changed parameter list must be changed here as
// well.
QN_EXPORT int32_t _QSGBUFL(uint32_t list);
QN_EXPORT uint32_t _QSGACTL(int32_t n);
QN_EXPORT uint32_t _QSALCSDA(int32_t n);
QN_EXPORT int32_t _QSAPNSDA(uint32_t da, uint32_t entries, int32_t n, uint32_t field_info);
QN_EXPORT int32_t SQLPRTYPE(int16_t code, uint32_t name_out);
QN_EXPORT int32_t _QSQN2SQL(uint32_t missing, int32_t n, uint32_t entries, uint32_t record,
                            uint32_t rowbuf, uint32_t envfp);
QN_EXPORT int32_t _QSSQ2QRN(uint32_t missing, int32_t n, uint32_t entries, uint32_t rowbuf,
                            uint32_t record);

namespace {

using namespace qn;
namespace stmt = qn::sql::stmt;
namespace env = qn::sql::env;
namespace rec = qn::sql::records;

farptr alloc(uint32_t n) { return mkfp(mem::alloc(n), 0); }
farptr text(const std::string& s) { return mem::copy_text(s); }

// The text length is the distance between two far addresses in the same block. An empty buffer
// still asks for one byte, so that there is an address to read from, but yields an empty string.
std::string text_of(farptr buf) {
  uint8_t* b = mem::at(buf, stmt::kTextStart);
  uint32_t n = stmt::APPEND_POINT.get(b) - stmt::TEXT_START.get(b);
  return std::string(reinterpret_cast<char*>(mem::at(stmt::TEXT_START.get(b), n ? n : 1)), n);
}

// Each test makes its own environment block, so switches set in one do not reach another. The
// fields are set through b(), and the buffer routines get the same block through fp.
struct Env {
  farptr fp = alloc(env::kBlockBytes);
  uint8_t* b() { return mem::at(fp, env::kBlockBytes); }
};

// The limit is 32,759 characters: 32,758 go in at once, one more fits, and the next is lost. The
// return value alone does not show the loss, since both one-byte calls return 1; the text length
// and the refusal at the end do.
TEST(StatementBuffer, TextLimitsHoldAtTheLastByte) {
  Env e;
  farptr buf = _QSSTMCRT(e.fp);
  ASSERT_NE(buf, 0u);
  std::string big(32758, 'x');
  farptr chunk = alloc(32758);
  std::memcpy(mem::at(chunk, 32758), big.data(), big.size());
  EXPECT_EQ(_QSSTMM(buf, chunk, 32758), 32758);
  farptr one = text("y");
  EXPECT_EQ(_QSSTMM(buf, one, 1), 1);  // 32,758 written: exactly one more
  EXPECT_EQ(_QSSTMM(buf, one, 1), 1);  // 32,759 written: refused, the room (1) returned
  EXPECT_EQ(text_of(buf).size(), 32759u);
  // The buffer lost text: its statement is refused, never finished.
  farptr copy_out = alloc(8);
  testing::internal::CaptureStdout();
  EXPECT_EQ(_QSSTMSQL(buf, 1, 0, copy_out, copy_out + 4), 0u);
  // The C library under test keeps its own output buffers, so they are flushed before the captured
  // text is read.
  qn::clib::flush_all();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("(QRN2502)"), std::string::npos);
  // Starting the buffer afresh also clears the refusal, as the short statement that follows is
  // finished normally.
  _QSSTMINI(buf);
  EXPECT_EQ(_QSSTMEMP(buf), 1);
  _QSSTMC(buf, text("SELECT 1"));
  EXPECT_NE(_QSSTMSQL(buf, 1, 0, copy_out, copy_out + 4), 0u);
  _QSSTMDST(buf);
}

// Parameters are written with no name of their own, and the name appears when the statement is
// finished. The style picks its form, and the paired switch adds an indicator variable whose
// letters follow the kind: KD with KI for 1, MD with MI for 2.
TEST(StatementBuffer, HostVariablesAreNamedByStyleWhenFinished) {
  struct Case {
    uint32_t style;
    int32_t paired;
    int32_t kind;
    const char* want;
  } cases[] = {
      {1, 0, 0, "A = :A001 AND B = :A002"},
      {4, 0, 0, "A = :0001 AND B = :0002"},
      {8, 0, 0, "A = ?     AND B = ?    "},
      {0, 0, 0, "A = ? AND B = ?"},
      {1, 1, 1, "A = :KD003001:KI003001 AND B = :KD003002:KI003002"},
      {1, 1, 2, "A = :MD003001:MI003001 AND B = :MD003002:MI003002"},
  };
  // Statement number 3 is passed to _QSSTMSQL, so the paired names carry 003 and then the
  // parameter's place, as in KD003001. Under style 8 the question mark is padded to five
  // characters, the width of :A001, while style 0 leaves it bare.
  for (const Case& c : cases) {
    Env e;
    env::HOST_VARIABLE_STYLE.set(e.b(), c.style);
    farptr buf = _QSSTMCRT(e.fp);
    _QSSTMC(buf, text("A = "));
    _QSGPRM(buf, c.kind, 0, 6, 0, 10);
    _QSSTMC(buf, text(" AND B = "));
    _QSGPRM(buf, c.kind, 0, 1, 0, 4);
    farptr out = alloc(8);
    uint32_t lw = _QSSTMSQL(buf, 3, c.paired, out, out + 4);
    ASSERT_NE(lw, 0u);
    // The result points at a 16-bit length word, and the text starts two bytes after it.
    uint16_t n = ld<uint16_t>(mem::at(lw, 2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem::at(lw + 2, n)), n), c.want) << c.style;
    // The automatic numbers are statement x 1000 + k.
    farptr copy = ld<uint32_t>(mem::at(out, 4));
    uint8_t* cp = mem::at(copy, stmt::kTextStart);
    // Two records are mapped at once, since the second is read through the same pointer.
    uint8_t* p0 = mem::at(stmt::PARAM_START.get(cp), 2 * stmt::kParamBytes);
    EXPECT_EQ(stmt::prm::NUMBER.get(p0), 3001u);
    EXPECT_EQ(stmt::prm::NUMBER.get(p0 + stmt::kParamBytes), 3002u);
    _QSSTMDST(buf);
    mem::free(fpsel(copy));
  }
}

// The copy is taken at exactly 750 parameters to show that the limit itself is allowed. One more
// leaves the count at 750 but marks the buffer, and finishing it then gives 0.
TEST(StatementBuffer, The751stParameterRefusesTheStatement) {
  Env e;
  env::HOST_VARIABLE_STYLE.set(e.b(), 1);
  farptr buf = _QSSTMCRT(e.fp);
  for (int k = 0; k < 750; ++k) _QSGPRM(buf, 0, 0, 1, 0, 4);
  farptr out = alloc(8);
  farptr copy = _QSSTMCMP(buf);
  EXPECT_EQ(stmt::PARAM_COUNT.get(mem::at(copy, 30)), 750u);
  _QSGPRM(buf, 0, 0, 1, 0, 4);
  EXPECT_EQ(stmt::PARAM_COUNT.get(mem::at(buf, 30)), 750u);
  EXPECT_EQ(_QSSTMSQL(buf, 1, 0, out, out + 4), 0u);
}

// Each buffer has one parameter, the first in its own text. After the join the one from the second
// buffer must come out as :A002, so names have to follow the place in the joined statement.
TEST(StatementBuffer, ConcatenationMovesParametersAndKeepsLimits) {
  Env e;
  env::HOST_VARIABLE_STYLE.set(e.b(), 1);
  farptr a = _QSSTMCRT(e.fp), b = _QSSTMCRT(e.fp);
  _QSSTMC(a, text("X = "));
  _QSGPRM(a, 0, 0, 1, 0, 4);
  _QSSTMC(b, text("(Y + "));
  _QSGPRM(b, 0, 0, 1, 0, 4);
  _QSSTMC(b, text(")"));
  // The second statement is joined from its compacted copy, not from the buffer it was written in.
  farptr bc = _QSSTMCMP(b);
  _QSSTMC(a, text(" AND "));
  _QSSTMCNC(a, bc);
  farptr out = alloc(8);
  uint32_t lw = _QSSTMSQL(a, 1, 0, out, out + 4);
  ASSERT_NE(lw, 0u);
  uint16_t n = ld<uint16_t>(mem::at(lw, 2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem::at(lw + 2, n)), n), "X = :A001 AND (Y + :A002)");
}

TEST(NamesAndClauses, WritersFollowTheEnvironment) {
  Env e;
  farptr buf = _QSSTMCRT(e.fp);
  auto fresh = [&] { _QSSTMINI(buf); };
  fresh();
  // Without its switch in the environment the clause writer adds nothing; the same call writes the
  // clause once bit 0x02 is on.
  _QSGOPF(buf, 20);
  EXPECT_EQ(text_of(buf), "");
  env::OPTIMIZE_SWITCHES.set(e.b(), 0x02);
  _QSGOPF(buf, 20);
  EXPECT_EQ(text_of(buf), " OPTIMIZE FOR 20 ROWS");
  fresh();
  _QSGOPF(buf, 1);
  EXPECT_EQ(text_of(buf), " OPTIMIZE FOR 1 ROW");
  fresh();
  env::CAST_SWITCHES.set(e.b(), 0x01);
  // Five packed bytes hold nine digits and a sign (2 x 5 - 1 = 9), so length 5 with 2 decimals
  // becomes DECIMAL(09,02).
  _QSGCAST(4, 5, 2, buf);
  EXPECT_EQ(text_of(buf), "(DECIMAL(09,02))");
  fresh();
  _QSGFFT(buf);
  EXPECT_EQ(text_of(buf), "");

  // Table entry 1: "EMP" between double quotes, no owner; index name.
  farptr entries = alloc(rec::kTabEntryBytes);
  uint8_t* t = mem::at(entries, rec::kTabEntryBytes);
  // The length counts the quotes: three letters and two quotes make 5.
  rec::TAB_NAME_LENGTH.set(t, 5);
  std::memcpy(t + rec::TAB_NAME, "\"EMP\"", 5);
  fresh();
  // The suffix must go inside the closing quote, or the result would not be one quoted name.
  _QSGIXN(1, 0, entries, buf, e.fp);
  EXPECT_EQ(text_of(buf), "\"EMPIX\"");
  fresh();
  // The last argument numbers the correlation name, giving T12 here; 0 leaves it out, as in the
  // call below.
  _QSGTBN(1, 0, entries, buf, e.fp, 12);
  EXPECT_EQ(text_of(buf), "\"EMP\" T12");
  fresh();
  // Table number 0 means the name comes from the second argument, eight characters long, with its
  // trailing blanks dropped.
  farptr name8 = text("CAR     ");
  _QSGTBN(0, name8, entries, buf, e.fp, 0);
  EXPECT_EQ(text_of(buf), "CAR");
}

// A refused name adds nothing to the text, which would leave a statement cut short after FROM. The
// buffer therefore remembers the refusal, and finishing returns 0 with message QRN2501.
TEST(NamesAndClauses, NamesThatAreNoIdentifiersRefuseTheStatement) {
  const char* bad[] = {"EMP; DROP", "1EMP", "E\"MP", "A B", "X--", ""};
  for (const char* name : bad) {
    Env e;
    farptr buf = _QSSTMCRT(e.fp);
    farptr entries = alloc(rec::kTabEntryBytes);
    uint8_t* t = mem::at(entries, rec::kTabEntryBytes);
    rec::TAB_NAME_LENGTH.set(t, static_cast<uint32_t>(std::strlen(name)));
    std::memcpy(t + rec::TAB_NAME, name, std::strlen(name));
    _QSSTMC(buf, text("SELECT * FROM "));
    _QSGTBN(1, 0, entries, buf, e.fp, 0);
    EXPECT_EQ(text_of(buf), "SELECT * FROM ") << name;
    farptr out = alloc(8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(_QSSTMSQL(buf, 1, 0, out, out + 4), 0u) << name;
    qn::clib::flush_all();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(QRN2501)"), std::string::npos) << name;
  }
  // A column name over 66 characters, and one with a quote.
  for (std::string col : {std::string(67, 'C'), std::string("A'B")}) {
    // The 67-character name is one past the limit. The quote in the other sits in the middle, so a
    // check of the first character alone would not catch it.
    Env e;
    farptr buf = _QSSTMCRT(e.fp);
    farptr names = alloc(100);
    uint8_t* l = mem::at(names, 100);
    rec::CN_FIELD.set(l, 1);
    rec::CN_LENGTH.set(l, static_cast<uint16_t>(col.size()));
    std::memcpy(l + rec::CN_NAME, col.data(), col.size());
    farptr fi = alloc(rec::kFieldInfoBytes);
    rec::FI_NAMES.set(mem::at(fi, rec::kFieldInfoBytes), names);
    // The list holds a single entry, so its length is the fixed part of that entry plus the name.
    rec::FI_NAMES_LENGTH.set(mem::at(fi, rec::kFieldInfoBytes), rec::CN_NAME + static_cast<uint32_t>(col.size()));
    _QSGCOL(buf, 1, fi, 0);
    EXPECT_EQ(text_of(buf), "");
    farptr out = alloc(8);
    EXPECT_EQ(_QSSTMSQL(buf, 1, 0, out, out + 4), 0u);
  }
}

// The area for three columns takes 16 + 3 x 44 = 148 bytes, and the action list 8 + 3 x 22 = 74.
TEST(DescriptorAreas, SizesTypesAndLengths) {
  farptr da = _QSALCSDA(3);
  uint8_t* h = mem::at(da, 148);
  EXPECT_EQ(qn::sql::sqlda::TOTAL_LENGTH.get(h), 148u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 8), "SQLDA   ");

  farptr list = _QSGACTL(3);
  uint8_t* l = mem::at(list, 8 + 66);
  namespace a = qn::sql::actlist;
  struct Col {
    // The wanted types are the odd SQL codes, which allow NULL. A decimal's length holds two
    // numbers: 0x0902 is precision 9 and scale 2, from five packed bytes with 2 decimals.
    uint16_t type, len, dec, want_type, want_len;
  } cols[] = {{4, 5, 2, 485, 0x0902}, {1, 2, 0, 501, 2}, {1, 4, 0, 497, 4}};
  uint32_t off = 0;
  for (int k = 0; k < 3; ++k) {
    uint8_t* e = l + a::entry_at(k);
    a::TYPE.set(e, cols[k].type);
    a::SQL_LENGTH.set(e, cols[k].len);
    a::DECIMALS.set(e, cols[k].dec);
    a::BUFFER_OFFSET.set(e, off);
    // Each value is preceded by a two-byte indicator, so the three columns take 7 + 4 + 6 = 17
    // bytes, the length _QSGBUFL must return.
    off += cols[k].len + 2;
  }
  EXPECT_EQ(_QSGBUFL(list), static_cast<int32_t>(off));
  EXPECT_EQ(_QSAPNSDA(da, list + 8, 3, 0), 3);
  for (int k = 0; k < 3; ++k) {
    uint8_t* e = h + qn::sql::sqlda::entry_at(k);
    EXPECT_EQ(qn::sql::sqlda::SQLTYPE.get(e), cols[k].want_type);
    EXPECT_EQ(qn::sql::sqlda::SQLLEN.get(e), cols[k].want_len);
  }
  // A row buffer past 65,535 bytes is refused: 16 columns of 4,096 bytes.
  farptr wide = _QSGACTL(16);
  uint8_t* w = mem::at(wide, 8 + 22 * 16);
  for (uint32_t k = 0; k < 16; ++k) {
    a::TYPE.set(w + a::entry_at(k), 6);
    a::SQL_LENGTH.set(w + a::entry_at(k), 4096);
    a::BUFFER_OFFSET.set(w + a::entry_at(k), k * 4098);
  }
  farptr da16 = _QSALCSDA(16);
  EXPECT_EQ(_QSAPNSDA(da16, wide + 8, 15, 0), 15);  // 15 columns end at 61,470
  farptr da16b = _QSALCSDA(16);
  // Refusal is complete: the result is 0 and no column counts as in use, though 15 of the 16 would
  // have fitted.
  EXPECT_EQ(_QSAPNSDA(da16b, wide + 8, 16, 0), 0);  // the 16th would end at 65,568
  EXPECT_EQ(qn::sql::sqlda::IN_USE.get(mem::at(da16b, 16)), 0);
  farptr name = alloc(4);
  EXPECT_EQ(SQLPRTYPE(56, name), 3);
  EXPECT_EQ(SQLPRTYPE(0, name), 17);
}

// Engine record to row buffer and back: types 1, 2, 3, 4, 6, 11 with a
// missing value that travels as NULL.
TEST(DescriptorAreas, ValuesMoveBothWaysWithMissingValuesAsNull) {
  namespace a = qn::sql::actlist;
  struct Col {
    uint16_t type, len, dec;
  } cols[] = {{1, 4, 0}, {2, 4, 0}, {3, 8, 0}, {4, 5, 2}, {6, 6, 0}, {11, 4, 1}, {1, 4, 0}};
  const int n = 7;
  farptr list = _QSGACTL(n);
  uint8_t* l = mem::at(list, 8 + 22 * n);
  // The record holds the columns in slots of 8 bytes, one a column.
  constexpr uint32_t kSlot = 8;
  const auto slot = [](int k) { return kSlot * uint32_t(k); };
  uint32_t roff = 0, boff = 0;
  for (int k = 0; k < n; ++k) {
    uint8_t* e = l + a::entry_at(k);
    a::TYPE.set(e, cols[k].type);
    // A date has two lengths: 4 bytes as a day number in the record and 10 characters in the row
    // buffer.
    a::SQL_LENGTH.set(e, cols[k].type == 11 ? 10 : cols[k].len);
    a::STORED_LENGTH.set(e, cols[k].len);
    a::DECIMALS.set(e, cols[k].dec);
    a::RECORD_OFFSET.set(e, roff);
    a::BUFFER_OFFSET.set(e, boff);
    a::MISSING_SWITCH.set(e, 1);
    roff += kSlot;
    // Two bytes for the indicator, the value, and one byte more. All seven columns take 62 bytes
    // of the 200 allocated.
    boff += 2 + (cols[k].type == 11 ? 10 : cols[k].len) + 1;
  }
  farptr missing = alloc(8 * 13);
  st<int32_t>(mem::at(missing, 8), -99999);  // type 1's missing value
  farptr rec = alloc(100), back = alloc(100), row = alloc(200);
  uint8_t* r = mem::at(rec, 100);
  st<int32_t>(r, 42);
  float f = 1.5f;
  std::memcpy(r + slot(1), &f, 4);
  double d = -2.25;
  std::memcpy(r + slot(2), &d, 8);
  // The digits are 001234500 with C as the plus sign; with 2 decimals that is 12345.00.
  const uint8_t packed[5] = {0x00, 0x12, 0x34, 0x50, 0x0C};
  std::memcpy(r + slot(3), packed, 5);
  std::memcpy(r + slot(4), "SMITH ", 6);
  // Day 1 is 1 January 1901: the 94 years to the end of 1994 have 94 x 365 + 23 leap days = 34,333
  // days, and 15 June is day 166 of its year, which gives 34,499.
  st<int32_t>(r + slot(5), 34499);  // 15 June 1995 as a day number
  st<int32_t>(r + slot(6), -99999);
  EXPECT_EQ(_QSQN2SQL(missing, n, list + 8, rec, row, 0), 1);
  uint8_t* rb = mem::at(row, 200);
  uint8_t* date_entry = l + a::entry_at(5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rb + a::BUFFER_OFFSET.get(date_entry) + 2), 10), "1995-06-15");
  // The last column holds the missing value of its type, so it must leave with indicator -1.
  EXPECT_EQ(ld<int16_t>(rb + a::BUFFER_OFFSET.get(l + a::entry_at(6))), -1);
  EXPECT_EQ(_QSSQ2QRN(missing, n, list + 8, row, back), 0);
  uint8_t* bk = mem::at(back, 100);
  // Compares just the stored bytes of each slot, as the rest of a slot is not part of the value.
  // For the last column the -99999 must be put back from the table of missing values, since the
  // row carried it as NULL.
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(std::memcmp(bk + 8 * k, r + 8 * k, cols[k].len), 0) << "column " << k;
}

}  // namespace

QN_EXPORT void _QSERR1(uint32_t sqlda, uint32_t unused, uint32_t envfp);

namespace {

TEST(DescriptorAreas, ColumnsTheDatabaseCouldNotConvertAreReportedWhenAsked) {
  namespace da = qn::sql::sqlda;
  farptr sqlda = _QSALCSDA(2);
  uint8_t* h = mem::at(sqlda, da::bytes_for(2));
  da::IN_USE.set(h, 2);
  farptr inds = alloc(4);
  st<int16_t>(mem::at(inds, 4), 0);
  // The second column alone has the mark for a failed conversion, so SALARY is the name to expect
  // and EMPID must stay out of the report in both runs.
  st<int16_t>(mem::at(inds, 4) + 2, qn::sql::kIndNotConverted);
  for (int k = 0; k < 2; ++k) {
    uint8_t* e = h + da::entry_at(uint32_t(k));
    da::INDICATOR.set(e, inds + 2u * uint32_t(k));
    std::memset(e + da::NAME, ' ', da::NAME_BYTES);
    std::memcpy(e + da::NAME, k ? "SALARY" : "EMPID ", 6);
    da::NAME_LENGTH.set(e, da::NAME_BYTES);
  }
  for (bool asked : {false, true}) {
    Env e;
    // The same descriptor area is used with the switch off and on, so the environment is the one
    // thing that decides whether the message appears.
    env::CONVERSION_REPORT.set(e.b(), asked ? 0x400 : 0);
    testing::internal::CaptureStdout();
    _QSERR1(sqlda, 0, e.fp);
    qn::clib::flush_all();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("(QRN1425)") != std::string::npos, asked) << out;
    EXPECT_EQ(out.find("SALARY") != std::string::npos, asked) << out;
    EXPECT_EQ(out.find("EMPID"), std::string::npos) << out;
  }
}

}  // namespace

#include "qn/adapt/field_descriptor.h"
// Returns the column type, which the test compares with the type stored in the entry as well.
QN_EXPORT int32_t _QSFORMT(uint32_t entry, int32_t n, uint32_t descriptors, int32_t limit, int32_t actual);

namespace {

TEST(ColumnFormats, FieldsSeenAsSqlColumns) {
  namespace fd = qn::adapt::fd;
  struct Case {
    int16_t type, length, decimals;
    uint8_t attribute_bits;
    int32_t limit;
    int32_t want_type, want_length, want_decimals;
  } cases[] = {
      {4, 5, 2, 0, 9, 4, 5, 2},
      {4, 5, 2, 0x40, 9, 4, 5, 0},     // packed integer edit: no decimals
      {11, 4, 1, 0, 9, 1, 4, 1},        // a stored date without date edit is an integer
      {11, 4, 1, 0x80, 9, 11, 10, 1},   // with it, a date of 10 characters
      {11, 4, 1, 0, 0, 11, 10, 1},      // a computed date stays a date
      {12, 8, 0, 0, 9, 12, 4096, 0},
      {6, 20, 0, 0, 9, 6, 20, 0},
  };
  for (const Case& c : cases) {
    farptr desc = alloc(fd::kBytes);
    uint8_t* d = mem::at(desc, fd::kBytes);
    // Actual and display formats are set alike, so differences in the result come from the
    // attribute bits and the limit. Field 1 lies within a limit of 9 but beyond a limit of 0,
    // which is what makes the date in the fifth case a computed one.
    fd::ACTUAL_TYPE.set(d, c.type);
    fd::ACTUAL_LENGTH.set(d, c.length);
    fd::ACTUAL_DECIMALS.set(d, c.decimals);
    fd::DISPLAY_TYPE.set(d, c.type);
    fd::DISPLAY_LENGTH.set(d, c.length);
    fd::DISPLAY_DECIMALS.set(d, uint8_t(c.decimals));
    fd::ATTRIBUTE_BITS.set(d, c.attribute_bits);
    fd::INTERNAL_OFFSET.set(d, 40);
    farptr entry = alloc(rec::kFormatBytes);
    EXPECT_EQ(_QSFORMT(entry, 1, desc, c.limit, 1), c.want_type) << c.type;
    uint8_t* e = mem::at(entry, rec::kFormatBytes);
    EXPECT_EQ(rec::FM_TYPE.get(e), c.want_type);
    EXPECT_EQ(rec::FM_LENGTH.get(e), c.want_length) << c.type;
    EXPECT_EQ(rec::FM_DECIMALS.get(e), c.want_decimals) << c.type;
    EXPECT_EQ(rec::FM_PLACE.get(e), 40);
  }
}

}  // namespace

QN_EXPORT int32_t _QSSINT(uint32_t description, uint32_t envfp, uint32_t entries, uint32_t number_out,
                          uint32_t count_fp, uint32_t base, uint32_t differing_fp);

namespace {

// Registering returns the table's number, and a name met again returns its old number and raises
// its use count. SALES.EMP and HQ.SALES.EMP count as two tables because the location is part of
// the name.
TEST(TableList, TablesAreRegisteredOnceAndWrittenWithTheirParts) {
  Env e;
  env::LOCATION_SWITCHES.set(e.b(), 0x01);  // location prefix
  farptr entries = alloc(204 * 8), count = alloc(4), number = alloc(4), differing = alloc(4);
  farptr texts = alloc(1024), desc = alloc(400);
  auto add = [&](const std::string& dotted) {
    uint8_t* t = mem::at(texts, 1024);
    std::memset(t, ' ', 1024);
    std::memcpy(t + 500, dotted.data(), dotted.size());
    uint8_t* d = mem::at(desc, 400);
    // The length takes in three of the blanks around the name, yet the name must still match its
    // earlier entry and be written without them.
    rec::FD_NAME_LENGTH.set(d, static_cast<uint16_t>(dotted.size() + 3));  // trailing blanks are dropped
    rec::FD_NAME_PLACE.set(d, 500);
    return _QSSINT(desc, e.fp, entries, number, count, texts, differing);
  };
  EXPECT_EQ(add("SALES.EMP"), 1);
  EXPECT_EQ(add("DEPT"), 2);
  EXPECT_EQ(add("SALES.EMP"), 1);
  EXPECT_EQ(ld<uint32_t>(mem::at(entries, 204) + 32), 2u);  // used twice
  EXPECT_EQ(add("HQ.SALES.EMP"), 3);
  EXPECT_EQ(ld<uint32_t>(mem::at(count, 4)), 3u);
  // Four parts are more than location, owner and table, so the result is 0.
  EXPECT_EQ(add("A.B.C.D"), 0);  // no name of a table
  farptr buf = _QSSTMCRT(e.fp);
  for (int n = 1; n <= 3; ++n) {
    _QSGTBN(n, 0, entries, buf, e.fp, 0);
    _QSSTMC(buf, text(" "));
  }
  EXPECT_EQ(text_of(buf), "SALES.EMP DEPT HQ.SALES.EMP ");
}

}  // namespace

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "host_loader.h"
#include "qn/adapt/trace.h"
#include "temp_dir.h"

QN_EXPORT void _QSSTMDMP(uint32_t length_word);

namespace {

// A finished statement dumped to trace file 4: pieces of at most 64
// characters cut after a comma or a blank, the last with ";".
TEST(StatementDump, PiecesOfSixtyFourCharactersOnTraceFileFour) {
  qn::test::TempDir dir;
  // The trace file is created in the current directory, so the test moves into its own directory
  // before the file is defined.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<uint8_t> list;
  for (std::string w : {"FILEDEF", "FSTRACE4", "DISK", "T4", "TXT", " ", "????????"}) {
    // The command is passed as a list of eight-byte words, so shorter ones are filled with blanks.
    w.resize(8, ' ');
    list.insert(list.end(), w.begin(), w.end());
  }
  int32_t rc = -1;
  qn::test::core_fn<void(const uint8_t*, int32_t*)>("OPCALL")(list.data(), &rc);
  ASSERT_EQ(rc & 0xFFFF, 0);
  // The trace file is opened after FILEDEF has tied FSTRACE4 to T4 TXT, and before the dump that
  // writes to it.
  ASSERT_EQ(_NTTROP(4), 1);
  Env e;
  farptr buf = _QSSTMCRT(e.fp);
  const std::string text =
      "SELECT EMPID, LNAME, SALARY, HIRED, DEPARTMENT, MANAGER, LOCATION FROM EMP WHERE (EMPID > 1)";
  _QSSTMC(buf, mem::copy_text(text));
  farptr out = alloc(8);
  uint32_t lw = _QSSTMSQL(buf, 1, 0, out, out + 4);
  ASSERT_NE(lw, 0u);
  _QSSTMDMP(lw);
  // The file is closed first so that all its lines are on disk when the stream below reads them.
  qn::test::core_fn<void(const uint8_t*, const void*)>("CLOSE")(reinterpret_cast<const uint8_t*>("FSTRACE4"), nullptr);
  std::ifstream in(dir.path() + "/T4.TXT", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Character 64 is inside LOCATION: the piece ends at the blank before it.
  EXPECT_NE(all.find("   SELECT EMPID, LNAME, SALARY, HIRED, DEPARTMENT, MANAGER,\r\n"), std::string::npos) << all;
  // The rest of the statement fits in one piece, and being the last it ends with a semicolon.
  EXPECT_NE(all.find("\n   LOCATION FROM EMP WHERE (EMPID > 1);\r\n"), std::string::npos) << all;
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
