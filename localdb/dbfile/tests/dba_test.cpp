// The DBA section of a master and the administrator's password on the
// directory page.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qn/dbfile/cipher.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/master.h"
#include "qn/dbfile/page.h"

using namespace qn;
using namespace qn::dbfile;

namespace {

// The same key goes into the request in open_with and into the pages built by page1_with. The
// page-one checks compare what was made from both, so two different keys would make even the right
// password fail.
constexpr uint32_t kKey = 0x12345678;

// Gives no source for any master asked for, so the descriptions in these tests have to be complete
// in themselves.
struct NoOthers : MasterOpener {
  LineSource* open(const uint8_t*) override { return nullptr; }
};

// Passwords are eight bytes, filled with blanks and without a terminating zero. "BOSS" becomes
// "BOSS" and four blanks, the empty password becomes eight blanks, and characters after the eighth
// are dropped.
std::array<uint8_t, 8> pw(const std::string& s) {
  std::array<uint8_t, 8> a;
  a.fill(' ');
  std::memcpy(a.data(), s.data(), std::min<size_t>(8, s.size()));
  return a;
}

// The tests address these fields by number in the order they stand here: EMP is 1, WAGE 2, AMOUNT
// 3 and REASON 4. Adding or moving a field shifts the numbers given to format_of.
const std::string kFields =
    "FILENAME=PAY, SUFFIX=QRN,$\nSEGNAME=PAYREC,$\nFIELDNAME=EMP, FORMAT=A6,$\nFIELDNAME=WAGE, FORMAT=D8.2,$\n"
    "SEGNAME=BONUS, PARENT=PAYREC,$\nFIELDNAME=AMOUNT, FORMAT=D8.2,$\nFIELDNAME=REASON, FORMAT=A20,$\nEND\n";

struct Opened {
  int32_t status;
  DbaResult result;
  Master master;
};

// Runs the two steps of an open in their order: read_master fills the master and notes where the
// DBA section begins, then check_dba goes on from there with the same line source. A failure of
// the first step is reported with EXPECT because ASSERT cannot be used in a function that returns
// a value.
Opened open_with(const std::string& section, const std::string& password, int32_t function_code) {
  const std::string text = kFields + section;
  TextLines lines(text);
  NoOthers none;
  Opened o;
  Failure f;
  uint8_t name[8];
  std::memcpy(name, "PAY     ", 8);
  EXPECT_EQ(read_master(name, lines, none, ReaderRules{}, o.master, f), 0) << f.status << " " << f.argument;
  DbaRequest req;
  req.password = pw(password);
  req.function_code = function_code;
  req.page_key = kKey;
  // The master is passed in to be changed: a granted open with restrictions rewrites the formats
  // of the fields it hides, and the tests read them back from o.master.
  o.status = check_dba(lines, o.master.dba_line, req, o.master, o.result);
  return o;
}

// Field numbers start at 1 while the vector starts at 0. The result keeps its blanks, so an
// expected format must be written out to eight characters.
std::string format_of(const Master& m, int field) {
  return std::string(reinterpret_cast<const char*>(m.fields[field - 1].data() + FD_FORMAT), 8);
}

// One password for each kind of right and restriction. TEMP carries no restriction of its own but
// points at UPDATER, so a change to UPDATER's line also changes what TEMP may see.
const std::string kSection =
    "DBA=BOSS,$\n"
    "PASS=READER, ACCESS=R,$\n"
    "PASS=WRITER, ACCESS=W,$\n"
    "PASS=BOTH, ACCESS=RW,$\n"
    "USER=UPDATER, ACCESS=U, RESTRICT=FIELD, NAME=WAGE,$\n"
    "PASS=NOBONUS, ACCESS=RW, RESTRICT=SEGMENT, NAME=BONUS,$\n"
    "PASS=TEMP, ACCESS=RW, RESTRICT=SAME, NAME=UPDATER,$\n"
    "PASS=AUDIT, ACCESS=RW, RESTRICT=VALUE, NAME=PAYREC, VALUE=WAGE GT 0,$\n"
    "PASS=JOB, ACCESS=RW, RESTRICT=PROGRAM, VALUE=PAYJOB,$\n";

TEST(DbaRights, AccessLevelsGrantTheOpensTheyName) {
  struct Case {
    const char* password;
    int32_t function_code;
    int32_t status;
    // Compared only in rows that expect status 0; in the refused rows the value is not looked at.
    int16_t level;
  } cases[] = {
      {"BOSS", 10, 0, ACCESS_RW},     {"BOSS", 8, 0, ACCESS_RW},
      {"READER", 10, 47, ACCESS_R},   {"READER", 8, 47, ACCESS_R},  {"READER", 1, 0, ACCESS_R},
      {"WRITER", 10, 47, ACCESS_R},   {"WRITER", 8, 0, ACCESS_W},
      {"BOTH", 10, 0, ACCESS_RW},     {"BOTH", 8, 0, ACCESS_RW},    {"BOTH", 1, 0, ACCESS_RW},
      {"UPDATER", 10, 0, ACCESS_U},   {"UPDATER", 8, 0, ACCESS_U},
      {"AUDIT", 10, 47, ACCESS_RW},   {"JOB", 10, 47, ACCESS_RW},
      {"NOBODY", 10, 47, ACCESS_R},   {"", 10, 47, ACCESS_R},       {"boss", 10, 47, ACCESS_R},
  };
  for (const Case& c : cases) {
    Opened o = open_with(kSection, c.password, c.function_code);
    EXPECT_EQ(o.status, c.status) << c.password << " " << c.function_code;
    if (c.status == 0) { EXPECT_EQ(o.result.access_level, c.level) << c.password << " " << c.function_code; }
    if (c.status == 47) { EXPECT_EQ(o.result.argument, "PAY") << "a refusal never shows the password"; }
  }
}

TEST(DbaRights, RestrictionsHideFieldsForThisOpenOnly) {
  Opened upd = open_with(kSection, "UPDATER", 10);
  ASSERT_EQ(upd.status, 0);
  EXPECT_EQ(format_of(upd.master, 1), "A6      ");
  // UPDATER's line restricts WAGE alone. The hidden field keeps its number and has its format
  // replaced by U2, while EMP before it stays A6.
  EXPECT_EQ(format_of(upd.master, 2), "U2      ");
  Opened seg = open_with(kSection, "NOBONUS", 10);
  ASSERT_EQ(seg.status, 0);
  EXPECT_EQ(format_of(seg.master, 2), "D8.2    ");
  // A restriction on the segment BONUS hides both of its fields, 3 and 4, and leaves WAGE in the
  // parent segment as it was.
  EXPECT_EQ(format_of(seg.master, 3), "U2      ");
  EXPECT_EQ(format_of(seg.master, 4), "U2      ");
  // SAME: the lines of UPDATER apply to TEMP as well.
  Opened same = open_with(kSection, "TEMP", 10);
  ASSERT_EQ(same.status, 0);
  EXPECT_EQ(format_of(same.master, 2), "U2      ");
  // The administrator sees everything.
  Opened boss = open_with(kSection, "BOSS", 10);
  EXPECT_EQ(format_of(boss.master, 2), "D8.2    ");
  // A refused open changes nothing.
  Opened refused = open_with("PASS=X, ACCESS=RW, RESTRICT=FIELD, NAME=WAGE,$\nPASS=X, ACCESS=Q,$\n", "X", 10);
  // The first line for X is valid and would hide WAGE; the second has the unknown access level Q.
  // WAGE must still be D8.2 afterwards, so a restriction met before the error may not remain in
  // the master.
  EXPECT_EQ(refused.status, 48);
  EXPECT_EQ(format_of(refused.master, 2), "D8.2    ");
}

TEST(DbaRights, BadSectionsAreRefusedWithTheirStatus) {
  struct Case {
    const char* what;
    std::string section;
    const char* password;
    int32_t function_code;
    int32_t status;
    // The name or text the status is about. An unknown field comes back filled to twelve
    // characters, an unknown segment without blanks, and two DBA lines give no argument at all.
    std::string argument;
  } cases[] = {
      {"an unknown access level", "PASS=X, ACCESS=Q,$\n", "X", 10, 48, "Q"},
      {"an unknown restriction", "PASS=X, ACCESS=RW, RESTRICT=ROWS,$\n", "X", 10, 49, "ROWS"},
      {"an unknown segment", "PASS=X, ACCESS=RW, RESTRICT=SEGMENT, NAME=NOSEG,$\n", "X", 10, 50, "NOSEG"},
      {"an unknown field", "PASS=X, ACCESS=RW, RESTRICT=FIELD, NAME=NOFIELD,$\n", "X", 10, 51, "NOFIELD     "},
      {"a line without keywords", "PASS=X ACCESS\n", "X", 10, 53, "PASS=X ACCESS"},
      {"an unknown keyword", "PASS=X, LEVEL=R,$\n", "X", 10, 53, "LEVEL"},
      {"two DBA lines", "DBA=A,$\nDBA=B,$\n", "X", 10, 156, ""},
      {"a VALUE with a field restriction", "PASS=X, ACCESS=RW, RESTRICT=FIELD, NAME=EMP, VALUE=Y,$\n", "X", 10, 55, "Y"},
      {"a VALUE at R naming no segment", "PASS=X, ACCESS=R, RESTRICT=VALUE, NAME=EMP, VALUE=Y,$\n", "X", 1, 58, "EMP"},
      {"a fifth password", "PASS=A, ACCESS=RW, RESTRICT=SAME, NAME=B,$\nPASS=B, ACCESS=RW, RESTRICT=SAME, NAME=C,$\n"
                           "PASS=C, ACCESS=RW, RESTRICT=SAME, NAME=D,$\nPASS=D, ACCESS=RW, RESTRICT=SAME, NAME=E,$\n",
       "A", 10, 59, "E"},
      {"a SAME chain that grants nothing", "PASS=A, ACCESS=RW, RESTRICT=SAME, NAME=B,$\n", "A", 10, 97, "PAY"},
  };
  for (const Case& c : cases) {
    Opened o = open_with(c.section, c.password, c.function_code);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.result.argument, c.argument) << c.what;
  }
  // With no section there is nothing to check a password against: any password opens the file, and
  // section_empty tells the caller why.
  Opened empty = open_with("", "ANYONE", 10);
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(empty.result.section_empty);
}

