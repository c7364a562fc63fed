// The access-description reader through QNADAPT's exports, over
// description files in the engine's current directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qn/adapt/access_description.h"
#include "services_fixture.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::test;
namespace acx = qn::adapt::acx;

namespace {

// A keyword row in readable form, which keywords() turns into the fixed layout that NTPROP reads.
// The field longest is also the width the value takes in the entry read back: the widths 8, 30, 2
// and 3 of group 1 add up to the 43 bytes that the first test expects as the size.
struct Kw {
  int group;
  const char* word;
  int longest, offset;
};

// Each test gets its own directory, host and keyword table. The usual course is file() to write a
// description, open() for a context, read() once per entry, then NTPRCL with the context's
// address.
struct AccessFiles : ::testing::Test {
  std::string dir = temp_dir_for_run("quarn-acx-");
  std::unique_ptr<Host> host;
  std::vector<uint8_t> table;
  int32_t count = 0;
  void SetUp() override {
    // The engine's current directory is the process's at its start.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    host = std::make_unique<Host>();
    ASSERT_EQ(host->docomminit(1), 0);
    // Both modules are handed the commons only after docomminit has succeeded. QNADAPT's entry is
    // looked up by name and comes back as an untyped pointer, hence the cast before the call.
    core_fn<void(const uint8_t*)>("QNCORE")(commons());
    void* refresh = mod::sym(mod::load("QNADAPT"), "QNADAPT");
    reinterpret_cast<void (*)(const uint8_t*)>(refresh)(commons());
    // All offsets are given as 0, yet the expected values of group 1 lie one after another in
    // table order: SEGNAME at 0, TABLENAME at 8, KEYS at 38, WRITE at 40.
    keywords({{1, "SEGNAME", 8, 0}, {1, "TABLENAME", 30, 0}, {1, "KEYS", 2, 0}, {1, "WRITE", 3, 0},
              {2, "MODNAME", 8, 0}});
  }
  // Replaces the whole table and its count together, since open() passes both to NTPROP. A word
  // must not be longer than kWordBytes, because the copy below doesn't check its length.
  void keywords(std::vector<Kw> k) {
    table.assign(acx::kKeywordBytes * k.size(), 0);
    for (size_t i = 0; i < k.size(); ++i) {
      uint8_t* e = table.data() + acx::kKeywordBytes * i;
      acx::KW_GROUP.set(e, k[i].group);
      // The word area is blank-filled first and the word is copied without its terminator, so a
      // short word such as KEYS ends in blanks and not in a zero byte.
      std::memset(e + acx::KW_WORD, ' ', acx::kWordBytes);
      std::memcpy(e + acx::KW_WORD, k[i].word, std::strlen(k[i].word));
      acx::KW_LONGEST.set(e, k[i].longest);
      acx::KW_OFFSET.set(e, k[i].offset);
    }
    count = int32_t(k.size());
  }
  void file(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it. An existing file of that name is replaced, as the loops over
    // cases rely on.
    std::ofstream(dir + "/" + name) << text;
  }
  // ntm is 18 characters in fixed columns: 8 of name, 8 of type and 2 of mode. A blank name means
  // that the type column holds a ddname. The result is null when the description doesn't open, and
  // a caller that passes no size has it stored in a local.
  void* open(const char* ntm, int32_t* status, int32_t* size = nullptr) {
    void* ctx = nullptr;
    int32_t s = 0, unused = 0;
    NTPROP(table.data(), &count, reinterpret_cast<const uint8_t*>(ntm), &unused, &ctx, size ? size : &s, status);
    return ctx;
  }
  struct Entry {
    int32_t status, group;
    std::string values;
  };
  // The buffer must hold the widest group, hence the default of 43. It starts as zeros and is
  // copied whole into values, so an entry of group 2 fills only its first 8 bytes and the tests
  // compare just that part.
  Entry read(void* ctx, int32_t size = 43) {
    std::vector<uint8_t> v(size_t(size), 0);
    Entry e{};
    NTPRRD(&ctx, v.data(), &e.group, &e.status);
    e.values.assign(v.begin(), v.end());
    return e;
  }
};

TEST_F(AccessFiles, AnEntryOverTwoRecordsReadsAfterAComment) {
  file("EMP.ACX",
       "* THE EMPLOYEE TABLE\r\n"
       "SEGNAME=EMPINFO, TABLENAME=PAYROLL.EMPLOYEES,\r\n"
       "   KEYS=1, WRITE=YES, $ the rest is a comment\r\n"
       "MODNAME=QNVVSET,$\r\n");
  // -9 is a status that no test expects, so a call that leaves the variable unwritten fails the
  // check.
  int32_t status = -9, size = 0;
  // The file on disk is EMP.ACX, so this also shows that the type QRNSQL is looked up as ACX. The
  // next test does the same with HOLDACC.
  void* ctx = open("EMP     QRNSQL  * ", &status, &size);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(size, 43);
  Entry e = read(ctx);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.group, 1);
  EXPECT_EQ(e.values, "EMPINFO PAYROLL.EMPLOYEES             1 YES");
  e = read(ctx);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.group, 2);
  EXPECT_EQ(e.values.substr(0, 8), "QNVVSET ");
  // Status 2 marks the end of the description: both entries have been read by now.
  EXPECT_EQ(read(ctx).status, 2);
  NTPRCL(&ctx);
  EXPECT_EQ(ctx, nullptr);
  // The first close has set ctx to null, and closing once more with that null has to return
  // normally.
  NTPRCL(&ctx);
}

