// MODIFY and CREATE FILE over a keyed external file (SUFFIX=VSAM): the
// run goes through QNSTUB's maintenance hooks to the external file
// adapter's command routine and its driver, and what it stored is read
// back from the keyed store with sqlite3.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quarn_run.h"

namespace {

using namespace qn::e2e;

const char* const kMaster =
    "FILENAME=EMPK, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPK, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, FORMAT=A15, ACTUAL=A15, FIELDTYPE=I,$\n"
    "FIELDNAME=SALARY, FORMAT=I6, ACTUAL=I4,$\n";
const char* const kAccess = "FILE=EMPK,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n";

// The segment's key field is its KEY group, which the transaction gives.
const char* const kProcedure =
    "MODIFY FILE EMPK\n"
    "FREEFORM EMPKEY LAST_NAME SALARY\n"
    "MATCH EMPKEY\n"
    "ON NOMATCH INCLUDE\n"
    "ON MATCH UPDATE LAST_NAME SALARY\n"
    "END\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

struct Session {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  Session() {
    write_file(dir + "/EMPK.MAS", kMaster);
    write_file(dir + "/EMPK.ACX", kAccess);
  }
  std::string program;  // empty: the built quarn
  Result typed(const std::string& text, const std::vector<std::string>& env = {}) {
    Invocation in;
    in.env = env;
    in.program = program;
    in.cwd = dir;
    in.windir = windir;
    in.args = {"NOMENU"};
    in.input = text + "FIN\n";
    Result r = run(in);
    std::string out;
    for (char c : r.out)
      if (c != '\r') out += c;
    r.out = out;
    return r;
  }
  // The store read with sqlite3: one line per row.
  std::string query(const std::string& sql) {
    Invocation in;
    in.program = "/usr/bin/sqlite3";
    in.args = {dir + "/EMPK.QVX", sql};
    return run(in).out;
  }
  std::string records() { return query("SELECT substr(r, 1, 21), hex(substr(r, 22, 4)) FROM qvx_rec ORDER BY k"); }
};

TEST(ModifyExternal, CreateFileMakesAnEmptyKeyedStoreAndTheRunIncludesAndUpdatesInIt) {
  Session s;
  const Result made = s.typed("CREATE FILE EMPK\n");
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(s.query("SELECT v FROM qvx_meta WHERE k = 'key'"), "0:6:6\n") << made.out;
  EXPECT_EQ(s.records(), "");

  const Result r = s.typed(std::string(kProcedure) + "A00003,JONES,900\nA00001,SMITH,1200\nA00001,SMITH,1300\nEND\n");
  EXPECT_TRUE(has(r.out, " TRANSACTIONS: TOTAL=     3  ACCEPTED=     3  REJECTED=     0")) << r.out;
  EXPECT_TRUE(has(r.out, " SEGMENTS:     INPUT=     2  UPDATED =     1  DELETED =     0")) << r.out;
  // SALARY is a 4-byte little-endian integer: 1300 and 900.
  EXPECT_EQ(s.records(), "A00001SMITH          |14050000\nA00003JONES          |84030000\n");

  // A second run finds both keys: only updates.
  const Result again = s.typed(std::string(kProcedure) + "A00003,JONES,950\nA00001,SMYTHE,1300\nEND\n");
  EXPECT_TRUE(has(again.out, "SEGMENTS:     INPUT=     0  UPDATED =     2  DELETED =     0")) << again.out;
  EXPECT_EQ(s.records(), "A00001SMYTHE         |14050000\nA00003JONES          |B6030000\n");
}

TEST(ModifyExternal, AKeyTheStoreHoldsIsRefusedWith430AndTheRunGoesOn) {
  Session s;
  s.typed("CREATE FILE EMPK\n" + std::string(kProcedure) + "A00003,JONES,900\nEND\n");
  // The second INCLUDE of a transaction meets the record the first stored.
  const Result r = s.typed(
      "MODIFY FILE EMPK\nFREEFORM EMPKEY LAST_NAME SALARY\nMATCH EMPKEY\nON NOMATCH INCLUDE\nON NOMATCH INCLUDE\n"
      "END\nA00004,LEE,1500\nA00003,BROWN,10\nEND\n");
  EXPECT_TRUE(has(r.out, ">A00004,LEE,1500\n(QRN430) TRANSACTION REJECTED: SEGMENT ALREADY EXISTS")) << r.out;
  // As on a database of the engine's own: the first INCLUDE stays, the
  // transaction is rejected; a key that matches takes no action.
  EXPECT_TRUE(has(r.out, ">A00003,BROWN,10\n(QRN405) TRANSACTION REJECTED: DUPLICATE OR NO ACTION TAKEN")) << r.out;
  EXPECT_TRUE(has(r.out, "TOTAL=     2  ACCEPTED=     0  REJECTED=     2")) << r.out;
  EXPECT_TRUE(has(r.out, "INPUT=     1  UPDATED =     0  DELETED =     0")) << r.out;
  EXPECT_FALSE(has(r.out, "PHYSICAL DRIVER ERROR")) << r.out;
  EXPECT_EQ(s.records(), "A00003JONES          |84030000\nA00004LEE            |DC050000\n");
}

TEST(ModifyExternal, AFileThatCannotBeHadIsSaidAndNothingIsWritten) {
  struct Case {
    const char* what;
    bool access_file;
    const char* store;  // nullptr: none
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no access file", false, nullptr,
       {"(QRN10205) ACCESS FILE NOT FOUND", "TOTAL=     0  ACCEPTED=     0  REJECTED=     0"}},
      {"a store that is no store", true, "this is not a keyed store at all, just text\n",
       {"(QRN10113) PHYSICAL DRIVER ERROR ON FILE : EMPK", "EMPK.QVX: FILE IS NOT A DATABASE",
        "TOTAL=     2  ACCEPTED=     0  REJECTED=     2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    if (!c.access_file) std::remove((s.dir + "/EMPK.ACX").c_str());
    if (c.store) write_file(s.dir + "/EMPK.QVX", c.store);
    const Result r = s.typed(std::string(kProcedure) + "A00003,JONES,900\nA00001,SMITH,1200\nEND\n");
    for (const std::string& text : c.said) EXPECT_TRUE(has(r.out, text)) << text << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "INPUT=     0  UPDATED =     0  DELETED =     0")) << r.out;
    if (c.store) {
      EXPECT_EQ(read_file(s.dir + "/EMPK.QVX"), c.store);
    } else {
      EXPECT_EQ(read_file(s.dir + "/EMPK.QVX"), "");
    }
  }
}

