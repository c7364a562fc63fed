// A master read into the local engine's blocks, its DBA section decided,
// its files created and opened again: a master whose DBA password is not
// the one the files were created with is refused at the set-up from page 1
// with 54.
#include <gtest/gtest.h>

#include <unistd.h>

#include "local_blocks.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/local_sink.h"
#include "qn/dbfile/master.h"
#include "qn/dbfile/setup.h"

using namespace dbtest;

namespace {

struct NoOthers : MasterOpener {
  LineSource* open(const uint8_t*) override { return nullptr; }
};

std::string vault(const std::string& dba) {
  return "FILENAME=VAULT, SUFFIX=QRN,$\n"
         "SEGNAME=BOX, SEGTYPE=S1,$\n"
         "FIELDNAME=KEYNO, FORMAT=I4, FIELDTYPE=I,$\n"
         "FIELDNAME=CONTENT, FORMAT=A20,$\n"
         "END\n"
         "DBA=" + dba + ",$\n"
         "PASS=GUEST, ACCESS=RW,$\n";
}

// An open as the local engine makes it: the master read into the blocks,
// the DBA section decided for the caller, the administrator's password
// left enciphered in PASSCM.
struct Open {
  LocalBlocks lb;
  TempDir& dir;
  DosFileTable files;
  LocalStore store;
  int32_t read_status = -1, dba_status = -1;

  Open(TempDir& d, const std::string& master, const std::string& caller)
      : dir(d), files(resolver_in(d.path)), store(lb.b, files) {
    // The start values' master entry, the model of every file registered.
    lb.b.put(filctl::FILES_IN_USE, 2);
    text(lb.b.ptr(filctl::file_name(2)), "MASTER", 8);
    uint8_t* ntm = lb.b.ptr(filctl::name_type_mode(2));
    text(ntm, "MASTER  QUARN", 18);
    ntm[16] = 'A';
    lb.b.put(funcm::VERB, 10);
    const std::string path = dir.path;
    LocalSink sink(lb.b, [path](const uint8_t* name) {
      std::string file = resolver_in(path)(name);
      return !file.empty() && ::access(file.c_str(), F_OK) == 0;
    });
    TextLines lines(master);
    NoOthers none;
    Master m;
    Failure f;
    const uint8_t name[8] = {'V', 'A', 'U', 'L', 'T', ' ', ' ', ' '};
    read_status = read_master(name, lines, none, ReaderRules{}, m, f);
    if (read_status != 0) return;
    read_status = sink.place(m);
    DbaRequest req;
    text(req.password.data(), caller, 8);
    req.function_code = 10;
    req.page_key = lb.b.get(passcm::PAGE_KEY);
    DbaResult r;
    dba_status = check_dba(lines, m.dba_line, req, m, r);
    std::memcpy(lb.b.ptr(passcm::DBA_PASSWORD), r.admin.data(), 8);
  }
};

TEST(MasterOpen, AWrongDbaPasswordIsRefusedAtThePageOneCheck) {
  TempDir dir;
  {
    Open created(dir, vault("SECRET"), "SECRET");
    ASSERT_EQ(created.read_status, 0);
    ASSERT_EQ(created.dba_status, 0);
    EXPECT_EQ(created.lb.b.get(filctl::FIRST_FILE), 3) << "registered after the start entries";
    EXPECT_EQ(created.lb.b.get(passcm::DBA_LINE), 5);
    ASSERT_EQ(create_files(created.lb.b, created.store), 0);
  }
  ASSERT_EQ(::access(dir.file("vault.qrn").c_str(), F_OK), 0);
  {
    // The same master: the set-up goes through.
    Open again(dir, vault("SECRET"), "GUEST");
    ASSERT_EQ(again.dba_status, 0);
    EXPECT_EQ(again.lb.b.get(filctl::HIGHEST_PAGE, 3), 1) << "the file was found at registration";
    EXPECT_EQ(setup_from_page1(again.lb.b, again.store), 0);
  }
  {
    // A master that names another administrator's password.
    Open other(dir, vault("BOSS"), "BOSS");
    ASSERT_EQ(other.dba_status, 0) << "the master's own DBA section lets BOSS in";
    EXPECT_EQ(setup_from_page1(other.lb.b, other.store), WRONG_PASSWORD);
    EXPECT_EQ(other.lb.b.get(currnt::STATUS), WRONG_PASSWORD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(other.lb.b.ptr(currnt::MESSAGE_INSERT)), 8), "VAULT   ");
  }
}

TEST(MasterOpen, TheLocalSinkRefusesMoreFieldsThanItsBlockHolds) {
  TempDir dir;
  std::string text = "SEGNAME=S,$\n";
  for (int i = 1; i <= 901; ++i) text += "FIELDNAME=F" + std::to_string(i) + ", FORMAT=A1,$\n";
  LocalBlocks lb;
  LocalSink sink(lb.b, [](const uint8_t*) { return false; });
  TextLines lines(text);
  NoOthers none;
  ReaderRules rules;
  rules.max_fields = 1000;
  const uint8_t name[8] = {'M', 'A', 'N', 'Y', ' ', ' ', ' ', ' '};
  Failure f;
  EXPECT_EQ(read_master(name, lines, none, rules, sink, &f), 338);
  EXPECT_EQ(lb.b.get(recdes::FIELD_COUNT), 0);
  EXPECT_EQ(lb.b.get(currnt::STATUS), 338);
  EXPECT_EQ(lb.b.get(currnt::ERROR_FLAG), 1);
}

}  // namespace