// Page 1 of a database file with the administrator's password stored.
std::vector<uint8_t> page1_with(const std::string& password) {
  // A filler other than zero, because a password place holding zeros counts as a file created
  // without a password.
  std::vector<uint8_t> page(PAGE_BYTES, 0xDD);
  const uint16_t n = 950;
  CAPACITY.set(page.data(), n);
  auto plain = pw(password);
  uint8_t admin[8];
  // The password is enciphered first under the key derived by dba_key, the form that check_dba
  // also hands back in result.admin. page1_password then turns that form into the bytes kept on
  // the page.
  cipher(dba_key(kKey), plain.data(), 8, admin);
  // The place follows from the capacity: 4 * (950 + 1) = 3804, so the password takes bytes 3804 to
  // 3811.
  page1_password(admin, kKey, page.data() + 4 * (n + 1));
  return page;
}

TEST(DbaRights, AWrongPasswordIsRefusedAtThePageOneCheck) {
  // The file was created by a master whose administrator password was
  // SECRET; the master now names BOSS.
  Opened o = open_with(kSection, "BOSS", 10);
  ASSERT_EQ(o.status, 0);
  EXPECT_NE(std::memcmp(o.result.admin.data(), "BOSS    ", 8), 0) << "kept enciphered";
  EXPECT_EQ(check_page1_password(page1_with("SECRET").data(), o.result.admin.data(), kKey), STATUS_WRONG_PASSWORD);
  EXPECT_EQ(check_page1_password(page1_with("BOSS").data(), o.result.admin.data(), kKey), 0);
  // The page keeps it enciphered too.
  auto page = page1_with("BOSS");
  EXPECT_EQ(std::search(page.begin(), page.end(), "BOSS", "BOSS" + 4), page.end());
  // A file created without a password opens with any master.
  std::vector<uint8_t> none(PAGE_BYTES, 0);
  // The capacity has to be set even here, since it tells the check where to look; the eight bytes
  // it finds at 3804 are zero.
  CAPACITY.set(none.data(), 950);
  EXPECT_EQ(check_page1_password(none.data(), o.result.admin.data(), kKey), 0);
  // A password place outside the data area is refused, never read.
  CAPACITY.set(none.data(), 0xFFFF);
  EXPECT_EQ(check_page1_password(none.data(), o.result.admin.data(), kKey), STATUS_WRONG_PASSWORD);
}

}  // namespace
