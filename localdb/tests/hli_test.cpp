// The HLI calls through libqndbeng.so's exports and the public header, as
// a user program makes them: the open (creation, a second FCB, rights,
// passwords, the FCB table, a memory fault partway), the command frame's
// error rows, SHO, INFO on a three-segment master, RD, CLO, the trace
// record and the claim of FCBs with update rights.  The retrieval and
// change commands are in hli_records_test.cpp.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbeng_support.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/hli.h"
#include "qn/mem.h"
#include "under_faults.h"
#include "qndbeng.h"
#include "hli_fixture.h"

using namespace dbeng_test;
using namespace hli_test;
namespace hli = qn::dbeng;

namespace {

// Runs sequences of commands against the library and judges them by the returned status, the
// fields left in the FCB, the answer bytes and the files on disk. The FCB carries the state from
// call to call: an open fills in its handle, lengths and save area, and later commands answer
// QN_HLI_NOT_OPEN when these do not match. A database has to be created by an open with
// QN_HLI_CREATE before a two-parameter open finds it. The count given to command() includes the
// word and the FCB, so CLO takes 2 and refuses 1. The memory fault test runs itself again in child
// processes and makes its main checks there.
TEST_F(Hli, TheFirstOpenCreatesTheDatabaseAndLaterOpensFindIt) {
  qn_fcb& a = fcb();
  EXPECT_EQ(open(a, 2), QN_HLI_NEW_NEEDS_MODE) << "a new database needs a mode";
  EXPECT_EQ(open(a, 3, 3), QN_HLI_NEW_NEEDS_MODE) << "mode 3 creates nothing";
  EXPECT_FALSE(dir.exists("SHOP.QRN"));
  ASSERT_EQ(open(a, 3, QN_HLI_CREATE), QN_HLI_OK);
  EXPECT_TRUE(dir.exists("SHOP.QRN") || dir.exists("shop.qrn"));
  EXPECT_GT(a.handle, 0);
  EXPECT_EQ(a.fixed_bytes, 3520);
  EXPECT_EQ(a.save_bytes, 3520 + a.record_bytes + a.layout_bytes);
  EXPECT_EQ(a.layout_bytes, 224) << "at least 224 bytes of layout room";
  // The answer ends at byte 52: 4 for CUSTNO, 20 for CNAME, 4 for ORDNO, 4 skipped to bring AMOUNT
  // to a multiple of 8, then 8 for AMOUNT and 12 for TEXT.
  EXPECT_EQ(a.answer_length, 52);
  EXPECT_EQ(open(a, 2), QN_HLI_ALREADY_OPEN);

  qn_fcb& b = fcb("SHOP", "READER", "");
  ASSERT_EQ(open(b, 2), QN_HLI_OK) << "an existing database needs no mode";
  // Two FCBs on one file share its entry but must not share a handle or a save area, because a
  // layout set by SHO belongs to one FCB alone.
  EXPECT_NE(b.handle, a.handle);
  EXPECT_EQ(b.file_number, a.file_number) << "the second FCB shares the file entry";
  EXPECT_NE(b.save_area, a.save_area);
  EXPECT_EQ(command("CLO ", a, 2), QN_HLI_OK);
  EXPECT_EQ(command("CLO ", b, 2), QN_HLI_OK);
  EXPECT_EQ(command("CLO ", b, 2), QN_HLI_NOT_OPEN) << "closed twice";

  // The CLO above ended a's open, so the number copied into c no longer stands for an open FCB.
  // The open must not take a handle that is merely nonzero for QN_HLI_ALREADY_OPEN.
  qn_fcb& c = fcb();
  c.handle = a.handle;  // a closed FCB reused without clearing its handle
  EXPECT_EQ(open(c, 2), QN_HLI_OK) << "the set-up from page 1 of the file the first open created";
}

// A user program that changes its own directory between two opens has the
// second open's names taken in the new directory.
TEST_F(Hli, AnOpenAfterTheProgramChangedItsDirectoryFindsItsFilesThere) {
  qn_fcb& a = fcb();
  ASSERT_EQ(open(a, 3, QN_HLI_CREATE), QN_HLI_OK);
  ASSERT_EQ(command("CLO ", a, 2), QN_HLI_OK);
  ASSERT_TRUE(dir.exists("SHOP.QRN"));
  qn::test::TempDir other{"qndbeng-", "/tmp"};
  // The new directory gets the master but no database. An open without a mode can then succeed
  // only by reaching the first directory's SHOP.QRN, which is what the status below rules out.
  std::ofstream(other.path() + "/SHOP.MAS") << kShop;
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(other.path().c_str()), 0);
  qn_fcb& b = fcb();
  // Both results are kept and checked later. A failing ASSERT here would leave the test at once,
  // with the process still in a directory that the TempDir is about to give up.
  const int32_t status = open(b, 2);
  const bool made = open(b, 3, QN_HLI_CREATE) == QN_HLI_OK;
  // The close comes before the change back, and only when one of the two opens gave b a handle.
  if (b.handle != 0) command("CLO ", b, 2);
  ASSERT_EQ(::chdir(here), 0);
  EXPECT_EQ(status, QN_HLI_NEW_NEEDS_MODE) << "the first directory's database is not the one opened";
  EXPECT_TRUE(made);
  EXPECT_EQ(::access((other.path() + "/SHOP.QRN").c_str(), F_OK), 0) << "created in the new directory";
}

