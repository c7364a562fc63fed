// TABLE over files the external file adapter serves, as a user types it:
// a fixed-column text file and a keyed store (written beforehand with the
// sqlite3 program, as its format is drawn), read by the same PRINT and IF
// phrases as a QUARN database; missing and damaged files are said and
// the report ends in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "quarn_run.h"

namespace {

using namespace qn::e2e;

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

const char* const kEmpF =
    "FILENAME=EMPF, SUFFIX=FIX,$\n"
    "SEGNAME=EMPF, SEGTYPE=S0,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, ACTUAL=A15,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=I6, ACTUAL=A6,$\n";
const char* const kEmpFData =
    "A00001SMITH          001200\r\n"
    "A00002JONES          000900\r\n"
    "A00003LEE            001500\r\n";

const char* const kEmpK =
    "FILENAME=EMPK, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPK, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, FORMAT=A15, ACTUAL=A15,$\n"
    "FIELDNAME=SALARY, FORMAT=I6, ACTUAL=I4,$\n";

// A session in directory dir: its output without carriage returns.
Result session(const std::string& dir, const std::string& typed, const std::vector<std::string>& env = {}) {
  Invocation in;
  in.cwd = dir;
  in.args = {"NOMENU"};
  in.input = typed + "FIN\n";
  in.env = env;
  in.timeout_seconds = 60;
  Result r = run(in);
  std::string out;
  for (char c : r.out)
    if (c != '\r') out += c;
  r.out = out;
  return r;
}

// What each request printed: the lines after its END up to the next
// command's prompt.
std::vector<std::string> reports(const std::string& out) {
  std::vector<std::string> found;
  const std::string end = "TAB>END\n";
  for (size_t at = out.find(end); at != std::string::npos; at = out.find(end, at + 1)) {
    const size_t from = at + end.size();
    const size_t to = out.find(">>", from);
    found.push_back(out.substr(from, to == std::string::npos ? std::string::npos : to - from));
  }
  return found;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : bytes) h += std::string(1, digits[c >> 4]) + digits[c & 15];
  return h;
}

// Fixture K's store, as the driver keeps one (its schema as drawn, keys
// of class 6 kept as they are), written by the sqlite3 program: an
// employee id, a name and a salary as a 4-byte little-endian integer.
std::string fixture_k(const std::vector<std::tuple<std::string, std::string, int32_t>>& rows) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMPK.MAS", kEmpK);
  write_file(dir + "/EMPK.ACX", "FILE=EMPK,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n");
  std::string sql =
      "PRAGMA application_id = 1364613169; PRAGMA user_version = 1;"
      "CREATE TABLE qvx_meta(k TEXT PRIMARY KEY, v TEXT);"
      "CREATE TABLE qvx_rec(k BLOB PRIMARY KEY, r BLOB) WITHOUT ROWID;"
      "CREATE TABLE qvx_seq(n INTEGER PRIMARY KEY, r BLOB);"
      "CREATE TABLE qvx_alt(p, k, pk);"
      "INSERT INTO qvx_meta VALUES ('kind', 'KSDS'), ('key', '0:6:6');";
  for (const auto& [id, name, salary] : rows) {
    std::string record = id + name + std::string(15 - name.size(), ' ');
    for (int b = 0; b < 4; ++b) record += char(uint32_t(salary) >> (8 * b) & 0xFF);
    sql += "INSERT INTO qvx_rec VALUES (X'" + hex(id) + "', X'" + hex(record) + "');";
  }
  Invocation in;
  in.program = "/usr/bin/sqlite3";
  in.args = {dir + "/EMPK.QVX", sql};
  const Result r = run(in);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return dir;
}

std::string fixture_f(bool data = true, bool access = true) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMPF.MAS", kEmpF);
  if (access) write_file(dir + "/EMPF.ACX", "FILE=EMPF,$\n");
  if (data) write_file(dir + "/EMPF.DAT", kEmpFData);
  return dir;
}

