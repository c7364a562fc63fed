// Engine records through the descriptor areas and back, on SQLite and on a
// private PostgreSQL server: an action list of the types 1, 2, 3, 4, 6, 11
// and 12, its SQLDA made and fixed up by the translator's routines, the
// record's values moved into the row buffer (_QSQN2SQL), inserted by
// QNODBC, fetched again and moved back (_QSSQ2QRN).  Missing values travel
// as NULLs and come back as the missing values.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_harness.h"
#include "qn/sql/sqlda.h"

namespace {

using qn::farptr;
using qn::test::Db;
using qn::test::Driver;
using qn::test::Source;
namespace act = qn::sql::actlist;
namespace lt = qn::sql::longtext;

farptr alloc(uint32_t n) { return qn::mkfp(qn::mem::alloc(n), 0); }

struct Col {
  uint16_t type, sql_length, stored, decimals;
};
// Integer, single, double, packed(5, 2 decimals), text(8), date (day
// numbers), long text.
const Col kCols[] = {{1, 4, 4, 0}, {2, 4, 4, 0}, {3, 8, 8, 0}, {4, 5, 5, 2},
                     {6, 8, 8, 0}, {11, 10, 4, 1}, {12, 4096, 8, 0}};
constexpr int kN = 7;
constexpr uint32_t kRecordStep = 16;
// The columns by their place in kCols, and where each lies in a record.
enum Column { kInteger, kSingle, kDouble, kPacked, kText, kDate, kLongText };
constexpr uint32_t place(Column c) { return uint32_t(c) * kRecordStep; }

// The action list of the 7 columns: values at 16-byte steps of the record.
farptr action_list() {
  farptr list = _QSGACTL(kN);
  uint8_t* l = qn::mem::at(list, act::entry_at(kN));
  uint32_t boff = 0;
  for (int k = 0; k < kN; ++k) {
    uint8_t* e = l + act::entry_at(uint32_t(k));
    act::FIELD.set(e, uint16_t(k + 1));
    act::TYPE.set(e, kCols[k].type);
    act::SQL_LENGTH.set(e, kCols[k].sql_length);
    act::STORED_LENGTH.set(e, kCols[k].stored);
    act::DECIMALS.set(e, kCols[k].decimals);
    act::RECORD_OFFSET.set(e, uint32_t(k) * kRecordStep);
    act::BUFFER_OFFSET.set(e, boff);
    act::MISSING_SWITCH.set(e, 1);
    boff += kCols[k].sql_length + 2u;
  }
  return list;
}

// The SQLDA of the list over a row buffer of its own.
farptr sqlda_for(farptr list, farptr* row) {
  farptr da = _QSALCSDA(kN);
  EXPECT_EQ(_QSAPNSDA(da, list + 8, kN, 0), kN);
  *row = alloc(uint32_t(_QSGBUFL(list)) + 16);
  _QSSDAFX(da + 16, kN, 0, qn::fpsel(*row));
  return da;
}

class RoundTrip : public ::testing::TestWithParam<Db> {};

INSTANTIATE_TEST_SUITE_P(Databases, RoundTrip, ::testing::Values(Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) { return std::string(qn::test::db_name(p.param)); });

TEST_P(RoundTrip, EngineRecordsComeBackAsTheyWentWithMissingValues) {
  Source src(GetParam());
  Driver d;
  const bool pg = GetParam() == Db::postgresql;
  ASSERT_EQ(d.run(std::string("CREATE TABLE RT (N INTEGER, I INTEGER, R REAL, F ") + (pg ? "DOUBLE PRECISION" : "DOUBLE") +
                  ", P DECIMAL(9,2), C CHAR(8), D DATE, L TEXT)"),
            0)
      << d.error_text();
  // The missing values, 8 bytes per type.
  farptr missing = alloc(8 * 13);
  qn::st<int32_t>(qn::mem::at(missing, 8), -99999);                 // type 1
  qn::st<float>(qn::mem::at(missing + 8, 8), -1.0f);                 // type 2
  qn::st<double>(qn::mem::at(missing + 16, 8), -1.0);                // type 3
  const uint8_t packed_missing[5] = {0x99, 0x99, 0x99, 0x99, 0x9D};  // type 4
  std::memcpy(qn::mem::at(missing + 24, 8), packed_missing, 5);
  std::memcpy(qn::mem::at(missing + 40, 8), ".       ", 8);          // type 6
  qn::st<int32_t>(qn::mem::at(missing + 80, 8), -99999);             // type 11

  // Record 1 holds a value of every type; record 2 the missing values.
  farptr block = alloc(4096);  // one long-text block
  const std::string long_text = std::string(5000, 'x');
  std::memcpy(qn::mem::at(block, lt::kBlockText), long_text.data(), lt::kBlockText);
  farptr block2 = alloc(4096);
  std::memcpy(qn::mem::at(block2, lt::kBlockText), long_text.data() + lt::kBlockText,
              long_text.size() - lt::kBlockText);
  lt::NEXT_BLOCK.set(qn::mem::at(block, lt::kBlockText + 4), block2);
  farptr rec1 = alloc(256), rec2 = alloc(256);
  uint8_t* r1 = qn::mem::at(rec1, 256);
  qn::st<int32_t>(r1 + place(kInteger), 123456);
  qn::st<float>(r1 + place(kSingle), 0.5f);
  qn::st<double>(r1 + place(kDouble), 1.0 / 3.0);
  const uint8_t packed[5] = {0x00, 0x01, 0x23, 0x45, 0x0D};  // -123.45
  std::memcpy(r1 + place(kPacked), packed, 5);
  std::memcpy(r1 + place(kText), "O'NEIL  ", 8);
  qn::st<int32_t>(r1 + place(kDate), 34499);  // 15 June 1995
  lt::LENGTH.set(r1 + place(kLongText), uint32_t(5000 + 2));  // characters + 2
  lt::FIRST_BLOCK.set(r1 + place(kLongText), block);
  uint8_t* r2 = qn::mem::at(rec2, 256);
  for (int k = 0; k < kN - 1; ++k) std::memcpy(r2 + k * kRecordStep, qn::mem::at(missing + (kCols[k].type - 1) * 8, 8), kCols[k].stored);
  // An empty long text (length word 0, no block) is the missing long text.

  farptr list = action_list();
  farptr row = 0;
  farptr da = sqlda_for(list, &row);
  // Insert both records with the row number in front.
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(_QSQN2SQL(missing, kN, list + 8, n == 1 ? rec1 : rec2, row, 0), n == 1 ? 0 : kN);
    std::string sql = "INSERT INTO RT VALUES (" + std::to_string(n) + ", :A001, :A002, :A003, :A004, :A005, :A006, :A007)";
    ASSERT_EQ(d.run(sql, da), 0) << d.error_text();
  }
  ASSERT_EQ(d.run("SELECT I, R, F, P, C, D, L FROM RT ORDER BY N"), 0) << d.error_text();
  farptr back1 = alloc(256), back2 = alloc(256);
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, da), 0) << d.error_text();
  EXPECT_EQ(_QSSQ2QRN(missing, kN, list + 8, row, back1), 0);
  uint8_t* b1 = qn::mem::at(back1, 256);
  for (int k = 0; k < kN - 1; ++k)
    EXPECT_EQ(std::memcmp(b1 + k * kRecordStep, r1 + k * kRecordStep, kCols[k].stored), 0) << "column " << k;
  // The long text comes back cut to 4,092 characters, "%$" behind them.
  EXPECT_EQ(lt::LENGTH.get(b1 + place(kLongText)), 4092u + 2);
  const uint8_t* chars = qn::mem::at(lt::FIRST_BLOCK.get(b1 + place(kLongText)), 4094);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chars), 4092), std::string(4092, 'x'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chars) + 4092, 2), "%$");

  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, da), 0) << d.error_text();
  std::memset(qn::mem::at(back2, 256), 0x55, 256);
  EXPECT_EQ(_QSSQ2QRN(missing, kN, list + 8, row, back2), 1);  // every column NULL
  uint8_t* b2 = qn::mem::at(back2, 256);
  for (int k = 0; k < kN; ++k)
    EXPECT_EQ(std::memcmp(b2 + k * kRecordStep, r2 + k * kRecordStep, kCols[k].stored), 0) << "column " << k;
  EXPECT_EQ(d.call(qn::odbc::kFetch, 1, da), qn::odbc::kNoMoreRows);
}

}  // namespace