TEST_F(Hli, PasswordsAndTheMasterDecideTheOpen) {
  qn_fcb& a = fcb();
  ASSERT_EQ(open(a, 3, QN_HLI_CREATE), QN_HLI_OK);
  // The database exists by now, so the refusal comes from the user name and not from a missing
  // file. A handle of 0 afterwards shows that the refused open left nothing to close.
  qn_fcb& wrong = fcb("SHOP", "NOBODY");
  EXPECT_EQ(open(wrong, 2), QN_HLI_REFUSED);
  EXPECT_EQ(wrong.handle, 0);
  qn_fcb& none = fcb("NOSUCH");
  EXPECT_NE(open(none, 3, QN_HLI_CREATE), QN_HLI_OK) << "a master that does not exist";
  EXPECT_EQ(none.handle, 0);
  dir.write("BAD.MAS", "SEGNAME=S,$\nFIELDNAME=F, FORMAT=Q99,$\n");
  qn_fcb& bad = fcb("BAD");
  EXPECT_EQ(open(bad, 3, QN_HLI_CREATE), 207) << "the master reader's status";
  dir.write("EMPTY.MAS", "FILENAME=EMPTY,$\n");
  qn_fcb& empty = fcb("EMPTY");
  EXPECT_EQ(open(empty, 3, QN_HLI_CREATE), QN_HLI_NO_FIELDS);
  // Masters of 900, 901 and 1000 fields: the library serves 900 at most.
  auto wide = [](int n) {
    // Each field is A1, one byte, so the three wide masters differ only in their number of fields
    // and 900 against 901 tests the limit itself.
    std::string t = "SEGNAME=S,$\n";
    for (int i = 1; i <= n; ++i) t += "FIELDNAME=F" + std::to_string(i) + ", FORMAT=A1,$\n";
    return t;
  };
  // TWICE and KEYS repeat a field name with a second format, KEYS under a segment of type S2, and
  // both end in 398. DOLLAR and NOTHING hold no field at all and get the same status as EMPTY
  // above.
  const struct {
    const char* name;
    std::string text;
    int32_t status;
  } masters[] = {
      {"W900", wide(900), QN_HLI_OK},
      {"W901", wide(901), QN_HLI_TOO_MANY_FIELDS},
      {"W1000", wide(1000), QN_HLI_TOO_MANY_FIELDS},
      {"TWICE", "SEGNAME=S,$\nFIELDNAME=F, FORMAT=A4,$\nFIELDNAME=F, FORMAT=A8,$\n", 398},
      {"KEYS", "SEGNAME=S, SEGTYPE=S2,$\nFIELDNAME=K, FORMAT=A4,$\nFIELDNAME=K, FORMAT=I4,$\n", 398},
      {"DOLLAR", "$\n", QN_HLI_NO_FIELDS},
      {"NOTHING", "", QN_HLI_NO_FIELDS},
  };
  for (const auto& m : masters) {
    dir.write(std::string(m.name) + ".MAS", m.text);
    qn_fcb& w = fcb(m.name);
    EXPECT_EQ(open(w, 3, QN_HLI_CREATE), m.status) << m.name;
    // The master is judged before the database file is made: a refusal has to leave both the
    // handle at 0 and no .QRN file, or a later open would find a database without a usable master.
    if (m.status != QN_HLI_OK) {
      EXPECT_EQ(w.handle, 0) << m.name;
      EXPECT_FALSE(dir.exists(std::string(m.name) + ".QRN")) << m.name << ": nothing is created";
    }
  }
  int32_t one = 1;
  EXPECT_EQ(command("CLO ", a, one), QN_HLI_BAD_COUNT);
}