// Only SEGNAME is named. Each bare value then goes to the keyword after the last one filled:
// PAYROLL.T to TABLENAME, 2 to KEYS and NO to WRITE.
TEST_F(AccessFiles, ValuesWithoutKeywordsFillTheGroupInTableOrder) {
  file("POS.ACX", "SEGNAME=A, PAYROLL.T, 2, NO, $\r\n");
  int32_t status = -9;
  void* ctx = open("POS     HOLDACC * ", &status);
  ASSERT_EQ(status, 0);
  const Entry e = read(ctx);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.values.substr(0, 8 + 30 + 2 + 3), "A       PAYROLL.T                     2 NO ");
  NTPRCL(&ctx);
}

TEST_F(AccessFiles, EachErrorOfAnEntryHasItsMessageAndTheNextEntryStillReads) {
  // The status is the message number less 1000, so 135 goes with QRN1135, and the figure after the
  // slash is the record number. Some cases lean on the table: ABCDEFGHIJ has 10 characters where
  // SEGNAME allows 8, KEYS is itself a keyword and so can't be SEGNAME's value, and nothing
  // follows WRITE in group 1 to take EXTRA.
  struct Case {
    const char* entry;
    int32_t status;
    const char* shown;
  } cases[] = {
      {"SEGNAME=A, COLOUR=RED, $", 135, "(QRN1135) ACCESS DESCRIPTION: UNKNOWN KEYWORD : COLOUR/1"},
      {"SEGNAME=ABCDEFGHIJ, $", 136, "(QRN1136) ACCESS DESCRIPTION: VALUE TOO LONG : ABCDEFGHIJ/1"},
      {"SEGNAME=A, SEGNAME=B, $", 137, "(QRN1137) ACCESS DESCRIPTION: KEYWORD GIVEN TWICE : SEGNAME/1"},
      {"EMPINFO, SEGNAME=A, $", 138, "(QRN1138) ACCESS DESCRIPTION: ENTRY BEGINS WITH A VALUE : EMPINFO/1"},
      {"SEGNAME=KEYS=1, $", 139, "(QRN1139) ACCESS DESCRIPTION: KEYWORD WITHOUT VALUE : SEGNAME/1"},
      {"SEGNAME=TWO WORDS, $", 140, "(QRN1140) ACCESS DESCRIPTION: TOKEN OUT OF PLACE : TWO WORDS/1"},
      {"WRITE=NO, EXTRA, $", 141, "(QRN1141) ACCESS DESCRIPTION: VALUE WITHOUT KEYWORD : EXTRA/1"},
      {"SEGNAME=A, MODNAME=QNX, $", 142, "(QRN1142) ACCESS DESCRIPTION: KEYWORD OF ANOTHER ENTRY KIND : MODNAME/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The good entry in the second record shows that reading resumes after the "$" of the bad one.
    file("BAD.ACX", std::string(c.entry) + "\r\nMODNAME=QNVVSET, $\r\n");
    int32_t status = -9;
    void* ctx = open("BAD     ACX     * ", &status);
    ASSERT_EQ(status, 0);
    Entry e{};
    const std::string out = output_of([&] { e = read(ctx); });
    EXPECT_EQ(e.status, c.status);
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    e = read(ctx);
    EXPECT_EQ(e.status, 0) << "the following entry";
    EXPECT_EQ(e.values.substr(0, 8), "QNVVSET ");
    NTPRCL(&ctx);
  }
  // An error with no "$" after it.
  file("OPEN.ACX", "SEGNAME=A, COLOUR=RED,\r\n");
  int32_t status = -9;
  void* ctx = open("OPEN    ACX     * ", &status);
  Entry e{};
  const std::string out = output_of([&] { e = read(ctx); });
  // The status stays that of the first error, 135. The missing "$" adds only its own message,
  // 1134.
  EXPECT_EQ(e.status, 135);
  EXPECT_NE(out.find("(QRN1134) ACCESS DESCRIPTION: NO $ AFTER THE ERROR"), std::string::npos) << out;
  NTPRCL(&ctx);
}

TEST_F(AccessFiles, AMissingOrEmptyDescriptionDoesNotOpenAndAMarkedOneReadsWithStatusTwo) {
  int32_t status = 0;
  EXPECT_EQ(open("NOSUCH  ACX     * ", &status), nullptr);
  EXPECT_EQ(status, -1);
  file("EMPTY.ACX", "");
  EXPECT_EQ(open("EMPTY   ACX     * ", &status), nullptr);
  EXPECT_EQ(status, -1);
  std::string first = "MODNAME=QNVVSET, $";
  // Padding to 68 characters puts the mark in columns 69 to 72, well clear of the entry. The first
  // read then returns status 2 and still delivers the values.
  first.resize(68, ' ');
  first += "QNAD";
  file("MARK.ACX", first + "\r\n");
  void* ctx = open("MARK    ACX     * ", &status);
  ASSERT_EQ(status, 0);
  const Entry e = read(ctx);
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.values.substr(0, 8), "QNVVSET ");
  NTPRCL(&ctx);
}