// Fixture F read as a QUARN database is: the heading, a line per record
// at the columns of the fields' display lengths, the count; IF phrases
// screen the records.
TEST(TableExternal, AFixedColumnFileReadsAsADatabaseDoes) {
  const std::string dir = fixture_f();
  const Result r = session(dir,
                           "TABLE FILE EMPF\nPRINT EMP_ID LAST_NAME SALARY\nEND\n"
                           "TABLE FILE EMPF\nPRINT EMP_ID LAST_NAME SALARY\nIF SALARY GT 1000\nEND\n"
                           "TABLE FILE EMPF\nPRINT LAST_NAME\nIF LAST_NAME EQ J$NES OR LEE\nIF SALARY LT 1000\nEND\n"
                           "TABLE FILE EMPF\nPRINT SAL EID\nIF EMP_ID FROM A00002 TO A00009\nEND\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> got = reports(r.out);
  ASSERT_EQ(got.size(), 4u) << r.out;
  EXPECT_EQ(got[0],
            "EMP_ID  LAST_NAME        SALARY\n"
            "A00001  SMITH              1200\n"
            "A00002  JONES               900\n"
            "A00003  LEE                1500\n"
            "RECORDS READ: 3\n");
  EXPECT_EQ(got[1],
            "EMP_ID  LAST_NAME        SALARY\n"
            "A00001  SMITH              1200\n"
            "A00003  LEE                1500\n"
            "RECORDS READ: 2\n");
  EXPECT_EQ(got[2], "LAST_NAME\nJONES\nRECORDS READ: 1\n");
  EXPECT_EQ(got[3], "SALARY  EMP_ID\n   900  A00002\n  1500  A00003\nRECORDS READ: 2\n");
  EXPECT_FALSE(has(r.out, "(QRN428)")) << r.out;
  // The file is read, never written.
  EXPECT_EQ(read_file(dir + "/EMPF.DAT"), kEmpFData);
}

// Without its data file the file reads as empty after the adapter's
// message; without its access file nothing is read, and the session goes
// on to the next command.
TEST(TableExternal, AMissingFileIsSaidAndNothingIsRead) {
  struct Case {
    const char* what;
    bool data, access;
    const char* message;
  };
  const Case cases[] = {
      {"no data file", false, true, "(QRN10110) FILE NOT FOUND : EMPF    /EMPF.DAT"},
      {"no access file", true, false, "(QRN10205) ACCESS FILE NOT FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = fixture_f(c.data, c.access);
    const Result r = session(dir, "TABLE FILE EMPF\nPRINT EMP_ID LAST_NAME SALARY\nEND\n?F EMPF\n");
    const std::vector<std::string> got = reports(r.out);
    ASSERT_EQ(got.size(), 1u) << r.out;
    // The message on a line of its own, the count right after it.
    EXPECT_TRUE(has("\n" + got[0], "\n" + std::string(c.message) + "\nRECORDS READ: 0\n")) << got[0];
    EXPECT_FALSE(has(got[0], "A0000")) << got[0];
    // The session reads on.
    EXPECT_TRUE(has(r.out, ">>?F EMPF")) << r.out;
    EXPECT_TRUE(has(r.out, "FILENAME=  EMPF")) << r.out;
  }
}

// A damaged fixed-column file: a number that is no number is said with
// its field and shown as missing; a line longer than the record ends the
// report with the driver's message after the lines before it.
TEST(TableExternal, ADamagedFixedColumnFileIsSaidAndTheReportEndsInOrder) {
  {
    const std::string dir = fixture_f(false);
    write_file(dir + "/EMPF.DAT", "A00001SMITH          0012X0\nA00002JONES          000900\nA00003LEE            00A500\n");
    const Result r = session(dir, "TABLE FILE EMPF\nPRINT EMP_ID SALARY\nEND\n");
    const std::vector<std::string> got = reports(r.out);
    ASSERT_EQ(got.size(), 1u) << r.out;
    EXPECT_TRUE(has(got[0], "SALARY")) << got[0];
    EXPECT_TRUE(has(got[0], "A00001       0\n")) << got[0];
    EXPECT_TRUE(has(got[0], "A00002     900\n")) << got[0];
    EXPECT_TRUE(has(got[0], "A00003       0\n")) << got[0];
    EXPECT_TRUE(has(got[0], "RECORDS READ: 3\n")) << got[0];
  }
  {
    const std::string dir = fixture_f(false);
    write_file(dir + "/EMPF.DAT",
               "A00001SMITH          001200\nA00002JONES          000900" + std::string(200, '9') +
                   "\nA00003LEE            001500\n");
    const Result r = session(dir, "TABLE FILE EMPF\nPRINT EMP_ID SALARY\nEND\n?F EMPF\n");
    const std::vector<std::string> got = reports(r.out);
    ASSERT_EQ(got.size(), 1u) << r.out;
    EXPECT_TRUE(has(got[0], "A00001    1200\n")) << got[0];
    EXPECT_FALSE(has(got[0], "A00003")) << got[0];
    EXPECT_TRUE(has(got[0], "(QRN10113) PHYSICAL DRIVER ERROR ON FILE")) << got[0];
    EXPECT_TRUE(has(got[0], "RECORDS READ: 1\n")) << got[0];
    EXPECT_TRUE(has(r.out, "FILENAME=  EMPF")) << r.out;
  }
}

// Fixture K, a keyed store: read in key order whatever order it was
// written in; a test on the key becomes the adapter's key ranges (its
// trace shows them) and every record is screened besides.
TEST(TableExternal, AKeyedStoreReadsInKeyOrderAndItsKeyTestsBecomeRanges) {
  const std::string dir = fixture_k({{"A00003", "JONES", 900}, {"A00001", "SMITH", 1300}, {"A00002", "LEE", 1500}});
  const Result r = session(dir,
                           "TABLE FILE EMPK\nPRINT EMP_ID LAST_NAME SALARY\nEND\n"
                           "FILEDEF FSTRACE5 DISK T5.TXT\n"
                           "TABLE FILE EMPK\nPRINT EMPKEY SALARY\nIF EMP_ID EQ A00002 OR A00003 OR A00009\n"
                           "IF SALARY LT 1000\nEND\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> got = reports(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[0],
            "EMP_ID  LAST_NAME        SALARY\n"
            "A00001  SMITH              1300\n"
            "A00002  LEE                1500\n"
            "A00003  JONES               900\n"
            "RECORDS READ: 3\n");
  EXPECT_EQ(got[1], "EMPKEY  SALARY\nA00003     900\nRECORDS READ: 1\n");
  const std::string trace = read_file(dir + "/T5.TXT");
  EXPECT_TRUE(has(trace, "# of ranges = 3")) << trace;
  EXPECT_TRUE(has(trace, "Routine fvgete is called")) << trace;
  // Two records delivered by the ranges, then their end.
  EXPECT_TRUE(has(trace, "lchar = 25")) << trace;
  size_t delivered = 0;
  for (size_t at = trace.find("lchar = 25"); at != std::string::npos; at = trace.find("lchar = 25", at + 1)) ++delivered;
  EXPECT_EQ(delivered, 2u) << trace;
}

// A damaged store (a trigger added, or cut short) is refused by the
// driver with its message; nothing is read and the session reads on.
TEST(TableExternal, ADamagedStoreIsSaidAndNothingIsRead) {
  struct Case {
    const char* what;
    const char* said;
  };
  const Case cases[] = {{"a trigger", "THE SCHEMA IS NOT A QVX STORE'S"}, {"cut short", "MALFORMED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = fixture_k({{"A00001", "SMITH", 1300}, {"A00002", "LEE", 1500}});
    if (std::string(c.what) == "a trigger") {
      Invocation in;
      in.program = "/usr/bin/sqlite3";
      in.args = {dir + "/EMPK.QVX", "CREATE TRIGGER t AFTER INSERT ON qvx_rec BEGIN SELECT 1; END;"};
      ASSERT_EQ(run(in).status, 0);
    } else {
      const std::string whole = read_file(dir + "/EMPK.QVX");
      ASSERT_GT(whole.size(), 6000u);
      write_file(dir + "/EMPK.QVX", whole.substr(0, 6000));
    }
    const std::string before = read_file(dir + "/EMPK.QVX");
    const Result r = session(dir, "TABLE FILE EMPK\nPRINT EMP_ID\nEND\n?F EMPK\n");
    const std::vector<std::string> got = reports(r.out);
    ASSERT_EQ(got.size(), 1u) << r.out;
    EXPECT_TRUE(has(got[0], "(QRN10113) PHYSICAL DRIVER ERROR ON FILE : EMPK\n")) << got[0];
    EXPECT_TRUE(has(got[0], c.said)) << got[0];
    EXPECT_TRUE(has(got[0], "RECORDS READ: 0\n")) << got[0];
    EXPECT_FALSE(has(got[0], "A0000")) << got[0];
    EXPECT_TRUE(has(r.out, "FILENAME=  EMPK")) << r.out;
    EXPECT_EQ(read_file(dir + "/EMPK.QVX"), before) << "the store is left as it was";
  }
}

// Fixture O, an OCCURS group in a fixed-column file: a line for each
// phone that lies in the record, the employee's fields beside it; a
// record whose slots are empty gives no line when a phone is printed, and
// its own when only its fields are.
TEST(TableExternal, AnOccursGroupGivesALineForEachOccurrence) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMPO.MAS",
             "FILENAME=EMPO, SUFFIX=FIX,$\n"
             "SEGNAME=EMP, SEGTYPE=S0,$\n"
             "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
             "FIELDNAME=PHONES, FORMAT=A30, ACTUAL=A30,$\n"
             "SEGNAME=PHONE, PARENT=EMP, OCCURS=3, POSITION=PHONES,$\n"
             "FIELDNAME=PHONE_NO, FORMAT=A10, ACTUAL=A10,$\n");
  write_file(dir + "/EMPO.ACX", "FILE=EMPO,$\n");
  write_file(dir + "/EMPO.DAT", "A000015551234   5555678             \r\n");
  Result r = session(dir, "TABLE FILE EMPO\nPRINT EMP_ID PHONE_NO\nEND\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> got = reports(r.out);
  ASSERT_EQ(got.size(), 1u) << r.out;
  EXPECT_EQ(got[0], "EMP_ID  PHONE_NO\nA00001  5551234\nA00001  5555678\nRECORDS READ: 2\n");

  write_file(dir + "/EMPO.DAT",
             "A000015551234   5555678             \r\nA00002                              \r\n"
             "A00003111       222       333       \r\n");
  r = session(dir,
              "TABLE FILE EMPO\nPRINT PHONE_NO EMP_ID\nIF PHONE_NO NE 222\nEND\n"
              "TABLE FILE EMPO\nPRINT EMP_ID\nEND\n");
  got = reports(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[0],
            "PHONE_NO    EMP_ID\n5551234     A00001\n5555678     A00001\n111         A00003\n333         A00003\n"
            "RECORDS READ: 4\n");
  EXPECT_EQ(got[1], "EMP_ID\nA00001\nA00002\nA00003\nRECORDS READ: 3\n");
}

// Two groups of one record: the lines of each show the other's fields as
// missing, never a value of another occurrence.
TEST(TableExternal, TwoGroupsOfOneRecordShowEachOthersFieldsAsMissing) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMPS.MAS",
             "FILENAME=EMPS, SUFFIX=FIX,$\nSEGNAME=EMP, SEGTYPE=S0,$\n"
             "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\nFIELDNAME=PHONES, FORMAT=A20, ACTUAL=A20,$\n"
             "FIELDNAME=MAILS, FORMAT=A10, ACTUAL=A10,$\n"
             "SEGNAME=PHONE, PARENT=EMP, OCCURS=2, POSITION=PHONES,$\nFIELDNAME=PHONE_NO, FORMAT=A10, ACTUAL=A10,$\n"
             "SEGNAME=MAIL, PARENT=EMP, OCCURS=2, POSITION=MAILS,$\nFIELDNAME=BOX, FORMAT=A5, ACTUAL=A5,$\n");
  write_file(dir + "/EMPS.ACX", "FILE=EMPS,$\n");
  write_file(dir + "/EMPS.DAT", "A00001555111    555222    BOX1 BOX2 \nA00002555333              BOX3      \n");
  const Result r = session(dir, "TABLE FILE EMPS\nPRINT EMP_ID PHONE_NO BOX\nEND\n");
  const std::vector<std::string> got = reports(r.out);
  ASSERT_EQ(got.size(), 1u) << r.out;
  EXPECT_EQ(got[0],
            "EMP_ID  PHONE_NO    BOX\n"
            "A00001  555111\nA00001  555222\nA00001              BOX1\nA00001              BOX2\n"
            "A00002  555333\nA00002              BOX3\n"
            "RECORDS READ: 6\n");
}