TEST_F(Hli, TheCommandFrameRefusesWhatItCannotServe) {
  qn_fcb& open_one = fcb();
  ASSERT_EQ(open(open_one, 3, QN_HLI_CREATE), QN_HLI_OK);
  qn_fcb& never = fcb();
  qn_fcb& stolen = fcb();
  stolen.handle = open_one.handle;  // another FCB's handle, library fields blank
  // garbage and moved are copies by value, so spoiling a field leaves open_one itself fit for the
  // rows that need it. Both keep a valid handle, which shows that the handle alone does not make
  // an FCB count as open.
  qn_fcb garbage = open_one;
  garbage.record_bytes = 0x7FFFFFFF;  // the library's fields overwritten
  qn_fcb moved = open_one;
  moved.save_area = open_one.save_area + 0x10000;  // another save area under the same handle
  uint8_t area[4096];
  int32_t five = 5;
  // The rows run in order on shared FCBs. XYZ with a count of 0 still gives the unknown command
  // status, so the word is judged before the count. OPN and USE answer OK for never, yet the QRN
  // and CLO rows after the OPN row still find it not open.
  struct Row {
    const char* word;
    qn_fcb* f;
    int32_t count;
    int32_t status;
  } rows[] = {
      {"XYZ ", &open_one, 5, QN_HLI_UNKNOWN_COMMAND},
      {"XYZ ", &open_one, 0, QN_HLI_UNKNOWN_COMMAND},
      {"NEX ", &open_one, 1, QN_HLI_BAD_COUNT},
      {"SHO ", &open_one, 3, QN_HLI_BAD_COUNT},
      {"INFO", &open_one, 3, QN_HLI_BAD_COUNT},
      {"CHA ", &open_one, 7, QN_HLI_BAD_COUNT},
      {"NXD ", &open_one, 8, QN_HLI_BAD_COUNT},
      {"OPN ", &never, 2, QN_HLI_OK},
      {"QRN ", &never, 2, QN_HLI_NOT_OPEN},
      {"USE ", &never, 2, QN_HLI_OK},
      {"CLO ", &never, 2, QN_HLI_NOT_OPEN},
      {"INFO", &never, 4, QN_HLI_NOT_OPEN},
      {"SAV ", &never, 2, QN_HLI_NOT_OPEN},
      {"INFO", &stolen, 4, QN_HLI_NOT_OPEN},
      {"INFO", &garbage, 4, QN_HLI_NOT_OPEN},
      {"SHO ", &moved, 5, QN_HLI_NOT_OPEN},
      {"QRN ", &open_one, 2, QN_HLI_OK},
      {"SAV ", &open_one, 2, QN_HLI_OK},
  };
  for (const auto& r : rows) {
    // 99 is a value no row should leave behind: a refused command has to set delivered to 0
    // itself, so that a program does not take an earlier call's count for this one's.
    r.f->delivered = 99;
    EXPECT_EQ(command(r.word, *r.f, r.count, area, &five), r.status) << r.word << " count " << r.count;
    if (r.status != 0) { EXPECT_EQ(r.f->delivered, 0) << r.word; }
  }
}