// An installation without the external file adapter says it cannot have
// the command routine, and the run ends without a transaction.
TEST(ModifyExternal, WithoutTheAdapterTheRunSaysSoAndEnds) {
  Session s;
  s.program = install_without({"libqnvsamx.so"});
  const Result r = s.typed(std::string(kProcedure) + "A00003,JONES,900\nEND\n");
  EXPECT_TRUE(has(r.out + r.err, "Can't load VSAMXCMD in QNVSAMX")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "TOTAL=     0  ACCEPTED=     0  REJECTED=     0")) << r.out;
  EXPECT_EQ(r.status, 1);
}

// The driver commits the run's changes as the file closes; a disk that
// refuses them there is said, the counts say nothing was stored, the
// store keeps what it held and quarn's exit status is 1.
TEST(ModifyExternal, ACommitTheDiskRefusesAtTheCloseIsSaidAndNotCountedAsStored) {
  Session s;
  s.typed("CREATE FILE EMPK\n" + std::string(kProcedure) + "A00003,JONES,900\nEND\n");
  const std::string log = s.dir + "/fault.log";
  const Result r = s.typed(std::string(kProcedure) + "A00001,SMITH,1200\nA00003,JONES,950\nEND\n",
                           {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=fsync",
                            "QN_FAULT_ERRNO=EIO", "QN_FAULT_TIMES=1000", "QN_FAULT_PATH=EMPK.QVX",
                            "QN_FAULT_LOG=" + log});
  ASSERT_FALSE(read_file(log).empty()) << "the fault was never met\n" << r.out;
  EXPECT_TRUE(has(r.out, "(QRN10113) PHYSICAL DRIVER ERROR ON FILE : EMPK")) << r.out;
  EXPECT_TRUE(has(r.out, "EMPK.QVX: DISK I/O ERROR")) << r.out;
  EXPECT_TRUE(has(r.out, "TOTAL=     2  ACCEPTED=     0  REJECTED=     2")) << r.out;
  EXPECT_TRUE(has(r.out, "INPUT=     0  UPDATED =     0  DELETED =     0")) << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.records(), "A00003JONES          |84030000\n");
}

TEST(ModifyExternal, AnUpdateThatWouldChangeTheKeyIsRefusedAndTheRunGoesOn) {
  Session s;
  s.typed("CREATE FILE EMPK\n" + std::string(kProcedure) + "A00003,JONES,900\nA00001,SMITH,1200\nEND\n");
  const Result r = s.typed(
      "MODIFY FILE EMPK\nFREEFORM EMPKEY LAST_NAME\nMATCH EMPKEY\nON NOMATCH REJECT\n"
      "ON MATCH COMPUTE EMP_ID = 'A00009';\nON MATCH UPDATE EMP_ID LAST_NAME\nEND\nA00003,BROWN\nA00001,BLACK\nEND\n");
  EXPECT_TRUE(has(r.out, ">A00003,BROWN\n(QRN10234) A KEY FIELD CANNOT BE CHANGED : EMPK\n>A00001,BLACK\n"
                         "(QRN10234) A KEY FIELD CANNOT BE CHANGED : EMPK")) << r.out;
  EXPECT_TRUE(has(r.out, "TOTAL=     2  ACCEPTED=     0  REJECTED=     2")) << r.out;
  EXPECT_EQ(s.records(), "A00001SMITH          |B0040000\nA00003JONES          |84030000\n");
  EXPECT_EQ(s.query("PRAGMA quick_check"), "ok\n");
}

}  // namespace