// A record longer than 256 characters is refused whole, by either reader
// (a file by its name, or a ddname's file through FILEDEF): its message
// names the record, the entries before it are read and nothing after it.
TEST_F(AccessFiles, ARecordLongerThan256IsRefusedWithItsNumberByEitherReader) {
  std::vector<uint8_t> list;
  // Each word is blank-padded to 8 bytes and the words are laid end to end. The FILEDEF ties ACXDD
  // to LONG ACX, so cases that give a ddname read the same file as those that give its name.
  for (std::string w : {"FILEDEF", "ACXDD", "DISK", "LONG", "ACX", "*", "????????"}) {
    w.resize(8, ' ');
    list.insert(list.end(), w.begin(), w.end());
  }
  int32_t rc = -1;
  core_fn<void(const uint8_t*, int32_t*)>("OPCALL")(list.data(), &rc);
  ASSERT_EQ(rc & 0xFFFF, 0);
  const std::string entry = "MODNAME=QNVVSET, $";
  // n counts the record without its line end and must be at least the entry's 18 characters, or
  // the unsigned subtraction would wrap.
  auto padded_to = [&](size_t n) { return entry + std::string(n - entry.size(), ' ') + "\r\n"; };
  // A first record that is too long already fails the open with 143; a later one lets the open
  // succeed and fails the read that reaches it. In the fifth case record 3 is refused, so the
  // reads give 0, 143, 143 and the good entry in record 4 is never delivered. The message shows at
  // most the record's first 20 characters, without trailing blanks.
  struct Case {
    const char* ntm;
    std::string text;
    int32_t open_status;
    std::vector<int32_t> reads;  // the statuses of the reads that follow
    const char* shown;
  } cases[] = {
      {"LONG    ACX     * ", padded_to(256), 0, {0, 2}, nullptr},
      {"LONG    ACX     * ", padded_to(257), 143, {}, "(QRN1143) ACCESS DESCRIPTION: RECORD TOO LONG : MODNAME=QNVVSET, $/1"},
      {"        ACXDD   * ", padded_to(5000), 143, {}, "RECORD TOO LONG : MODNAME=QNVVSET, $/1"},
      {"        ACXDD   * ", padded_to(256), 0, {0, 2}, nullptr},
      {"LONG    ACX     * ", entry + "\r\n* note\r\n" + padded_to(600) + entry + "\r\n", 0, {0, 143, 143},
       "RECORD TOO LONG : MODNAME=QNVVSET, $/3"},
      {"        ACXDD   * ", entry + "\r\n" + std::string(40000, 'X') + "\r\n", 0, {0, 143}, "RECORD TOO LONG : XXXXXXXXXXXXXXXXXXXX/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ntm) + " " + std::to_string(c.text.size()));
    file("LONG.ACX", c.text);
    int32_t status = -9;
    void* ctx = nullptr;
    std::vector<int32_t> reads;
    const std::string out = output_of([&] {
      ctx = open(c.ntm, &status);
      // A refused open leaves ctx null, so no read is made and the list stays empty, as the cases
      // with open status 143 expect.
      for (size_t i = 0; ctx != nullptr && i < c.reads.size(); ++i) reads.push_back(read(ctx).status);
    });
    EXPECT_EQ(status, c.open_status);
    EXPECT_EQ(reads, c.reads);
    if (c.shown) {
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("(QRN1143)"), std::string::npos) << out;
    }
    if (ctx) NTPRCL(&ctx);
    // Runs after every case, whichever way the file was opened, before the next case rewrites
    // LONG.ACX.
    core_fn<void(const uint8_t*, const void*)>("CLOSE")(reinterpret_cast<const uint8_t*>("ACXDD   "), nullptr);
  }
}

TEST_F(AccessFiles, TheEnvironmentBlockShortensTheTypeOrNamesADdname) {
  uint32_t block = 0;
  ASSERT_EQ(_ENVCRTF(&block, "EMP", "QRNSQL"), 0);
  // The block is known by a 32-bit handle, which mem::ptr turns into an address for the given
  // number of bytes. Deleting the block sets the handle to 0, and it is then used again for the
  // second block.
  const uint8_t* b = mem::ptr(block, acx::kEnvBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + acx::ENV_NAME), 18), "EMP     ACX     * ");
  // Kind 2 goes with a file name and kind 1, below, with a blank name, where the second argument
  // is kept as a ddname.
  EXPECT_EQ(acx::ENV_KIND.get(b), 2);
  _ENVDELF(&block);
  EXPECT_EQ(block, 0u);
  ASSERT_EQ(_ENVCRTF(&block, "        ", "MYDD"), 0);
  b = mem::ptr(block, acx::kEnvBytes);
  EXPECT_EQ(acx::ENV_KIND.get(b), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + acx::ENV_DDNAME), 8), "MYDD    ");
  _ENVDELF(&block);
}

}  // namespace