TEST_F(Hli, InfoDescribesTheAnswerFieldsAndSegments) {
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  uint8_t out[1024];
  // Item 2 asks for the two counts alone, which is why 8 bytes are used: one 4-byte integer for
  // the fields and one for the segments.
  int32_t mode = 2;
  ASSERT_EQ(command("INFO", f, 4, out, &mode), QN_HLI_OK);
  EXPECT_EQ(ld32(out + hli::INFO_COUNT), 5);
  EXPECT_EQ(ld32(out + hli::INFO_SEGMENT_COUNT), 3);
  EXPECT_EQ(f.answer_used, 8);

  mode = 0;
  ASSERT_EQ(command("INFO", f, 4, out, &mode), QN_HLI_OK);
  EXPECT_EQ(ld32(out + hli::INFO_COUNT), 5);
  // The length is the count, the five field records and one byte more. With the 4-byte count and
  // 48-byte records that the SHO test steps through, that is 4 + 240 + 1 = 245.
  EXPECT_EQ(f.answer_used, int32_t(hli::INFO_FIRST + 5 * hli::INFO_FIELD_BYTES + 1));
  // Positions count from 1 and follow the stored lengths: CUSTNO takes 1 to 4, CNAME 5 to 24 and
  // ORDNO 25 to 28. The next free offset, 28, is raised to 32 for the double, so AMOUNT starts at
  // 33 and TEXT at 41.
  struct FieldRow {
    const char* segment;
    const char* name;
    const char* format;
    int32_t stored, position;
  } fields[] = {
      {"CUSTOMER", "CUSTNO", "I6", 4, 1}, {"CUSTOMER", "CNAME", "A20", 20, 5}, {"ORDERS", "ORDNO", "I6", 4, 25},
      {"ORDERS", "AMOUNT", "D12.2", 8, 33},  // a double moves to a multiple of 8
      {"NOTE", "TEXT", "A12", 12, 41},
  };
  for (int i = 0; i < 5; ++i) {
    const uint8_t* d = out + hli::INFO_FIRST + hli::INFO_FIELD_BYTES * uint32_t(i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_FIELD_SEGMENT), 8), pad(fields[i].segment, 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_FIELD_NAME), 12), pad(fields[i].name, 12));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_FIELD_FORMAT), 8), pad(fields[i].format, 8))
        << fields[i].name;
    EXPECT_EQ(ld32(d + hli::INFO_FIELD_STORED), fields[i].stored) << fields[i].name;
    EXPECT_EQ(ld32(d + hli::INFO_FIELD_POSITION), fields[i].position) << fields[i].name;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out + hli::INFO_FIRST + hli::INFO_FIELD_ALIAS), 12), pad("CNO", 12))
      << "the alias";

  mode = 1;
  ASSERT_EQ(command("INFO", f, 4, out, &mode), QN_HLI_OK);
  EXPECT_EQ(ld32(out + hli::INFO_COUNT), 3);
  struct SegRow {
    const char *name, *parent, *type;
    int32_t keys, first, length;  // the work-record position of the first field, the fields' length
  } segs[] = {{"CUSTOMER", "SYSTEM", "S", 1, 1, 24},
              {"ORDERS", "CUSTOMER", "S", 1, 25, 16},  // 4, 4 bytes to the double's multiple of 8, 8
              {"NOTE", "ORDERS", "", -1, 41, 12}};
  for (int j = 0; j < 3; ++j) {
    const uint8_t* d = out + hli::INFO_FIRST + hli::INFO_SEGMENT_BYTES * uint32_t(j);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_SEGMENT_NAME), 8), pad(segs[j].name, 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_SEGMENT_PARENT), 8), pad(segs[j].parent, 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_SEGMENT_TYPE), 4), pad(segs[j].type, 4))
        << segs[j].name;
    // A count of -1 in the table means that the number of keys is not checked for that segment;
    // NOTE, with its blank type, is the one row that uses it.
    if (segs[j].keys >= 0) { EXPECT_EQ(ld32(d + hli::INFO_SEGMENT_KEYS), segs[j].keys) << segs[j].name; }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_SEGMENT_XREF), 12), std::string(12, ' '))
        << "no cross-reference";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + hli::INFO_SEGMENT_SPARE), 20), std::string(20, ' '));
    EXPECT_EQ(ld32(d + hli::INFO_SEGMENT_FIRST), segs[j].first) << segs[j].name;
    EXPECT_EQ(ld32(d + hli::INFO_SEGMENT_LENGTH), segs[j].length) << segs[j].name;
  }
  EXPECT_EQ(f.answer_used, 4 + 3 * 64 + 1);

  // The four positive items lie just outside what this master has: 1000 and 1006 on either side of
  // its five fields, 2000 and 2004 on either side of its three segments.
  for (int32_t item : {1000, 1006, 2000, 2004, -1}) {
    mode = item;
    EXPECT_EQ(command("INFO", f, 4, out, &mode), QN_HLI_BAD_ITEM) << item;
  }
  // 2000 plus a number asks for one segment, here the second. The answer is the bare 64-byte
  // record, with no count before it, so the name stands at offset 0 and not at INFO_FIRST.
  mode = 2002;
  ASSERT_EQ(command("INFO", f, 4, out, &mode), QN_HLI_OK);
  EXPECT_EQ(f.answer_used, 64);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 8), pad("ORDERS", 8));
}