// A counted group whose counter lies (no number, or a count below 0) is
// refused with the adapter's message for that record; the report goes on
// with the next record and ends in order.  A line is as long as its
// counter can make it, the slots it does not fill being blanks.
TEST(TableExternal, AGroupWhoseCounterLiesIsRefusedAndTheReportGoesOn) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMPC.MAS",
             "FILENAME=EMPC, SUFFIX=FIX,$\n"
             "SEGNAME=EMP, SEGTYPE=S0,$\n"
             "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
             "FIELDNAME=NPHONES, FORMAT=I2, ACTUAL=A2,$\n"
             "SEGNAME=PHONE, PARENT=EMP, OCCURS=NPHONES,$\n"
             "FIELDNAME=PHONE_NO, FORMAT=A10, ACTUAL=A10,$\n");
  write_file(dir + "/EMPC.ACX", "FILE=EMPC,$\n");
  write_file(dir + "/EMPC.DAT",
             "A00001 25551234   5555678   \nA00002 X15551234   \nA00003-15551234   \nA00004 0\n"
             "A00005 15559999   \n");
  const Result r = session(dir, "TABLE FILE EMPC\nPRINT EMP_ID PHONE_NO\nEND\n?F EMPC\n");
  const std::vector<std::string> got = reports(r.out);
  ASSERT_EQ(got.size(), 1u) << r.out;
  EXPECT_TRUE(has(got[0], "EMP_ID  PHONE_NO\nA00001  5551234\nA00001  5555678\n")) << got[0];
  EXPECT_TRUE(has(got[0], "(QRN10133) OCCURS COUNTER OR OFFSET FIELD NOT USABLE")) << got[0];
  EXPECT_TRUE(has(got[0], "A00005  5559999\nRECORDS READ: 3\n")) << got[0];
  EXPECT_FALSE(has(got[0], "A00002  ")) << got[0];
  EXPECT_FALSE(has(got[0], "A00003  ")) << got[0];
  EXPECT_TRUE(has(r.out, "FILENAME=  EMPC")) << r.out;
}

}  // namespace