TEST_F(Hli, ShoSetsTheAnswerLayout) {
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  // Entries are 12 bytes wide. CNO is the alias of CUSTNO, and FILLER has an 8-byte name followed
  // by a binary length. That length needs the explicit size of 4, since a plain literal would end
  // at its first zero byte.
  std::string list = pad("CNO", 12) + pad("FILLER", 8) + std::string("\x05\0\0\0", 4) + pad("AMOUNT", 12);
  int32_t n = 3;
  ASSERT_EQ(command("SHO ", f, 4, list.data(), &n), QN_HLI_OK);
  EXPECT_EQ(f.answer_length, 24) << "4, FILLER 8, the double moved from 12 to 16, 8";
  uint8_t out[256];
  int32_t mode = 0;
  ASSERT_EQ(command("INFO", f, 4, out, &mode), QN_HLI_OK);
  // FILLER takes room but is no field, so three entries give a count of 2. In the raw offsets 4
  // skips the count, 48 is one field record and 44 the position within it: CUSTNO at 1 and AMOUNT
  // at 17, offset 16 counted from 1.
  ASSERT_EQ(ld32(out), 2);
  EXPECT_EQ(ld32(out + 4 + 44), 1);
  EXPECT_EQ(ld32(out + 4 + 48 + 44), 17);

  std::string unknown = pad("NOFIELD", 12);
  n = 1;
  EXPECT_EQ(command("SHO ", f, 4, unknown.data(), &n), QN_HLI_BAD_FIELD);
  n = 0;
  EXPECT_EQ(command("SHO ", f, 4, unknown.data(), &n), QN_HLI_SHO_COUNT);
  // A layout longer than the room the open gave enlarges the save area.
  std::string many;
  // The same field may be named more than once, so 60 entries can come from a master of five
  // fields.
  for (int i = 0; i < 60; ++i) many += pad("CUSTNO", 12);
  n = 60;
  ASSERT_EQ(command("SHO ", f, 4, many.data(), &n), QN_HLI_OK);
  // 244 is 4 + 4 x 60. The five fields of the open would need only 24 by that sum, so the open's
  // 224 was its minimum. The save area grows with the layout, which the next line checks.
  EXPECT_EQ(f.layout_bytes, 244);
  EXPECT_EQ(f.save_bytes, 3520 + f.record_bytes + 244);
  mode = 2;
  ASSERT_EQ(command("INFO", f, 4, out, &mode), QN_HLI_OK);
  EXPECT_EQ(ld32(out), 60);
}

TEST_F(Hli, TwoHundredFiftySixFcbsAtOnce) {
  qn_fcb& first = fcb();
  ASSERT_EQ(open(first, 3, QN_HLI_CREATE), QN_HLI_OK);
  // first holds one place, so the loop adds 255 more to reach 256, and the next open is the 257th.
  for (int i = 1; i < 256; ++i) ASSERT_EQ(open(fcb(), 2), QN_HLI_OK) << i;
  qn_fcb& extra = fcb();
  EXPECT_EQ(open(extra, 2), QN_HLI_TABLE_FULL);
  // Every FCB keeps its own state: a layout set on one is not another's.
  std::string one = pad("TEXT", 12);
  int32_t n = 1;
  ASSERT_EQ(command("SHO ", *fcbs[10], 4, one.data(), &n), QN_HLI_OK);
  uint8_t out[16];
  int32_t mode = 2;
  ASSERT_EQ(command("INFO", *fcbs[11], 4, out, &mode), QN_HLI_OK);
  EXPECT_EQ(ld32(out), 5);
  ASSERT_EQ(command("INFO", *fcbs[10], 4, out, &mode), QN_HLI_OK);
  EXPECT_EQ(ld32(out), 1);
  // A close has to free its place in the full table, or the open that follows would still be
  // refused.
  ASSERT_EQ(command("CLO ", *fcbs[5], 2), QN_HLI_OK);
  qn_fcb& again = fcb();
  ASSERT_EQ(open(again, 2), QN_HLI_OK);
  // The new handle must differ from that of every FCB still open. The closed one is left out
  // because its old number may be given out again, and the refused extra one drops out by its
  // status.
  for (auto& f : fcbs)
    if (f.get() != &again && f.get() != fcbs[5].get() && f->status == 0) { EXPECT_NE(f->handle, again.handle); }
}

TEST_F(Hli, RdReadsRawPagesWithoutAnOpen) {
  {
    // The file has to exist with its first page before RD can read it. It is closed again, so r
    // below reads it with no FCB open.
    qn_fcb& f = fcb();
    ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
    ASSERT_EQ(command("CLO ", f, 2), QN_HLI_OK);
  }
  qn_fcb& r = fcb();
  uint8_t page[4096];
  int32_t n = 1;
  EXPECT_EQ(command("RD  ", r, 5, page, &n), QN_HLI_OK);
  // A page gives 4000 bytes, which the 4096-byte buffer holds. Pages count from 1, so 0 is
  // refused, and a file that does not exist gives the same status as an open that would have to
  // create it.
  EXPECT_EQ(r.answer_used, 4000);
  n = 0;
  EXPECT_EQ(command("RD  ", r, 5, page, &n), QN_HLI_BAD_PAGE);
  qn_fcb& missing = fcb("NOFILE");
  n = 1;
  EXPECT_EQ(command("RD  ", missing, 5, page, &n), QN_HLI_NEW_NEEDS_MODE);
}

TEST_F(Hli, EchoWritesTheTraceRecord) {
  qn_fcb& f = fcb();
  // The mark is set before the open because the open is itself traced: its record is the first one
  // after the header.
  std::memcpy(f.echo, "ECHO", 4);
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  uint8_t out[16];
  int32_t mode = 2;
  // SAV closes every unit, the trace's too: the records after it are
  // added to those before it.
  command("SAV ", f, 2);
  command("INFO", f, 4, out, &mode);
  command("XYZ ", f, 4, out, &mode);
  command("CLO ", f, 2);
  std::string text = dir.read("HLIPRINT.LIS");
  std::vector<std::string> lines;
  // Records end in CR LF, and text after the last pair is not taken as a line.
  for (size_t at = 0, nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2)
    lines.push_back(text.substr(at, nl - at));
  ASSERT_GE(lines.size(), 8u) << text;
  size_t h = 0;
  while (h < lines.size() && lines[h].find("CMD") == std::string::npos) ++h;
  ASSERT_LT(h, lines.size()) << "the header is written once";
  EXPECT_EQ(lines[h].substr(0, 40), "  CMD   FILENAME          STATUS     NEW");
  // One line stands between the header and the first record, hence h + 2; the later commands
  // follow one line each, in the order they were called.
  const std::string& opn = lines[h + 2];
  EXPECT_EQ(opn.substr(2, 4), "OPN ");
  EXPECT_EQ(opn.substr(8, 8), "SHOP    ");
  EXPECT_EQ(opn.substr(29, 2), "00");
  EXPECT_EQ(opn.substr(71, 6), "TESTER");
  // Columns 81-100: the call number and the time of day on a 12-hour clock.
  EXPECT_EQ(opn.substr(80, 8).find_first_not_of("0123456789"), std::string::npos) << opn;
  EXPECT_EQ(opn.substr(90 + 2, 1), ":") << opn;
  EXPECT_TRUE(opn.substr(98, 2) == "AM" || opn.substr(98, 2) == "PM") << opn;
  EXPECT_EQ(lines[h + 3].substr(2, 4), "SAV ");
  EXPECT_EQ(lines[h + 4].substr(2, 4), "INFO");
  EXPECT_EQ(lines[h + 5].substr(2, 4), "XYZ ");
  // A refused command is traced as well, with its three-digit status in the same column where the
  // successful open shows 00.
  EXPECT_EQ(lines[h + 5].substr(29, 3), "760");
  EXPECT_EQ(lines[h + 6].substr(2, 4), "CLO ");
}


// An open of an FCB that is open already is refused (787) and changes
// nothing of it: its next retrieval answers as before.
TEST_F(Hli, ASecondOpenOfAnOpenFcbIsRefusedAndTheFcbServesOn) {
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), system = pad("SYSTEM", 8);
  Answer in;
  in.custno(17);
  in.cname("SEVENTEEN");
  ASSERT_EQ(command("INP ", f, 5, in.bytes, customer.data()), QN_HLI_OK);
  // A copy by value, so the fields can be compared after the refused open has written its status
  // into f.
  const qn_fcb before = f;
  EXPECT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_ALREADY_OPEN);
  EXPECT_EQ(f.delivered, 0);
  EXPECT_EQ(f.answer_length, before.answer_length);
  EXPECT_EQ(f.handle, before.handle);
  EXPECT_EQ(std::memcmp(f.name, before.name, sizeof f.name), 0);
  Answer out;
  int32_t five = 5;
  // The export is called directly because FST needs two segment names after the answer area,
  // CUSTOMER and its parent SYSTEM. The count of 5 covers the word, the FCB, the area and both
  // names; the places after them are null.
  lib().ct1(&five, "FST ", &f, out.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(f.status, QN_HLI_OK);
  EXPECT_EQ(f.delivered, 1);
  EXPECT_EQ(out.custno(), 17);
  EXPECT_EQ(out.cname(), pad("SEVENTEEN", 20));
  EXPECT_EQ(f.answer_used, before.answer_length & 0xFFFF);
}


TEST(HliExports, FsizeAndDatintAnswerThroughTheLibrary) {
  // The casts take their types from the public header, so a changed declaration there changes
  // these calls with it.
  auto fsize = reinterpret_cast<decltype(&::FSIZE)>(::dlsym(lib().handle, "FSIZE"));
  auto datint = reinterpret_cast<decltype(&::DATINT)>(::dlsym(lib().handle, "DATINT"));
  ASSERT_NE(fsize, nullptr);
  ASSERT_NE(datint, nullptr);
  struct Row {
    const char* format;
    int16_t type, stored, decimals;
  } rows[] = {{"I6", 1, 4, 0}, {"A20", 6, 20, 0}, {"D12.2", 3, 8, 2}, {"Q99", 0, 0, 0}};
  for (const auto& r : rows) {
    std::string f = pad(r.format, 8);
    // The -9 shows that the call really writes: for Q99, which is no format, type and stored must
    // come back as 0 and not stay as they were.
    int16_t type = -9, stored = -9, display = -9, length = -9, decimals = 0;
    fsize(f.data(), &type, &stored, &display, &length, &decimals);
    EXPECT_EQ(type, r.type) << r.format;
    EXPECT_EQ(stored, r.stored) << r.format;
    EXPECT_EQ(decimals, r.decimals) << r.format;
  }
  int32_t v = 19991231, result = -1, error = -1;
  int16_t len = 0, code = 1, storage = 1;
  datint(&len, &v, &code, &storage, &result, &error);
  EXPECT_EQ(error, 0);
  // The result is the number of days from 31 December 1900 to 31 December 1999: 99 x 365 = 36135,
  // plus 24 leap days from 1904 to 1996, gives 36159.
  EXPECT_EQ(result, 36159);
  datint(&len, nullptr, &code, &storage, &result, &error);
  EXPECT_EQ(error, 1) << "a missing value is refused, not read";
}

}  // namespace

// The FCBs of one program with update rights on one file share its claim:
// each opens, and the run marker beside the file stands while one of them
// is open and goes with the last close.
TEST_F(Hli, FcbsWithUpdateRightsOfOneProgramShareTheFilesClaim) {
  qn_fcb& a = fcb();
  ASSERT_EQ(open(a, 3, QN_HLI_CREATE), QN_HLI_OK);
  qn_fcb& b = fcb();
  ASSERT_EQ(open(b, 2), QN_HLI_OK) << "the second writer of the same program";
  EXPECT_TRUE(dir.exists("SHOP.QRL")) << "the marker of the change";
  std::string customer = pad("CUSTOMER", 8);
  Answer v;
  v.custno(7);
  v.cname("SEVEN");
  ASSERT_EQ(command("INP ", b, 5, v.bytes, customer.data()), QN_HLI_OK);
  qn_fcb& r = fcb("SHOP", "READER", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  int32_t none = 0;
  EXPECT_EQ(command("SAV ", a, 3, nullptr, &none), QN_HLI_OK);
  EXPECT_EQ(command("CLO ", a, 2), QN_HLI_OK);
  EXPECT_TRUE(dir.exists("SHOP.QRL")) << "one writer is still open";
  EXPECT_EQ(command("CLO ", b, 2), QN_HLI_OK);
  // r is still open at this point, so an FCB that only reads does not keep the marker standing.
  EXPECT_FALSE(dir.exists("SHOP.QRL")) << "the last writer's close ends the change";
  EXPECT_EQ(command("CLO ", r, 2), QN_HLI_OK);
}


// A memory fault partway through an open (the emulated memory's fault,
// raised by the preloaded test library after a chosen number of the
// library's accesses) ends the open with the internal error and gives
// back what it had taken: the file's claim, the file entry, the save
// area.  The next open of the same file and of another works, and once
// they are closed no descriptor is left open.
TEST_F(Hli, AMemoryFaultPartwayThroughAnOpenTakesNothingWithIt) {
  // The variable tells the two roles apart. Without it the test is the parent, which starts
  // children and returns; with it the test is a child and does the opens. A preloaded library
  // takes effect only when a process starts, so the fault cannot be set up within this one.
  if (std::getenv("QN_FAULTED_RUN") == nullptr) {
    qn::test::TempDir logs{"qndbeng-memfault-", "/tmp"};
    int met = 0;
    // Every access of the open, from the library's start to past its end.
    for (int after = 0; after <= 40; ++after) {
      const std::string log = logs.path() + "/faults-" + std::to_string(after) + ".log";
      const std::string child = qn::test::rerun_current_test(
          logs.path() + "/child.out", {{"LD_PRELOAD", QN_MEMFAULT_LIBRARY},
                                       {"QN_MEMFAULT_FROM", "libqndbeng.so"},
                                       {"QN_MEMFAULT_AFTER", std::to_string(after)},
                                       {"QN_MEMFAULT_LOG", log},
                                       {"QN_FAULTED_RUN", "1"}});
      // An empty result means that the child passed. The log file is there only to count the runs
      // in which a fault struck, so that the test cannot pass by never raising one.
      EXPECT_EQ(child, "") << "a fault after " << after << " accesses";
      if (std::ifstream(log).good()) ++met;
    }
    EXPECT_GE(met, 20) << "the faults struck inside the opens";
    return;
  }
  // The listing of the directory holds a descriptor of its own, but it does so in both counts and
  // cancels out.
  auto descriptors = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() || e.is_symlink() ? 1 : 0;
    return n;
  };
  dir.write("OTHER.MAS", "FILENAME=OTHER, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\nFIELDNAME=K, FORMAT=A4,$\n");
  const int before = descriptors();
  qn_fcb& a = fcb();
  const int32_t first = open(a, 3, QN_HLI_CREATE);
  if (first == QN_HLI_OK) {
    // The fault did not strike inside this open (it may in the close).
    command("CLO ", a, 2);
    return;
  }
  ASSERT_EQ(first, 10084) << "the open ends with the internal error";
  EXPECT_EQ(a.handle, 0);
  qn_fcb& b = fcb();
  ASSERT_EQ(open(b, 3, QN_HLI_CREATE), QN_HLI_OK) << "the same file opens: nothing of the first open claims it";
  qn_fcb& c = fcb("OTHER", "");
  ASSERT_EQ(open(c, 3, QN_HLI_CREATE), QN_HLI_OK) << "another file opens";
  // An entry still held by the failed open would push b on to a higher number than 1.
  EXPECT_EQ(b.file_number, 1) << "the first open's file entry was given back";
  EXPECT_EQ(command("CLO ", b, 2), QN_HLI_OK);
  EXPECT_EQ(command("CLO ", c, 2), QN_HLI_OK);
  EXPECT_FALSE(dir.exists("SHOP.QRL")) << "no run marker is left beside the file";
  EXPECT_EQ(descriptors(), before) << "nothing is left open";
}
